/*
 * Checks the category decisions of TraceConfig and its event filters, the default, copied and
 * cleared states of a configuration, and StringTokenizer. The decision tests are tables: each row
 * sets up patterns or a group name and states the expected answer, and a trace message identifies
 * the row that fails. The tokenizer is tested through Tokens(), which collects all tokens of a
 * text into a vector that can be compared in one step.
 */
#include "base/trace_event/trace_config.h"

#include <memory>
#include <string>
#include <vector>

#include "base/trace_event/memory_dump_request_args.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {

namespace {

typedef TraceConfig::StringList StringList;

// Covers both ways a group can be enabled: by a category that matches a disabled or included
// pattern, and by the fallback for configurations without included patterns.
TEST(TraceConfigTest, IsCategoryGroupEnabled) {
  struct Case {
    StringList included;
    StringList disabled;
    StringList excluded;
    const char* category_group;
    bool enabled;
  } const kCases[] = {
      // The empty configuration: everything but the disabled-by-default
      // categories.
      {{}, {}, {}, "toplevel", true},
      {{}, {}, {}, "toplevel,ipc", true},
      {{}, {}, {}, "disabled-by-default-toplevel.flow", false},
      {{}, {}, {}, "disabled-by-default-a,disabled-by-default-b", false},
      {{}, {}, {}, "disabled-by-default-a,toplevel", true},
      {{}, {}, {}, "", false},
      // Included patterns, with wildcards; '?' matches one character or
      // none.
      {{"net*"}, {}, {}, "net.dns", true},
      {{"net*"}, {}, {}, "toplevel", false},
      {{"net*"}, {}, {}, "toplevel,net", true},
      {{"ab?"}, {}, {}, "abc", true},
      {{"ab?"}, {}, {}, "ab", true},
      {{"ab?"}, {}, {}, "abcd", false},
      // "*" does not reach disabled-by-default categories; only a
      // disabled-categories pattern does.
      {{"*"}, {}, {}, "disabled-by-default-cc.debug", false},
      {{"*"},
       {"disabled-by-default-cc*"},
       {},
       "disabled-by-default-cc.debug",
       true},
      {{}, {"disabled-by-default-cc*"}, {}, "disabled-by-default-gpu", false},
      {{}, {"disabled-by-default-cc*"}, {}, "disabled-by-default-cc", true},
      {{}, {"disabled-by-default-cc*"}, {}, "toplevel", true},
      // Excluded patterns rule a group out only when nothing is included.
      {{}, {}, {"excl*"}, "excl.a", false},
      {{}, {}, {"excl*"}, "excl.a,excl.b", false},
      {{}, {}, {"excl*"}, "excl.a,other", true},
      {{}, {}, {"excl*"}, "other,excl.a", true},
      {{}, {}, {"excl*"}, "excl.a,disabled-by-default-x", false},
      {{}, {}, {"excl*", "other"}, "excl.a,other", false},
      {{}, {}, {"*"}, "toplevel", false},
      {{"inc"}, {}, {"excl"}, "inc", true},
      {{"inc"}, {}, {"excl"}, "excl", false},
      {{"inc"}, {}, {"excl"}, "other", false},
  };
  for (const Case& c : kCases) {
    // Shows the first pattern of each list, or "-" for an empty one, so rows that differ in a
    // later pattern look alike except for their group.
    SCOPED_TRACE(std::string("group \"") + c.category_group + "\", included " +
                 (c.included.empty() ? "-" : c.included[0]) + ", disabled " +
                 (c.disabled.empty() ? "-" : c.disabled[0]) + ", excluded " +
                 (c.excluded.empty() ? "-" : c.excluded[0]));
    // A new configuration for each row keeps the patterns of one row from affecting the next.
    TraceConfig config;
    config.set_included_categories(c.included);
    config.set_disabled_categories(c.disabled);
    config.set_excluded_categories(c.excluded);
    EXPECT_EQ(c.enabled, config.IsCategoryGroupEnabled(c.category_group));
  }
}

TEST(TraceConfigTest, IsCategoryEnabled) {
  TraceConfig config;
  // "xyz" matches just the second pattern, so the search has to go on after "a*" fails.
  config.set_included_categories({"a*", "*"});
  // "disabled-by-default-b" is enabled by this pattern. "disabled-by-default-a" stays off even
  // though the included "*" would match its text.
  config.set_disabled_categories({"disabled-by-default-b"});
  EXPECT_TRUE(config.IsCategoryEnabled("abc"));
  EXPECT_TRUE(config.IsCategoryEnabled("xyz"));
  EXPECT_TRUE(config.IsCategoryEnabled("disabled-by-default-b"));
  EXPECT_FALSE(config.IsCategoryEnabled("disabled-by-default-a"));

  // The same name is enabled when asked as a group, since the fallback for an empty included list
  // is part of IsCategoryGroupEnabled() and not of the check for one category.
  TraceConfig empty;
  // A single category is enabled only by name.
  EXPECT_FALSE(empty.IsCategoryEnabled("toplevel"));
}

// "inc.bad" matches both lists and exclusion wins. In a group, order decides: the scan ends at the
// first category that matches either list, so swapping "inc.good" and "inc.bad" flips the answer.
// "other" matches neither and lets the scan continue.
TEST(TraceConfigTest, EventFilterIsCategoryGroupEnabled) {
  TraceConfig::EventFilterConfig filter("event_whitelist_predicate");
  filter.AddIncludedCategory("inc*");
  filter.AddExcludedCategory("inc.bad");
  struct Case {
    const char* category_group;
    bool enabled;
  } const kCases[] = {
      {"inc.good", true},
      {"inc.bad", false},
      {"inc.bad,inc.good", false},
      {"inc.good,inc.bad", true},
      {"other", false},
      {"other,inc.x", true},
      {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.category_group);
    EXPECT_EQ(c.enabled, filter.IsCategoryGroupEnabled(c.category_group));
  }
}

// Works in three stages: the defaults, a copy taken after every setting has been changed, and a
// Clear() that must restore the defaults without reaching the copy.
TEST(TraceConfigTest, DefaultsCopiesAndClear) {
  TraceConfig config;
  EXPECT_EQ(TraceConfig::RECORD_UNTIL_FULL, config.record_mode());
  EXPECT_FALSE(config.IsSamplingEnabled());
  EXPECT_FALSE(config.IsSystraceEnabled());
  EXPECT_FALSE(config.IsArgumentFilterEnabled());
  EXPECT_EQ(1024u, config.memory_dump_config()
                       .heap_profiler_options.breakdown_threshold_bytes);

  // Each setting is moved away from its default, since one left unchanged could not show whether
  // Clear() resets it.
  config.set_record_mode(TraceConfig::RECORD_CONTINUOUSLY);
  config.EnableSampling();
  config.EnableSystrace();
  config.EnableArgumentFilter();
  config.set_included_categories({"a"});
  config.set_disabled_categories({"disabled-by-default-b"});
  config.set_excluded_categories({"c"});
  config.set_synthetic_delays({"test.Delay;16"});
  // Points into |config| itself, so the writes below change the configuration directly.
  TraceConfig::MemoryDumpConfig* dumps = config.mutable_memory_dump_config();
  dumps->allowed_dump_modes.insert(MemoryDumpLevelOfDetail::LIGHT);
  dumps->triggers.push_back({250, MemoryDumpLevelOfDetail::DETAILED});
  dumps->heap_profiler_options.breakdown_threshold_bytes = 4096;
  TraceConfig::EventFilterConfig filter("event_whitelist_predicate");
  filter.AddIncludedCategory("a");
  std::unique_ptr<DictionaryValue> args(new DictionaryValue);
  args->SetString("event_name_whitelist", "x");
  filter.SetArgs(std::move(args));
  // Stores a copy of the filter. |filter| keeps its own arguments, which is why they can still be
  // compared with those of the copied configuration below.
  config.AddEventFilter(filter);

  // Copies own their filter arguments.
  TraceConfig copy(config);
  ASSERT_EQ(1u, copy.event_filters().size());
  const DictionaryValue* copied_args = copy.event_filters()[0].filter_args();
  ASSERT_TRUE(copied_args);
  // Different addresses but equal contents: the arguments were duplicated, not shared. They have
  // been copied twice by now, into |config| and from there into |copy|.
  EXPECT_NE(filter.filter_args(), copied_args);
  EXPECT_TRUE(copied_args->Equals(filter.filter_args()));
  EXPECT_EQ("event_whitelist_predicate",
            copy.event_filters()[0].predicate_name());
  EXPECT_EQ(1u, copy.memory_dump_config().triggers.size());
  EXPECT_EQ(250u, copy.memory_dump_config().triggers[0].periodic_interval_ms);

  // Done after the copy was taken, so that any state shared between the two would show up in the
  // checks on |copy| at the end.
  config.Clear();
  EXPECT_EQ(TraceConfig::RECORD_UNTIL_FULL, config.record_mode());
  EXPECT_FALSE(config.IsSamplingEnabled());
  EXPECT_FALSE(config.IsSystraceEnabled());
  EXPECT_FALSE(config.IsArgumentFilterEnabled());
  EXPECT_TRUE(config.included_categories().empty());
  EXPECT_TRUE(config.disabled_categories().empty());
  EXPECT_TRUE(config.excluded_categories().empty());
  EXPECT_TRUE(config.synthetic_delays().empty());
  EXPECT_TRUE(config.event_filters().empty());
  EXPECT_TRUE(config.memory_dump_config().allowed_dump_modes.empty());
  EXPECT_TRUE(config.memory_dump_config().triggers.empty());
  EXPECT_EQ(1024u, config.memory_dump_config()
                       .heap_profiler_options.breakdown_threshold_bytes);
  // The copy is untouched.
  EXPECT_EQ(TraceConfig::RECORD_CONTINUOUSLY, copy.record_mode());
  EXPECT_EQ(4096u, copy.memory_dump_config()
                       .heap_profiler_options.breakdown_threshold_bytes);
}

// Runs a tokenizer to its end and returns its tokens in order. The text has to outlive the
// tokenizer, which holds here because the caller's string lasts for the whole call.
std::vector<std::string> Tokens(const char* text,
                                const char* delims,
                                const char* quotes,
                                int options) {
  StringTokenizer tokenizer(text, delims);
  // Quotes and options are set before the first GetNext(), so they apply to the text from its
  // first character.
  tokenizer.set_quote_chars(quotes);
  tokenizer.set_options(options);
  std::vector<std::string> tokens;
  while (tokenizer.GetNext()) {
    // Delimiter tokens are put in angle brackets to tell them from ordinary ones: "a,,b" gives
    // "a", "<,>", "<,>", "b" when delimiters are returned.
    tokens.push_back(tokenizer.token_is_delim() ? "<" + tokenizer.token() + ">"
                                                : tokenizer.token());
  }
  return tokens;
}

TEST(StringTokenizerTest, Tokens) {
  typedef std::vector<std::string> Strings;
  // The gap between the two commas and the one after the last comma are empty tokens and are
  // skipped.
  EXPECT_EQ(Strings({"a", "b", "c"}), Tokens("a,b,,c,", ",", "", 0));
  EXPECT_EQ(Strings(), Tokens("", ",", "", 0));
  EXPECT_EQ(Strings(), Tokens(",,", ",", "", 0));
  // Any character of the delimiter string separates tokens. The space is not one of them, so "b c"
  // stays whole.
  EXPECT_EQ(Strings({"a", "b c"}), Tokens("a;b c", ";,", "", 0));
  // Delimiters as tokens of their own.
  EXPECT_EQ(Strings({"a", "<,>", "<,>", "b"}),
            Tokens("a,,b", ",", "", StringTokenizer::RETURN_DELIMS));
  // A quoted run keeps its delimiters; a backslash hides a quote.
  EXPECT_EQ(Strings({"a", "'b,c'", "d"}), Tokens("a,'b,c',d", ",", "'", 0));
  // Without the C++ escaping the text is x'y\',z',w. The run opens in the middle of a token, the
  // backslash keeps the second quote from closing it, and the comma before z is thus still inside.
  // The quote after z closes the run, so the next comma ends the token. Quotes and backslash
  // remain in the result.
  EXPECT_EQ(Strings({"x'y\\',z'", "w"}), Tokens("x'y\\',z',w", ",", "'", 0));
  // A single quote inside a double-quoted run is plain.
  EXPECT_EQ(Strings({"\"a'\"", "b", "c"}), Tokens("\"a'\",b,c", ",", "'\"", 0));
  // An unterminated quote runs to the end.
  EXPECT_EQ(Strings({"'abc,def"}), Tokens("'abc,def", ",", "'", 0));
  // Without quote characters a quote is plain.
  EXPECT_EQ(Strings({"'a", "b'"}), Tokens("'a,b'", ",", "", 0));
}

}  // namespace

}  // namespace trace_event
}  // namespace base
