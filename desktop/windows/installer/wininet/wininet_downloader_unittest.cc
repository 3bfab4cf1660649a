#include "desktop/windows/installer/wininet/wininet_downloader.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/task_runner.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The loopback server's generated body: byte i is i % 251.
std::string Pattern(size_t offset, size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>((offset + i) % 251);
  return text;
}

class RecordingDelegate : public PackageFetcherDelegate {
 public:
  void SetTotalProgress(uint32_t total) override { totals.push_back(total); }
  void SetCurrentProgress(uint32_t current) override {
    currents.push_back(current);
    if (on_progress)
      on_progress.Run();
  }
  void NotifyStalled() override { ++stalled; }

  std::vector<uint32_t> totals;
  std::vector<uint32_t> currents;
  int stalled = 0;
  base::Closure on_progress;
};

// Stands in for WinINet's proxy dialog, which cannot run without a proxy
// configured (it crashes under Wine).
class FakeProxyAuthDialog : public ProxyAuthDialog {
 public:
  explicit FakeProxyAuthDialog(DWORD result) : result_(result) {}

  DWORD Run(HWND window,
            InternetHandle request,
            DWORD error,
            DWORD flags) override {
    ++runs;
    had_request = request != nullptr;
    this->error = error;
    this->flags = flags;
    return result_;
  }

  int runs = 0;
  bool had_request = false;
  DWORD error = 0;
  DWORD flags = 0;

 private:
  const DWORD result_;
};

// Counts the observer's redirect notifications; owned by the downloader.
class RedirectCounter : public DownloadObserver {
 public:
  explicit RedirectCounter(int* redirects) : redirects_(redirects) {}
  void OnRedirect(const std::wstring& url) override { ++*redirects_; }

 private:
  int* const redirects_;
};

// Counts the completed request steps (each INTERNET_STATUS_REQUEST_COMPLETE).
class CompletionCounter : public DownloadObserver {
 public:
  explicit CompletionCounter(int* completions) : completions_(completions) {}
  void OnWinInetError(uint32_t code) override { ++*completions_; }

 private:
  int* const completions_;
};

// Signals |connected| when the connection to the server is made and
// |replied| when the reply's status has come; owned by the downloader.
class ReplySignals : public DownloadObserver {
 public:
  ReplySignals(base::WaitableEvent* connected, base::WaitableEvent* replied)
      : connected_(connected), replied_(replied) {}
  void OnConnected(const std::string& address) override {
    connected_->Signal();
  }
  void OnHttpStatus(uint32_t code) override { replied_->Signal(); }

 private:
  base::WaitableEvent* const connected_;
  base::WaitableEvent* const replied_;
};

std::string Header(const LoopbackRequest& request, const std::string& name) {
  auto it = request.headers.find(name);
  return it == request.headers.end() ? std::string() : it->second;
}

size_t CountTarget(const std::vector<LoopbackRequest>& requests,
                   const std::string& target) {
  size_t count = 0;
  for (const LoopbackRequest& request : requests)
    count += request.target == target;
  return count;
}

struct InterruptionCase {
  const char* target;
  DownloaderState state;
  // Requests the server saw: each try ended, so the next one came.
  size_t requests;
  // NotifyStalled calls and the retry counter at the end.
  int stalled;
  int retry_count;
  // The body's size, checked once completed, and the version of the file it
  // must be (the server's "shift").
  size_t size = 5000;
  size_t shift = 0;
};

class WinInetDownloaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    downloader_ = MakeDownloader();
  }

  std::unique_ptr<WinInetDownloader> MakeDownloader() {
    // No waits between retries: the tests count retries, not seconds.
    auto downloader = std::make_unique<WinInetDownloader>(&ui_, &progress_,
                                                          base::TimeDelta());
    downloader->SetMaxRetries(3);
    return downloader;
  }

  // Starts the server with |routes| (the JSON object of the script's routes)
  // for at most |time_limit_seconds|.
  void StartServer(const std::string& routes, int time_limit_seconds = 60) {
    ASSERT_TRUE(server_.Start("{\"routes\": " + routes +
                              ", \"max_requests\": 400, \"time_limit\": " +
                              base::IntToString(time_limit_seconds) + "}"));
  }

  // Downloads |target| into |body_| and waits for the end.
  DownloaderState Download(const std::string& target,
                           const std::string& post_data = std::string()) {
    return DownloadUrl(server_.Url(target), post_data,
                       std::make_unique<StringResponseWriter>(&body_));
  }

  DownloaderState DownloadUrl(const std::wstring& url,
                              const std::string& post_data,
                              std::unique_ptr<ResponseWriter> writer,
                              std::unique_ptr<DownloadObserver> observer =
                                  std::make_unique<DownloadObserver>()) {
    base::RunLoop run_loop;
    int done = 0;
    EXPECT_TRUE(downloader_->Start(url, post_data,
                                   base::Bind(
                                       [](int* done, base::RunLoop* run_loop) {
                                         ++*done;
                                         run_loop->Quit();
                                       },
                                       &done, &run_loop),
                                   std::move(writer), std::move(observer)));
    run_loop.Run();
    EXPECT_EQ(1, done);
    return downloader_->state();
  }

  // Downloads each case's target, with at most one retry in a row, and
  // checks its counts, that the progress shown at the end is what was
  // written, and, once completed, its body. Each try must end well within
  // |try_bound|. Returns what the server saw.
  std::vector<LoopbackRequest> ExpectInterruptions(
      const std::vector<InterruptionCase>& cases,
      base::TimeDelta try_bound) {
    downloader_->SetMaxRetries(1);
    for (const InterruptionCase& c : cases) {
      SCOPED_TRACE(c.target);
      progress_.stalled = 0;
      progress_.currents.clear();
      const base::TimeTicks start = base::TimeTicks::Now();
      EXPECT_EQ(c.state, Download(c.target));
      EXPECT_LT(base::TimeTicks::Now() - start,
                try_bound * static_cast<int>(c.requests));
      EXPECT_EQ(c.stalled, progress_.stalled);
      EXPECT_EQ(c.retry_count, downloader_->retry_count());
      EXPECT_EQ(body_.size(),
                progress_.currents.empty() ? 0 : progress_.currents.back());
      if (c.state == COMPLETED) {
        // Not printed whole: a mixture of two versions is thousands of bytes.
        const std::string expected = Pattern(c.shift, c.size);
        EXPECT_EQ(expected.size(), body_.size());
        EXPECT_TRUE(expected == body_)
            << "differs from byte "
            << std::mismatch(expected.begin(), expected.end(), body_.begin(),
                             body_.end())
                       .first -
                   expected.begin();
      }
    }
    std::vector<LoopbackRequest> requests = server_.Stop();
    for (const InterruptionCase& c : cases)
      EXPECT_EQ(c.requests, CountTarget(requests, c.target)) << c.target;
    return requests;
  }

  base::MessageLoop loop_;
  base::ScopedTempDir temp_dir_;
  LoopbackServer server_;
  RunningUIDelegate ui_;
  RecordingDelegate progress_;
  std::unique_ptr<WinInetDownloader> downloader_;
  std::string body_;
};

TEST(ParseUrlTest, KeepsThePathAndQueryAsGiven) {
  struct Case {
    const wchar_t* url;
    bool secure;
    const wchar_t* host;
    uint16_t port;
    const wchar_t* path;
  } cases[] = {
      {L"http://example.com/pkg/a%2Bb?x=%26y", false, L"example.com", 80,
       L"/pkg/a%2Bb?x=%26y"},
      {L"https://dl.example.com/a%20b/c.exe", true, L"dl.example.com", 443,
       L"/a%20b/c.exe"},
      {L"http://127.0.0.1:8080/x?q=%C3%A9", false, L"127.0.0.1", 8080,
       L"/x?q=%C3%A9"},
      {L"http://example.com", false, L"example.com", 80, L"/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ParsedUrl parsed;
    DWORD error = 0;
    ASSERT_TRUE(ParseUrl(c.url, &parsed, &error));
    EXPECT_EQ(c.secure, parsed.secure);
    EXPECT_EQ(c.host, parsed.host);
    EXPECT_EQ(c.port, parsed.port);
    EXPECT_EQ(c.path, parsed.path);
  }
  ParsedUrl parsed;
  DWORD error = 0;
  EXPECT_FALSE(ParseUrl(L"not a url", &parsed, &error));
  EXPECT_NE(0u, error);
}

TEST(IsHostAllowedTest, MatchesSuffixesAndWholeHosts) {
  const std::vector<std::wstring> list = {L".example.com", L"localhost",
                                          L"127.0.0.1", L""};
  struct Case {
    const wchar_t* host;
    bool allowed;
  } cases[] = {
      {L"dl.example.com", true},
      {L"DL.Example.COM", true},
      {L"a.b.example.com", true},
      // A suffix with a leading dot asks for a subdomain.
      {L"example.com", false},
      {L"evilexample.com", false},
      {L"example.com.evil.test", false},
      // Entries without a leading dot are whole hosts.
      {L"localhost", true},
      {L"LOCALHOST", true},
      {L"evillocalhost", false},
      {L"127.0.0.1", true},
      {L"a.127.0.0.1", false},
      {L"27.0.0.1", false},
      // The empty entry admits nothing.
      {L"other.test", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(c.allowed, IsHostAllowed(c.host, list));
  }
  EXPECT_TRUE(IsHostAllowed(L"any.test", {}));
  EXPECT_FALSE(IsHostAllowed(L"any.test", {L""}));
}

TEST_F(WinInetDownloaderTest, GetWithAndWithoutContentLength) {
  StartServer(R"({"/length": [{"body_size": 3000}],
                 "/nolength": [{"body_size": 3000, "content_length": false}]})");
  ASSERT_EQ(COMPLETED, Download("/length"));
  EXPECT_EQ(Pattern(0, 3000), body_);
  EXPECT_EQ(std::vector<uint32_t>{3000}, progress_.totals);
  ASSERT_FALSE(progress_.currents.empty());
  EXPECT_EQ(3000u, progress_.currents.back());

  ASSERT_EQ(COMPLETED, Download("/nolength"));
  EXPECT_EQ(Pattern(0, 3000), body_);
  EXPECT_EQ(0u, progress_.totals.back());
  EXPECT_EQ(0, downloader_->retry_count());

  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(2u, requests.size());
  for (const LoopbackRequest& request : requests) {
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ("Zorvi NetInstaller/" + GetVersionString(),
              Header(request, "User-Agent"));
    EXPECT_EQ(0u, request.headers.count("Range"));
  }
}

// Progress comes every 64 KB and at the end, rising, in bytes.
TEST_F(WinInetDownloaderTest, ReportsProgressInSteps) {
  StartServer(R"({"/p": [{"body_size": 300000}]})");
  ASSERT_EQ(COMPLETED, Download("/p"));
  EXPECT_EQ(std::vector<uint32_t>{300000}, progress_.totals);
  ASSERT_FALSE(progress_.currents.empty());
  EXPECT_LE(progress_.currents.size(),
            300000 / WinInetDownloader::kProgressStep + 1);
  EXPECT_TRUE(
      std::is_sorted(progress_.currents.begin(), progress_.currents.end()));
  EXPECT_EQ(300000u, progress_.currents.back());
}

// The package goes into its file only, not into WinINet's cache too.
TEST_F(WinInetDownloaderTest, TheBodyIsNotCached) {
  StartServer(R"({"/p": [{"body_size": 3000}]})");
  const std::wstring url = server_.Url("/p");
  ASSERT_EQ(COMPLETED, Download("/p"));
  DWORD size = 0;
  EXPECT_FALSE(::GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
  server_.Stop();
}

TEST_F(WinInetDownloaderTest, PostSendsTheBody) {
  StartServer(R"({"/stats": [{"body": "{\"ok\": true}"}]})");
  ASSERT_EQ(COMPLETED, Download("/stats", "{\"a\": 1}"));
  EXPECT_EQ("{\"ok\": true}", body_);
  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("{\"a\": 1}", requests[0].body);
}

TEST_F(WinInetDownloaderTest, AsksForThePathAndQueryUnchanged) {
  StartServer(R"({"/pkg/a%2Bb": [{"body": "x"}]})");
  ASSERT_EQ(COMPLETED, Download("/pkg/a%2Bb?x=%26y"));
  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/pkg/a%2Bb?x=%26y", requests[0].target);
}

TEST_F(WinInetDownloaderTest, ResumesADroppedBodyWithARangeRequest) {
  StartServer(R"({"/p": [{"body_size": 5000, "drop_after": 1234,
                          "range": true},
                         {"body_size": 5000, "range": true}]})");
  ASSERT_EQ(COMPLETED, Download("/p"));
  EXPECT_EQ(Pattern(0, 5000), body_);
  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(0u, requests[0].headers.count("Range"));
  EXPECT_EQ("bytes=1234-", Header(requests[1], "Range"));
  EXPECT_EQ(5000 - 1234, requests[1].sent);
  // The 206 keeps the total that the first 200 gave.
  EXPECT_EQ(std::vector<uint32_t>{5000}, progress_.totals);
}

// A server that ignores Range sends the whole body again with a 200: it
// replaces what was written instead of following it, in a string and in a
// file alike.
TEST_F(WinInetDownloaderTest, A200AfterAResumeReplacesTheBody) {
  StartServer(R"({"/s": [{"body_size": 3000, "drop_after": 1000},
                         {"body_size": 3000}],
                 "/f": [{"body_size": 3000, "drop_after": 1000},
                        {"body_size": 3000}]})");
  ASSERT_EQ(COMPLETED, Download("/s"));
  EXPECT_EQ(Pattern(0, 3000), body_);

  const base::FilePath file = temp_dir_.GetPath().Append(L"package.7z");
  auto writer = std::make_unique<FileResponseWriter>();
  ASSERT_TRUE(writer->Open(file));
  ASSERT_EQ(COMPLETED,
            DownloadUrl(server_.Url("/f"), std::string(), std::move(writer)));
  std::string content;
  ASSERT_TRUE(base::ReadFileToString(file, &content));
  EXPECT_EQ(Pattern(0, 3000), content);

  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(4u, requests.size());
  EXPECT_EQ("bytes=1000-", Header(requests[1], "Range"));
  EXPECT_EQ("bytes=1000-", Header(requests[3], "Range"));
}

// The 200 also sets the resume offset back to 0: a second drop resumes from
// what the second reply brought, not from the sum of both.
TEST_F(WinInetDownloaderTest, A200AfterAResumeRestartsTheResumeOffset) {
  StartServer(R"({"/p": [{"body_size": 3000, "drop_after": 1000},
                         {"body_size": 3000, "drop_after": 500},
                         {"body_size": 3000, "range": true}]})");
  ASSERT_EQ(COMPLETED, Download("/p"));
  EXPECT_EQ(Pattern(0, 3000), body_);
  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("bytes=500-", Header(requests[2], "Range"));
}

// A 206 with an empty body brings nothing: the resume goes through the
// retry rule and ends at its maximum instead of looping for ever.
TEST_F(WinInetDownloaderTest, AnEmpty206EndsAtTheRetryMaximum) {
  StartServer(R"({"/p": [{"body_size": 1000, "drop_after": 100},
                         {"status": 206, "reason": "Partial Content",
                          "body": "",
                          "headers": {"Content-Range": "bytes 100-999/1000"}}
                        ]})");
  ASSERT_EQ(FAILED, Download("/p"));
  std::vector<LoopbackRequest> requests = server_.Stop();
  // The first reply, its resume (it brought bytes), then the maximum of 3
  // plus one retries.
  EXPECT_EQ(2u + 4u, requests.size());
  // The counter was above 1 for the last two retries and the final check.
  EXPECT_EQ(3, progress_.stalled);
}

TEST_F(WinInetDownloaderTest, RetriesGatewayStatusesThenSucceeds) {
  StartServer(R"({"/502": [{"status": 502, "times": 3}, {"body": "ok"}],
                 "/503": [{"status": 503, "times": 3}, {"body": "ok"}],
                 "/504": [{"status": 504, "times": 3}, {"body": "ok"}]})");
  for (const char* target : {"/502", "/503", "/504"}) {
    SCOPED_TRACE(target);
    progress_.stalled = 0;
    ASSERT_EQ(COMPLETED, Download(target));
    EXPECT_EQ("ok", body_);
    EXPECT_EQ(1, progress_.stalled);
  }
  std::vector<LoopbackRequest> requests = server_.Stop();
  EXPECT_EQ(4u, CountTarget(requests, "/502"));
  EXPECT_EQ(4u, CountTarget(requests, "/503"));
  EXPECT_EQ(4u, CountTarget(requests, "/504"));
}

TEST_F(WinInetDownloaderTest, RetriesAtMostOneMoreThanTheMaximum) {
  StartServer(R"({"/p": [{"status": 503}]})");
  for (int maximum : {0, 2}) {
    SCOPED_TRACE(maximum);
    downloader_->SetMaxRetries(maximum);
    base::ScopedLogCapture log(logging::LOG_VERBOSE);
    ASSERT_EQ(FAILED, Download("/p"));
    EXPECT_TRUE(log.Contains("Exceded maximum amount of retries") ||
                log.Contains("Download failed"));
  }
  std::vector<LoopbackRequest> requests = server_.Stop();
  EXPECT_EQ((0u + 2u) + (2u + 2u), requests.size());
}

TEST_F(WinInetDownloaderTest, NotFoundFailsAtOnce) {
  StartServer(R"({})");
  base::ScopedLogCapture log(logging::LOG_VERBOSE);
  ASSERT_EQ(FAILED, Download("/missing"));
  EXPECT_TRUE(log.Contains("Request completed with an unexpected HTTP status"));
  EXPECT_TRUE(log.Contains("Download failed"));
  EXPECT_EQ(1u, server_.Stop().size());
}

TEST_F(WinInetDownloaderTest, RefusesAHostOutsideTheAllowList) {
  StartServer(R"({"/away": [{"status": 302, "reason": "Found",
                             "headers": {"Location":
                                         "http://evil.example.com/p"}}],
                 "/near": [{"status": 302, "reason": "Found",
                            "headers": {"Location": "/target"}}],
                 "/target": [{"body": "here"}]})");
  downloader_->SetAllowedDomains({L"127.0.0.1"});
  int redirects = 0;
  {
    base::ScopedLogCapture log(logging::LOG_VERBOSE);
    ASSERT_EQ(FAILED,
              DownloadUrl(server_.Url("/away"), std::string(),
                          std::make_unique<StringResponseWriter>(&body_),
                          std::make_unique<RedirectCounter>(&redirects)));
    EXPECT_TRUE(log.Contains(
        "Attempting to redirect to a disallowed domain: evil.example.com"));
  }
  EXPECT_EQ(1, redirects);
  EXPECT_EQ("", body_);

  ASSERT_EQ(COMPLETED,
            DownloadUrl(server_.Url("/near"), std::string(),
                        std::make_unique<StringResponseWriter>(&body_),
                        std::make_unique<RedirectCounter>(&redirects)));
  EXPECT_EQ(2, redirects);
  EXPECT_EQ("here", body_);

  std::vector<LoopbackRequest> requests = server_.Stop();
  EXPECT_EQ(1u, CountTarget(requests, "/away"));
  EXPECT_EQ(1u, CountTarget(requests, "/target"));

  // The first URL is checked too.
  downloader_->SetAllowedDomains({L".example.com"});
  EXPECT_FALSE(downloader_->Start(L"http://127.0.0.1:1/p", std::string(),
                                  base::Closure(),
                                  std::make_unique<ResponseWriter>(),
                                  std::make_unique<DownloadObserver>()));
}

// A redirect to a disallowed host that answers, here the same server under
// another name, fails the download and nothing of its reply is kept. (Wine
// reports the redirect only once it has sent the redirected request, so
// that host may still see one request per download; WinINet on Windows
// reports it before, and the closed request is not followed.)
TEST_F(WinInetDownloaderTest, ARefusedRedirectIsNotFollowed) {
  StartServer(R"({"/x": [{"body": "must not be asked for"}]})");
  const std::string location =
      "http://localhost:" + base::UintToString(server_.port()) + "/x";
  LoopbackServer redirecting;
  ASSERT_TRUE(redirecting.Start(
      R"({"routes": {"/away": [{"status": 302, "reason": "Found",
                                "headers": {"Location": ")" +
      location + R"("}}]}})"));
  downloader_->SetAllowedDomains({L"127.0.0.1"});
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(FAILED,
              DownloadUrl(redirecting.Url("/away"), std::string(),
                          std::make_unique<StringResponseWriter>(&body_)));
    EXPECT_EQ("", body_);
  }
  EXPECT_EQ(5u, redirecting.Stop().size());
  EXPECT_LE(server_.Stop().size(), 5u);
}

TEST_F(WinInetDownloaderTest, EndlessRedirectsEnd) {
  StartServer(R"({"/loop": [{"status": 302, "reason": "Found",
                             "headers": {"Location": "/loop"}}]})");
  base::ScopedLogCapture log(logging::LOG_VERBOSE);
  ASSERT_EQ(FAILED, Download("/loop"));
  EXPECT_TRUE(log.Contains("Too many redirects"));
  // The first request and the redirects followed; WinINet may have sent a
  // few more before the refusal reached it, but the loop ends.
  size_t requests = server_.Stop().size();
  EXPECT_GE(requests, 1u + WinInetDownloader::kMaxRedirects);
  EXPECT_LE(requests, 10u + WinInetDownloader::kMaxRedirects);
}

// A body of several reads, sent in chunks with pauses between them.
TEST_F(WinInetDownloaderTest, SlowSendsAreReadAsTheyCome) {
  const int kSize = 3 * WinInetDownloader::kSteadyReadSize + 1000;
  StartServer(base::StringPrintf(
      R"({"/slow": [{"body_size": %d, "chunk": %d, "pause_ms": 20}]})", kSize,
      static_cast<int>(WinInetDownloader::kSteadyReadSize / 4)));
  int completions = 0;
  ASSERT_EQ(COMPLETED,
            DownloadUrl(server_.Url("/slow"), std::string(),
                        std::make_unique<StringResponseWriter>(&body_),
                        std::make_unique<CompletionCounter>(&completions)));
  EXPECT_EQ(Pattern(0, kSize), body_);
  // The pauses left reads pending: each went on at a later completion.
  EXPECT_GE(completions, 3);
}

// Garbage in the status line or the length ends in one of the final states
// within the retry bound.
TEST_F(WinInetDownloaderTest, BadRepliesEndWithinTheRetryBound) {
  StartServer(R"({"/a": [{"status_line": "HTTP/1.1 abc OK", "body": "x",
                          "close": true}],
                 "/b": [{"status_line": "garbage", "body": "x",
                         "close": true}],
                 "/c": [{"status_line": "HTTP/1.1", "body": "x",
                         "close": true}],
                 "/d": [{"body_size": 1000, "content_length": 1500,
                         "close": true, "range": true}],
                 "/e": [{"body_size": 1000, "content_length": 400,
                         "close": true}],
                 "/f": [{"body_size": 1000, "content_length": -5,
                         "close": true}]})");
  struct Case {
    const char* target;
    DownloaderState state;
    size_t requests;
  } cases[] = {
      // No status code: a failure at once.
      {"/a", FAILED, 1},
      // No status line at all: WinINet reads the reply as a bare body.
      {"/b", COMPLETED, 1},
      {"/c", FAILED, 1},
      // Longer than the body: the resume brings nothing, so the retries
      // (maximum 3, plus one) end it.
      {"/d", FAILED, 2 + 4},
      // Shorter than the body.
      {"/e", COMPLETED, 1},
      // Negative: read as a length beyond the body, as for "/d"; each reply
      // starts over from 0 and so brings no progress.
      {"/f", FAILED, 2 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(c.state, Download(c.target));
    if (std::string(c.target) == "/e") {
      EXPECT_EQ(Pattern(0, 400), body_);
    }
  }
  std::vector<LoopbackRequest> requests = server_.Stop();
  for (const Case& c : cases)
    EXPECT_EQ(c.requests, CountTarget(requests, c.target)) << c.target;
}

// Time-outs short enough that a silent server costs the tests a few
// seconds per try, long enough for a loaded machine's loopback replies.
const DownloadTimeouts kShortTimeouts = {base::TimeDelta::FromSeconds(2),
                                         base::TimeDelta::FromSeconds(2),
                                         base::TimeDelta::FromSeconds(2)};
// What one try may take with those: a time-out and a wide margin, though
// well below the default time-outs.
const base::TimeDelta kShortTry = base::TimeDelta::FromSeconds(15);

// A server that accepts and never answers, or falls silent after its head
// or some of its body, costs each try its receive time-out; the tries
// follow the retry rule, and a server that then serves completes the body.
TEST_F(WinInetDownloaderTest, EveryTryEndsWithinItsTimeOut) {
  ScopedDownloadTimeoutsForTesting timeouts(kShortTimeouts);
  StartServer(R"({"/silent": [{"silent": true}],
                 "/head": [{"body_size": 5000, "stall_after": 0}],
                 "/silent_then": [{"silent": true}, {"body_size": 5000}],
                 "/head_then": [{"body_size": 5000, "stall_after": 0,
                                 "range": true},
                                {"body_size": 5000, "range": true}],
                 "/bytes_then": [{"body_size": 5000, "stall_after": 1234,
                                 "range": true},
                                {"body_size": 5000, "range": true}]})",
              /*time_limit_seconds=*/120);
  std::vector<LoopbackRequest> requests = ExpectInterruptions(
      {
          // The first try and two retries, the last of them with the
          // counter above 1.
          {"/silent", FAILED, 3, 1, 2},
          {"/head", FAILED, 3, 1, 2},
          {"/silent_then", COMPLETED, 2, 0, 0},
          {"/head_then", COMPLETED, 2, 0, 0},
          // Bytes came: resumed at once, from where they ended.
          {"/bytes_then", COMPLETED, 2, 0, 0},
      },
      kShortTry);
  std::vector<std::string> ranges;
  for (const LoopbackRequest& request : requests) {
    if (request.target == "/bytes_then")
      ranges.push_back(Header(request, "Range"));
  }
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ((std::vector<std::string>{"", "bytes=1234-"}), ranges);
}

// A reset in the middle of a body is a dropped connection like any other:
// resumed after bytes came, else retried by the rule. Each reset reply
// pauses after its bytes, so that they arrive before the reset.
TEST_F(WinInetDownloaderTest, AResetIsADroppedConnection) {
  ScopedDownloadTimeoutsForTesting timeouts(kShortTimeouts);
  StartServer(R"({"/then": [{"body_size": 5000, "reset_after": 1234,
                             "chunk": 1234, "pause_ms": 300, "range": true},
                            {"body_size": 5000, "range": true}],
                 "/head": [{"body_size": 5000, "reset_after": 0}],
                 "/always": [{"body_size": 5000, "reset_after": 1234,
                              "chunk": 1234, "pause_ms": 300}]})",
              /*time_limit_seconds=*/120);
  ExpectInterruptions(
      {
          {"/then", COMPLETED, 2, 0, 0},
          // A reset right after the head ends the body there.
          {"/head", FAILED, 3, 1, 2},
          // Each reply starts over with a 200 and breaks off where the
          // one before did: only the first made progress.
          {"/always", FAILED, 4, 1, 2},
      },
      kShortTry);
}

// The head deadline and the low-speed window of the slow-line tests: each
// try of a dribbling server costs about that. The receive time-outs stay at
// their 30 s, which a byte every 200 ms never trips: only the new limits end
// those tries. The window is long enough for a loaded machine's loopback
// replies; 1 KB in it (256 bytes a second) is far above the dribbles below
// and far below the steady line.
DownloadTimeouts SlowLineLimits() {
  DownloadTimeouts limits;
  limits.head = base::TimeDelta::FromSeconds(4);
  limits.low_speed_window = base::TimeDelta::FromSeconds(4);
  limits.low_speed_bytes = 1024;
  return limits;
}

// A server that sends a byte every 200 ms, in its head or in its body, has
// each try ended by the head deadline or the low-speed rule and counted as a
// retry, as is each try that drops after a few such bytes. A try ended by
// the low-speed rule after a burst that brought its body at no less than
// the minimum speed is progress: resumed at once with a fresh retry count,
// so that a server that bursts and then dribbles on every reply completes
// the body, and one whose later tries fail shows what was written.
TEST_F(WinInetDownloaderTest, ADribblingServerEndsItsTries) {
  ScopedDownloadTimeoutsForTesting limits(SlowLineLimits());
  const std::string slow_header(200, 'y');
  StartServer(R"({"/head": [{"body_size": 5000, "head_chunk": 1,
                             "head_pause_ms": 200,
                             "headers": {"X-Slow": ")" +
                  slow_header + R"("}}],
                 "/body": [{"body_size": 20000, "chunk": 1,
                            "pause_ms": 200, "range": true}],
                 "/dropping": [{"body_size": 20000, "chunk": 1,
                                "pause_ms": 200, "drop_after": 5,
                                "range": true}],
                 "/then": [{"body_size": 20000, "burst": 5000, "chunk": 1,
                            "pause_ms": 200, "range": true},
                           {"body_size": 20000, "range": true}],
                 "/each": [{"body_size": 12000, "burst": 4000, "chunk": 1,
                            "pause_ms": 200, "range": true}],
                 "/once": [{"body_size": 20000, "burst": 4000, "chunk": 1,
                            "pause_ms": 200, "range": true},
                           {"body_size": 20000, "reset_after": 0,
                            "range": true}]})",
              /*time_limit_seconds=*/300);
  std::vector<LoopbackRequest> requests = ExpectInterruptions(
      {
          // The first try and two retries, the last of them with the
          // counter above 1.
          {"/head", FAILED, 3, 1, 2},
          {"/body", FAILED, 3, 1, 2},
          {"/dropping", FAILED, 3, 1, 2},
          // The burst passes the first window, the dribble ends the try in
          // the next; the resume asks for the rest.
          {"/then", COMPLETED, 2, 0, 0, 20000},
          // Each try brings most of its 4,000-byte burst in two windows,
          // about twice the minimum speed: three such tries, then the rest.
          {"/each", COMPLETED, 4, 0, 0, 12000},
          // One such try, then three that reset after the head.
          {"/once", FAILED, 4, 1, 2},
      },
      kShortTry);
  std::vector<std::string> ranges;
  for (const LoopbackRequest& request : requests) {
    if (request.target == "/then")
      ranges.push_back(Header(request, "Range"));
  }
  ASSERT_EQ(2u, ranges.size());
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ("", ranges[0]);
  // Bytes of the burst were written before the dribble began.
  uint64_t offset = 0;
  ASSERT_EQ(0u, ranges[1].find("bytes="));
  ASSERT_TRUE(
      base::StringToUint64(ranges[1].substr(6, ranges[1].size() - 7), &offset))
      << ranges[1];
  EXPECT_EQ('-', ranges[1].back());
  EXPECT_GT(offset, 0u);
  EXPECT_LE(offset, 5000u);
}

// A line several times faster than the low-speed minimum, though far slower
// than one read of the body, completes in one request, and its bytes are
// shown as they come, not all at the end.
TEST_F(WinInetDownloaderTest, ASlowButSteadyBodyCompletesAsItComes) {
  ScopedDownloadTimeoutsForTesting limits(SlowLineLimits());
  // 200 bytes every 100 ms: 2 KB a second, eight times the minimum, for
  // two windows.
  const int kSize = 16000;
  StartServer(base::StringPrintf(
      R"({"/steady": [{"body_size": %d, "chunk": 200, "pause_ms": 100}]})",
      kSize));
  ASSERT_EQ(COMPLETED, Download("/steady"));
  EXPECT_EQ(Pattern(0, kSize), body_);
  EXPECT_EQ(0, progress_.stalled);
  EXPECT_EQ(0, downloader_->retry_count());
  ASSERT_GE(progress_.currents.size(), 2u);
  EXPECT_LT(progress_.currents.front(), static_cast<uint32_t>(kSize));
  EXPECT_EQ(static_cast<uint32_t>(kSize), progress_.currents.back());
  EXPECT_EQ(1u, server_.Stop().size());
}

// Bytes short of a progress step are shown within kSlowProgressInterval
// while the try goes on, though the read that follows them waits for more
// of a line that has slowed down to a byte a second.
TEST_F(WinInetDownloaderTest, ShowsBytesShortOfAStepWhileTheLineIsSlow) {
  StartServer(R"({"/p": [{"body_size": 20000, "burst": 4000, "chunk": 1,
                          "pause_ms": 1000}]})");
  base::RunLoop shown;
  progress_.on_progress = shown.QuitClosure();
  int done = 0;
  ASSERT_TRUE(downloader_->Start(server_.Url("/p"), std::string(),
                                 base::Bind([](int* done) { ++*done; }, &done),
                                 std::make_unique<StringResponseWriter>(&body_),
                                 std::make_unique<DownloadObserver>()));
  // Far within the product's 30 s low-speed window, which would end the try
  // and show the bytes anyway.
  base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE, shown.QuitClosure(),
      WinInetDownloader::kSlowProgressInterval * 5);
  shown.Run();
  progress_.on_progress.Reset();
  // No more bytes are written once stopped.
  downloader_->Stop();
  EXPECT_EQ(0, done);
  ASSERT_FALSE(progress_.currents.empty());
  EXPECT_LT(0u, progress_.currents.back());
  EXPECT_EQ(body_.size(), progress_.currents.back());
}

// A reply longer than its Content-Length is cut at that length, for a 200
// and for a 206 alike (the length of a 206 is what remains), and progress
// never passes the total.
TEST_F(WinInetDownloaderTest, StopsAtTheAnnouncedLength) {
  StartServer(R"({"/close": [{"body_size": 20000, "content_length": 400,
                              "close": true}],
                 "/keep": [{"body_size": 20000, "content_length": 400}],
                 "/206": [{"body_size": 5000, "drop_after": 1000,
                           "range": true},
                          {"body_size": 5000, "content_length": 2000,
                           "range": true, "close": true}]})");
  const struct {
    const char* target;
    uint32_t size;
    size_t requests;
  } cases[] = {
      {"/close", 400, 1},
      // 1000 bytes, then 2000 of the 4000 sent twice over.
      {"/206", 5000, 3},
      // Last: the connection, kept with the rest of the body unread, would
      // give the next request that rest for its reply.
      {"/keep", 400, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    progress_.totals.clear();
    progress_.currents.clear();
    ASSERT_EQ(COMPLETED, Download(c.target));
    EXPECT_EQ(Pattern(0, c.size), body_);
    EXPECT_EQ(std::vector<uint32_t>{c.size}, progress_.totals);
    ASSERT_FALSE(progress_.currents.empty());
    EXPECT_EQ(c.size, *std::max_element(progress_.currents.begin(),
                                        progress_.currents.end()));
  }
  std::vector<LoopbackRequest> requests = server_.Stop();
  for (const auto& c : cases)
    EXPECT_EQ(c.requests, CountTarget(requests, c.target)) << c.target;
}

// A 206 must continue the body where the resume asked, or it is refused: one
// from another offset as a failed try, through the retry rule; one of
// another version of the file (another total than the body's, or another
// validator) discards what was written and starts over from byte 0, as a 200
// does. A resume names the version it continues as If-Range, so that a
// server that honours it sends a changed file whole. Never a mixture.
TEST_F(WinInetDownloaderTest, RefusesAPartialReplyThatDoesNotContinueTheBody) {
  // A body without a length ends at the connection's close: "/unknown" ends
  // its first try by a silence instead.
  ScopedDownloadTimeoutsForTesting timeouts(kShortTimeouts);
  StartServer(R"({"/then": [{"body_size": 5000, "drop_after": 1000,
                             "range": true},
                            {"status": 206, "reason": "Partial Content",
                             "body_size": 4000,
                             "headers": {"Content-Range":
                                         "bytes 0-3999/5000"}},
                            {"body_size": 5000, "range": true}],
                 "/never": [{"body_size": 5000, "drop_after": 1000,
                             "range": true},
                            {"status": 206, "reason": "Partial Content",
                             "body_size": 4000,
                             "headers": {"Content-Range":
                                         "bytes 1001-5000/5001"}}],
                 "/none": [{"body_size": 5000, "drop_after": 1000,
                            "range": true},
                           {"status": 206, "reason": "Partial Content",
                            "body_size": 4000}],
                 "/other_total": [{"body_size": 20000, "drop_after": 7000,
                                   "range": true},
                                  {"body_size": 25000, "shift": 1,
                                   "range": true}],
                 "/from_zero": [{"body_size": 5000, "drop_after": 0,
                                 "range": true},
                                {"body_size": 6000, "shift": 8,
                                 "range": true}],
                 "/star": [{"body_size": 5000, "drop_after": 1000,
                            "range": true},
                           {"body_size": 5000, "range": true,
                            "range_total": "*"}],
                 "/unknown": [{"body_size": 5000, "content_length": false,
                               "stall_after": 1000},
                              {"body_size": 5000, "range": true,
                               "drop_after": 2000},
                              {"body_size": 6000, "shift": 2,
                               "range": true}],
                 "/etag": [{"body_size": 5000, "drop_after": 1000,
                            "range": true, "headers": {"ETag": "\"v1\""}},
                           {"body_size": 6000, "shift": 3, "drop_after": 2000,
                            "range": true, "headers": {"ETag": "\"v2\""}},
                           {"body_size": 6000, "shift": 3, "range": true,
                            "headers": {"ETag": "\"v2\""}}],
                 "/date": [{"body_size": 5000, "drop_after": 1000,
                            "range": true,
                            "headers": {"Last-Modified":
                                        "Mon, 01 Jan 2024 00:00:00 GMT"}},
                           {"body_size": 6000, "shift": 4, "range": true,
                            "headers": {"Last-Modified":
                                        "Tue, 02 Jan 2024 00:00:00 GMT"}}],
                 "/weak": [{"body_size": 5000, "drop_after": 1000,
                            "range": true,
                            "headers": {"ETag": "W/\"w1\"",
                                        "Last-Modified":
                                        "Mon, 01 Jan 2024 00:00:00 GMT"}},
                           {"body_size": 5000, "range": true,
                            "headers": {"ETag": "W/\"w1\"",
                                        "Last-Modified":
                                        "Mon, 01 Jan 2024 00:00:00 GMT"}}],
                 "/ignored": [{"body_size": 5000, "drop_after": 1000,
                               "range": true,
                               "headers": {"ETag": "\"v1\""}},
                              {"body_size": 6000, "shift": 5, "range": true,
                               "if_range": false,
                               "headers": {"ETag": "\"v2\""}}],
                 "/same_total": [{"body_size": 5000, "drop_after": 1000,
                                  "range": true,
                                  "headers": {"ETag": "\"v1\""}},
                                 {"body_size": 5000, "shift": 6,
                                  "range": true, "if_range": false,
                                  "headers": {"ETag": "\"v2\""}}],
                 "/alternating": [{"body_size": 5000, "drop_after": 1000,
                                   "range": true},
                                  {"body_size": 6000, "shift": 7,
                                   "range": true},
                                  {"body_size": 5000, "drop_after": 1000,
                                   "range": true},
                                  {"body_size": 6000, "shift": 7,
                                   "range": true},
                                  {"body_size": 5000, "drop_after": 1000,
                                   "range": true},
                                  {"body_size": 6000, "shift": 7,
                                   "range": true}]})",
              /*time_limit_seconds=*/120);
  std::vector<LoopbackRequest> requests = ExpectInterruptions(
      {
          {"/then", COMPLETED, 3, 0, 0},
          // The dropped first reply brought bytes, so its resume came at once;
          // then the first try of the rule and two retries.
          {"/never", FAILED, 4, 1, 2},
          // A 206 must say where its range starts.
          {"/none", FAILED, 4, 1, 2},
          // Its first byte is the one asked for, but it is of a file of
          // 25,000 bytes: started over, which the rule counts as a retry.
          {"/other_total", COMPLETED, 3, 0, 0, 25000, 1},
          // Nothing was written: a range from byte 0 of another file begins
          // the body anew.
          {"/from_zero", COMPLETED, 2, 0, 0, 6000, 8},
          // A 206 may leave its total unknown.
          {"/star", COMPLETED, 2, 0, 0},
          // No length in the 200: the first 206 names it (5,000), and the
          // next must agree; it names 6,000, another file.
          {"/unknown", COMPLETED, 4, 0, 0, 6000, 2},
          // The resume names "v1": the changed file comes whole, with "v2",
          // which the next resume names.
          {"/etag", COMPLETED, 3, 0, 0, 6000, 3},
          {"/date", COMPLETED, 2, 0, 0, 6000, 4},
          // A weak tag is no validator for a range.
          {"/weak", COMPLETED, 2, 0, 0},
          // The server ignores If-Range: the 206's total tells.
          {"/ignored", COMPLETED, 3, 0, 0, 6000, 5},
          // ... or, with the same total, its tag.
          {"/same_total", COMPLETED, 3, 0, 0, 5000, 6},
          // A start over makes progress only past where the discarded body
          // had come: two files in turn, each cut off, end at the retry
          // maximum instead of going round for ever.
          {"/alternating", FAILED, 4, 1, 2},
      },
      kShortTry);

  const struct {
    const char* target;
    std::vector<std::string> ranges;
    std::vector<std::string> if_ranges;
  } kResumes[] = {
      {"/other_total", {"", "bytes=7000-", "bytes=0-"}, {"", "", ""}},
      {"/etag", {"", "bytes=1000-", "bytes=2000-"}, {"", "\"v1\"", "\"v2\""}},
      {"/date", {"", "bytes=1000-"}, {"", "Mon, 01 Jan 2024 00:00:00 GMT"}},
      {"/weak", {"", "bytes=1000-"}, {"", ""}},
      {"/ignored", {"", "bytes=1000-", "bytes=0-"}, {"", "\"v1\"", ""}},
      {"/same_total", {"", "bytes=1000-", "bytes=0-"}, {"", "\"v1\"", ""}},
  };
  for (const auto& resumes : kResumes) {
    SCOPED_TRACE(resumes.target);
    std::vector<std::string> ranges;
    std::vector<std::string> if_ranges;
    for (const LoopbackRequest& request : requests) {
      if (request.target != resumes.target)
        continue;
      const std::string* range = request.FindHeader("Range");
      const std::string* if_range = request.FindHeader("If-Range");
      ranges.push_back(range ? *range : std::string());
      if_ranges.push_back(if_range ? *if_range : std::string());
    }
    EXPECT_EQ(resumes.ranges, ranges);
    EXPECT_EQ(resumes.if_ranges, if_ranges);
  }
}

// The server closes the connection after every possible number of body
// bytes of a small body: each download resumes and ends complete.
TEST_F(WinInetDownloaderTest, ADropAtEveryByteBoundaryResumes) {
  const int kSize = 48;
  std::string routes = "{";
  for (int n = 0; n <= kSize; ++n) {
    routes += base::StringPrintf(
        "%s\"/b%d\": [{\"body_size\": %d, \"drop_after\": %d, \"range\": "
        "true}, {\"body_size\": %d, \"range\": true}]",
        n ? "," : "", n, kSize, n, kSize);
  }
  StartServer(routes + "}");
  for (int n = 0; n <= kSize; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(COMPLETED, Download("/b" + base::IntToString(n)));
    EXPECT_EQ(Pattern(0, kSize), body_);
  }
  std::vector<LoopbackRequest> requests = server_.Stop();
  for (int n = 0; n <= kSize; ++n) {
    EXPECT_EQ(n < kSize ? 2u : 1u,
              CountTarget(requests, "/b" + base::IntToString(n)))
        << n;
  }
}

TEST_F(WinInetDownloaderTest, ProxyAuthenticationGoesThroughTheUIDelegate) {
  StartServer(R"({"/cancel": [{"status": 407,
                               "reason": "Proxy Authentication Required"}],
                 "/retry": [{"status": 407,
                             "reason": "Proxy Authentication Required"},
                            {"body": "in"}]})");
  struct Case {
    const char* target;
    DWORD result;
    DownloaderState state;
  } cases[] = {
      {"/cancel", ERROR_CANCELLED, FAILED},
      {"/cancel", 0, FAILED},
      {"/cancel", ERROR_INTERNET_INCORRECT_PASSWORD, FAILED},
      {"/retry", ERROR_INTERNET_FORCE_RETRY, COMPLETED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    FakeProxyAuthDialog dialog(c.result);
    ScopedProxyAuthDialogForTesting scoped_dialog(&dialog);
    EXPECT_EQ(c.state, Download(c.target));
    EXPECT_EQ(1, dialog.runs);
    EXPECT_TRUE(dialog.had_request);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INCORRECT_PASSWORD),
              dialog.error);
    EXPECT_EQ(static_cast<DWORD>(FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                 FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                 FLAGS_ERROR_UI_FLAGS_GENERATE_DATA),
              dialog.flags);
  }
  EXPECT_EQ("in", body_);
  EXPECT_EQ(4, ui_.calls);
}

TEST_F(WinInetDownloaderTest, StopDoesNotRunOnDoneAndClosesTheFile) {
  StartServer(R"({"/slow": [{"body_size": 400000, "chunk": 8000,
                             "pause_ms": 20}]})");
  const base::FilePath file = temp_dir_.GetPath().Append(L"package.7z");
  auto writer = std::make_unique<FileResponseWriter>();
  ASSERT_TRUE(writer->Open(file));
  base::RunLoop run_loop;
  int done = 0;
  progress_.on_progress = base::Bind(
      [](WinInetDownloader* downloader, base::RunLoop* run_loop) {
        if (downloader->state() == DOWNLOADING) {
          downloader->Stop();
          run_loop->Quit();
        }
      },
      downloader_.get(), &run_loop);
  ASSERT_TRUE(downloader_->Start(server_.Url("/slow"), std::string(),
                                 base::Bind([](int* done) { ++*done; }, &done),
                                 std::move(writer),
                                 std::make_unique<DownloadObserver>()));
  run_loop.Run();
  progress_.on_progress.Reset();
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(STOPPED, downloader_->state());
  EXPECT_EQ(0, done);
  // The writer is closed: the file opens without sharing.
  base::win::ScopedHandle reopened(
      ::CreateFileW(file.value().c_str(), GENERIC_WRITE, 0, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reopened.IsValid());
  downloader_.reset();
  server_.Stop();
}

// WinINet calls back until it has closed every handle of a session, also
// after the owner's teardown: a refused redirect or a read in flight keeps
// a request, and with it the connection, on a WinINet thread. The
// termination thread closes the session once the last handle has been
// reported closed.
TEST_F(WinInetDownloaderTest, TheTeardownWaitsForEveryHandleToClose) {
  StartServer(R"({"/away": [{"status": 302, "reason": "Found",
                             "headers": {"Location": "http://localhost:1/"}}],
                 "/slow": [{"body_size": 400000, "chunk": 8000,
                            "pause_ms": 20}]})");
  downloader_->SetAllowedDomains({L"127.0.0.1"});
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(FAILED, Download("/away"));
    EXPECT_EQ(0, downloader_->WaitForCallbacksFinishedForTesting());

    // Stopped while reads go on.
    base::RunLoop run_loop;
    progress_.on_progress = base::Bind(
        [](WinInetDownloader* downloader, base::RunLoop* run_loop) {
          downloader->Stop();
          run_loop->Quit();
        },
        downloader_.get(), &run_loop);
    ASSERT_TRUE(downloader_->Start(server_.Url("/slow"), std::string(),
                                   base::Closure(),
                                   std::make_unique<ResponseWriter>(),
                                   std::make_unique<DownloadObserver>()));
    run_loop.Run();
    progress_.on_progress.Reset();
    EXPECT_EQ(0, downloader_->WaitForCallbacksFinishedForTesting());
  }
  downloader_.reset();
  server_.Stop();
}

// A download stalled on a silent server is cancelled and the downloader
// destroyed; WinINet lets go of the stalled request only when the server
// ends the connection, well after, and calls back then. Those calls reach
// the session's callback context, never the freed downloader, and neither
// Stop nor the destructor waits for them.
TEST_F(WinInetDownloaderTest, LateCallbacksAfterACancelMissTheFreedDownloader) {
  ScopedDownloaderLifetimeCheckForTesting check;
  // "/reply" never sends its status line; "/body" sends the headers and 1000
  // bytes, then nothing for 8 s, longer than kCallbackFinishWait.
  StartServer(R"({"/reply": [{"delay_ms": 60000}],
                 "/body": [{"body_size": 100000, "chunk": 1000,
                            "pause_ms": 8000}]})");
  struct Case {
    const char* target;
    // Whether the stall begins after the reply's status, else after the
    // connection is made.
    bool after_status;
    // Stop before the destructor, else the destructor alone.
    bool stop_first;
  } cases[] = {
      {"/reply", false, true},
      {"/body", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    base::WaitableEvent connected(
        base::WaitableEvent::ResetPolicy::MANUAL,
        base::WaitableEvent::InitialState::NOT_SIGNALED);
    base::WaitableEvent replied(
        base::WaitableEvent::ResetPolicy::MANUAL,
        base::WaitableEvent::InitialState::NOT_SIGNALED);
    downloader_ = MakeDownloader();
    ASSERT_TRUE(downloader_->Start(
        server_.Url(c.target), std::string(), base::Closure(),
        std::make_unique<ResponseWriter>(),
        std::make_unique<ReplySignals>(&connected, &replied)));
    ASSERT_TRUE((c.after_status ? replied : connected)
                    .TimedWait(base::TimeDelta::FromSeconds(30)));
    // Lets the stall begin: the request reach the server, or the read that
    // waits for the rest of the body be made. Shorter under load, the test
    // only sees less.
    base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(300));
    const base::TimeTicks cancelled = base::TimeTicks::Now();
    if (c.stop_first)
      downloader_->Stop();
    downloader_.reset();
    // A teardown that waited for WinINet would last as long as the stall.
    EXPECT_LT(base::TimeTicks::Now() - cancelled,
              base::TimeDelta::FromSeconds(3));
  }
  // Ends the stalled connections: WinINet finishes the requests now.
  server_.Stop();
  const base::TimeTicks deadline =
      base::TimeTicks::Now() + base::TimeDelta::FromSeconds(30);
  while (check.live_contexts() > 0 && base::TimeTicks::Now() < deadline)
    base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(50));
  EXPECT_EQ(0, check.live_contexts());
  EXPECT_EQ(0, check.calls_to_freed_downloaders());
}

// A Start that returns false leaves the file free for the caller's next
// try.
TEST_F(WinInetDownloaderTest, AFailedStartClosesTheWriter) {
  downloader_->SetAllowedDomains({L".example.com"});
  const base::FilePath file = temp_dir_.GetPath().Append(L"package.7z");
  for (const wchar_t* url : {L"http://127.0.0.1:1/p", L"no url"}) {
    SCOPED_TRACE(url);
    auto writer = std::make_unique<FileResponseWriter>();
    ASSERT_TRUE(writer->Open(file));
    EXPECT_FALSE(downloader_->Start(url, std::string(), base::Closure(),
                                    std::move(writer),
                                    std::make_unique<DownloadObserver>()));
    base::win::ScopedHandle reopened(
        ::CreateFileW(file.value().c_str(), GENERIC_WRITE, 0, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(reopened.IsValid());
  }
}

TEST_F(WinInetDownloaderTest, ARefusedConnectionIsRetriedThenFails) {
  // A port that nothing listens on: the server's, after it ended.
  StartServer(R"({})");
  const std::wstring url = server_.Url("/p");
  server_.Stop();
  downloader_->SetMaxRetries(1);
  base::ScopedLogCapture log(logging::LOG_VERBOSE);
  ASSERT_EQ(FAILED,
            DownloadUrl(url, std::string(),
                        std::make_unique<StringResponseWriter>(&body_)));
  EXPECT_TRUE(
      log.Contains("Request completed with an error indicating connectivity "
                   "issues: 12029"));
  EXPECT_TRUE(log.Contains("Retrying 1 of 1"));
}

// A new session starts with its callbacks running: the signal that let the
// previous session's teardown go on must not let this one's go at once.
TEST_F(WinInetDownloaderTest, EachSessionWaitsForItsOwnCallbacks) {
  StartServer(R"({"/p": [{"body": "x"}],
                 "/slow": [{"body_size": 400000, "chunk": 8000,
                            "pause_ms": 20}]})");
  ASSERT_EQ(COMPLETED, Download("/p"));
  base::RunLoop run_loop;
  progress_.on_progress = run_loop.QuitClosure();
  ASSERT_TRUE(downloader_->Start(server_.Url("/slow"), std::string(),
                                 base::Closure(),
                                 std::make_unique<ResponseWriter>(),
                                 std::make_unique<DownloadObserver>()));
  run_loop.Run();
  EXPECT_EQ(DOWNLOADING, downloader_->state());
  EXPECT_FALSE(downloader_->CallbacksFinishedForTesting());
  progress_.on_progress.Reset();
  downloader_.reset();
  server_.Stop();
}

// Sessions follow each other on one downloader: each one's teardown waits
// for its own callbacks.
TEST_F(WinInetDownloaderTest, SessionsFollowEachOther) {
  StartServer(R"({"/p": [{"body_size": 2000}]})");
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(COMPLETED, Download("/p"));
    EXPECT_EQ(Pattern(0, 2000), body_);
  }
  downloader_.reset();
  EXPECT_EQ(5u, server_.Stop().size());
}

}  // namespace
}  // namespace installer
