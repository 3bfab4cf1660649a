// Download speed of WinInetDownloader as the package fetcher uses it: a
// 150 MB body from the loopback server into a file through
// FileResponseWriter, with a progress delegate, beside a plain synchronous
// WinINet loop (INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, the
// same FileResponseWriter writes) that reads 64 KB at a time, and the same
// loop reading as much as the downloader's largest read. The three take
// turns within each round, each round starting with the next; every file's
// SHA-256 must be the body's. Printed: each round's speeds and the minimum,
// median and maximum of the ratio of the downloader's speed to each loop's.
//
// Run under Wine with ZORVI_SOURCE_ROOT and ZORVI_TEST_PYTHON set as for the
// tests (tools/bench_download.sh does), on the build without DCHECKs.
// Options: --rounds=N (default 5), --size-mb=N (default 150).

#include <windows.h>
#include <wininet.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/test/scoped_temp_dir.h"
#include "base/time/time.h"
#include "crypto/secure_hash.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "desktop/windows/installer/wininet/response_writer.h"
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"

namespace installer {
namespace {

constexpr int kMB = 1024 * 1024;
constexpr int kDefaultRounds = 5;
constexpr int kDefaultSizeMB = 150;
// The plain loop's read sizes: 64 KB, the downloader's only size before it
// grew its reads on a fast line, and the downloader's largest.
constexpr DWORD kLoopReadSize = 64 * 1024;
constexpr DWORD kLargeLoopReadSize = WinInetDownloader::kMaxReadSize;
// The loopback server's generated body: byte i is i % 251.
constexpr int kPatternPeriod = 251;

using Digest = std::vector<uint8_t>;

double Now() {
  return (base::TimeTicks::Now() - base::TimeTicks()).InSecondsF();
}

// The SHA-256 of the server's body of |size| bytes.
Digest BodyDigest(int64_t size) {
  std::vector<char> block(kPatternPeriod * 4096);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>(i % kPatternPeriod);
  std::unique_ptr<crypto::SecureHash> hash =
      crypto::SecureHash::Create(crypto::SecureHash::SHA256);
  for (int64_t done = 0; done < size;) {
    const size_t count =
        static_cast<size_t>(std::min<int64_t>(block.size(), size - done));
    hash->Update(block.data(), count);
    done += count;
  }
  Digest digest(hash->GetHashLength());
  hash->Finish(digest.data(), digest.size());
  return digest;
}

// The SHA-256 of the file at |path| and its size; an empty digest when it
// cannot be read.
Digest FileDigest(const base::FilePath& path, int64_t* size) {
  base::File file(path, base::File::FLAG_OPEN | base::File::FLAG_READ);
  if (!file.IsValid())
    return Digest();
  std::unique_ptr<crypto::SecureHash> hash =
      crypto::SecureHash::Create(crypto::SecureHash::SHA256);
  std::vector<char> buffer(kMB);
  *size = 0;
  for (;;) {
    const int read = file.ReadAtCurrentPos(buffer.data(), kMB);
    if (read < 0)
      return Digest();
    if (read == 0)
      break;
    hash->Update(buffer.data(), read);
    *size += read;
  }
  Digest digest(hash->GetHashLength());
  hash->Finish(digest.data(), digest.size());
  return digest;
}

class CountingDelegate : public PackageFetcherDelegate {
 public:
  void SetCurrentProgress(uint32_t current) override { ++reports; }
  int reports = 0;
};

// Seconds for the downloader to fetch |url| into |path|; negative when it
// failed.
double TimeDownloader(const std::wstring& url,
                      const base::FilePath& path,
                      int* reports) {
  RefusingUIDelegate ui;
  CountingDelegate delegate;
  WinInetDownloader downloader(&ui, &delegate);
  auto writer = std::make_unique<FileResponseWriter>();
  if (!writer->Open(path))
    return -1;
  base::RunLoop run_loop;
  const double start = Now();
  if (!downloader.Start(url, std::string(), run_loop.QuitClosure(),
                        std::move(writer),
                        std::make_unique<DownloadObserver>())) {
    return -1;
  }
  run_loop.Run();
  const double seconds = Now() - start;
  *reports = delegate.reports;
  return downloader.state() == COMPLETED ? seconds : -1;
}

// Seconds for a plain synchronous WinINet loop that reads |read_size| bytes
// at a time to fetch |path| from the server into |file|; negative when it
// failed.
double TimeLoop(uint16_t port,
                const std::wstring& target,
                DWORD read_size,
                const base::FilePath& file) {
  FileResponseWriter writer;
  if (!writer.Open(file))
    return -1;
  const double start = Now();
  HINTERNET session = ::InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG,
                                      nullptr, nullptr, 0);
  HINTERNET connection =
      session ? ::InternetConnectW(session, L"127.0.0.1", port, nullptr,
                                   nullptr, INTERNET_SERVICE_HTTP, 0, 0)
              : nullptr;
  HINTERNET request =
      connection
          ? ::HttpOpenRequestW(
                connection, L"GET", target.c_str(), L"HTTP/1.1", nullptr,
                nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
          : nullptr;
  bool ok = request && ::HttpSendRequestW(request, nullptr, 0, nullptr, 0);
  if (ok) {
    std::vector<char> buffer(read_size);
    DWORD read = 0;
    while ((ok = ::InternetReadFile(request, buffer.data(), read_size, &read) !=
                 FALSE) &&
           read) {
      if (!writer.Write(buffer.data(), read)) {
        ok = false;
        break;
      }
    }
  }
  if (request)
    ::InternetCloseHandle(request);
  if (connection)
    ::InternetCloseHandle(connection);
  if (session)
    ::InternetCloseHandle(session);
  writer.Close();
  const double seconds = Now() - start;
  return ok ? seconds : -1;
}

// Whether the file at |path| is the whole body; says what is wrong if not.
bool CheckFile(const char* label,
               const base::FilePath& path,
               int64_t size,
               const Digest& expected) {
  int64_t file_size = -1;
  const Digest digest = FileDigest(path, &file_size);
  if (digest == expected && file_size == size)
    return true;
  fprintf(stderr, "%s: the file (%lld bytes) is not the body\n", label,
          static_cast<long long>(file_size));
  return false;
}

void PrintSpread(const char* label, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  printf("%s: min %.3f median %.3f max %.3f\n", label, values.front(),
         values[values.size() / 2], values.back());
}

int Run(int rounds, int size_mb) {
  base::MessageLoop loop;
  const int64_t size = static_cast<int64_t>(size_mb) * kMB;
  const Digest expected = BodyDigest(size);
  base::ScopedTempDir temp_dir;
  if (!temp_dir.CreateUniqueTempDir()) {
    fprintf(stderr, "could not make a temporary folder\n");
    return 1;
  }
  const base::FilePath file = temp_dir.GetPath().Append(L"package.7z");

  LoopbackServer server;
  if (!server.Start(base::StringPrintf(
          "{\"routes\": {\"/p\": [{\"body_size\": %lld}]}, \"max_requests\": "
          "1000, \"time_limit\": 3600}",
          static_cast<long long>(size)))) {
    fprintf(stderr, "could not start the loopback server\n");
    return 1;
  }

  std::vector<double> downloader_speeds;
  std::vector<double> loop_speeds;
  std::vector<double> large_loop_speeds;
  std::vector<double> ratios;
  std::vector<double> large_ratios;
  for (int round = 0; round < rounds; ++round) {
    double downloader = -1;
    double plain = -1;
    double large = -1;
    int reports = 0;
    for (int turn = 0; turn < 3; ++turn) {
      // Each round starts with the next of the three, so that none always
      // meets a warmer server or file cache.
      switch ((turn + round) % 3) {
        case 0:
          downloader = TimeDownloader(server.Url("/p"), file, &reports);
          if (downloader > 0 && !CheckFile("downloader", file, size, expected))
            downloader = -1;
          break;
        case 1:
          plain = TimeLoop(server.port(), L"/p", kLoopReadSize, file);
          if (plain > 0 && !CheckFile("loop", file, size, expected))
            plain = -1;
          break;
        case 2:
          large = TimeLoop(server.port(), L"/p", kLargeLoopReadSize, file);
          if (large > 0 && !CheckFile("large loop", file, size, expected))
            large = -1;
          break;
      }
    }
    if (downloader <= 0 || plain <= 0 || large <= 0) {
      fprintf(stderr, "round %d failed\n", round + 1);
      return 1;
    }
    const double downloader_speed = size_mb / downloader;
    const double loop_speed = size_mb / plain;
    const double large_loop_speed = size_mb / large;
    printf(
        "round %d: downloader %7.1f MB/s (%d progress reports), loop %7.1f "
        "MB/s, ratio %.3f, large loop %7.1f MB/s, ratio %.3f\n",
        round + 1, downloader_speed, reports, loop_speed,
        downloader_speed / loop_speed, large_loop_speed,
        downloader_speed / large_loop_speed);
    fflush(stdout);
    downloader_speeds.push_back(downloader_speed);
    loop_speeds.push_back(loop_speed);
    large_loop_speeds.push_back(large_loop_speed);
    ratios.push_back(downloader_speed / loop_speed);
    large_ratios.push_back(downloader_speed / large_loop_speed);
  }
  server.Stop();
  PrintSpread("downloader MB/s", downloader_speeds);
  PrintSpread("loop MB/s", loop_speeds);
  PrintSpread("large loop MB/s", large_loop_speeds);
  PrintSpread("downloader / loop speed", ratios);
  PrintSpread("downloader / large loop speed", large_ratios);
  return 0;
}

}  // namespace
}  // namespace installer

int main(int argc, char** argv) {
  int rounds = installer::kDefaultRounds;
  int size_mb = installer::kDefaultSizeMB;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--rounds=", 9) == 0 &&
        base::StringToInt(argv[i] + 9, &rounds) && rounds > 0) {
      continue;
    }
    if (strncmp(argv[i], "--size-mb=", 10) == 0 &&
        base::StringToInt(argv[i] + 10, &size_mb) && size_mb > 0 &&
        size_mb < 4096) {
      continue;
    }
    fprintf(stderr, "usage: %s [--rounds=N] [--size-mb=N]\n", argv[0]);
    return 2;
  }
  return installer::Run(rounds, size_mb);
}
