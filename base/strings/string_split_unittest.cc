/*
 * Checks splitting and key-value parsing with short inputs, many of them in tables. Each row of
 * the narrow table runs through both the string and the piece version, which must give the same
 * fields. Further tests pin down that pieces point into the input, that wide text is trimmed by
 * the wide whitespace set, and that a malformed field neither stops parsing nor goes missing from
 * the output.
 */
#include "base/strings/string_split.h"

#include "gtest/gtest.h"

namespace base {
namespace {

typedef std::vector<std::string> Strings;

TEST(StringSplitTest, NarrowFields) {
  const struct {
    const char* input;
    const char* separators;
    WhitespaceHandling whitespace;
    SplitResult result;
    Strings expected;
  } kCases[] = {
      {"", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {}},
      {"", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {",", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"", ""}},
      {"a,,b,", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "", "b", ""}},
      {"a,,b,", ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b"}},
      {" a , b ", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "b"}},
      {" a , b ", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {" a ", " b "}},
      {"a,  ,b", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "", "b"}},
      {"a,  ,b", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b"}},
      {"a,b;c", ",;", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "c"}},
      {"abc", "", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
      {"1.2.3.4", ".", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"1", "2", "3", "4"}},
      // Only ASCII whitespace is trimmed from narrow text.
      {"\xA0x\t|\ty\xA0",
       "|",
       TRIM_WHITESPACE,
       SPLIT_WANT_ALL,
       {"\xA0x", "y\xA0"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected,
              SplitString(c.input, c.separators, c.whitespace, c.result))
        << c.input;

    std::vector<StringPiece> pieces =
        SplitStringPiece(c.input, c.separators, c.whitespace, c.result);
    // Copied to strings so that one expected list serves both versions.
    Strings from_pieces;
    for (const StringPiece& piece : pieces)
      from_pieces.push_back(piece.as_string());
    EXPECT_EQ(c.expected, from_pieces) << c.input;
  }
}

TEST(StringSplitTest, PiecesViewTheInput) {
  const std::string input = "key=a;b";
  // A character, not a string, as separator selects the overload that takes a char.
  std::vector<StringPiece> pieces =
      SplitStringPiece(input, ';', KEEP_WHITESPACE, SPLIT_WANT_ALL);
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(input.data(), pieces[0].data());
  // "b" sits at index 6, after "key=a" and the ';'. Equal addresses show that nothing was copied.
  EXPECT_EQ(input.data() + 6, pieces[1].data());
  EXPECT_EQ("b", pieces[1]);
}

TEST(StringSplitTest, WideFields) {
  // The spaces here are outside ASCII, so this passes only with the wide whitespace set.
  EXPECT_EQ((std::vector<string16>{L"a", L"b"}),
            SplitString(L"\u3000a\u00A0,\u2003b\u3000", L",", TRIM_WHITESPACE,
                        SPLIT_WANT_ALL));
  EXPECT_EQ((std::vector<string16>{L"x", L"", L"y"}),
            SplitString(L"x\n\ny", L"\n", KEEP_WHITESPACE, SPLIT_WANT_ALL));
  EXPECT_TRUE(
      SplitString(string16(), L"\n", TRIM_WHITESPACE, SPLIT_WANT_ALL).empty());
  // The middle field is a single space, empty once trimmed, and so dropped. The pieces view a
  // literal, which outlives them.
  std::vector<StringPiece16> pieces =
      SplitStringPiece(L" a ; ; b", L";", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(L"a", pieces[0].as_string());
  EXPECT_EQ(L"b", pieces[1].as_string());
}

// Only the outside of a field is trimmed, so "k = v" keeps the spaces next to '='.
TEST(StringSplitTest, KeyValuePairs) {
  const struct {
    const char* input;
    bool success;
    StringPairs expected;
  } kCases[] = {
      {"", true, {}},
      {" , ", true, {}},
      {"a=1", true, {{"a", "1"}}},
      {"a=1, b==2,c", false, {{"a", "1"}, {"b", "2"}, {"", ""}}},
      {"x=", false, {{"x", ""}}},
      {"x==", false, {{"x", ""}}},
      {"=v", true, {{"", "v"}}},
      {"k = v ,w=a=b", true, {{"k ", " v"}, {"w", "a=b"}}},
      {"bad,ok=1", false, {{"", ""}, {"ok", "1"}}},
  };
  for (const auto& c : kCases) {
    // The old entry must be gone afterwards, even for the empty input, which adds no pair.
    StringPairs pairs = {{"stale", "entry"}};
    EXPECT_EQ(c.success, SplitStringIntoKeyValuePairs(c.input, &pairs))
        << c.input;
    EXPECT_EQ(c.expected, pairs) << c.input;
  }
}

}  // namespace
}  // namespace base
