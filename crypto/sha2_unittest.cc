/*
 * Checks both SHA256HashString overloads against the known digest of "abc", one for all 32 bytes
 * and one for a prefix.
 */
#include "crypto/sha2.h"

#include <string.h>

#include <string>

#include "gtest/gtest.h"

namespace crypto {
namespace {

TEST(SHA2Test, HashString) {
  const unsigned char kExpected[kSHA256Length] = {
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
      0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
      0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(kExpected), kSHA256Length),
      SHA256HashString("abc"));

  // The ninth byte is a guard: it must still hold 0x55 after 8 bytes were asked for.
  unsigned char prefix[8 + 1];
  prefix[8] = 0x55;
  SHA256HashString("abc", prefix, 8);
  EXPECT_EQ(0, memcmp(kExpected, prefix, 8));
  EXPECT_EQ(0x55, prefix[8]);
}

}  // namespace
}  // namespace crypto
