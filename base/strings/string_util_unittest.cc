/*
 * Unit tests that pin down the exact results of the string helpers, with emphasis on edge values.
 * Most tests walk a local table of inputs and expected results and stream the input into the
 * failure message, so a failing row can be recognised. Where narrow and wide overloads exist,
 * several tests widen or narrow one table to drive both, which works because those tables hold
 * plain ASCII. Outputs are often pre-filled or aliased with the input to show that old contents
 * are replaced and that in-place calls work. Two small variadic wrappers near the end build the
 * va_list that the formatting functions take. The tests share no state, so they can run in any
 * order.
 */
#include "base/strings/string_util.h"

#include <stdarg.h>
#include <string.h>
#include <wchar.h>

#include "base/macros.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringUtilTest, WhitespaceSets) {
  const char16 kExpectedWide[] = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Fatal on purpose: the loop below indexes kWhitespaceWide by the expected count, so a shorter
  // set would be read past its end if the test went on.
  ASSERT_EQ(arraysize(kExpectedWide), string16(kWhitespaceWide).size());
  for (size_t i = 0; i < arraysize(kExpectedWide); ++i)
    EXPECT_EQ(kExpectedWide[i], kWhitespaceWide[i]) << i;
  EXPECT_EQ(std::string("\t\n\v\f\r "), kWhitespaceASCII);

  // The wide test agrees with the set for every unit.
  const string16 wide_set(kWhitespaceWide);
  // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would not
  // end. Unit 0 is expected to be no whitespace, as wide_set is built up to the terminating NUL
  // and does not contain it.
  for (int c = 0; c <= 0xFFFF; ++c) {
    EXPECT_EQ(wide_set.find(static_cast<char16>(c)) != string16::npos,
              IsUnicodeWhitespace(static_cast<char16>(c)))
        << c;
  }
  EXPECT_FALSE(IsUnicodeWhitespace(static_cast<char16>(0x200B)));
  EXPECT_FALSE(IsUnicodeWhitespace(static_cast<char16>(0x200C)));

  // Narrow bytes: only the six ASCII ones, never a byte above 0x7F (0x85 and
  // 0xA0 included), whichever class test is used.
  const std::string ascii_set(kWhitespaceASCII);
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, values from 0x80 up become negative here, which is the form in which
    // real text bytes reach these functions.
    const char c = static_cast<char>(b);
    const bool expected = ascii_set.find(c) != std::string::npos;
    EXPECT_EQ(expected, IsUnicodeWhitespace(c)) << b;
    EXPECT_EQ(expected, IsAsciiWhitespace(c)) << b;
  }
}

// Runs the single-unit helpers over the upper half of the byte range, where a signed char is
// negative. A table lookup indexed by the raw char would go wrong there; the plain range
// comparisons simply fail to match. HexDigitToInt gives 0 for such units, the same as for '0', so
// callers need IsHexDigit to tell the two apart.
TEST(StringUtilTest, CharacterClassesIgnoreHighBytes) {
  for (int b = 0x80; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_FALSE(IsAsciiAlpha(c)) << b;
    EXPECT_FALSE(IsAsciiDigit(c)) << b;
    EXPECT_FALSE(IsHexDigit(c)) << b;
    EXPECT_EQ(0, HexDigitToInt(c)) << b;
    EXPECT_EQ(c, ToLowerASCII(c)) << b;
    EXPECT_EQ(c, ToUpperASCII(c)) << b;
  }
  EXPECT_TRUE(IsHexDigit('f'));
  // The wide literal instantiates the template for wchar_t, so both widths are covered.
  EXPECT_TRUE(IsHexDigit(L'F'));
  EXPECT_FALSE(IsHexDigit('g'));
  EXPECT_EQ(15, HexDigitToInt('F'));
  EXPECT_EQ(10, HexDigitToInt(L'a'));
  EXPECT_EQ(9, HexDigitToInt('9'));
}

// The result column holds the ends that were really cut, not the ends asked for: " a" with
// TRIM_ALL reports TRIM_LEADING. A text of whitespace alone reports the requested positions, while
// an empty text reports TRIM_NONE because nothing was removed.
TEST(StringUtilTest, TrimWhitespaceWide) {
  const struct {
    const wchar_t* input;
    TrimPositions positions;
    const wchar_t* output;
    TrimPositions result;
  } kCases[] = {
      {L"", TRIM_ALL, L"", TRIM_NONE},
      {L"   ", TRIM_ALL, L"", TRIM_ALL},
      {L"   ", TRIM_LEADING, L"", TRIM_LEADING},
      {L"   ", TRIM_NONE, L"   ", TRIM_NONE},
      {L" a", TRIM_ALL, L"a", TRIM_LEADING},
      {L"a\t\r\n", TRIM_ALL, L"a", TRIM_TRAILING},
      {L" a b ", TRIM_ALL, L"a b", TRIM_ALL},
      {L" a ", TRIM_LEADING, L"a ", TRIM_LEADING},
      {L" a ", TRIM_TRAILING, L" a", TRIM_TRAILING},
      {L"abc", TRIM_ALL, L"abc", TRIM_NONE},
      {L"\u3000a\u00A0", TRIM_ALL, L"a", TRIM_ALL},
      {L"\u2028\u0085x\u205F", TRIM_ALL, L"x", TRIM_ALL},
      // U+200B is not whitespace.
      {L"\u200Ba\u200B", TRIM_ALL, L"\u200Ba\u200B", TRIM_NONE},
  };
  for (const auto& c : kCases) {
    // The old contents must vanish in every row, including those where the result is empty or
    // nothing is trimmed.
    string16 output = L"junk";
    EXPECT_EQ(c.result, TrimWhitespace(c.input, c.positions, &output))
        << c.input;
    EXPECT_EQ(c.output, output) << c.input;
    // The overload that returns a piece must cut the same range as the copying one; as_string()
    // turns it into a string for the comparison.
    EXPECT_EQ(string16(c.output),
              TrimWhitespace(c.input, c.positions).as_string())
        << c.input;
  }
}

// The input piece views the very string that receives the result, so the function has to cope with
// its source changing while it is assigned.
TEST(StringUtilTest, TrimInPlace) {
  string16 text = L"  in place\t";
  EXPECT_EQ(TRIM_ALL, TrimWhitespace(text, TRIM_ALL, &text));
  EXPECT_EQ(L"in place", text);

  std::string narrow = "xxaxx";
  EXPECT_EQ(TRIM_ALL, TrimString(narrow, "x", TRIM_ALL, &narrow));
  EXPECT_EQ("a", narrow);
}

TEST(StringUtilTest, TrimStringSets) {
  string16 wide;
  EXPECT_EQ(TRIM_ALL, TrimString(L"--a-b--", L"-", TRIM_ALL, &wide));
  EXPECT_EQ(L"a-b", wide);
  // An empty set matches no unit, so nothing is trimmed, yet the output is still assigned: it held
  // "a-b" before this call.
  EXPECT_EQ(TRIM_NONE, TrimString(L"ab", StringPiece16(), TRIM_ALL, &wide));
  EXPECT_EQ(L"ab", wide);

  std::string narrow;
  // The set is a collection of units, not a substring. Trimming removes 'a' and 'b', stops at ';',
  // and leaves the final 'a' because the trailing end was not requested.
  EXPECT_EQ(TRIM_LEADING, TrimString("ab;a", "ab", TRIM_LEADING, &narrow));
  EXPECT_EQ(";a", narrow);
  EXPECT_EQ(";", TrimString("ab;a", "ab", TRIM_ALL).as_string());
  EXPECT_EQ("", TrimString("abba", "ab", TRIM_ALL).as_string());
  EXPECT_EQ("abba", TrimString("abba", "ab", TRIM_NONE).as_string());
}

TEST(StringUtilTest, TrimWhitespaceASCII) {
  std::string output;
  EXPECT_EQ(TRIM_ALL, TrimWhitespaceASCII(" \v\fa\r ", TRIM_ALL, &output));
  EXPECT_EQ("a", output);
  // Bytes above 0x7F (here the UTF-8 no-break space and a lone 0xA0) stay.
  EXPECT_EQ(TRIM_NONE, TrimWhitespaceASCII("\xC2\xA0x\xA0", TRIM_ALL, &output));
  EXPECT_EQ("\xC2\xA0x\xA0", output);
  EXPECT_EQ("b", TrimWhitespaceASCII("\tb\n", TRIM_ALL).as_string());
}

// The flag matters only for inner runs that hold a line break: "a \r\n b" becomes "ab" with it and
// "a b" without it, whereas the tabs in "a\t\tb" give one space either way. Runs at the ends go in
// both modes.
TEST(StringUtilTest, CollapseWhitespace) {
  const struct {
    const char* input;
    bool trim_line_breaks;
    const char* output;
  } kCases[] = {
      {"", true, ""},
      {"   ", true, ""},
      {"a  b", true, "a b"},
      {"  a \r\n b  ", true, "ab"},
      {"  a \r\n b  ", false, "a b"},
      {"a\r\nb", true, "ab"},
      {"a\r\nb", false, "a b"},
      {"\na\t\tb\n", true, "a b"},
      {"a\n", true, "a"},
      {"a \t\v\fb", true, "a b"},
      // Bytes above 0x7F are text, not whitespace.
      {"\xA0 a \x85", true, "\xA0 a \x85"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.output, CollapseWhitespaceASCII(c.input, c.trim_line_breaks))
        << c.input;
  }
  // The wide form also folds non-ASCII spaces: U+00A0 and U+2003 form one run and leave a single
  // space. In the next check the run contains a line feed, so all of it disappears, U+2028
  // included.
  EXPECT_EQ(L"a b", CollapseWhitespace(L"\u3000a\u00A0\u2003b ", true));
  EXPECT_EQ(L"ab", CollapseWhitespace(L"a \u2028\n b", true));
}

TEST(StringUtilTest, IsStringASCIIEveryAlignment) {
  // The word-at-a-time scan must see a non-ASCII unit at any position, for
  // every start alignment and every length around one or two words.
  char narrow[64];
  char16 wide[64];
  // Eight consecutive start offsets reach each alignment within an 8-byte word. The sum of offset
  // and length is capped at 40, so the extra unit written just past the range stays inside the
  // 64-unit arrays.
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length + offset <= 40; ++length) {
      // Both buffers are refilled for each length, since the previous pass left a non-ASCII unit
      // at offset + length, which now lies inside the longer range.
      memset(narrow, 'a', sizeof(narrow));
      for (size_t i = 0; i < arraysize(wide); ++i)
        wide[i] = 'a';
      EXPECT_TRUE(IsStringASCII(narrow + offset, length));
      EXPECT_TRUE(IsStringASCII(wide + offset, length));
      for (size_t bad = 0; bad < length; ++bad) {
        // One bad unit at a time, restored to 'a' afterwards, so a hit can come from this position
        // alone.
        narrow[offset + bad] = '\x80';
        EXPECT_FALSE(IsStringASCII(StringPiece(narrow + offset, length)))
            << offset << " " << length << " " << bad;
        narrow[offset + bad] = 'a';
        // 0x0080 and 0x0100 both leave ASCII; 0x7F does not.
        wide[offset + bad] = 0x80;
        EXPECT_FALSE(IsStringASCII(StringPiece16(wide + offset, length)));
        // 0x100 has a zero low byte, so a scan that tested just bit 7 of the unit would miss it;
        // 0x80 above does the same for a scan that looked at the high byte alone.
        wide[offset + bad] = 0x100;
        EXPECT_FALSE(IsStringASCII(wide + offset, length));
        wide[offset + bad] = 0x7F;
        EXPECT_TRUE(IsStringASCII(wide + offset, length));
        wide[offset + bad] = 'a';
      }
      // Units outside the range never count.
      narrow[offset + length] = '\xFF';
      wide[offset + length] = 0xFFFF;
      EXPECT_TRUE(IsStringASCII(narrow + offset, length));
      EXPECT_TRUE(IsStringASCII(wide + offset, length));
    }
  }
  EXPECT_TRUE(IsStringASCII(std::string("\x7F\x01", 2)));
  EXPECT_TRUE(IsStringASCII(string16(L"plain")));
  EXPECT_FALSE(IsStringASCII(string16(L"caf\u00E9")));
}

// The rows sit on both sides of each range limit: the surrogates D800 to DFFF, the noncharacters
// FDD0 to FDEF, and the last code point 10FFFF. The final two units of a plane are caught by the
// mask: 0x1FFFE & 0xFFFE is 0xFFFE, so it is rejected, while 0x10FFFD gives 0xFFFC and passes.
// Negative values fail all three range checks.
TEST(StringUtilTest, IsValidCharacter) {
  const struct {
    int32_t code_point;
    bool valid;
  } kCases[] = {
      {0, true},         {0x41, true},     {0xD7FF, true},
      {0xD800, false},   {0xDFFF, false},  {0xE000, true},
      {0xFDCF, true},    {0xFDD0, false},  {0xFDEF, false},
      {0xFDF0, true},    {0xFFFD, true},   {0xFFFE, false},
      {0xFFFF, false},   {0x10000, true},  {0x1FFFE, false},
      {0x1FFFF, false},  {0x10FFFD, true}, {0x10FFFF, false},
      {0x110000, false}, {-1, false},      {INT32_MIN, false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.valid, IsValidCharacter(c.code_point)) << c.code_point;
}

TEST(StringUtilTest, CaseMapping) {
  // '@', '[', '`' and '{' are the direct neighbours of the two letter ranges, so an off-by-one in
  // a range limit would change one of them. The two bytes at the end are a UTF-8 accented letter
  // and must come through untouched.
  EXPECT_EQ("abc-z@[`{\xC3\x89", ToLowerASCII("AbC-Z@[`{\xC3\x89"));
  EXPECT_EQ("ABC-Z@[`{\xC3\xA9", ToUpperASCII("abC-z@[`{\xC3\xA9"));
  EXPECT_EQ(L"abc\u00C9", ToLowerASCII(StringPiece16(L"ABC\u00C9")));
  EXPECT_EQ(L"ABC\u00E9", ToUpperASCII(StringPiece16(L"abc\u00E9")));

  EXPECT_EQ(0, CompareCaseInsensitiveASCII("HeLLo", "hello"));
  // With 0 as the first argument, EXPECT_GT asks for a negative result and EXPECT_LT for a
  // positive one. The magnitude is left open, as with strcmp.
  EXPECT_GT(0, CompareCaseInsensitiveASCII("abc", "ABD"));
  EXPECT_LT(0, CompareCaseInsensitiveASCII("abcd", "ABC"));
  // Bytes compare as unsigned values.
  EXPECT_LT(0, CompareCaseInsensitiveASCII("\xE9", "z"));
  // This order depends on lowering: as raw units 'a' (0x61) is above 'B' (0x42), but after mapping
  // 'a' comes before 'b'.
  EXPECT_GT(
      0, CompareCaseInsensitiveASCII(StringPiece16(L"a"), StringPiece16(L"B")));
  EXPECT_TRUE(EqualsCaseInsensitiveASCII("Path", "pATH"));
  EXPECT_FALSE(EqualsCaseInsensitiveASCII("Path", "pATHs"));
  EXPECT_TRUE(EqualsCaseInsensitiveASCII(StringPiece16(L"X.EXE"),
                                         StringPiece16(L"x.exe")));
  EXPECT_FALSE(EqualsCaseInsensitiveASCII(StringPiece16(L"\u00C9"),
                                          StringPiece16(L"\u00E9")));
}

TEST(StringUtilTest, LowerCaseEqualsASCII) {
  EXPECT_TRUE(LowerCaseEqualsASCII(StringPiece16(L"TrUe"), "true"));
  EXPECT_TRUE(LowerCaseEqualsASCII(StringPiece16(L""), ""));
  // The ASCII side is not lowered.
  EXPECT_FALSE(LowerCaseEqualsASCII(StringPiece16(L"true"), "TRUE"));
  EXPECT_FALSE(LowerCaseEqualsASCII(StringPiece16(L"true"), "tru"));
  // Both sides carry the number 0xE9, but the narrow side counts as ASCII text only, so equal
  // numbers above 0x7F must not match.
  EXPECT_FALSE(LowerCaseEqualsASCII(StringPiece16(L"\u00E9"), "\xE9"));
  EXPECT_TRUE(LowerCaseEqualsASCII("YES", "yes"));
  EXPECT_TRUE(EqualsASCII(StringPiece16(L"abc"), "abc"));
  EXPECT_FALSE(EqualsASCII(StringPiece16(L"Abc"), "abc"));
}

TEST(StringUtilTest, StartsAndEndsWith) {
  const CompareCase kSensitive = CompareCase::SENSITIVE;
  const CompareCase kInsensitive = CompareCase::INSENSITIVE_ASCII;
  // A value outside the enumerators. With it even an empty search text is not found, although the
  // two valid modes find it in every text.
  const CompareCase kUnknown = static_cast<CompareCase>(2);
  const struct {
    const wchar_t* text;
    const wchar_t* search;
    CompareCase compare;
    bool starts;
    bool ends;
  } kCases[] = {
      {L"javascript:x", L"javascript", kSensitive, true, false},
      {L"JavaScript:x", L"javascript", kSensitive, false, false},
      {L"JavaScript:x", L"javascript", kInsensitive, true, false},
      {L"setup.EXE", L".exe", kInsensitive, false, true},
      {L"setup.EXE", L".exe", kSensitive, false, false},
      {L"abc", L"", kSensitive, true, true},
      {L"", L"", kInsensitive, true, true},
      {L"ab", L"abc", kSensitive, false, false},
      {L"abc", L"abc", kUnknown, false, false},
      {L"abc", L"", kUnknown, false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.starts, StartsWith(c.text, c.search, c.compare)) << c.text;
    EXPECT_EQ(c.ends, EndsWith(c.text, c.search, c.compare)) << c.text;
    // Narrows unit by unit, which keeps the text intact only for ASCII. A row with other
    // characters would need its own narrow test.
    const std::string text(c.text, c.text + wcslen(c.text));
    const std::string search(c.search, c.search + wcslen(c.search));
    EXPECT_EQ(c.starts, StartsWith(text, search, c.compare)) << text;
    EXPECT_EQ(c.ends, EndsWith(text, search, c.compare)) << text;
  }
}

TEST(StringUtilTest, ReplaceChars) {
  const struct {
    const char* input;
    const char* chars;
    const char* replacement;
    const char* output;
    bool replaced;
  } kCases[] = {
      {"", "a", "b", "", false},
      {"abc", "", "x", "abc", false},
      {"abc", "d", "x", "abc", false},
      {"a/b\\c", "/\\", "_", "a_b_c", true},
      // Inserted text is not searched again.
      {"aXa", "a", "aa", "aaXaa", true},
      {"a.b", ".", "", "ab", true},
  };
  for (const auto& c : kCases) {
    std::string output = "junk";
    EXPECT_EQ(c.replaced,
              ReplaceChars(c.input, c.chars, c.replacement, &output))
        << c.input;
    EXPECT_EQ(c.output, output) << c.input;
  }

  std::string same = "x:y:z";
  // Input and output are the same string and the result is longer, so unread input must not be
  // overwritten by inserted text.
  EXPECT_TRUE(ReplaceChars(same, ":", "::", &same));
  EXPECT_EQ("x::y::z", same);

  string16 wide;
  EXPECT_TRUE(ReplaceChars(string16(L"a\u00E9b"), L"\u00E9", L"e", &wide));
  EXPECT_EQ(L"aeb", wide);
}

// The rows cover replacements that are shorter than, equal to and longer than the pattern.
// Matching resumes after the previous match: in "aaa" the pair at 0 is replaced and the lone 'a'
// left over stays, giving "ba". With offset 3 in "abababab" the search starts on a 'b', so the
// first match is at 4. An offset past the end or an empty pattern leaves the text as it was.
TEST(StringUtilTest, ReplaceSubstringsAfterOffset) {
  const struct {
    const char* str;
    size_t offset;
    const char* find_this;
    const char* replace_with;
    const char* expected;
  } kCases[] = {
      {"aaa", 0, "aa", "b", "ba"},
      {"aaaa", 0, "aa", "b", "bb"},
      {"aaa", 0, "a", "b", "bbb"},
      {"aaa", 0, "aa", "xyz", "xyza"},
      {"aaaa", 0, "aa", "xyz", "xyzxyz"},
      {"abababab", 2, "ab", "c", "abccc"},
      {"abababab", 2, "ab", "", "ab"},
      {"abababab", 3, "ab", "xyz", "ababxyzxyz"},
      {"one two one", 0, "one", "three", "three two three"},
      {"one two one", 0, "one", "uno", "uno two uno"},
      {"xyz", 0, "a", "b", "xyz"},
      {"xyz", 5, "x", "b", "xyz"},
      {"xyz", 0, "", "b", "xyz"},
      {"", 0, "a", "b", ""},
      {"abc", 0, "abc", "", ""},
  };
  for (const auto& c : kCases) {
    std::string str = c.str;
    ReplaceSubstringsAfterOffset(&str, c.offset, c.find_this, c.replace_with);
    EXPECT_EQ(c.expected, str) << c.str << " " << c.find_this;

    string16 wide(c.str, c.str + strlen(c.str));
    ReplaceSubstringsAfterOffset(
        &wide, c.offset,
        string16(c.find_this, c.find_this + strlen(c.find_this)),
        string16(c.replace_with, c.replace_with + strlen(c.replace_with)));
    EXPECT_EQ(string16(c.expected, c.expected + strlen(c.expected)), wide);
  }
}

TEST(StringUtilTest, ReplaceWithPiecesOfTheSameString) {
  // Pattern and replacement may view the string being changed.
  std::string str = "ab-ab-ab";
  // The pieces point into str's own buffer. Here the text grows from 8 to 11 units, which may move
  // or overwrite that buffer, so the result is right only if pattern and replacement outlast the
  // change. The second case shrinks the text instead, overwriting the bytes that the pattern
  // views.
  ReplaceSubstringsAfterOffset(&str, 0, StringPiece(str.data(), 2),
                               StringPiece(str.data(), 3));
  EXPECT_EQ("ab--ab--ab-", str);

  str = "abcab";
  ReplaceSubstringsAfterOffset(&str, 0, StringPiece(str.data(), 2),
                               StringPiece(str.data() + 2, 1));
  EXPECT_EQ("ccc", str);
}

TEST(StringUtilTest, ReplaceFirstSubstringAfterOffset) {
  std::string str = "aaa";
  ReplaceFirstSubstringAfterOffset(&str, 0, "a", "bb");
  EXPECT_EQ("bbaa", str);
  // The text is now "bbaa", so offset 3 is the last 'a' itself: a match that begins exactly at the
  // offset counts.
  ReplaceFirstSubstringAfterOffset(&str, 3, "a", "c");
  EXPECT_EQ("bbac", str);
  ReplaceFirstSubstringAfterOffset(&str, 0, "x", "c");
  EXPECT_EQ("bbac", str);

  string16 wide = L"$1 and $1";
  // Offset 1 skips the match at 0, so the later one is replaced.
  ReplaceFirstSubstringAfterOffset(&wide, 1, L"$1", L"one");
  EXPECT_EQ(L"$1 and one", wide);
}

TEST(StringUtilTest, JoinString) {
  EXPECT_EQ("", JoinString(std::vector<std::string>(), ", "));
  EXPECT_EQ("a", JoinString(std::vector<std::string>{"a"}, ", "));
  // An empty part still counts as a part, so the separators on both sides of it remain.
  EXPECT_EQ("a, , b", JoinString(std::vector<std::string>{"a", "", "b"}, ", "));
  EXPECT_EQ("ab", JoinString(std::vector<std::string>{"a", "b"}, ""));
  EXPECT_EQ(L"x\\y", JoinString(std::vector<string16>{L"x", L"y"}, L"\\"));
}

// In the first row "$1" gives "a", "$$" gives "$", and "$x", "$3" (there are two substitutions)
// and the final "$" give nothing, which leaves "a-$---". A run of several dollar signs loses
// exactly one, and a digit after such a run is plain text: "$$$$1" becomes "$$$1".
TEST(StringUtilTest, ReplaceStringPlaceholders) {
  const struct {
    const char* format;
    const char* expected;
  } kCases[] = {
      {"$1-$$-$x-$3-$", "a-$---"},
      {"$$$", "$$"},
      {"$$$$1", "$$$1"},
      {"$2$1$2", "bab"},
      {"no placeholders", "no placeholders"},
      {"$", ""},
      {"$0", ""},
      {"", ""},
  };
  const std::vector<std::string> subst = {"a", "b"};
  const std::vector<string16> subst16 = {L"a", L"b"};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, ReplaceStringPlaceholders(c.format, subst, nullptr))
        << c.format;
    const string16 format16(c.format, c.format + strlen(c.format));
    const string16 expected16(c.expected, c.expected + strlen(c.expected));
    EXPECT_EQ(expected16, ReplaceStringPlaceholders(format16, subst16, nullptr))
        << c.format;
  }

  // Nine placeholders can be reached.
  std::vector<std::string> nine;
  // Each element is its own digit, so the reversed format shows that the number, not the order of
  // appearance, selects the element.
  for (char c = '1'; c <= '9'; ++c)
    nine.push_back(std::string(1, c));
  EXPECT_EQ("987654321",
            ReplaceStringPlaceholders("$9$8$7$6$5$4$3$2$1", nine, nullptr));
}

TEST(StringUtilTest, ReplaceStringPlaceholdersOffsets) {
  // Ordered by placeholder number; repeated uses of one number appear latest
  // first. Placeholders without a substitution are recorded too.
  std::vector<size_t> offsets = {99};
  // The 99 already in the vector must survive, since offsets are appended. In the output "baa",
  // "$2" starts at 0 and the two uses of "$1" at 1 and 2, so sorting by number with the latest use
  // first adds 2, 1, 0.
  EXPECT_EQ(L"baa",
            ReplaceStringPlaceholders(
                L"$2$1$1", std::vector<string16>{L"a", L"b"}, &offsets));
  // The extra parentheses keep the commas inside the braces from being read as macro argument
  // separators.
  EXPECT_EQ((std::vector<size_t>{99, 2, 1, 0}), offsets);

  offsets.clear();
  EXPECT_EQ("x-yy-", ReplaceStringPlaceholders(
                         "x-$1-$3", std::vector<std::string>{"yy"}, &offsets));
  // The offsets refer to the output, not the format: "x-" puts "$1" at 2, and "yy-" moves the
  // empty "$3" to 5.
  EXPECT_EQ((std::vector<size_t>{2, 5}), offsets);
}

TEST(StringUtilTest, WriteInto) {
  std::string str;
  // The length counts the terminating NUL: 6 gives a string of size 5, and the sixth byte copied
  // lands on the string's own terminator as the NUL that is already required there.
  char* buffer = WriteInto(&str, 6);
  memcpy(buffer, "hello", 6);
  EXPECT_EQ("hello", str);
  string16 wide;
  wcscpy(WriteInto(&wide, 3), L"ab");
  EXPECT_EQ(L"ab", wide);
}

// Turns a variable argument list into the va_list that base::vsnprintf takes. The result is kept
// in a local so that va_end runs before the return.
int CallVsnprintf(char* buffer, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = base::vsnprintf(buffer, size, format, ap);
  va_end(ap);
  return result;
}

int CallVswprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = base::vswprintf(buffer, size, format, ap);
  va_end(ap);
  return result;
}

TEST(StringUtilTest, VsnprintfReportsTheWholeLength) {
  char buffer[8];
  EXPECT_EQ(5, CallVsnprintf(buffer, sizeof(buffer), "%d-%s", 12, "ab"));
  EXPECT_STREQ("12-ab", buffer);
  // Truncated: the buffer holds a terminated prefix, the result the length
  // of the whole text.
  EXPECT_EQ(11, CallVsnprintf(buffer, sizeof(buffer), "%s", "hello world"));
  // Checked before the buffer is read as a string, because the comparison below relies on a
  // terminator within the 8 bytes: 7 characters of text plus the NUL.
  EXPECT_EQ('\0', buffer[sizeof(buffer) - 1]);
  EXPECT_EQ(std::string("hello w"), buffer);
  // No buffer at all: only counted.
  EXPECT_EQ(3, CallVsnprintf(nullptr, 0, "%u", 123u));

  // A rejected argument is an error, not a length, and leaves no text.
  EXPECT_GT(0, CallVsnprintf(buffer, sizeof(buffer), "%ls", L"\u4e00"));
  EXPECT_EQ('\0', buffer[0]);

  wchar_t wide[4];
  // The size is given in units, not bytes, hence arraysize rather than sizeof. The whole text
  // "abcd5" has 5 units, of which 3 and the terminator fit.
  EXPECT_EQ(5, CallVswprintf(wide, arraysize(wide), L"%s%d", L"abcd", 5));
  EXPECT_EQ(std::wstring(L"abc"), wide);
  EXPECT_EQ(2, CallVswprintf(wide, arraysize(wide), L"%ls", L"xy"));
  EXPECT_EQ(std::wstring(L"xy"), wide);
}

}  // namespace
}  // namespace base
