#include "desktop/windows/crash_reporter/crash_upload.h"

#include <windows.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_temp_dir.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"
#include "zlib.h"

namespace crash_reporter {
namespace {

using installer::LoopbackRequest;
using installer::LoopbackServer;
using test::ScopedEnvironmentVariable;

const wchar_t kCrashServerUrlVariable[] = L"ZORVI_CRASH_SERVER_URL";
const wchar_t kCollectorUrlVariable[] = L"ZORVI_ALTERNATIVE_CRASH_SERVER_URL";
// The branding's product name, upper-cased, is the variable's stem.
const wchar_t kEmailVariable[] = L"ZORVI_CRASH_EMAIL";

const char kBoundaryHyphens[] = "---------------------------";
const char kContentTypePrefix[] = "multipart/form-data; boundary=";

std::wstring UserAgent() {
  return L"CrashUploader/1.0 (Windows)" +
         base::UTF8ToWide(installer::GetEditionSuffix());
}

// The value of the header |name|, or "<absent>".
std::string Header(const LoopbackRequest& request, const std::string& name) {
  const std::string* value = request.FindHeader(name);
  return value ? *value : "<absent>";
}

// The boundary of a WinINet upload's body, from its Content-Type.
std::string Boundary(const LoopbackRequest& request) {
  std::string type = Header(request, "Content-Type");
  if (!base::StartsWith(type, kContentTypePrefix, base::CompareCase::SENSITIVE))
    return std::string();
  return type.substr(arraysize(kContentTypePrefix) - 1);
}

std::string FieldPart(const std::string& boundary,
                      const std::string& name,
                      const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
         name + "\"\r\n\r\n" + value + "\r\n";
}

// A file part up to its bytes: the file goes by its base name.
std::string FileHead(const std::string& boundary,
                     const std::string& name,
                     const base::FilePath& path) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
         name + "\"; filename=\"" + base::WideToUTF8(path.BaseName().value()) +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

std::string Closing(const std::string& boundary) {
  return "--" + boundary + "--\r\n";
}

// Starts |server| with |routes|, a JSON object of path to replies that may
// span lines.
[[nodiscard]] bool StartWithRoutes(LoopbackServer* server, std::string routes) {
  std::replace(routes.begin(), routes.end(), '\n', ' ');
  return server->Start("{\"routes\": " + routes + "}");
}

// |data| as one gzip member, compressed as the upload compresses it: the
// output of the same compressor for the same input is the same.
std::string Gzip(const std::string& data) {
  z_stream stream = {};
  if (deflateInit2(&stream, /*level=*/9, Z_DEFLATED, /*windowBits=*/31,
                   /*memLevel=*/8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::string();
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), 0);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// A loopback crash server that the upload configuration points at, and a
// folder for the files to send. The configuration is read again from a
// clean environment afterwards.
class CrashUploadTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  void TearDown() override {
    crash_server_.reset();
    InitCrashServerUrl();
  }

  // Starts the server with |routes| (a JSON object: path to replies) and
  // makes "/crash" on it the crash server.
  void StartServer(const std::string& routes) {
    ASSERT_TRUE(StartWithRoutes(&server_, routes));
    crash_server_ = std::make_unique<ScopedEnvironmentVariable>(
        kCrashServerUrlVariable, server_.Url("/crash"));
    InitCrashServerUrl();
  }

  base::FilePath WriteReport(const wchar_t* name, const std::string& text) {
    base::FilePath path = temp_dir_.GetPath().Append(name);
    EXPECT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(path, text.data(), static_cast<int>(text.size())));
    return path;
  }

  // The server's one request; a failure when there are others or none.
  LoopbackRequest OnlyRequest() {
    std::vector<LoopbackRequest> requests = server_.Stop();
    EXPECT_EQ(1u, requests.size());
    return requests.empty() ? LoopbackRequest() : requests[0];
  }

  base::ScopedTempDir temp_dir_;
  LoopbackServer server_;
  // No e-mail address unless a test gives one.
  ScopedEnvironmentVariable email_{kEmailVariable, nullptr};
  std::unique_ptr<ScopedEnvironmentVariable> crash_server_;
};

TEST(InitCrashServerUrlTest, ReadsTheEnvironment) {
  const std::wstring branding_url =
      base::UTF8ToWide(installer::Branding::GetInstance()->GetUrl("crash"));
  ASSERT_FALSE(branding_url.empty());
  // Longer than any fixed buffer for a variable's value.
  const std::wstring long_url =
      L"http://127.0.0.1:1/" + std::wstring(4 * MAX_PATH, L'a');
  struct Case {
    const wchar_t* server;
    const wchar_t* email;
    std::wstring expected;
  } cases[] = {
      {nullptr, nullptr, branding_url},
      {nullptr, L"me@example.com", branding_url + L"?email=me%40example.com"},
      {L"http://127.0.0.1:1/crash", L"a b&c=d#e+f@example.com",
       L"http://127.0.0.1:1/crash?email=a%20b%26c%3Dd%23e%2Bf%40example.com"},
      {L"http://127.0.0.1:1/crash", L"j\u00f6rg@example.com",
       L"http://127.0.0.1:1/crash?email=j%C3%B6rg%40example.com"},
      // The address is one more parameter of a query already there.
      {L"http://127.0.0.1:1/crash?channel=next", L"me@example.com",
       L"http://127.0.0.1:1/crash?channel=next&email=me%40example.com"},
      {long_url.c_str(), nullptr, long_url},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnvironmentVariable server(kCrashServerUrlVariable, c.server);
    ScopedEnvironmentVariable email(kEmailVariable, c.email);
    InitCrashServerUrl();
    EXPECT_EQ(c.expected, GetCrashServerUrl());
  }
  InitCrashServerUrl();
}

TEST(InitCrashServerUrlTest, CollectorAndUserAgent) {
  {
    ScopedEnvironmentVariable collector(kCollectorUrlVariable, nullptr);
    InitCrashServerUrl();
    EXPECT_TRUE(base::StartsWith(GetCollectorUrl(), L"https://",
                                 base::CompareCase::SENSITIVE));
    EXPECT_TRUE(base::EndsWith(GetCollectorUrl(), L"/collector/submit",
                               base::CompareCase::SENSITIVE));
    EXPECT_EQ(base::UTF8ToWide(installer::GetEditionSuffix()),
              GetUserAgentSuffix());
  }
  {
    ScopedEnvironmentVariable collector(kCollectorUrlVariable,
                                        L"http://127.0.0.1:1/submit");
    InitCrashServerUrl();
    EXPECT_EQ(L"http://127.0.0.1:1/submit", GetCollectorUrl());
  }
  InitCrashServerUrl();
}

// The pre-check's answer for each reply of the crash server, which is asked
// once with a GET and not followed elsewhere.
TEST_F(CrashUploadTest, PreCheckReplies) {
  struct Case {
    const char* reply;
    CrashServerReply expected;
    const wchar_t* report_id;
    const wchar_t* location;
  } cases[] = {
      {R"({"status": 303, "reason": "See Other",
           "headers": {"Location": "/report?id=4711&s=1"}})",
       kCrashServerRedirected, L"4711", L"/report?id=4711&s=1"},
      // Fits the first buffer of the header query.
      {R"({"status": 303, "headers": {"Location": "?id=7&a"}})",
       kCrashServerRedirected, L"7", L"?id=7&a"},
      {R"({"status": 303, "headers": {"Location": "/report?id=4711"}})",
       kCrashServerOther, L"", L""},
      {R"({"status": 303, "headers": {"Location": "/report?x=1&y=2"}})",
       kCrashServerOther, L"", L""},
      {R"({"status": 303})", kCrashServerOther, L"", L""},
      {R"({"status": 503, "reason": "Service Unavailable"})",
       kCrashServerDeclined, L"", L""},
      {R"({"status": 200, "body": "fine"})", kCrashServerOther, L"", L""},
      {R"({"status": 500, "reason": "Internal Server Error"})",
       kCrashServerOther, L"", L""},
  };
  // One path of the server per case.
  std::string routes = R"({"/report": [{"body": "x"}])";
  for (size_t i = 0; i < arraysize(cases); ++i) {
    routes += ", \"/crash" + std::to_string(i) + "\": [" + cases[i].reply + "]";
  }
  ASSERT_TRUE(StartWithRoutes(&server_, routes + "}"));
  for (size_t i = 0; i < arraysize(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.reply);
    ScopedEnvironmentVariable url(kCrashServerUrlVariable,
                                  server_.Url("/crash" + std::to_string(i)));
    InitCrashServerUrl();
    std::wstring report_id;
    std::wstring location;
    EXPECT_EQ(c.expected, QueryCrashServer(L"http://example.com/page", L"Vell",
                                           &report_id, &location,
                                           /*timeout_ms=*/3000));
    EXPECT_EQ(c.report_id, report_id);
    EXPECT_EQ(c.location, location);
  }

  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(arraysize(cases), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    const LoopbackRequest& request = requests[i];
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ("/crash" + std::to_string(i), request.target);
    EXPECT_EQ(base::WideToUTF8(UserAgent()), Header(request, "User-Agent"));
    EXPECT_EQ("http://example.com/page", Header(request, "X-Zorvi-Crash-URL"));
    EXPECT_EQ("Vell", Header(request, "X-Origin"));
  }
}

// The crash server's address keeps its query; empty values send no header.
TEST_F(CrashUploadTest, PreCheckKeepsTheQueryAndLeavesOutEmptyHeaders) {
  ScopedEnvironmentVariable email(kEmailVariable, L"me@example.com");
  StartServer(R"({"/crash": [{"status": 503}]})");
  std::wstring report_id;
  std::wstring location;
  EXPECT_EQ(kCrashServerDeclined,
            QueryCrashServer(L"", L"", &report_id, &location, 3000));
  LoopbackRequest request = OnlyRequest();
  EXPECT_EQ("/crash?email=me%40example.com", request.target);
  EXPECT_EQ(nullptr, request.FindHeader("X-Zorvi-Crash-URL"));
  EXPECT_EQ(nullptr, request.FindHeader("X-Origin"));
}

// The reply that would want the report comes later than the pre-check
// waits: the dump callback that asks is not held for it.
TEST_F(CrashUploadTest, PreCheckStopsWaitingForAnAnswerAtItsTimeout) {
  StartServer(R"({"/crash": [{"delay_ms": 10000, "status": 303,
                               "headers": {"Location": "/r?id=1&a"}}]})");
  std::wstring report_id;
  std::wstring location;
  EXPECT_EQ(kCrashServerOther, QueryCrashServer(L"", L"", &report_id, &location,
                                                /*timeout_ms=*/300));
  EXPECT_EQ(L"", report_id);
}

// The report is zipped and sent after the metadata fields, in key order;
// neither the report nor its zip is left.
TEST_F(CrashUploadTest, ZipUploadPostsTheFieldsAndTheZippedReport) {
  StartServer(R"({"/crash": [{"body": "ok"}]})");
  base::FilePath report =
      WriteReport(L"zorvi-crashlog-1-2.txt", "the report\r\n");
  const base::FilePath zip = report.ReplaceExtension(L".zip");
  UploadMetadata parameters = {{"ver", L"42.1"},
                               {"prod", L"Zorvi"},
                               {"email", L"j\u00f6rg@example.com"}};
  EXPECT_TRUE(RunZipUpload(report, parameters, /*compress=*/true));
  EXPECT_FALSE(base::PathExists(report));
  EXPECT_FALSE(base::PathExists(zip));

  LoopbackRequest request = OnlyRequest();
  EXPECT_EQ("POST", request.method);
  EXPECT_EQ("/crash", request.target);
  EXPECT_EQ(base::WideToUTF8(UserAgent()), Header(request, "User-Agent"));
  const std::string boundary = Boundary(request);
  ASSERT_EQ(43u, boundary.size());
  EXPECT_TRUE(base::StartsWith(boundary, kBoundaryHyphens,
                               base::CompareCase::SENSITIVE));
  for (char c : boundary.substr(27))
    EXPECT_TRUE(base::IsAsciiDigit(c) || (c >= 'A' && c <= 'F')) << boundary;

  const std::string head =
      FieldPart(boundary, "email", "j\xc3\xb6rg@example.com") +
      FieldPart(boundary, "prod", "Zorvi") +
      FieldPart(boundary, "ver", "42.1") + FileHead(boundary, "file", zip);
  const std::string tail = "\r\n" + Closing(boundary);
  const std::string body = request.body;
  ASSERT_GT(body.size(), head.size() + tail.size());
  EXPECT_EQ(head, body.substr(0, head.size()));
  EXPECT_EQ(tail, body.substr(body.size() - tail.size()));
  EXPECT_EQ("PK\x03\x04", body.substr(head.size(), 4));
}

TEST_F(CrashUploadTest, UncompressedUploadSendsTheFileAsItIs) {
  StartServer(R"({"/crash": [{"body": "ok"}]})");
  const std::string text("line\r\n\x01\xff end");
  base::FilePath report = WriteReport(L"zorvi-crashlog-3-4.txt", text);
  EXPECT_TRUE(RunZipUpload(report, {{"prod", L"Zorvi"}}, /*compress=*/false));
  EXPECT_FALSE(base::PathExists(report));

  LoopbackRequest request = OnlyRequest();
  const std::string boundary = Boundary(request);
  EXPECT_EQ(FieldPart(boundary, "prod", "Zorvi") +
                FileHead(boundary, "file", report) + text + "\r\n" +
                Closing(boundary),
            request.body);
}

// A crash server that takes the report and never answers is given up on
// after the upload's time limit, and the report is still deleted.
TEST_F(CrashUploadTest, ZipUploadGivesUpOnAServerThatNeverAnswers) {
  StartServer(R"({"/crash": [{"hold": true, "body": "ok"}]})");
  internal::ScopedUploadTimeoutForTesting timeout(/*timeout_ms=*/500);
  base::FilePath report = WriteReport(L"zorvi-crashlog-5-6.txt", "report");
  base::WaitableEvent done(base::WaitableEvent::ResetPolicy::MANUAL,
                           base::WaitableEvent::InitialState::NOT_SIGNALED);
  bool sent = true;
  std::thread upload([&] {
    sent = RunZipUpload(report, {{"prod", L"Zorvi"}}, /*compress=*/true);
    done.Signal();
  });
  // Far past the upload's limit, and far short of the server's own end.
  const bool returned = done.TimedWait(base::TimeDelta::FromSeconds(60));
  EXPECT_TRUE(returned);
  // The held answer ends an upload that still waits for it.
  if (!returned) {
    EXPECT_TRUE(server_.Release());
  }
  upload.join();
  EXPECT_FALSE(sent);
  EXPECT_FALSE(base::PathExists(report));
}

// Random numbers for the boundary, given in this order.
uint64_t g_boundary_randoms[2];
size_t g_next_boundary_random = 0;
uint64_t NextBoundaryRandom() {
  return g_boundary_randoms[g_next_boundary_random++ %
                            arraysize(g_boundary_randoms)];
}

// A boundary that the report happens to hold would end the report's part
// early: another one is taken.
TEST_F(CrashUploadTest, BoundaryFoundInTheBodyIsReplaced) {
  StartServer(R"({"/crash": [{"body": "ok"}]})");
  g_boundary_randoms[0] = 0x0123456789ABCDEFull;
  g_boundary_randoms[1] = 0xFEDCBA9876543210ull;
  g_next_boundary_random = 0;
  internal::ScopedBoundaryRandomForTesting randoms(&NextBoundaryRandom);
  const std::string text = "before\r\n--" + std::string(kBoundaryHyphens) +
                           "0123456789ABCDEF\r\nafter";
  base::FilePath report = WriteReport(L"zorvi-crashlog-5-6.txt", text);
  EXPECT_TRUE(RunZipUpload(report, {}, /*compress=*/false));

  LoopbackRequest request = OnlyRequest();
  const std::string boundary = Boundary(request);
  EXPECT_EQ(std::string(kBoundaryHyphens) + "FEDCBA9876543210", boundary);
  const std::string body = request.body;
  EXPECT_EQ(
      FileHead(boundary, "file", report) + text + "\r\n" + Closing(boundary),
      body);
  EXPECT_EQ(2u, CountOf(body, "--" + boundary));
}

// The C runtime's generator gives the same numbers after the same seed, and
// every process starts with the same seed.
TEST_F(CrashUploadTest, BoundaryIsNotTheCRuntimeSequence) {
  StartServer(R"({"/crash": [{"body": "ok"}]})");
  for (const wchar_t* name :
       {L"zorvi-crashlog-7-8.txt", L"zorvi-crashlog-9-10.txt"}) {
    srand(1);
    EXPECT_TRUE(RunZipUpload(WriteReport(name, "report"), {},
                             /*compress=*/false));
  }
  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(2u, requests.size());
  EXPECT_NE(Boundary(requests[0]), Boundary(requests[1]));
}

// What makes a request fail before it reaches the server: a parameter name
// that cannot stand between the quotes of its part, a scheme other than
// http and https, a file that cannot be read.
TEST_F(CrashUploadTest, InvalidRequestFailsBeforeAnyConnection) {
  StartServer(R"({"/crash": [{"body": "ok"}]})");
  const std::wstring url = server_.Url("/crash");
  struct Case {
    std::string parameter;
    std::wstring url;
    base::FilePath file;
  } cases[] = {
      {"a\"b", url, {}},
      {"", url, {}},
      {"tab\there", url, {}},
      {"j\xc3\xb6rg", url, {}},
      {"prod", L"ftp://127.0.0.1/crash", {}},
      {"prod", url, temp_dir_.GetPath().Append(L"missing.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    HTTPUpload::Files files;
    if (!c.file.empty())
      files[L"file"] = c.file;
    std::wstring response_body = L"unchanged";
    int response_code = -1;
    EXPECT_FALSE(HTTPUpload::SendRequest(
        UserAgent(), c.url, {{c.parameter, L"value"}}, files,
        HTTPUpload::kNoTimeout, &response_body, &response_code));
    EXPECT_EQ(0, response_code);
  }
  EXPECT_TRUE(server_.Stop().empty());
}

// Only a 200 whose whole reply came is a success; the code is given either
// way.
TEST_F(CrashUploadTest, UploadNeedsStatus200AndTheWholeReply) {
  struct Case {
    const char* path;
    bool sent;
    int code;
    const wchar_t* body;
  } cases[] = {
      {"/ok", true, 200, L"thanks"},
      // The reply's Content-Length promises more than comes.
      {"/short", false, 200, L""},
      {"/error", false, 500, L""},
  };
  ASSERT_TRUE(StartWithRoutes(&server_, R"({
      "/ok": [{"body": "thanks"}],
      "/short": [{"body": "thanks", "content_length": 100, "close": true}],
      "/error": [{"status": 500, "reason": "Internal Server Error"}]})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::wstring response_body;
    int response_code = 0;
    EXPECT_EQ(c.sent, HTTPUpload::SendRequest(L"", server_.Url(c.path),
                                              {{"prod", L"Zorvi"}}, {},
                                              HTTPUpload::kNoTimeout,
                                              &response_body, &response_code));
    EXPECT_EQ(c.code, response_code);
    EXPECT_EQ(c.body, response_body);
  }
  EXPECT_EQ(3u, server_.Stop().size());
}

// A posted upload counts as work until it has sent the report and deleted
// it.
TEST_F(CrashUploadTest, PostedUploadIsWorkUntilItsFileIsGone) {
  StartServer(R"({"/crash": [{"body": "ok"}]})");
  ScopedWorkTrackerForTesting work;
  ASSERT_TRUE(work.tracker()->Init());
  base::FilePath report = WriteReport(L"zorvi-crashlog-11-12.txt", "report");
  ASSERT_TRUE(PostZipUpload(report, {{"prod", L"Zorvi"}},
                            /*delete_after=*/true));
  ASSERT_TRUE(work.tracker()->WaitForAll());
  EXPECT_EQ(0u, work.count());
  EXPECT_FALSE(base::PathExists(report));
  EXPECT_FALSE(base::PathExists(report.ReplaceExtension(L".zip")));
  LoopbackRequest request = OnlyRequest();
  EXPECT_EQ("POST", request.method);
}

// The dump goes to the collector with the metadata, gzip-compressed when
// asked, and is deleted whether or not the collector took it.
TEST_F(CrashUploadTest, MinidumpUploadPostsToTheCollector) {
  ASSERT_TRUE(StartWithRoutes(&server_, R"({
      "/submit": [{"body": "ok", "times": 2},
                  {"status": 500, "reason": "Internal Server Error"}]})"));
  ScopedEnvironmentVariable collector(kCollectorUrlVariable,
                                      server_.Url("/submit"));
  InitCrashServerUrl();
  const std::string dump("MDMP\x93\xa7 the dump \xff\x01");
  struct Case {
    bool compress;
    bool sent;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compress << c.sent);
    base::FilePath path = WriteReport(L"zorvi-crashlog-30-31.dmp", dump);
    EXPECT_EQ(c.sent,
              RunMinidumpUpload(path, {{"ver", L"42"}, {"prod", L"Zorvi"}},
                                c.compress));
    EXPECT_FALSE(base::PathExists(path));
  }

  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(arraysize(cases), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const LoopbackRequest& request = requests[i];
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("/submit", request.target);
    EXPECT_EQ("Crashnet/0.8.0", Header(request, "User-Agent"));
    EXPECT_EQ(cases[i].compress ? "gzip" : "<absent>",
              Header(request, "Content-Encoding"));
    const std::string boundary = Boundary(request);
    EXPECT_TRUE(base::StartsWith(boundary, "---MultipartBoundary-",
                                 base::CompareCase::SENSITIVE));
    const std::string expected =
        FieldPart(boundary, "prod", "Zorvi") +
        FieldPart(boundary, "ver", "42") + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; "
        "filename=\"zorvi-crashlog-30-31.dmp\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        dump + "\r\n" + Closing(boundary);
    if (cases[i].compress) {
      const std::string gzip = Gzip(expected);
      EXPECT_EQ(std::to_string(gzip.size()), Header(request, "Content-Length"));
      EXPECT_EQ(gzip, request.body);
    } else {
      EXPECT_EQ(expected, request.body);
    }
  }
}

BOOL WINAPI RefuseWork(LPTHREAD_START_ROUTINE /*function*/,
                       void* /*context*/,
                       ULONG /*flags*/) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

// An upload that never runs still does what it was told with its file, and
// leaves no work counted.
TEST_F(CrashUploadTest, UploadNotPostedStillDeletesItsFile) {
  ScopedWorkTrackerForTesting work;
  ASSERT_TRUE(work.tracker()->Init());
  internal::ScopedQueueUserWorkItemForTesting refuse(&RefuseWork);
  struct Case {
    bool task;
    bool delete_file;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.task << c.delete_file);
    base::FilePath report = WriteReport(
        (L"zorvi-crashlog-20-" + std::to_wstring(++number) + L".txt").c_str(),
        "report");
    if (c.task) {
      EXPECT_FALSE(PostZipUpload(report, {}, c.delete_file));
    } else {
      EXPECT_FALSE(PostUploadTask(nullptr, report, c.delete_file));
    }
    EXPECT_EQ(!c.delete_file, base::PathExists(report));
    EXPECT_EQ(0u, work.count());
  }
}

// A process that stays until the test ends it: the crash test host, never
// resumed.
base::win::ScopedHandle StartSuspendedProcess(DWORD* pid) {
  std::wstring command_line = L"\"" + test::CrashTestHostPath().value() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
    return base::win::ScopedHandle();
  }
  base::win::ScopedHandle process(info.hProcess);
  base::win::ScopedHandle thread(info.hThread);
  *pid = info.dwProcessId;
  return process;
}

// A tracker of the test's own and a process to watch, which the test ends.
class ParentProcessWatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.tracker()->Init());
    process_ = StartSuspendedProcess(&pid_);
    ASSERT_TRUE(process_.IsValid());
  }

  // A suspended host left behind would outlive the test run.
  void TearDown() override {
    if (process_.IsValid())
      EndProcess();
  }

  void EndProcess() {
    // Ending an ended process fails with access denied.
    (void)::TerminateProcess(process_.Get(), 0);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process_.Get(), INFINITE));
  }

  ScopedWorkTrackerForTesting work_;
  DWORD pid_ = 0;
  base::win::ScopedHandle process_;
};

// The watched process's end and the watcher's destruction each give the
// unit back; only the first of them does.
TEST_F(ParentProcessWatcherTest, CountsTheParentDownOnceWhenItEnds) {
  {
    ParentProcessWatcher watcher;
    ASSERT_TRUE(watcher.Watch(pid_));
    EXPECT_EQ(1u, work_.count());
    EndProcess();
    ASSERT_TRUE(work_.tracker()->WaitForAll());
    EXPECT_EQ(0u, work_.count());
  }
  EXPECT_EQ(0u, work_.count());
}

TEST_F(ParentProcessWatcherTest, CountsTheParentDownOnceWhenDestroyedFirst) {
  {
    ParentProcessWatcher watcher;
    ASSERT_TRUE(watcher.Watch(pid_));
  }
  EXPECT_EQ(0u, work_.count());
  ASSERT_TRUE(work_.tracker()->WaitForAll());
  EndProcess();
  EXPECT_EQ(0u, work_.count());
}

TEST_F(ParentProcessWatcherTest, ProcessThatCannotBeOpenedIsNotCounted) {
  {
    ParentProcessWatcher watcher;
    // No process has this id: ids are handed out from the bottom.
    EXPECT_FALSE(watcher.Watch(0xFFFFFFFC));
    EXPECT_EQ(0u, work_.count());
  }
  EXPECT_EQ(0u, work_.count());
}

}  // namespace
}  // namespace crash_reporter
