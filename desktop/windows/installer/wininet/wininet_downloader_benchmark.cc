// Download speed of WinInetDownloader from the loopback server, beside a
// bare synchronous WinINet loop with 64 KB reads, the same loop with the
// downloader's 1 KB reads, and curl on the same URL, for bodies of 1, 20 and
// 200 MB. The three take turns within each of
// several runs; the downloader's ratio to the bare loop is reported per size
// as min/median/max. The downloader runs as the package fetcher uses it:
// with a progress delegate, its body thrown away by the base ResponseWriter.
//
// A resume variant serves 200 MB in replies that break off every 20 MB; it
// reports the bytes the server sent against the file size.
//
// Run under Wine with ZORVI_SOURCE_ROOT (the checkout, as a Windows path)
// and ZORVI_TEST_PYTHON set as for the tests; curl is started through the
// shell that ZORVI_BENCH_SHELL names (default Z:\bin\sh), which writes
// curl's own timing to a file.

#include <windows.h>
#include <wininet.h>

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"

namespace installer {
namespace {

constexpr int kRuns = 3;
constexpr int kMB = 1024 * 1024;
constexpr int kSizesMB[] = {1, 20, 200};
constexpr int kResumeSizeMB = 200;
constexpr int kResumeDropMB = 20;

double Now() {
  return (base::TimeTicks::Now() - base::TimeTicks()).InSecondsF();
}

class CountingDelegate : public PackageFetcherDelegate {
 public:
  void SetCurrentProgress(uint32_t current) override { ++reports; }
  int reports = 0;
};

// Seconds for the downloader to fetch |url|; negative when it failed.
double TimeDownloader(const std::wstring& url, int* reports) {
  RefusingUIDelegate ui;
  CountingDelegate delegate;
  // Retries without waiting: the resume variant counts bytes, not seconds.
  WinInetDownloader downloader(&ui, &delegate, base::TimeDelta());
  base::RunLoop run_loop;
  double start = Now();
  if (!downloader.Start(url, std::string(), run_loop.QuitClosure(),
                        std::make_unique<ResponseWriter>(),
                        std::make_unique<DownloadObserver>())) {
    return -1;
  }
  run_loop.Run();
  double seconds = Now() - start;
  if (reports)
    *reports = delegate.reports;
  return downloader.state() == COMPLETED ? seconds : -1;
}

// Seconds for a synchronous WinINet loop with reads of |read_size|; negative
// when it failed or read another size than |size|.
double TimeBareWinInet(uint16_t port,
                       const std::wstring& path,
                       int64_t size,
                       size_t read_size) {
  double start = Now();
  HINTERNET session = ::InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG,
                                      nullptr, nullptr, 0);
  HINTERNET connection =
      ::InternetConnectW(session, L"127.0.0.1", port, nullptr, nullptr,
                         INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request =
      ::HttpOpenRequestW(connection, L"GET", path.c_str(), L"HTTP/1.1", nullptr,
                         nullptr, INTERNET_FLAG_RELOAD, 0);
  int64_t total = -1;
  if (request && ::HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    std::vector<char> buffer(read_size);
    total = 0;
    DWORD read = 0;
    while (::InternetReadFile(request, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &read) &&
           read) {
      total += read;
    }
  }
  ::InternetCloseHandle(request);
  ::InternetCloseHandle(connection);
  ::InternetCloseHandle(session);
  double seconds = Now() - start;
  return total == size ? seconds : -1;
}

std::wstring GetShell() {
  wchar_t value[MAX_PATH] = {};
  DWORD size = ::GetEnvironmentVariableW(L"ZORVI_BENCH_SHELL", value, MAX_PATH);
  if (size == 0 || size >= MAX_PATH)
    return L"Z:\\bin\\sh";
  return std::wstring(value, size);
}

// curl's own time_total for |url| (written by the shell to a file that this
// process polls: Wine gives no handle to wait on for a Unix process);
// negative when it failed or took over two minutes.
double TimeCurl(const std::string& url, int64_t size) {
  const std::string unix_file = base::StringPrintf(
      "/tmp/zorvi_wininet_bench_%lu.txt", ::GetCurrentProcessId());
  const base::FilePath file(L"Z:" + base::UTF8ToWide(unix_file));
  base::DeleteFile(file, false);
  const std::wstring shell = GetShell();
  std::wstring command_line =
      L"\"" + shell + L"\" -c \"curl -s -o /dev/null -w '%{size_download} " +
      L"%{time_total}' " + base::UTF8ToWide(url) + L" > " +
      base::UTF8ToWide(unix_file) + L".part && mv " +
      base::UTF8ToWide(unix_file) + L".part " + base::UTF8ToWide(unix_file) +
      L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(shell.c_str(), &command_line[0], nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  if (process.hProcess) {
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  std::string text;
  for (int i = 0; i < 12000 && !base::ReadFileToString(file, &text); ++i)
    base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(10));
  base::DeleteFile(file, false);
  long long downloaded = 0;
  double seconds = -1;
  if (sscanf(text.c_str(), "%lld %lf", &downloaded, &seconds) != 2 ||
      downloaded != size) {
    return -1;
  }
  return seconds;
}

double MBps(int size_mb, double seconds) {
  return seconds > 0 ? size_mb / seconds : 0;
}

void PrintRatios(const char* label, std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  printf("%s: min %.2f median %.2f max %.2f\n", label, ratios.front(),
         ratios[ratios.size() / 2], ratios.back());
}

int Run() {
  base::MessageLoop loop;
  std::string routes;
  for (int mb : kSizesMB) {
    routes += base::StringPrintf("%s\"/%d\": [{\"body_size\": %d}]",
                                 routes.empty() ? "" : ", ", mb, mb * kMB);
  }
  LoopbackServer server;
  if (!server.Start("{\"routes\": {" + routes +
                    "}, \"max_requests\": 1000, \"time_limit\": 1800}")) {
    fprintf(stderr, "could not start the loopback server\n");
    return 1;
  }
  const std::string base_url =
      "http://127.0.0.1:" + base::UintToString(server.port());

  for (int mb : kSizesMB) {
    std::vector<double> to_bare;
    std::vector<double> to_bare_1k;
    std::vector<double> to_curl;
    const std::string path = "/" + base::IntToString(mb);
    for (int run = 0; run < kRuns; ++run) {
      int reports = 0;
      double downloader = TimeDownloader(server.Url(path), &reports);
      double bare = TimeBareWinInet(server.port(), base::UTF8ToWide(path),
                                    mb * kMB, 64 * 1024);
      double bare_1k =
          TimeBareWinInet(server.port(), base::UTF8ToWide(path), mb * kMB,
                          WinInetDownloader::kReadBufferSize);
      double curl = TimeCurl(base_url + path, mb * kMB);
      printf(
          "%3d MB run %d: downloader %7.1f MB/s (%d progress reports), bare "
          "WinINet 64 KB %7.1f MB/s, bare WinINet 1 KB %7.1f MB/s, curl "
          "%7.1f MB/s\n",
          mb, run + 1, MBps(mb, downloader), reports, MBps(mb, bare),
          MBps(mb, bare_1k), MBps(mb, curl));
      if (downloader > 0 && bare > 0)
        to_bare.push_back(bare / downloader);
      if (downloader > 0 && bare_1k > 0)
        to_bare_1k.push_back(bare_1k / downloader);
      if (downloader > 0 && curl > 0)
        to_curl.push_back(curl / downloader);
    }
    if (!to_bare.empty()) {
      PrintRatios(
          base::StringPrintf("%3d MB downloader / bare WinINet", mb).c_str(),
          to_bare);
    }
    if (!to_bare_1k.empty()) {
      PrintRatios(
          base::StringPrintf("%3d MB downloader / bare WinINet 1 KB", mb)
              .c_str(),
          to_bare_1k);
    }
    if (!to_curl.empty()) {
      PrintRatios(base::StringPrintf("%3d MB downloader / curl", mb).c_str(),
                  to_curl);
    }
    fflush(stdout);
  }
  server.Stop();

  for (int run = 0; run < kRuns; ++run) {
    LoopbackServer resume_server;
    if (!resume_server.Start(base::StringPrintf(
            "{\"routes\": {\"/r\": [{\"body_size\": %d, \"range\": true, "
            "\"drop_after\": %d}]}, \"max_requests\": 1000, \"time_limit\": "
            "1800}",
            kResumeSizeMB * kMB, kResumeDropMB * kMB))) {
      fprintf(stderr, "could not start the loopback server\n");
      return 1;
    }
    double seconds = TimeDownloader(resume_server.Url("/r"), nullptr);
    int64_t served = 0;
    std::vector<LoopbackRequest> requests = resume_server.Stop();
    for (const LoopbackRequest& request : requests)
      served += request.sent;
    printf(
        "resume run %d: %s in %zu requests, %.1f MB/s, served %lld bytes = "
        "%.4f of the file\n",
        run + 1, seconds > 0 ? "completed" : "FAILED", requests.size(),
        MBps(kResumeSizeMB, seconds), static_cast<long long>(served),
        static_cast<double>(served) /
            (static_cast<double>(kResumeSizeMB) * kMB));
    fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace installer

int main() {
  return installer::Run();
}
