/*
 * Checks MatchPattern against a table of texts and patterns, then probes the limit on wildcard
 * nesting. The table covers plain text, both wildcards, escapes, multi-byte characters and
 * ill-formed UTF-8. The second test uses long runs of wildcards, where the recursion limit rather
 * than the text decides the result.
 */
#include "base/strings/pattern.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

// A match must use up both sides: "ac" fits "a?c" because '?' may stand for nothing, while "abbc"
// fails because '?' covers at most one b.
TEST(PatternTest, MatchPattern) {
  const struct {
    const char* text;
    const char* pattern;
    bool matches;
  } kCases[] = {
      {"", "", true},
      {"", "*", true},
      {"", "?", true},
      {"", "*?*", true},
      {"anything", "*", true},
      {"", "a", false},
      {"a", "", false},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"abc", "a?c", true},
      {"ac", "a?c", true},
      {"abbc", "a?c", false},
      {"abc", "a*c", true},
      {"abbbbc", "a*c", true},
      {"abbbbd", "a*c", false},
      {"www.example.com", "*.com", true},
      {"toplevel", "disabled-by-default-*", false},
      {"disabled-by-default-gpu", "disabled-by-default-*", true},
      {"Hello", "hello", false},
      {"abc", "*b*", true},
      {"abc", "**c", true},
      {"abc", "*?*?*?*", true},
      // Escapes make the next pattern character literal.
      {"*", "\\*", true},
      {"a", "\\*", false},
      {"?", "\\?", true},
      {"x", "\\?", false},
      {"\\", "\\\\", true},
      {"a*b", "a\\*b", true},
      {"axb", "a\\*b", false},
      {"a", "a\\*", false},
      {"ab", "a\\", false},
      // Code points, not bytes.
      {"\xC3\xA9", "?", true},
      {"x\xE2\x82\xAC", "x?", true},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"a\xC3\xA9z", "a*z", true},
      // Ill-formed UTF-8 never matches itself literally.
      {"\xC0\x80", "\xC0\x80", false},
      {"\xFF", "\xFF", false},
      {"\xFF", "*", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.matches, MatchPattern(c.text, c.pattern))
        << "text " << c.text << " pattern " << c.pattern;
  }
}

TEST(PatternTest, DepthIsLimited) {
  // Every '?' costs one level of recursion: 16 nest fine, 20 do not.
  EXPECT_TRUE(MatchPattern(std::string(16, 'x'), std::string(16, '?')));
  // A match would need each '?' to take one x, but the call at depth 17 returns false with x's
  // still left.
  EXPECT_FALSE(MatchPattern(std::string(20, 'x'), std::string(20, '?')));
  // A run of '*' counts once.
  EXPECT_TRUE(MatchPattern(std::string(100, 'x'), std::string(40, '*')));
}

}  // namespace
}  // namespace base
