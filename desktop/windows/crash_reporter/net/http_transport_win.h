// The transport over WinHTTP, with the agent "Crashnet/0.8.0".

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_TRANSPORT_WIN_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_TRANSPORT_WIN_H_

#include <string>

#include "base/macros.h"
#include "desktop/windows/crash_reporter/net/http_transport.h"

namespace crashnet {

class HTTPTransportWin : public HTTPTransport {
 public:
  HTTPTransportWin();
  ~HTTPTransportWin() override;

  // Gathers the whole body in memory, then sends it in one request.
  [[nodiscard]] bool ExecuteSynchronously(std::string* response_body) override;

 private:
  DISALLOW_COPY_AND_ASSIGN(HTTPTransportWin);
};

}  // namespace crashnet

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_TRANSPORT_WIN_H_
