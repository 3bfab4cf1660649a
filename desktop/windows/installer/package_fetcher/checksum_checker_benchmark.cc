// Measures ChecksumChecker::VerifyFileSha256 on a deterministic 150 MB file
// against the same work done directly: map the same file and hash it with
// libcrypto's SHA256 in one call. Both run in this process, interleaved,
// for several rounds; the ratio's minimum, median and maximum are printed.
// The file stays at the path given (--file=PATH, default in the temporary
// folder) so that native tools can hash the same bytes; see
// tools/bench_checksum.sh.

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "base/files/file_path.h"
#include "base/files/memory_mapped_file.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"

namespace {

const size_t kFileSize = 150u << 20;
const int kRounds = 7;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

// Data that no stage can shortcut: a simple generator's output.
bool WriteData(const base::FilePath& path) {
  std::vector<unsigned char> data(kFileSize);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < data.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    memcpy(&data[i], &state, 8);
  }
  FILE* file = _wfopen(path.value().c_str(), L"wb");
  if (!file)
    return false;
  const bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
  return fclose(file) == 0 && ok;
}

// The baseline: the same mapping, one libcrypto call, the same hex text.
std::string DirectSha256(const base::FilePath& path) {
  base::MemoryMappedFile mapped;
  if (!mapped.Initialize(path))
    return std::string();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(mapped.data(), mapped.length(), digest);
  return base::ToLowerASCII(base::HexEncode(digest, sizeof(digest)));
}

}  // namespace

int main(int argc, char** argv) {
  std::string file_name;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--file=", 7) == 0)
      file_name = argv[i] + 7;
  }
  if (file_name.empty()) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    file_name = base::WideToUTF8(temp) + "checksum_benchmark.bin";
  }
  const base::FilePath path(base::UTF8ToWide(file_name));
  if (!WriteData(path)) {
    fprintf(stderr, "cannot write %s\n", file_name.c_str());
    return 1;
  }
  const std::string digest = DirectSha256(path);
  // One untimed pass of each puts the file in the page cache for both.
  if (digest.empty() ||
      !installer::ChecksumChecker::VerifyFileSha256(path, digest)) {
    fprintf(stderr, "the digests differ\n");
    return 1;
  }

  std::vector<double> ratios;
  double best_ours = 1e9, best_direct = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    // Alternate which goes first, so that neither always follows the other.
    double ours = 0, direct = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const double start = Now();
      if ((turn == 0) == (round % 2 == 0)) {
        if (!installer::ChecksumChecker::VerifyFileSha256(path, digest))
          return 1;
        ours = Now() - start;
      } else {
        if (DirectSha256(path) != digest)
          return 1;
        direct = Now() - start;
      }
    }
    ratios.push_back(ours / direct);
    best_ours = std::min(best_ours, ours);
    best_direct = std::min(best_direct, direct);
  }
  std::sort(ratios.begin(), ratios.end());

  const double megabytes = static_cast<double>(kFileSize) / (1 << 20);
  printf("sha256 %s\n", digest.c_str());
  printf("file %zu MB, %d interleaved rounds\n", kFileSize >> 20, kRounds);
  printf("VerifyFileSha256    %8.1f MB/s (best %.3f s)\n",
         megabytes / best_ours, best_ours);
  printf("mapped SHA256()     %8.1f MB/s (best %.3f s)\n",
         megabytes / best_direct, best_direct);
  printf("time ratio min %.3f median %.3f max %.3f\n", ratios.front(),
         ratios[ratios.size() / 2], ratios.back());
  return 0;
}
