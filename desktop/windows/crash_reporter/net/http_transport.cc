/*
 * Holds the request settings shared by transports, stored by the setters without any checks, and
 * lets Create choose the Windows implementation, so callers need only the base type.
 */
#include "desktop/windows/crash_reporter/net/http_transport.h"

#include <utility>

#include "desktop/windows/crash_reporter/net/http_transport_win.h"

namespace crashnet {

HTTPTransport::HTTPTransport() {}

HTTPTransport::~HTTPTransport() {}

// static
std::unique_ptr<HTTPTransport> HTTPTransport::Create() {
  return std::make_unique<HTTPTransportWin>();
}

void HTTPTransport::SetURL(const std::string& url) {
  url_ = url;
}

void HTTPTransport::SetMethod(const std::string& method) {
  method_ = method;
}

void HTTPTransport::SetHeader(const std::string& header,
                              const std::string& value) {
  // Setting the same header again replaces its earlier value.
  headers_[header] = value;
}

void HTTPTransport::SetBodyStream(std::unique_ptr<HTTPBodyStream> stream) {
  // The transport takes ownership of the stream; an earlier one is destroyed.
  body_stream_ = std::move(stream);
}

void HTTPTransport::SetTimeout(double timeout) {
  timeout_ = timeout;
}

}  // namespace crashnet
