// Measures SHA-256 through crypto::SecureHash against direct libcrypto calls
// on the same 256 MB, hashed in 64 KB updates. With --write=PATH the data
// is also written to PATH, so that another tool can hash the same bytes.

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "crypto/secure_hash.h"

namespace {

// A multiple of both the update size and 8: the hash loops make 4096 full updates, and the fill
// loop in main() ends exactly at the last byte.
const size_t kDataSize = 256u << 20;
const size_t kUpdateSize = 64u << 10;
const int kRounds = 5;

// Seconds on the performance counter, useful only as differences. The frequency is fixed while the
// system runs, so it is queried once.
double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  // The cast comes before the division to keep the fraction: 15,000,000 ticks at 10,000,000 per
  // second give 1.5.
  return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

std::string Hex(const unsigned char* bytes, size_t len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < len; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 15]);
  }
  return hex;
}

// Times creation, updates and finish together, the same span that HashWithLibcrypto covers, so
// that the two results compare.
double HashWithSecureHash(const std::vector<unsigned char>& data,
                          unsigned char digest[32]) {
  const double start = Now();
  std::unique_ptr<crypto::SecureHash> hash(
      crypto::SecureHash::Create(crypto::SecureHash::SHA256));
  for (size_t offset = 0; offset < data.size(); offset += kUpdateSize)
    hash->Update(&data[offset], std::min(kUpdateSize, data.size() - offset));
  hash->Finish(digest, 32);
  return Now() - start;
}

double HashWithLibcrypto(const std::vector<unsigned char>& data,
                         unsigned char digest[32]) {
  const double start = Now();
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  for (size_t offset = 0; offset < data.size(); offset += kUpdateSize)
    SHA256_Update(&ctx, &data[offset],
                  std::min(kUpdateSize, data.size() - offset));
  SHA256_Final(digest, &ctx);
  return Now() - start;
}

bool WriteData(const std::vector<unsigned char>& data, const char* path) {
  FILE* file = fopen(path, "wb");
  if (!file)
    return false;
  // The result is kept rather than returned, so that the file is closed after a short write too.
  bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
  // fclose stands first so that it runs whatever |ok| is; it flushes buffered data and can itself
  // fail.
  return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* write_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    // 8 is the length of "--write=", so the path starts right after it. The last such argument
    // wins and others are ignored.
    if (strncmp(argv[i], "--write=", 8) == 0)
      write_path = argv[i] + 8;
  }

  // Data that no stage can shortcut: a simple generator's output.
  std::vector<unsigned char> data(kDataSize);
  // The seed must not be zero, since the shifts and XORs below would then yield zeros forever.
  // Being fixed, it gives the same bytes on each run.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < data.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    memcpy(&data[i], &state, 8);
  }
  if (write_path && !WriteData(data, write_path)) {
    fprintf(stderr, "cannot write %s\n", write_path);
    return 1;
  }

  // Best of several interleaved rounds, so that both see the same machine.
  double best_ours = 1e9, best_direct = 1e9;
  unsigned char ours[32], direct[32];
  for (int round = 0; round < kRounds; ++round) {
    best_direct = std::min(best_direct, HashWithLibcrypto(data, direct));
    best_ours = std::min(best_ours, HashWithSecureHash(data, ours));
  }
  // Different digests mean that the two sides did not do the same work, so no rates are printed.
  if (memcmp(ours, direct, 32) != 0) {
    fprintf(stderr, "digests differ\n");
    return 1;
  }

  // In units of 2^20 bytes, here 256: a best round of 0.5 seconds gives 512 MB/s.
  const double megabytes = static_cast<double>(kDataSize) / (1 << 20);
  const double ours_rate = megabytes / best_ours;
  const double direct_rate = megabytes / best_direct;
  printf("sha256 %s\n", Hex(ours, 32).c_str());
  printf("data %zu MB in %zu KB updates, best of %d rounds\n", kDataSize >> 20,
         kUpdateSize >> 10, kRounds);
  printf("crypto::SecureHash  %8.1f MB/s\n", ours_rate);
  printf("libcrypto SHA256_*  %8.1f MB/s\n", direct_rate);
  // Above 1 the wrapper was faster, below 1 the direct calls were.
  printf("ratio               %8.3f\n", ours_rate / direct_rate);
  return 0;
}
