/*
 * Answers whether a category or a comma-joined group is enabled, for a whole trace and for a
 * single event filter, and copies and resets the settings behind those answers. Both group checks
 * split the name with StringTokenizer, whose tokens point into the caller's text, and compare each
 * category with lists of patterns through MatchesAny(). The filter settles on the first category
 * that matches either of its lists. TraceConfig first looks for any enabled category in the group,
 * and falls back on the excluded patterns when it finds none.
 */
#include "base/trace_event/trace_config.h"

#include <utility>

#include "base/strings/pattern.h"
#include "base/values.h"

namespace base {
namespace trace_event {

namespace {

// Categories of this form are off unless named by a disabled-categories
// pattern.
const char kDisabledByDefaultPattern[] = "disabled-by-default-*";

// An empty list matches nothing. IsCategoryEnabled() therefore answers false for an ordinary
// category when no included patterns are set.
bool MatchesAny(StringPiece category, const TraceConfig::StringList& patterns) {
  for (const std::string& pattern : patterns) {
    if (MatchPattern(category, pattern))
      return true;
  }
  return false;
}

}  // namespace

TraceConfig::MemoryDumpConfig::HeapProfiler::HeapProfiler()
    : breakdown_threshold_bytes(kDefaultBreakdownThresholdBytes) {}

void TraceConfig::MemoryDumpConfig::HeapProfiler::Clear() {
  breakdown_threshold_bytes = kDefaultBreakdownThresholdBytes;
}

TraceConfig::MemoryDumpConfig::MemoryDumpConfig() = default;

TraceConfig::MemoryDumpConfig::MemoryDumpConfig(const MemoryDumpConfig& other) =
    default;

TraceConfig::MemoryDumpConfig& TraceConfig::MemoryDumpConfig::operator=(
    const MemoryDumpConfig& other) = default;

TraceConfig::MemoryDumpConfig::~MemoryDumpConfig() = default;

void TraceConfig::MemoryDumpConfig::Clear() {
  allowed_dump_modes.clear();
  triggers.clear();
  heap_profiler_options.Clear();
}

TraceConfig::EventFilterConfig::EventFilterConfig(
    const std::string& predicate_name)
    : predicate_name_(predicate_name) {}

// The members start out empty and |args_| null, so the assignment operator can do all the copying
// and the deep copy is written once.
TraceConfig::EventFilterConfig::EventFilterConfig(
    const EventFilterConfig& other) {
  *this = other;
}

TraceConfig::EventFilterConfig& TraceConfig::EventFilterConfig::operator=(
    const EventFilterConfig& other) {
  // Self-assignment leaves |args_| alone, so pointers obtained from filter_args() stay valid.
  if (this == &other)
    return *this;
  predicate_name_ = other.predicate_name_;
  included_categories_ = other.included_categories_;
  excluded_categories_ = other.excluded_categories_;
  // Each configuration owns its arguments.
  if (other.args_)
    args_.reset(other.args_->DeepCopy());
  else
    args_.reset();
  return *this;
}

TraceConfig::EventFilterConfig::~EventFilterConfig() = default;

void TraceConfig::EventFilterConfig::AddIncludedCategory(
    const std::string& category) {
  included_categories_.push_back(category);
}

void TraceConfig::EventFilterConfig::AddExcludedCategory(
    const std::string& category) {
  excluded_categories_.push_back(category);
}

// Takes ownership and destroys the previous arguments, which ends the life of any pointer
// filter_args() gave out before.
void TraceConfig::EventFilterConfig::SetArgs(
    std::unique_ptr<DictionaryValue> args) {
  args_ = std::move(args);
}

bool TraceConfig::EventFilterConfig::IsCategoryGroupEnabled(
    StringPiece category_group_name) const {
  StringTokenizer category_group_tokens(category_group_name, ",");
  while (category_group_tokens.GetNext()) {
    StringPiece category = category_group_tokens.token_piece();
    // Exclusion is tested first, so a category that matches both lists counts as excluded. With
    // "inc*" included and "inc.bad" excluded, "inc.good,inc.bad" returns true at its first
    // category, while "inc.bad,inc.good" returns false at its first.
    if (MatchesAny(category, excluded_categories_))
      return false;
    if (MatchesAny(category, included_categories_))
      return true;
  }
  return false;
}

TraceConfig::TraceConfig()
    : record_mode_(RECORD_UNTIL_FULL),
      enable_sampling_(false),
      enable_systrace_(false),
      enable_argument_filter_(false) {}

// Memberwise copying is enough, because each filter in the vector is copied by its own copy
// constructor, which duplicates the arguments.
TraceConfig::TraceConfig(const TraceConfig& other) = default;

TraceConfig& TraceConfig::operator=(const TraceConfig& other) = default;

TraceConfig::~TraceConfig() = default;

// Resets member by member and must stay in step with the constructor: a new setting that is not
// added here would survive a Clear().
void TraceConfig::Clear() {
  record_mode_ = RECORD_UNTIL_FULL;
  enable_sampling_ = false;
  enable_systrace_ = false;
  enable_argument_filter_ = false;
  memory_dump_config_.Clear();
  included_categories_.clear();
  disabled_categories_.clear();
  excluded_categories_.clear();
  synthetic_delays_.clear();
  event_filters_.clear();
}

bool TraceConfig::IsCategoryEnabled(StringPiece category_name) const {
  // Only a disabled-categories pattern can switch on a category that is off
  // by default; "*" in the included list must not.
  if (MatchesAny(category_name, disabled_categories_))
    return true;
  if (MatchPattern(category_name, kDisabledByDefaultPattern))
    return false;
  return MatchesAny(category_name, included_categories_);
}

bool TraceConfig::IsCategoryGroupEnabled(
    StringPiece category_group_name) const {
  // Remembers whether the group has an ordinary category. It stays false for an empty name, which
  // has no tokens, and for a group made up of "disabled-by-default-" categories, so neither is
  // enabled by the fallback below.
  bool had_enabled_by_default = false;
  StringTokenizer category_group_tokens(category_group_name, ",");
  while (category_group_tokens.GetNext()) {
    StringPiece category_group_token = category_group_tokens.token_piece();
    if (IsCategoryEnabled(category_group_token))
      return true;
    if (!MatchPattern(category_group_token, kDisabledByDefaultPattern))
      had_enabled_by_default = true;
  }

  // No category is named: the group is on unless the excluded patterns rule
  // it out. A category that matches an excluded pattern marks the group
  // off; a later ordinary category that escapes a pattern marks it on
  // again, and the scan ends at the first category that leaves it on.
  bool category_group_disabled = false;
  // The first tokenizer has reached its end, so the second pass needs a new one.
  StringTokenizer excluded_tokens(category_group_name, ",");
  while (excluded_tokens.GetNext()) {
    StringPiece category = excluded_tokens.token_piece();
    for (const std::string& pattern : excluded_categories_) {
      if (MatchPattern(category, pattern)) {
        category_group_disabled = true;
        break;
      }
      // With "excl*" excluded, "excl.a,other" is marked off by "excl.a" and on again by "other".
      // With "excl*" and "other" both excluded, "other" escapes the first pattern but matches the
      // second, so the group ends up off.
      if (!MatchPattern(category, kDisabledByDefaultPattern))
        category_group_disabled = false;
    }
    if (!category_group_disabled)
      break;
  }
  // When included patterns exist, the first pass has already given them their chance, so a group
  // that reaches this point stays off.
  return !category_group_disabled && had_enabled_by_default &&
         included_categories_.empty();
}

// Keeps a view of the text but its own copy of the delimiters, so just the text has to outlive the
// tokenizer.
StringTokenizer::StringTokenizer(StringPiece str, StringPiece delims)
    : str_(str),
      pos_(0),
      delims_(delims.as_string()),
      options_(0),
      token_is_delim_(false) {}

// |pos_| carries the progress between calls. For "a,b,,c," the first call stops at the comma after
// "a"; later calls step over commas before reading, so the doubled and trailing ones yield no
// empty tokens.
bool StringTokenizer::GetNext() {
  token_is_delim_ = false;
  while (pos_ < str_.size()) {
    if (delims_.find(str_[pos_]) != std::string::npos) {
      if (options_ & RETURN_DELIMS) {
        token_ = str_.substr(pos_, 1);
        token_is_delim_ = true;
        ++pos_;
        return true;
      }
      ++pos_;
      continue;
    }
    const size_t start = pos_;
    // Holds the character that opened the current quoted run, or 0 outside one. Inside a run
    // delimiters are not looked at, and a run that is not closed takes the rest of the text.
    char open_quote = 0;
    bool escaped = false;
    for (; pos_ < str_.size(); ++pos_) {
      const char c = str_[pos_];
      if (open_quote) {
        if (escaped)
          escaped = false;
        else if (c == '\\')
          escaped = true;
        else if (c == open_quote)
          open_quote = 0;
      } else if (delims_.find(c) != std::string::npos) {
        // Leaves |pos_| on the delimiter, so that the next call can skip it or return it as a
        // token.
        break;
      } else if (quotes_.find(c) != std::string::npos) {
        open_quote = c;
      }
    }
    token_ = str_.substr(start, pos_ - start);
    return true;
  }
  // Clears the last token, so that token_piece() is empty after the end.
  token_ = StringPiece();
  return false;
}

}  // namespace trace_event
}  // namespace base
