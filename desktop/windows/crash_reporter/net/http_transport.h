// One synchronous HTTP request with a streamed body.
//
//   std::unique_ptr<crashnet::HTTPTransport> transport =
//       crashnet::HTTPTransport::Create();
//   transport->SetMethod("POST");
//   transport->SetURL("https://collector.example.com/collector/submit");
//   transport->SetHeader("Content-Type", content_type);
//   transport->SetBodyStream(std::move(body));
//   if (!transport->ExecuteSynchronously(/*response_body=*/nullptr))
//     ...  // logged: the failing call, or the status other than 200

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_TRANSPORT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_TRANSPORT_H_

#include <map>
#include <memory>
#include <string>

#include "base/macros.h"
#include "desktop/windows/crash_reporter/net/http_body.h"

namespace crashnet {

// Header name -> value.
using HTTPHeaders = std::map<std::string, std::string>;

class HTTPTransport {
 public:
  virtual ~HTTPTransport();

  // The system's transport.
  static std::unique_ptr<HTTPTransport> Create();

  void SetURL(const std::string& url);
  // "POST" unless set.
  void SetMethod(const std::string& method);
  // Replaces a value set before.
  void SetHeader(const std::string& header, const std::string& value);
  void SetBodyStream(std::unique_ptr<HTTPBodyStream> stream);
  // Seconds for each of resolving, connecting, sending and receiving, and
  // for the wait for the reply's headers.
  static constexpr double kDefaultTimeoutSeconds = 15.0;
  // kDefaultTimeoutSeconds unless set.
  void SetTimeout(double timeout);

  // Sends the whole body and waits for the reply: true for status 200 with
  // the reply read. |response_body| may be null.
  [[nodiscard]] virtual bool ExecuteSynchronously(
      std::string* response_body) = 0;

 protected:
  HTTPTransport();

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  const HTTPHeaders& headers() const { return headers_; }
  HTTPBodyStream* body_stream() const { return body_stream_.get(); }
  double timeout() const { return timeout_; }

 private:
  std::string url_;
  std::string method_ = "POST";
  HTTPHeaders headers_;
  std::unique_ptr<HTTPBodyStream> body_stream_;
  double timeout_ = kDefaultTimeoutSeconds;

  DISALLOW_COPY_AND_ASSIGN(HTTPTransport);
};

}  // namespace crashnet

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_TRANSPORT_H_
