/*
 * Checks the SHA-1 functions against known digests in lower-case hex, and checks that the
 * raw-buffer form stays within its 20 output bytes.
 */
#include "base/sha1.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type keeps bytes above 0x7f from giving a negative index: 0xa9 becomes "a9".
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// 55 bytes is the longest message padded within one block, 56 needs a second, and 64 fills a block
// exactly, so the padding forms a block of its own.
TEST(SHA1Test, KnownDigests) {
  // FIPS 180-1 examples, and lengths around the padding boundaries.
  struct Case {
    std::string input;
    const char* expected;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Hex(SHA1HashString(c.input))) << c.input.size();
}

TEST(SHA1Test, HashBytesWritesTwentyBytes) {
  unsigned char out[kSHA1Length + 1];
  // A guard byte just past the digest reveals a write beyond 20 bytes.
  out[kSHA1Length] = 0xAB;
  const unsigned char data[] = {'a', 'b', 'c'};
  SHA1HashBytes(data, sizeof(data), out);
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d",
            Hex(std::string(reinterpret_cast<char*>(out), kSHA1Length)));
  EXPECT_EQ(0xAB, out[kSHA1Length]);
}

}  // namespace
}  // namespace base
