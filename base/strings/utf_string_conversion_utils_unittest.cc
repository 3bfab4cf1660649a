/*
 * Table-driven checks of the validity predicate and of the readers and writers that handle one
 * character at a time. The reading tests start at index 0 and compare the return value, the code
 * point and the final index, which rests on the last unit consumed, so a loop over a text still
 * has to step forward by one. The writing test appends to a string that already holds a unit, so
 * overwriting it would show.
 */
#include "base/strings/utf_string_conversion_utils.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

// Noncharacters such as U+FDD0 and U+FFFE count as valid. Surrogates, negative values and values
// above 0x10FFFF do not, and the rows sit on both sides of each of these borders.
TEST(UtfStringConversionUtilsTest, IsValidCodepoint) {
  const struct {
    base_icu::UChar32 code_point;
    bool valid;
  } kCases[] = {
      {0, true},        {0xD7FF, true},    {0xD800, false}, {0xDFFF, false},
      {0xE000, true},   {0xFDD0, true},    {0xFFFE, true},  {0xFFFF, true},
      {0x10FFFF, true}, {0x110000, false}, {-1, false},     {INT32_MIN, false},
  };
  for (const auto& test : kCases)
    EXPECT_EQ(test.valid, IsValidCodepoint(test.code_point))
        << std::hex << test.code_point;
}

TEST(UtfStringConversionUtilsTest, ReadUtf8LeavesIndexOnLastByte) {
  const struct {
    // A literal is split before "A" because A is a hex digit and would be taken into the preceding
    // \x escape.
    std::string text;
    bool valid;
    base_icu::UChar32 code_point;
    // A cut-off sequence must not swallow what follows: E2 82 41 ends at index 1, which leaves the
    // "A" to be read next.
    int32_t last_index;
  } kCases[] = {
      {"A", true, 'A', 0},
      {"\xC3\xA9", true, 0xE9, 1},
      {"\xF0\x9F\x98\x80", true, 0x1F600, 3},
      {"\xEF\xBF\xBE", true, 0xFFFE, 2},
      {std::string("\xC0\x80", 2), false, -1, 1},
      {"\xED\xA0\x80", false, -1, 2},
      {"\x80", false, -1, 0},
      {"\xE2\x82", false, -1, 1},
      {"\xE2\x82"
       "A",
       false, -1, 1},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.text);
    // An exact-size heap copy: a read past the end leaves the allocation.
    std::unique_ptr<char[]> copy(new char[test.text.size()]);
    test.text.copy(copy.get(), test.text.size());
    int32_t index = 0;
    // No row expects 0, so a reader that left this untouched would fail.
    base_icu::UChar32 code_point = 0;
    EXPECT_EQ(
        test.valid,
        ReadUnicodeCharacter(copy.get(), static_cast<int32_t>(test.text.size()),
                             &index, &code_point));
    EXPECT_EQ(test.code_point, code_point);
    EXPECT_EQ(test.last_index, index);
  }
}

TEST(UtfStringConversionUtilsTest, ReadUtf16PairsSurrogates) {
  const struct {
    string16 text;
    bool valid;
    // A failed read yields the unpaired surrogate itself, not the -1 of the UTF-8 reader.
    base_icu::UChar32 code_point;
    int32_t last_index;
  } kCases[] = {
      {L"A", true, 'A', 0},
      {L"\xD83D\xDE00", true, 0x1F600, 1},
      {L"\xFFFE", true, 0xFFFE, 0},
      {L"\xD83D", false, 0xD83D, 0},
      {L"\xD83D"
       L"A",
       false, 0xD83D, 0},
      {L"\xDE00\xD83D", false, 0xDE00, 0},
      {L"\xD83D\xD83D", false, 0xD83D, 0},
  };
  for (const auto& test : kCases) {
    std::unique_ptr<char16[]> copy(new char16[test.text.size()]);
    test.text.copy(copy.get(), test.text.size());
    int32_t index = 0;
    base_icu::UChar32 code_point = 0;
    EXPECT_EQ(
        test.valid,
        ReadUnicodeCharacter(copy.get(), static_cast<int32_t>(test.text.size()),
                             &index, &code_point))
        << test.code_point;
    EXPECT_EQ(test.code_point, code_point);
    EXPECT_EQ(test.last_index, index);
  }
}

TEST(UtfStringConversionUtilsTest, WriteAppendsEncodings) {
  const struct {
    base_icu::UChar32 code_point;
    std::string utf8;
    // For 0x1F600 the pair comes from 0xF600, the value less 0x10000: its top ten bits, 0x3D, give
    // D83D and its low ten, 0x200, give DE00.
    string16 utf16;
  } kCases[] = {
      {'A', "A", L"A"},
      {0, std::string(1, '\0'), string16(1, L'\0')},
      {0x7F, "\x7F", L"\x7F"},
      {0x80, "\xC2\x80", L"\x80"},
      {0x7FF, "\xDF\xBF", L"\x7FF"},
      {0x800, "\xE0\xA0\x80", L"\x800"},
      {0xFFFE, "\xEF\xBF\xBE", L"\xFFFE"},
      {0x10000, "\xF0\x90\x80\x80", L"\xD800\xDC00"},
      {0x1F600, "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
      // Values no conversion may carry come out as U+FFFD.
      {0xD800, "\xEF\xBF\xBD", L"\xFFFD"},
      {0x110000, "\xEF\xBF\xBD", L"\xFFFD"},
      {-1, "\xEF\xBF\xBD", L"\xFFFD"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.code_point);
    std::string utf8 = "x";
    // The return value counts only the units appended: 2 for 0x80, although the string then holds
    // 3 bytes.
    EXPECT_EQ(test.utf8.size(), WriteUnicodeCharacter(test.code_point, &utf8));
    EXPECT_EQ("x" + test.utf8, utf8);
    string16 utf16 = L"x";
    EXPECT_EQ(test.utf16.size(),
              WriteUnicodeCharacter(test.code_point, &utf16));
    EXPECT_EQ(L"x" + test.utf16, utf16);
  }
}

}  // namespace
}  // namespace base
