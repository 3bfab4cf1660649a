/*
 * Exercises the conversions between numbers and text at their edges: type limits, signs,
 * whitespace, bad characters and prefixes. The parsing tests mostly check both the returned flag
 * and the value written, because a failed parse still stores a defined result. The tables of
 * numbers preset the output to a value that no case expects, so a missing write shows up.
 */
#include "base/strings/string_number_conversions.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

// Widens each char to one unit on its own, so it suits ASCII only: a UTF-8 sequence would become
// several units.
string16 Wide(const std::string& ascii) {
  return string16(ascii.begin(), ascii.end());
}

TEST(StringNumberConversionsTest, IntegersToText) {
  EXPECT_EQ("0", IntToString(0));
  EXPECT_EQ("-1", IntToString(-1));
  EXPECT_EQ("2147483647", IntToString(INT32_MAX));
  // The magnitude 2147483648 does not fit an int; IntToStringT gets it as 0 minus the value in
  // unsigned arithmetic.
  EXPECT_EQ("-2147483648", IntToString(INT32_MIN));
  EXPECT_EQ(L"-2147483648", IntToString16(INT32_MIN));
  EXPECT_EQ("4294967295", UintToString(UINT32_MAX));
  EXPECT_EQ(L"0", UintToString16(0));
  EXPECT_EQ("-9223372036854775808", Int64ToString(INT64_MIN));
  EXPECT_EQ(L"9223372036854775807", Int64ToString16(INT64_MAX));
  EXPECT_EQ("18446744073709551615", Uint64ToString(UINT64_MAX));
  EXPECT_EQ(L"18446744073709551615", Uint64ToString16(UINT64_MAX));
  EXPECT_EQ("42", SizeTToString(42));
}

// The limits turn on the last digit: after 214748364 a positive number may take a digit up to 7
// and a negative one up to 8, so 2147483648 saturates while -2147483648 fits. At most one sign is
// consumed, which is why "+-1" stops at the '-' with 0.
TEST(StringNumberConversionsTest, StringToInt) {
  const struct {
    const char* input;
    int output;
    bool success;
  } kCases[] = {
      {"0", 0, true},
      {"42", 42, true},
      {"+42", 42, true},
      {"-42", -42, true},
      {"007", 7, true},
      {" 42", 42, false},
      {"\t\n\v\f\r 42", 42, false},
      {"42 ", 42, false},
      {"12ab", 12, false},
      {"ab12", 0, false},
      {"", 0, false},
      {"-", 0, false},
      {"+", 0, false},
      {"+-1", 0, false},
      {"--1", 0, false},
      {"1.5", 1, false},
      {"2147483647", INT32_MAX, true},
      {"2147483648", INT32_MAX, false},
      {"99999999999", INT32_MAX, false},
      {"-2147483648", INT32_MIN, true},
      {"-2147483649", INT32_MIN, false},
      {"0x10", 0, false},
  };
  for (const auto& c : kCases) {
    int output = 12345;
    EXPECT_EQ(c.success, StringToInt(c.input, &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;

    output = 12345;
    EXPECT_EQ(c.success, StringToInt(Wide(c.input), &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;
  }

  // An embedded NUL is a character like any other.
  int output = 0;
  // The literal is in two parts because \06 would be read as one octal escape. The length 3 is
  // given so that the piece reaches past the NUL.
  EXPECT_FALSE(StringToInt(StringPiece("6\0"
                                       "6",
                                       3),
                           &output));
  EXPECT_EQ(6, output);
}

TEST(StringNumberConversionsTest, UnsignedAndWideTypes) {
  unsigned u = 7;
  // The '-' alone rejects unsigned input, before a digit is read, so even minus zero fails.
  EXPECT_FALSE(StringToUint("-0", &u));
  EXPECT_EQ(0u, u);
  u = 7;
  EXPECT_FALSE(StringToUint(L"-5", &u));
  EXPECT_EQ(0u, u);
  EXPECT_TRUE(StringToUint("4294967295", &u));
  EXPECT_EQ(UINT32_MAX, u);
  EXPECT_FALSE(StringToUint("4294967296", &u));
  EXPECT_EQ(UINT32_MAX, u);
  EXPECT_TRUE(StringToUint(L"+17", &u));
  EXPECT_EQ(17u, u);

  int64_t i64 = 0;
  EXPECT_TRUE(StringToInt64(L"-9223372036854775808", &i64));
  EXPECT_EQ(INT64_MIN, i64);
  EXPECT_FALSE(StringToInt64(L"-9223372036854775809", &i64));
  EXPECT_EQ(INT64_MIN, i64);
  EXPECT_TRUE(StringToInt64("9223372036854775807", &i64));
  EXPECT_EQ(INT64_MAX, i64);
  EXPECT_FALSE(StringToInt64("9223372036854775808", &i64));
  EXPECT_EQ(INT64_MAX, i64);

  uint64_t u64 = 0;
  EXPECT_TRUE(StringToUint64("18446744073709551615", &u64));
  EXPECT_EQ(UINT64_MAX, u64);
  EXPECT_FALSE(StringToUint64("18446744073709551616", &u64));
  EXPECT_EQ(UINT64_MAX, u64);
  EXPECT_FALSE(StringToUint64(L"-1", &u64));
  EXPECT_EQ(0u, u64);

  size_t size = 0;
  EXPECT_TRUE(StringToSizeT("1024", &size));
  EXPECT_EQ(1024u, size);

  // Wide whitespace counts as leading whitespace of wide text.
  int i = 0;
  // Only the wide overload uses the wide whitespace set, so U+3000 is skipped here; the skip makes
  // the result false although the 5 is read.
  EXPECT_FALSE(
      StringToInt(L"\u3000"
                  L"5",
                  &i));
  EXPECT_EQ(5, i);
}

// Bytes 0x80-0xFF are neither whitespace nor digits: every position, every
// byte, is read without undefined behaviour and gives the same result.
TEST(StringNumberConversionsTest, HighBytesAreNotWhitespaceOrDigits) {
  for (int b = 0x80; b < 0x100; ++b) {
    const char c = static_cast<char>(b);
    int output = -1;
    EXPECT_FALSE(StringToInt(std::string(1, c) + "5", &output)) << b;
    EXPECT_EQ(0, output) << b;
    EXPECT_FALSE(StringToInt("5" + std::string(1, c), &output)) << b;
    EXPECT_EQ(5, output) << b;
    uint64_t hex = 1;
    EXPECT_FALSE(HexStringToUInt64(std::string(1, c) + "f", &hex)) << b;
    EXPECT_EQ(0u, hex) << b;
    double d = 0;
    EXPECT_FALSE(StringToDouble(std::string(1, c) + "1", &d)) << b;
  }
  // Wide units 0x80-0xFF that are not in the whitespace set are no digits.
  int output = -1;
  EXPECT_FALSE(StringToInt(string16(1, 0xB2) + L"5", &output));
  EXPECT_EQ(0, output);
}

// The prefix is skipped after the sign and only with something behind it: "0x" alone reads the 0
// and stops at the x. In "10000000000000000" the first sixteen digits give 2^60, one more than the
// maximum divided by 16, so the last 0 saturates.
TEST(StringNumberConversionsTest, HexStringToUInt64) {
  const struct {
    const char* input;
    uint64_t output;
    bool success;
  } kCases[] = {
      {"0x1F", 31, true},
      {"0X1f", 31, true},
      {"1f", 31, true},
      {"+0x1F", 31, true},
      {"0", 0, true},
      {"0x", 0, false},
      {"0x0", 0, true},
      {"x1", 0, false},
      {"-1", 0, false},
      {"1g", 1, false},
      {" 1", 1, false},
      {"", 0, false},
      {"ffffffffffffffff", UINT64_MAX, true},
      {"0xFFFFFFFFFFFFFFFF", UINT64_MAX, true},
      {"fffffffffffffffff", UINT64_MAX, false},
      {"10000000000000000", UINT64_MAX, false},
  };
  for (const auto& c : kCases) {
    uint64_t output = 12345;
    EXPECT_EQ(c.success, HexStringToUInt64(c.input, &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;
  }
}

TEST(StringNumberConversionsTest, OtherHexWidths) {
  int i = 0;
  EXPECT_TRUE(HexStringToInt("7fffffff", &i));
  EXPECT_EQ(INT32_MAX, i);
  // Hexadecimal text is a signed number, not a bit pattern: 80000000 overflows an int instead of
  // giving the minimum, which needs the '-'.
  EXPECT_FALSE(HexStringToInt("80000000", &i));
  EXPECT_EQ(INT32_MAX, i);
  EXPECT_TRUE(HexStringToInt("-0x80000000", &i));
  EXPECT_EQ(INT32_MIN, i);
  uint32_t u = 0;
  EXPECT_TRUE(HexStringToUInt("0xdeadBEEF", &u));
  EXPECT_EQ(0xDEADBEEFu, u);
  int64_t i64 = 0;
  EXPECT_TRUE(HexStringToInt64("-10", &i64));
  EXPECT_EQ(-16, i64);
}

TEST(StringNumberConversionsTest, StringToDouble) {
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* input;
    double output;
    bool success;
  } kCases[] = {
      {"1.5", 1.5, true},       {"-0.25", -0.25, true}, {"1e3", 1000.0, true},
      {"0", 0.0, true},         {"0.1", 0.1, true},     {" 1.5", 1.5, false},
      {"1.5 ", 1.5, false},     {"1.5x", 1.5, false},   {"1e999", kInf, false},
      {"-1e999", -kInf, false}, {"", 0.0, false},       {"x", 0.0, false},
  };
  for (const auto& c : kCases) {
    double output = 42.0;
    EXPECT_EQ(c.success, StringToDouble(c.input, &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;
  }

  double output = 0;
  // Parsing ends at the NUL, one character in, while the input is three long, so the end check
  // fails though 1 was read.
  EXPECT_FALSE(StringToDouble(std::string("1\0"
                                          "2",
                                          3),
                              &output));
  EXPECT_EQ(1.0, output);
}

TEST(StringNumberConversionsTest, StringToDoubleKeepsErrno) {
  double output = 0;
  // StringToDouble clears errno to detect range errors; a nonzero value set here shows that it is
  // put back on success.
  errno = EDOM;
  EXPECT_TRUE(StringToDouble("2.5", &output));
  EXPECT_EQ(EDOM, errno);
  errno = 0;
}

TEST(StringNumberConversionsTest, HexEncode) {
  // With size 0 the loop never runs, so the null pointer is not read.
  EXPECT_EQ("", HexEncode(nullptr, 0));
  const uint8_t kBytes[] = {0x01, 0xAB, 0x00, 0xFF, 0x7F};
  EXPECT_EQ("01AB00FF7F", HexEncode(kBytes, sizeof(kBytes)));
}

TEST(StringNumberConversionsTest, HexStringToBytes) {
  const struct {
    const char* input;
    // Bytes expected after the one already in the vector, even on failure: "0aXY" appends 0x0A
    // before its second pair fails, whereas "abc" is refused first for its odd length.
    std::vector<uint8_t> appended;
    bool success;
  } kCases[] = {
      {"0aFf", {0x0A, 0xFF}, true},
      {"00", {0x00}, true},
      {"", {}, false},
      {"abc", {}, false},
      {"0aXY", {0x0A}, false},
      {"0a 1", {0x0A}, false},
      {"\xC3\xA9", {}, false},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> output = {0x99};
    EXPECT_EQ(c.success, HexStringToBytes(c.input, &output)) << c.input;
    std::vector<uint8_t> expected = {0x99};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(expected, output) << c.input;
  }
}

}  // namespace
}  // namespace base
