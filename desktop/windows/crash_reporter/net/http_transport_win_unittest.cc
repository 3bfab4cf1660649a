/*
 * Runs the WinHTTP transport end to end against a loopback server and checks both sides: what the
 * caller gets back and what the server recorded. Each test gives the server its canned replies,
 * sends one or more requests, then calls Stop() on the server to collect what arrived. The failure
 * tests capture the error log, because the transport reports a failure to its caller just as false
 * and names the failing call in the log.
 */
#include "desktop/windows/crash_reporter/net/http_transport_win.h"

#include <memory>
#include <string>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace crashnet {
namespace {

using installer::LoopbackRequest;
using installer::LoopbackServer;

// Fails on the first pull, so the transport has no bytes of the body when it gives up.
class FailingStream : public HTTPBodyStream {
 public:
  FileOperationResult GetBytesBuffer(uint8_t* buffer, size_t max_len) override {
    return -1;
  }
};

class HTTPTransportWinTest : public testing::Test {
 protected:
  // Starts the server with |routes| (the JSON object of its paths).
  void StartServer(const std::string& routes) {
    // The pieces join into one JSON object: routes of {"/ping": []} give {"routes": {"/ping": []},
    // "max_requests": 20, "time_limit": 120}.
    ASSERT_TRUE(server_.Start(R"({"routes": )" + routes +
                              R"(, "max_requests": 20, "time_limit": 120})"));
  }

  std::string Url(const std::string& target) const {
    return base::WideToUTF8(server_.Url(target));
  }

  LoopbackServer server_;
};

TEST_F(HTTPTransportWinTest, SendsMethodHeadersAndTheWholeBody) {
  StartServer(R"({"/upload": [{"body": "id=42"}]})");
  // More than one pull of the stream.
  // ASCII, which the server's records keep as it is.
  std::string body(10000, '\0');
  // Letters repeat every 58 bytes and line breaks every 61, so the whole pattern repeats only
  // after 58 * 61 = 3538 bytes. A lost or doubled piece of 4096 bytes would therefore shift the
  // text and show in the comparison. At 10000 bytes the body takes at least three pulls of that
  // size.
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i % 61 == 60 ? '\n' : 'A' + i % 58);
  std::unique_ptr<HTTPTransport> transport = HTTPTransport::Create();
  transport->SetURL(Url("/upload?product=zorvi#part"));
  transport->SetHeader("Content-Type", "text/plain");
  // The second value must replace the first, and likewise the second stream below must replace the
  // one that holds "replaced".
  transport->SetHeader("Content-Type", "multipart/form-data; boundary=x");
  transport->SetHeader("X-Zorvi-Test", "yes");
  transport->SetBodyStream(std::make_unique<StringHTTPBodyStream>("replaced"));
  transport->SetBodyStream(std::make_unique<StringHTTPBodyStream>(body));
  // Starts non-empty to show that the reply replaces the old content instead of being appended to
  // it.
  std::string response = "old";
  EXPECT_TRUE(transport->ExecuteSynchronously(&response));
  EXPECT_EQ("id=42", response);

  const std::vector<LoopbackRequest> requests = server_.Stop();
  // An assertion, since requests[0] below needs an element.
  ASSERT_EQ(1u, requests.size());
  const LoopbackRequest& request = requests[0];
  EXPECT_EQ("POST", request.method);
  // The query goes with the path; the fragment stays here.
  EXPECT_EQ("/upload?product=zorvi", request.target);
  // User-Agent and Content-Length are not set by the test: they come from the session's agent and
  // from the total size given to WinHttpSendRequest.
  const struct {
    const char* name;
    const char* value;
  } kHeaders[] = {
      {"User-Agent", "Crashnet/0.8.0"},
      {"Content-Type", "multipart/form-data; boundary=x"},
      {"X-Zorvi-Test", "yes"},
      {"Content-Length", "10000"},
  };
  for (const auto& header : kHeaders) {
    const std::string* value = request.FindHeader(header.name);
    ASSERT_TRUE(value) << header.name;
    EXPECT_EQ(header.value, *value) << header.name;
  }
  EXPECT_EQ(body.size(), request.body.size());
  // Compared as a bool, so a mismatch does not print two strings of 10000 bytes.
  EXPECT_TRUE(body == request.body);
}

// Covers both optional parts: without a stream the body is sent as empty, and with a null
// |response_body| the reply's body is not read.
TEST_F(HTTPTransportWinTest, OtherMethodWithoutBodyAndWithoutResponse) {
  StartServer(R"({"/ping": [{"body": "pong"}]})");
  HTTPTransportWin transport;
  transport.SetMethod("PUT");
  transport.SetURL(Url("/ping"));
  EXPECT_TRUE(transport.ExecuteSynchronously(/*response_body=*/nullptr));
  const std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("PUT", requests[0].method);
  EXPECT_EQ("/ping", requests[0].target);
  EXPECT_EQ("", requests[0].body);
}

TEST_F(HTTPTransportWinTest, StatusOtherThan200FailsAndIsLogged) {
  StartServer(R"({"/upload": [{"status": 500, "reason": "Oops", "body": "x"}],)"
              R"( "/created": [{"status": 201, "reason": "Created"}]})");
  // 201 is here because success means exactly 200, not the whole 2xx range. The log capture is
  // made anew in each round, so the first status cannot satisfy the second check.
  for (const char* target : {"/upload", "/created"}) {
    base::ScopedLogCapture log(logging::LOG_ERROR);
    HTTPTransportWin transport;
    transport.SetURL(Url(target));
    transport.SetBodyStream(std::make_unique<StringHTTPBodyStream>("data"));
    std::string response;
    EXPECT_FALSE(transport.ExecuteSynchronously(&response)) << target;
    EXPECT_TRUE(log.Contains(std::string("HTTP status ") +
                             (target[1] == 'u' ? "500" : "201")))
        << target;
  }
  EXPECT_EQ(2u, server_.Stop().size());
}

TEST_F(HTTPTransportWinTest, FailingBodyFailsBeforeAnythingIsSent) {
  StartServer(R"({"/upload": [{"body": "ok"}]})");
  base::ScopedLogCapture log(logging::LOG_ERROR);
  HTTPTransportWin transport;
  transport.SetURL(Url("/upload"));
  transport.SetBodyStream(std::make_unique<FailingStream>());
  EXPECT_FALSE(transport.ExecuteSynchronously(nullptr));
  EXPECT_TRUE(log.Contains("GetBytesBuffer failed"));
  // The body is gathered before WinHttpSendRequest, the call that first contacts the server, so
  // not even a request line arrives.
  EXPECT_TRUE(server_.Stop().empty());
}

TEST_F(HTTPTransportWinTest, ServerThatNeverAnswersIsBoundedByTheTimeout) {
  // The reply would come long after the test; Stop() cuts the wait short.
  StartServer(R"({"/upload": [{"delay_ms": 30000, "body": "late"}]})");
  base::ScopedLogCapture log(logging::LOG_ERROR);
  HTTPTransportWin transport;
  transport.SetURL(Url("/upload"));
  // 0.5 seconds become 500 ms for each step, far below the 30000 ms the server waits.
  transport.SetTimeout(0.5);
  transport.SetBodyStream(std::make_unique<StringHTTPBodyStream>("data"));
  EXPECT_FALSE(transport.ExecuteSynchronously(nullptr));
  // The code is ERROR_WINHTTP_TIMEOUT; Wine gives the socket's WSAETIMEDOUT.
  EXPECT_TRUE(log.Contains("WinHttpReceiveResponse: "));
}

TEST_F(HTTPTransportWinTest, RefusedConnectionLogsTheFailingCall) {
  StartServer(R"({"/": [{"body": "ok"}]})");
  // Taken while the server runs, so that it names the port that is closed next.
  const std::string url = Url("/upload");
  server_.Stop();  // Nothing listens on the port any more.
  base::ScopedLogCapture log(logging::LOG_ERROR);
  HTTPTransportWin transport;
  transport.SetURL(url);
  EXPECT_FALSE(transport.ExecuteSynchronously(nullptr));
  // ERROR_WINHTTP_CANNOT_CONNECT, with the system's text or, where there is
  // none, the text that says so.
  EXPECT_TRUE(log.Contains("WinHttpSendRequest: "));
  // 0x2EFD is 12029. The code ends both forms of the logged message, so this holds with or without
  // a system text.
  EXPECT_TRUE(log.Contains("(0x2EFD)"));
}

TEST_F(HTTPTransportWinTest, UrlThatCannotBeCrackedFails) {
  base::ScopedLogCapture log(logging::LOG_ERROR);
  HTTPTransportWin transport;
  // Fails before any connection is made, so no server is started.
  transport.SetURL("not a url");
  EXPECT_FALSE(transport.ExecuteSynchronously(nullptr));
  EXPECT_TRUE(log.Contains("WinHttpCrackUrl: "));
}

}  // namespace
}  // namespace crashnet
