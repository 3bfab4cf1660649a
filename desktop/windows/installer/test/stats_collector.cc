/*
 * Serves as the statistics collector on a loopback server: Start brings the server up and
 * redirects the port to it, and Stop undoes that and parses what was posted.
 */
#include "desktop/windows/installer/test/stats_collector.h"

#include <string>
#include <utility>

#include "gtest/gtest.h"

namespace installer {
namespace test {

StatsCollector::StatsCollector() = default;

StatsCollector::~StatsCollector() = default;

bool StatsCollector::Start(Reply reply) {
  const std::string hold = reply == Reply::kHeld ? R"(, "hold": true)" : "";
  // The route's reply is {"body": "ok"}, or {"body": "ok", "hold": true} for Reply::kHeld.
  if (!server_.Start(R"({"routes": {"/": [{"body": "ok")" + hold + "}]}," +
                     R"( "max_requests": 10, "time_limit": 120})")) {
    return false;
  }
  // Set only now because the port is known once the server has started.
  port_override_ =
      std::make_unique<ScopedLocalStatsCollectorPortForTesting>(server_.port());
  return true;
}

bool StatsCollector::Release() {
  return server_.Release();
}

std::vector<std::unique_ptr<base::DictionaryValue>> StatsCollector::Stop() {
  // The redirect ends before the server does, so no later report goes to a closed port.
  port_override_.reset();
  std::vector<std::unique_ptr<base::DictionaryValue>> documents;
  for (const LoopbackRequest& request : server_.Stop()) {
    EXPECT_EQ("POST", request.method);
    std::unique_ptr<base::DictionaryValue> document = request.JsonObjectBody();
    if (document)
      documents.push_back(std::move(document));
    else
      ADD_FAILURE() << "Not a JSON object: " << request.body;
  }
  return documents;
}

}  // namespace test
}  // namespace installer
