#ifndef BASE_TRACE_EVENT_TRACE_CONFIG_H_
#define BASE_TRACE_EVENT_TRACE_CONFIG_H_

// What a trace records: which category groups, in which mode, through which
// event filters, and when memory dumps are taken. Built in code:
//
//   TraceConfig config;
//   config.set_included_categories({"toplevel", "net*"});
//   config.set_excluded_categories({"net.debug"});
//   TraceConfig::EventFilterConfig filter("event_whitelist_predicate");
//   filter.AddIncludedCategory("*");
//   config.AddEventFilter(filter);
//   config.IsCategoryGroupEnabled("toplevel,ipc");  // true
//
// Category patterns may hold the wildcards '*' and '?' (base::MatchPattern).
// Categories named "disabled-by-default-..." stay off unless a
// disabled-categories pattern names them. Not thread-safe.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/strings/string_piece.h"
#include "base/trace_event/memory_dump_request_args.h"

namespace base {

class DictionaryValue;

namespace trace_event {

class TraceConfig {
 public:
  typedef std::vector<std::string> StringList;

  // How the trace log records (the record mode field).
  enum TraceRecordMode {
    RECORD_UNTIL_FULL = 0,
    RECORD_CONTINUOUSLY = 1,
    RECORD_AS_MUCH_AS_POSSIBLE = 2,
    ECHO_TO_CONSOLE = 3,
  };

  // When and how detailed the memory-dump manager dumps during the trace.
  // Carried here; the memory-dump manager interprets it.
  struct MemoryDumpConfig {
    // A periodic dump.
    struct Trigger {
      uint32_t periodic_interval_ms;
      MemoryDumpLevelOfDetail level_of_detail;
    };

    struct HeapProfiler {
      // Allocations below this many bytes are folded into one entry.
      static const uint32_t kDefaultBreakdownThresholdBytes = 1024;

      HeapProfiler();
      // Back to the default threshold.
      void Clear();

      uint32_t breakdown_threshold_bytes;
    };

    MemoryDumpConfig();
    MemoryDumpConfig(const MemoryDumpConfig& other);
    MemoryDumpConfig& operator=(const MemoryDumpConfig& other);
    ~MemoryDumpConfig();

    // No modes, no triggers, the default threshold.
    void Clear();

    std::set<MemoryDumpLevelOfDetail> allowed_dump_modes;
    std::vector<Trigger> triggers;
    HeapProfiler heap_profiler_options;
  };

  // Which category groups one event filter sees, and its arguments.
  class EventFilterConfig {
   public:
    explicit EventFilterConfig(const std::string& predicate_name);
    EventFilterConfig(const EventFilterConfig& other);
    EventFilterConfig& operator=(const EventFilterConfig& other);
    ~EventFilterConfig();

    void AddIncludedCategory(const std::string& category);
    void AddExcludedCategory(const std::string& category);
    // The filter's own arguments (may be null).
    void SetArgs(std::unique_ptr<DictionaryValue> args);

    // Reads |category_group_name|'s ','-separated categories in order: the
    // first that matches an excluded pattern makes it false, the first that
    // matches an included pattern true; false when none matches.
    bool IsCategoryGroupEnabled(StringPiece category_group_name) const;

    const std::string& predicate_name() const { return predicate_name_; }
    const StringList& included_categories() const {
      return included_categories_;
    }
    const StringList& excluded_categories() const {
      return excluded_categories_;
    }
    // Null when no arguments were set.
    const DictionaryValue* filter_args() const { return args_.get(); }

   private:
    std::string predicate_name_;
    StringList included_categories_;
    StringList excluded_categories_;
    std::unique_ptr<DictionaryValue> args_;
  };
  typedef std::vector<EventFilterConfig> EventFilters;

  // Records until full, no options, no categories named: every category
  // group but the "disabled-by-default-" ones is enabled.
  TraceConfig();
  TraceConfig(const TraceConfig& other);
  TraceConfig& operator=(const TraceConfig& other);
  ~TraceConfig();

  // Back to the default configuration.
  void Clear();

  // Whether the one category |category_name| is enabled: a matching
  // disabled-categories pattern enables it; otherwise a
  // "disabled-by-default-" category is off; otherwise a matching included
  // pattern enables it.
  bool IsCategoryEnabled(StringPiece category_name) const;

  // Whether a category group (categories joined by ',') is enabled: true
  // when one of its categories is enabled; otherwise, when no included
  // categories are named, true unless an excluded pattern rules the group
  // out or every category is a "disabled-by-default-" one.
  bool IsCategoryGroupEnabled(StringPiece category_group_name) const;

  TraceRecordMode record_mode() const { return record_mode_; }
  void set_record_mode(TraceRecordMode mode) { record_mode_ = mode; }

  // Option flags, carried for the code that starts a trace.
  bool IsSamplingEnabled() const { return enable_sampling_; }
  bool IsSystraceEnabled() const { return enable_systrace_; }
  bool IsArgumentFilterEnabled() const { return enable_argument_filter_; }
  void EnableSampling() { enable_sampling_ = true; }
  void EnableSystrace() { enable_systrace_ = true; }
  void EnableArgumentFilter() { enable_argument_filter_ = true; }

  const MemoryDumpConfig& memory_dump_config() const {
    return memory_dump_config_;
  }
  MemoryDumpConfig* mutable_memory_dump_config() {
    return &memory_dump_config_;
  }

  const StringList& included_categories() const { return included_categories_; }
  const StringList& disabled_categories() const { return disabled_categories_; }
  const StringList& excluded_categories() const { return excluded_categories_; }
  const StringList& synthetic_delays() const { return synthetic_delays_; }
  void set_included_categories(StringList categories) {
    included_categories_ = std::move(categories);
  }
  void set_disabled_categories(StringList categories) {
    disabled_categories_ = std::move(categories);
  }
  void set_excluded_categories(StringList categories) {
    excluded_categories_ = std::move(categories);
  }
  void set_synthetic_delays(StringList delays) {
    synthetic_delays_ = std::move(delays);
  }

  const EventFilters& event_filters() const { return event_filters_; }
  void AddEventFilter(const EventFilterConfig& filter) {
    event_filters_.push_back(filter);
  }

 private:
  TraceRecordMode record_mode_;
  bool enable_sampling_ : 1;
  bool enable_systrace_ : 1;
  bool enable_argument_filter_ : 1;
  MemoryDumpConfig memory_dump_config_;
  StringList included_categories_;
  StringList disabled_categories_;
  StringList excluded_categories_;
  StringList synthetic_delays_;
  EventFilters event_filters_;
};

// Splits text into tokens at any of a set of delimiter characters.
//
//   StringTokenizer t("toplevel,ipc", ",");
//   while (t.GetNext())
//     Use(t.token_piece());  // "toplevel", then "ipc"
//
// With quote characters set, a run that starts with one of them lasts until
// the same character comes again (a backslash makes the next character
// plain), delimiters inside it included, and stays within its token. With
// RETURN_DELIMS each delimiter is returned as a token of its own; without
// it, empty tokens are skipped.
class StringTokenizer {
 public:
  enum { RETURN_DELIMS = 1 << 0 };

  // |str| must outlive the tokenizer.
  StringTokenizer(StringPiece str, StringPiece delims);

  void set_options(int options) { options_ = options; }
  void set_quote_chars(StringPiece quotes) { quotes_ = quotes.as_string(); }

  // Moves to the next token; false at the end.
  [[nodiscard]] bool GetNext();

  StringPiece token_piece() const { return token_; }
  std::string token() const { return token_.as_string(); }
  // With RETURN_DELIMS: whether the current token is a delimiter.
  bool token_is_delim() const { return token_is_delim_; }

 private:
  StringPiece str_;
  size_t pos_;
  std::string delims_;
  std::string quotes_;
  int options_;
  StringPiece token_;
  bool token_is_delim_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_CONFIG_H_
