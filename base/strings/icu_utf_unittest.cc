/*
 * Tests the UTF-8 and UTF-16 primitives for decoded values and also for how far the index moves,
 * since a wrong index would swallow or repeat the following character. The malformed-input cases
 * feed whole byte strings through the decoding macro and compare every step. Other tests call the
 * function behind that macro directly to reach strictness values the macro never passes, check the
 * classification macros at their range edges, and encode boundary code points before decoding them
 * again.
 */
#include "base/strings/icu_utf.h"

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base_icu {
namespace {

// One decoded character: the code point (or CBU_SENTINEL) and the index the
// decoder moved to.
struct Step {
  UChar32 code_point;
  int32_t next;
};

// Decodes all of |bytes| with CBU8_NEXT from an exact-size heap copy, so a
// read past the end lands outside the allocation.
std::vector<Step> DecodeAll(const std::string& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  std::vector<Step> steps;
  // Must be an int32_t variable, because CBU8_NEXT passes its address to utf8_nextCharSafeBody.
  int32_t i = 0;
  // Terminates on malformed input too, because CBU8_NEXT consumes at least the first byte. Empty
  // input yields no steps.
  while (i < length) {
    UChar32 c;
    CBU8_NEXT(copy.get(), i, length, c);
    steps.push_back({c, i});
  }
  return steps;
}

TEST(IcuUtfTest, Utf8NextDecodesAndResynchronizes) {
  const struct {
    const char* name;
    // A literal is split where the next character is also a hex digit: "\x80A" would be read as
    // one longer escape.
    std::string bytes;
    // For E2 82 41, the body starts at index 1 and finds that 41 is not a trail byte. It goes back
    // to 1, skips 82 and stops at 2, so 'A' is decoded next and ends at 3.
    std::vector<Step> expected;
  } kCases[] = {
      {"ascii", "A", {{'A', 1}}},
      {"two bytes", "\xC3\xA9", {{0xE9, 2}}},
      {"three bytes", "\xE2\x82\xAC", {{0x20AC, 3}}},
      {"four bytes", "\xF0\x9F\x98\x80", {{0x1F600, 4}}},
      {"highest", "\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}},
      {"noncharacter", "\xEF\xBF\xBE", {{0xFFFE, 3}}},
      {"overlong two", std::string("\xC0\x80", 2), {{CBU_SENTINEL, 2}}},
      {"overlong three", "\xE0\x80\xAF", {{CBU_SENTINEL, 3}}},
      {"overlong four", "\xF0\x8F\xBF\xBF", {{CBU_SENTINEL, 4}}},
      {"surrogate", "\xED\xA0\x80", {{CBU_SENTINEL, 3}}},
      {"above max", "\xF4\x90\x80\x80", {{CBU_SENTINEL, 4}}},
      {"lead F5", "\xF5\x80\x80\x80", {{CBU_SENTINEL, 4}}},
      {"five-byte form", "\xF8\x88\x80\x80\x80", {{CBU_SENTINEL, 5}}},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80", {{CBU_SENTINEL, 6}}},
      {"stray trail",
       "\x80"
       "A",
       {{CBU_SENTINEL, 1}, {'A', 2}}},
      {"FE and FF", "\xFE\xFF", {{CBU_SENTINEL, 1}, {CBU_SENTINEL, 2}}},
      {"truncated at end", "\xE2\x82", {{CBU_SENTINEL, 2}}},
      {"truncated four", "\xF0\x9F\x98", {{CBU_SENTINEL, 3}}},
      {"lead alone", "\xC3", {{CBU_SENTINEL, 1}}},
      {"bad trail keeps next",
       "\xE2\x82"
       "A",
       {{CBU_SENTINEL, 2}, {'A', 3}}},
      {"lead then lead", "\xC3\xC3\xA9", {{CBU_SENTINEL, 1}, {0xE9, 3}}},
      // Only the trail bytes the lead announces belong to it.
      {"extra trails", "\xC3\xA9\xA9", {{0xE9, 2}, {CBU_SENTINEL, 3}}},
      {"surrogate skips its trails",
       "\xED\xA0\x80\x80",
       {{CBU_SENTINEL, 3}, {CBU_SENTINEL, 4}}},
      // Above U+10FFFF is refused after the first trail, which is still
      // skipped with the others.
      {"above max then ascii",
       "\xF7\xBF\xBF\xBF"
       "B",
       {{CBU_SENTINEL, 4}, {'B', 5}}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::vector<Step> steps = DecodeAll(test.bytes);
    // Fatal on mismatch, so the loop below cannot index past the shorter vector.
    ASSERT_EQ(test.expected.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(test.expected[i].code_point, steps[i].code_point) << i;
      EXPECT_EQ(test.expected[i].next, steps[i].next) << i;
    }
  }
}

TEST(IcuUtfTest, SafeBodyStrictModes) {
  // Encoded surrogates pass only with strict -2; noncharacters fail only
  // with strict > 0.
  const uint8_t kSurrogate[] = {0xED, 0xA0, 0x80};
  // Starts at 1 because the body expects the lead to have been read already. Masking 0xED leaves
  // 0xD; adding the payloads 0x20 and 0x00 gives 0x360, then 0xD800.
  int32_t i = 1;
  EXPECT_EQ(0xD800, utf8_nextCharSafeBody(kSurrogate, &i, 3, 0xED, -2));
  EXPECT_EQ(3, i);
  const uint8_t kNonchar[] = {0xEF, 0xBF, 0xBF};
  i = 1;
  EXPECT_EQ(0xFFFF, utf8_nextCharSafeBody(kNonchar, &i, 3, 0xEF, -1));
  i = 1;
  EXPECT_EQ(CBU_SENTINEL, utf8_nextCharSafeBody(kNonchar, &i, 3, 0xEF, 1));
  EXPECT_EQ(3, i);
  // A byte that is not a lead consumes nothing.
  i = 1;
  // The zero trail count returns before the index is written back, even though the byte at index 1
  // is a trail.
  EXPECT_EQ(CBU_SENTINEL, utf8_nextCharSafeBody(kNonchar, &i, 3, 0x80, -1));
  EXPECT_EQ(1, i);
}

TEST(IcuUtfTest, LeadTableAndClassification) {
  EXPECT_EQ(0, CBU8_COUNT_TRAIL_BYTES(0x7F));
  EXPECT_EQ(0, CBU8_COUNT_TRAIL_BYTES(0xBF));
  EXPECT_EQ(1, CBU8_COUNT_TRAIL_BYTES(0xC0));
  EXPECT_EQ(1, CBU8_COUNT_TRAIL_BYTES(0xDF));
  EXPECT_EQ(2, CBU8_COUNT_TRAIL_BYTES(0xE0));
  EXPECT_EQ(3, CBU8_COUNT_TRAIL_BYTES(0xF7));
  EXPECT_EQ(4, CBU8_COUNT_TRAIL_BYTES(0xFB));
  EXPECT_EQ(5, CBU8_COUNT_TRAIL_BYTES(0xFD));
  EXPECT_EQ(0, CBU8_COUNT_TRAIL_BYTES(0xFE));
  EXPECT_EQ(0, CBU8_COUNT_TRAIL_BYTES(0xFF));
  // An int counter is needed: a uint8_t would wrap at 255 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(b >= 0xC0 && b <= 0xFD, CBU8_IS_LEAD(b)) << b;
    EXPECT_EQ(b >= 0x80 && b <= 0xBF, CBU8_IS_TRAIL(b)) << b;
    EXPECT_EQ(b < 0x80, CBU8_IS_SINGLE(b)) << b;
  }
  EXPECT_TRUE(CBU16_IS_LEAD(0xD800));
  EXPECT_TRUE(CBU16_IS_LEAD(0xDBFF));
  EXPECT_FALSE(CBU16_IS_LEAD(0xDC00));
  EXPECT_TRUE(CBU16_IS_TRAIL(0xDFFF));
  EXPECT_FALSE(CBU16_IS_TRAIL(0xE000));
  EXPECT_TRUE(CBU16_IS_SURROGATE(0xDC00));
  EXPECT_FALSE(CBU16_IS_SURROGATE(0xD7FF));
  EXPECT_TRUE(CBU_IS_UNICODE_NONCHAR(0xFDD0));
  EXPECT_TRUE(CBU_IS_UNICODE_NONCHAR(0x10FFFF));
  EXPECT_FALSE(CBU_IS_UNICODE_NONCHAR(0xFDF0));
  EXPECT_FALSE(CBU_IS_UNICODE_CHAR(0xD800));
  EXPECT_TRUE(CBU_IS_UNICODE_CHAR(0xFFFD));
}

TEST(IcuUtfTest, EncodersMatchLengthsAndRoundTrip) {
  // Values sit on both sides of each change in encoded length and of the surrogate gap, which has
  // no valid encoding.
  const UChar32 kCodePoints[] = {0,       0x7F,    0x80,    0x7FF,
                                 0x800,   0xD7FF,  0xE000,  0xFFFF,
                                 0x10000, 0x1F600, 0x10FFFF};
  for (UChar32 cp : kCodePoints) {
    SCOPED_TRACE(cp);
    uint8_t bytes[CBU8_MAX_LENGTH];
    int32_t n = 0;
    CBU8_APPEND_UNSAFE(bytes, n, cp);
    EXPECT_EQ(CBU8_LENGTH(cp), n);
    int32_t i = 0;
    UChar32 decoded;
    // Passing n as the length makes the decoder work with exactly the bytes written. 0xFFFF
    // survives because the macro passes strict -1.
    CBU8_NEXT(bytes, i, n, decoded);
    EXPECT_EQ(cp, decoded);
    EXPECT_EQ(n, i);

    uint16_t units[CBU16_MAX_LENGTH];
    int32_t m = 0;
    CBU16_APPEND_UNSAFE(units, m, cp);
    EXPECT_EQ(CBU16_LENGTH(cp), m);
    i = 0;
    CBU16_NEXT(units, i, m, decoded);
    EXPECT_EQ(cp, decoded);
    EXPECT_EQ(m, i);
  }
  EXPECT_EQ(0, CBU8_LENGTH(0xD800));
  EXPECT_EQ(0, CBU8_LENGTH(0x110000));
  // 0x1F600 >> 10 is 0x7D, and adding 0xD7C0 gives 0xD83D. The low ten bits are 0x200, giving
  // 0xDE00.
  EXPECT_EQ(0xD83D, CBU16_LEAD(0x1F600));
  EXPECT_EQ(0xDE00, CBU16_TRAIL(0x1F600));
  EXPECT_EQ(0x1F600, CBU16_GET_SUPPLEMENTARY(0xD83D, 0xDE00));
}

TEST(IcuUtfTest, Utf16NextLeavesUnpairedSurrogates) {
  const uint16_t kText[] = {0xD83D, 0x0041, 0xDE00, 0xD83D};
  int32_t i = 0;
  UChar32 c;
  // 0x0041 is not a trail, so only the lead is consumed and the letter remains for the next read.
  CBU16_NEXT(kText, i, 4, c);
  EXPECT_EQ(0xD83D, c);
  EXPECT_EQ(1, i);
  CBU16_NEXT(kText, i, 4, c);
  EXPECT_EQ(0x41, c);
  CBU16_NEXT(kText, i, 4, c);
  EXPECT_EQ(0xDE00, c);
  // A lead at the end never looks past |length|.
  CBU16_NEXT(kText, i, 4, c);
  EXPECT_EQ(0xD83D, c);
  EXPECT_EQ(4, i);
}

}  // namespace
}  // namespace base_icu
