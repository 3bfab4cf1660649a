/*
 * Checks MD5 against known digests, then checks that the split of the input into updates makes no
 * difference. Digest() is the one-shot path, and its result is the reference for the piecewise
 * test. The last test also looks at the context after MD5Final, which must be all zero.
 */
#include "base/md5.h"

#include <string.h>

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

std::string Digest(const std::string& data) {
  MD5Digest digest;
  MD5Sum(data.data(), data.size(), &digest);
  return MD5DigestToBase16(digest);
}

TEST(MD5Test, KnownDigests) {
  // The test suite of RFC 1321, and lengths around the padding boundaries.
  struct Case {
    // Padding takes at least one byte plus an 8-byte length: 55 + 1 + 8 = 64 fills one block
    // exactly, while 56 spills into a second.
    std::string input;
    const char* expected;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Digest(c.input)) << c.input.size();
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", MD5String("abc"));
}

TEST(MD5Test, PiecewiseUpdatesGiveTheSameDigest) {
  std::string data;
  // The cast wraps at 256, so the pattern repeats after 256 bytes and neighbouring 64-byte blocks
  // differ. 1000 bytes make 15 full blocks and a tail of 40.
  for (int i = 0; i < 1000; ++i)
    data.push_back(static_cast<char>(i * 7));
  const std::string whole = Digest(data);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65},
                       size_t{200}}) {
    MD5Context ctx;
    MD5Init(&ctx);
    // substr() cuts the last piece short: with pieces of 63, offset 945 leaves 55 bytes.
    for (size_t offset = 0; offset < data.size(); offset += piece)
      MD5Update(&ctx, StringPiece(data).substr(offset, piece));
    MD5Digest digest;
    MD5Final(&digest, &ctx);
    EXPECT_EQ(whole, MD5DigestToBase16(digest)) << piece;
  }
}

TEST(MD5Test, OneByteUpdatesOfAbcAndWipedContext) {
  MD5Context ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, "a");
  MD5Update(&ctx, "b");
  MD5Update(&ctx, "c");
  MD5Digest digest;
  MD5Final(&digest, &ctx);
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", MD5DigestToBase16(digest));

  MD5Context zeros;
  memset(&zeros, 0, sizeof(zeros));
  EXPECT_EQ(0, memcmp(&zeros, &ctx, sizeof(ctx)));
}

}  // namespace
}  // namespace base
