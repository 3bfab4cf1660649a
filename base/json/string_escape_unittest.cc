#include "base/json/string_escape.h"

#include <string>

#include "base/macros.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

TEST(StringEscapeTest, EscapesValidText) {
  struct Case {
    std::string input;
    std::string escaped;
  } const kCases[] = {
      {"", ""},
      {"plain text / > ~", "plain text / > ~"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      // '<' is escaped so that "</script>" cannot appear in the output.
      {"a<b", "a\\u003Cb"},
      {"</script>", "\\u003C/script>"},
      {"\x01\x1F", "\\u0001\\u001F"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"\x7F", "\x7F"},
      // JavaScript does not take the two separators inside a literal.
      {"x\xE2\x80\xA8y\xE2\x80\xA9", "x\\u2028y\\u2029"},
      // Other non-ASCII text, of every sequence length, stays as it is.
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF",
       "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string out;
    EXPECT_TRUE(EscapeJSONString(c.input, false, &out));
    EXPECT_EQ(c.escaped, out);
  }
}

TEST(StringEscapeTest, QuotesOnlyWhenAskedAndAppends) {
  std::string out = "prefix:";
  EXPECT_TRUE(EscapeJSONString("a\"b", true, &out));
  EXPECT_EQ("prefix:\"a\\\"b\"", out);

  out = "prefix:";
  EXPECT_TRUE(EscapeJSONString("a\"b", false, &out));
  EXPECT_EQ("prefix:a\\\"b", out);

  out.clear();
  EXPECT_TRUE(EscapeJSONString("", true, &out));
  EXPECT_EQ("\"\"", out);
}

TEST(StringEscapeTest, ReplacesInvalidUtf8AndReportsIt) {
  struct Case {
    const char* name;
    std::string input;
    std::string escaped;
  } const kCases[] = {
      {"lone 0xFF", "\xFF", kReplacement},
      {"stray trail byte", "a\x80z", std::string("a") + kReplacement + "z"},
      {"truncated at the end", "a\xC3", std::string("a") + kReplacement},
      // Escaping goes on after a bad sequence.
      {"escape after bad byte", "\xFF<", std::string(kReplacement) + "\\u003C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_FALSE(EscapeJSONString(c.input, true, &out));
    EXPECT_EQ("\"" + c.escaped + "\"", out);
  }
}

TEST(StringEscapeTest, ReplacementMatchesTheUtfConversions) {
  // Surrogates, values above U+10FFFF and malformed sequences of every kind:
  // the replacement characters are those of the UTF-8 to UTF-16
  // conversion, so that both views of a bad text agree.
  const std::string kInputs[] = {
      "\xED\xA0\x80",               // U+D800
      "x\xED\xBF\xBFy",             // U+DFFF
      "\xF4\x90\x80\x80",           // U+110000
      "\xF8\x88\x80\x80\x80",       // five-byte form
      "\xE0\x80\xAF",               // overlong '/'
      "\xC0\x80",                   // overlong NUL
      "\xE4\xB8",                   // truncated
      "\xF0\x9F\x98",               // truncated
      "ok\xC3(\xE2\x82(\xF0\x90(",  // lead bytes followed by ASCII
  };
  for (const std::string& input : kInputs) {
    SCOPED_TRACE(input);
    std::string out;
    EXPECT_FALSE(EscapeJSONString(input, false, &out));
    EXPECT_EQ(UTF16ToUTF8(UTF8ToUTF16(input)), out);
    EXPECT_NE(std::string::npos, out.find(kReplacement));
  }
}

TEST(StringEscapeTest, LongTextGivesTheSameAsItsParts) {
  // Long text is escaped in pieces; characters of every length, escapes and
  // bad bytes must come out the same wherever the pieces are cut.
  const std::string kUnits[] = {"abcdefghijklm",
                                "\xC3\xA9",
                                "\xE4\xB8\xAD",
                                "\xF0\x9F\x98\x80",
                                "\n",
                                "<",
                                "\xFF",
                                "\xE2\x80\xA8",
                                "\xE4\xB8"};
  std::string input;
  std::string expected;
  bool expected_valid = true;
  for (size_t i = 0; input.size() < 20000; i = (i * 7 + 3) % 97) {
    const std::string& unit = kUnits[i % arraysize(kUnits)];
    input += unit;
    expected_valid &= EscapeJSONString(unit, false, &expected);
  }
  std::string out;
  EXPECT_EQ(expected_valid, EscapeJSONString(input, false, &out));
  EXPECT_EQ(expected, out);
}

TEST(StringEscapeTest, PiecesEndBetweenCharacters) {
  struct Case {
    std::string text;
    size_t max_length;
    size_t piece_length;
  } const kCases[] = {
      {"abcdefgh", 16, 8},
      {"abcdefgh", 4, 4},
      // A cut inside a character moves before it...
      {"abc\xC3\xA9"
       "xyz",
       4, 3},
      {"ab\xE4\xB8\xAD"
       "xyz",
       4, 2},
      {"ab\xE4\xB8\xAD"
       "xyz",
       5, 5},
      {"a\xF0\x9F\x98\x80"
       "xyz",
       4, 1},
      // ...but not for stray continuation bytes, which are bad anyway.
      {"abc\x80\x80\x80\x80\x80", 6, 6},
      {"a\xC3\xA9\x80\x80", 4, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.piece_length,
              internal::JSONEscapePieceLength(c.text, c.max_length));
  }
}

}  // namespace base
