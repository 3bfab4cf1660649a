#include "base/hash.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {

namespace {

uint32_t HashOf(const std::string& str) {
  return SuperFastHash(str.data(), static_cast<int>(str.size()));
}

}  // namespace

TEST(SuperFastHashTest, EmptyAndNullGiveZero) {
  EXPECT_EQ(0u, SuperFastHash(nullptr, 10));
  EXPECT_EQ(0u, SuperFastHash("abc", 0));
  EXPECT_EQ(0u, SuperFastHash("abc", -1));
}

TEST(SuperFastHashTest, KnownValues) {
  // Every length modulo 4 runs its own tail step; a final byte with the high
  // bit set checks that 1- and 3-byte tails read it as a signed char.
  struct Case {
    std::string input;
    uint32_t expected;
  } const kCases[] = {
      {"hello world", 2794219650u},
      {"helmo world", 1006697176u},
      {"hello w\xab", 615571198u},
      {"hello wo\xab", 623474296u},
      {"hello wor\xab", 4278562408u},
      {"hello worl\xab", 3224633008u},
      {std::string("hello\0 world", 12), 2319902537u},
      {std::string("hello\0 worle", 12), 553904462u},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, HashOf(c.input)) << c.input;
}

TEST(SuperFastHashTest, LongInputWithHighBytes) {
  std::vector<char> buffer;
  for (int i = 0; i < 4096; ++i)
    buffer.push_back(static_cast<char>((i % 256) - 128));
  EXPECT_EQ(2797962408u,
            SuperFastHash(buffer.data(), static_cast<int>(buffer.size())));
}

}  // namespace base
