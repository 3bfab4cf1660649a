// A scripted HTTP server on 127.0.0.1 for the network tests and
// benchmarks: loopback_server.py beside this file (its header describes the
// script), run by the host's Python 3.
//
//   LoopbackServer server;
//   ASSERT_TRUE(server.Start(R"({"routes": {"/a": [{"body_size": 100}]}})"));
//   ... download server.Url("/a") ...
//   std::vector<LoopbackRequest> requests = server.Stop();
//
// The interpreter is the Windows path in ZORVI_TEST_PYTHON (CTest sets it;
// under Wine, CreateProcess given a Unix program runs it as a Unix process),
// else "python3" from the search path. The script is named relative to the
// working directory, its own folder, so that it needs no Unix path. The test
// and the server talk over a loopback control connection, not over standard
// handles, which Wine does not connect to a Unix process, and without a
// process handle, which Wine does not give for one: the test listens, passes
// its port as the server's argument, sends the script and reads the port,
// the records and "end". Closing the connection ends the server, so the
// server ends with the test even when the test crashes.

#ifndef DESKTOP_WINDOWS_INSTALLER_WININET_TEST_LOOPBACK_SERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_WININET_TEST_LOOPBACK_SERVER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/macros.h"

namespace base {
class DictionaryValue;
}

namespace installer {

// One request as the server saw it.
struct LoopbackRequest {
  LoopbackRequest();
  LoopbackRequest(const LoopbackRequest& other);
  ~LoopbackRequest();

  // The value of the header |name| (in any case); null when it was not sent.
  const std::string* FindHeader(const std::string& name) const;
  // The body read as a JSON object; null when it is not one.
  std::unique_ptr<base::DictionaryValue> JsonObjectBody() const;

  std::string method;
  // The request target: path and query, as sent.
  std::string target;
  std::map<std::string, std::string> headers;
  std::string body;
  // Body bytes of the reply that went out.
  int64_t sent = 0;
};

class LoopbackServer {
 public:
  LoopbackServer();
  // Stops the server if it still runs.
  ~LoopbackServer();

  // Starts the server with |script| (one line of JSON) and waits for its
  // port. False when the server could not be started.
  [[nodiscard]] bool Start(const std::string& script);

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by |target|.
  std::wstring Url(const std::string& target) const;

  // Lets one reply that the script holds ("hold": true) go on: one that
  // waits, or else the next one that comes. False when the server cannot be
  // told.
  [[nodiscard]] bool Release();

  // Opens the port of a script with "listen_later", whose connections were
  // refused until now. False when the server cannot be told.
  [[nodiscard]] bool Listen();

  // Ends the server, waits until it has sent every record (its replies are
  // all done then) and returns them in the order the replies ended.
  std::vector<LoopbackRequest> Stop();

 private:
  // Reads from the control connection until a line is complete; false at
  // its end or after |kReadTimeout| without data.
  bool ReadLine(std::string* line);

  // The control connection's socket (a SOCKET), or ~0 when there is none.
  uintptr_t control_;
  bool winsock_started_ = false;
  std::string pending_;
  uint16_t port_ = 0;

  DISALLOW_COPY_AND_ASSIGN(LoopbackServer);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_WININET_TEST_LOOPBACK_SERVER_H_
