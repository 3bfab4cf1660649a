// A loopback collector for the statistics that a front end sends: while it
// runs, the statistics' local collector port points at it.
//
//   test::StatsCollector collector;
//   ASSERT_TRUE(collector.Start());
//   ... the controller runs and sends its report ...
//   std::vector<std::unique_ptr<base::DictionaryValue>> reports =
//       collector.Stop();
//
// Started with Reply::kHeld, the collector keeps the sender waiting until
// the test calls Release(), so that the test acts while a report is sent.
//
// One collector at a time: the port override of a second one would be
// undone by the first one's end.

#ifndef DESKTOP_WINDOWS_INSTALLER_TEST_STATS_COLLECTOR_H_
#define DESKTOP_WINDOWS_INSTALLER_TEST_STATS_COLLECTOR_H_

#include <memory>
#include <vector>

#include "base/macros.h"
#include "base/values.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"

namespace installer {
namespace test {

class StatsCollector {
 public:
  StatsCollector();
  ~StatsCollector();

  enum class Reply {
    kAtOnce,
    // Each reply waits for Release(): the sending lasts until the test
    // lets it end.
    kHeld,
  };

  // Starts the server, which answers "ok" to every request, and points the
  // statistics at it.
  [[nodiscard]] bool Start(Reply reply = Reply::kAtOnce);

  // Lets one held reply go: the one that waits, else the next one to come.
  // False when the server cannot be told.
  [[nodiscard]] bool Release();

  // Ends the server and returns the JSON objects posted to it; any other
  // request fails the test.
  std::vector<std::unique_ptr<base::DictionaryValue>> Stop();

 private:
  LoopbackServer server_;
  std::unique_ptr<ScopedLocalStatsCollectorPortForTesting> port_override_;

  DISALLOW_COPY_AND_ASSIGN(StatsCollector);
};

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_TEST_STATS_COLLECTOR_H_
