/*
 * Checks the wildcard matcher on its own, then the level that VlogInfo picks for a source file
 * from its two switch values. Each VlogInfo test owns a local minimum severity and passes its
 * address, so the tests share no state and can see what the constructor stores there. Files that
 * match no pattern get the negated minimum, which is why several tests choose a starting value
 * that differs from the pattern levels.
 */
#include "base/vlog.h"

#include <string>

#include "base/logging.h"
#include "gtest/gtest.h"

namespace logging {

namespace {

struct PatternCase {
  const char* text;
  const char* pattern;
  bool matches;
};

TEST(VlogTest, MatchVlogPattern) {
  // The cases cover both ends of the match and the retry after a star. For "abcbd" with "a*bd" the
  // star first takes nothing, "b" matches, and "d" fails against "c". The star then grows to "bc",
  // and the final "bd" matches.
  const PatternCase kCases[] = {
      {"", "", true},
      {"a", "", false},
      {"", "*", true},
      {"", "?", false},
      {"abc", "abc", true},
      {"abc", "ABC", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abc", "a*", true},
      {"abc", "*c", true},
      {"abc", "*b*", true},
      {"abc", "*d*", false},
      {"abc", "a**c", true},
      {"abc", "**?", true},
      {"a/b", "a\\b", true},
      {"a\\b", "a/b", true},
      {"a/b", "a?b", true},
      {"a?b", "a/b", false},
      {"axb", "a/b", false},
      {"abcbd", "a*bd", true},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*ppx", false},
      {"desktop/windows/installer/settings.cc", "*/installer/*", true},
      {"desktop\\windows\\installer\\settings.cc", "*/installer/*", true},
      {"desktop/windows/installer.cc", "*/installer/*", false},
  };
  for (const PatternCase& c : kCases) {
    EXPECT_EQ(c.matches, MatchVlogPattern(c.text, c.pattern))
        << "text \"" << c.text << "\" pattern \"" << c.pattern << "\"";
  }
}

TEST(VlogTest, MatchVlogPatternWithManyStarsEnds) {
  // Full backtracking would take exponential time here.
  std::string text(2000, 'a');
  // The stars before the last can stay empty while the letters after them match the first
  // characters. The last star then takes the rest of the text looking for a "b", and the text runs
  // out with the pattern unfinished.
  EXPECT_FALSE(MatchVlogPattern(text, "*a*a*a*a*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchVlogPattern(text + "b", "*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}

struct VSwitchCase {
  const char* v_switch;
  int min_log_level_after;
};

TEST(VlogTest, VSwitchSetsGlobalLevel) {
  const VSwitchCase kCases[] = {
      {"", 0},
      {"2", -2},
      {"0", 0},
      {"abc", 0},
      {"2x", 0},
      {"\xEF\xBC\x92", 0},  // A full-width digit is not ASCII.
      {"-1", 1},
      // A negative level never hides FATAL lines.
      {"-7", LOG_FATAL},
      {"-2147483648", LOG_FATAL},
  };
  for (const VSwitchCase& c : kCases) {
    // Starting at 0 shows that a rejected value stores nothing: "2x" leaves 0, although the number
    // parser may have read the 2.
    int min_log_level = 0;
    VlogInfo vlog_info(c.v_switch, std::string(), &min_log_level);
    EXPECT_EQ(c.min_log_level_after, min_log_level) << c.v_switch;
    // Without patterns the answer is the negated minimum: "2" stores -2 and reads back as 2.
    EXPECT_EQ(-min_log_level, vlog_info.GetVlogLevel("base/any.cc"))
        << c.v_switch;
  }
}

TEST(VlogTest, GlobalLevelFollowsLaterChangesOfMinimum) {
  int min_log_level = 0;
  VlogInfo vlog_info("1", std::string(), &min_log_level);
  EXPECT_EQ(1, vlog_info.GetVlogLevel("a.cc"));
  // The minimum is read through the pointer on each query, not copied at construction, so -4 shows
  // up at once as level 4.
  min_log_level = -4;
  EXPECT_EQ(4, vlog_info.GetVlogLevel("a.cc"));
}

struct FileLevelCase {
  const char* file;
  int level;
};

// The array arrives as a plain pointer, so its length has to come along in |count|.
void ExpectLevels(const VlogInfo& vlog_info,
                  const FileLevelCase* cases,
                  size_t count) {
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(cases[i].level, vlog_info.GetVlogLevel(cases[i].file))
        << cases[i].file;
}

TEST(VlogTest, ModuleAndPathPatterns) {
  int min_log_level = 0;
  VlogInfo vlog_info(std::string(), "settings=2,*/installer/*=1",
                     &min_log_level);
  const FileLevelCase kCases[] = {
      {"desktop/windows/installer/settings.cc", 2},
      {"desktop\\windows\\installer\\settings.cc", 2},
      {"desktop/windows/installer/settings-inl.h", 2},
      {"desktop/windows/installer/steps.cc", 1},
      {"desktop\\windows\\installer\\ui\\page.cc", 1},
      {"base/logging.cc", 0},
      {"base/settings_store.cc", 0},
  };
  ExpectLevels(vlog_info, kCases, arraysize(kCases));
  // Pattern levels stay inside the object; with an empty "v" value the process-wide minimum is not
  // written.
  EXPECT_EQ(0, min_log_level);
}

TEST(VlogTest, FirstMatchingPatternWins) {
  int min_log_level = 0;
  // The installer's settings file matches both patterns. With the path pattern listed first it
  // gets 1, where the opposite order gives 2.
  VlogInfo vlog_info(std::string(), "*/installer/*=1,settings=2",
                     &min_log_level);
  const FileLevelCase kCases[] = {
      {"desktop/windows/installer/settings.cc", 1},
      {"base/settings.cc", 2},
  };
  ExpectLevels(vlog_info, kCases, arraysize(kCases));
}

TEST(VlogTest, ModuleNameIgnoresExtensionAndInlSuffix) {
  int min_log_level = 0;
  // The global level 1 marks files that miss the pattern. Only the last extension is dropped, so
  // "a/foo.bar.cc" has the module name "foo.bar" and misses.
  VlogInfo vlog_info("1", "foo=3", &min_log_level);
  const FileLevelCase kCases[] = {
      {"a/foo.cc", 3},     {"a\\foo.h", 3},     {"a/foo-inl.h", 3},
      {"foo", 3},          {"a/foobar.cc", 1},  {"a/barfoo.cc", 1},
      {"a/foo.bar.cc", 1}, {"a/foo-inl2.h", 1},
  };
  ExpectLevels(vlog_info, kCases, arraysize(kCases));
}

TEST(VlogTest, ModuleWildcards) {
  int min_log_level = 0;
  // A pattern must cover the whole module name: "?og" fits "log", but "blog" has one character too
  // many.
  VlogInfo vlog_info(std::string(), "install*=2,?og=4", &min_log_level);
  const FileLevelCase kCases[] = {
      {"x/installer_runner.cc", 2},
      {"x/install.cc", 2},
      {"x/log.cc", 4},
      {"x/blog.cc", 0},
  };
  ExpectLevels(vlog_info, kCases, arraysize(kCases));
}

struct VmoduleCase {
  const char* vmodule;
  int foo_level;
};

TEST(VlogTest, VmoduleLevelParsing) {
  // The minimum severity is WARNING, so files without a match get -1.
  const VmoduleCase kCases[] = {
      {"foo=3", 3},
      {"foo=3x", 3},  // What was read before the bad character.
      {"foo=x", 0},
      {"foo=", 0},
      {"foo", -1},
      {"bar=1,,foo=5", 5},
      {" foo=7 ", 7},
      {"f\xC3\xBC=1,foo=6", -1},  // Not ASCII: the whole value is ignored.
  };
  for (const VmoduleCase& c : kCases) {
    // This makes the global level -1, which tells a match at level 0 ("foo=") from no match at all
    // ("foo").
    int min_log_level = LOG_WARNING;
    VlogInfo vlog_info(std::string(), c.vmodule, &min_log_level);
    EXPECT_EQ(c.foo_level, vlog_info.GetVlogLevel("src/foo.cc")) << c.vmodule;
  }
}

}  // namespace

}  // namespace logging
