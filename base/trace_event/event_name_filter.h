// Keeps only the events whose names a filter configuration lists:
//
//   filter args: {"event_name_whitelist": ["MessageLoop::RunTask", ...]}
//
// Made by the trace log for the predicate "event_whitelist_predicate".

#ifndef BASE_TRACE_EVENT_EVENT_NAME_FILTER_H_
#define BASE_TRACE_EVENT_EVENT_NAME_FILTER_H_

#include <string>
#include <unordered_set>

#include "base/macros.h"
#include "base/trace_event/trace_event_filter.h"

namespace base {

class DictionaryValue;

namespace trace_event {

class EventNameFilter : public TraceEventFilter {
 public:
  // The predicate name of filter configurations that make this filter.
  static const char kName[];
  // The key of the list of names in the filter arguments.
  static const char kEventNameWhitelistKey[];

  // Takes every string of the list "event_name_whitelist" in |filter_args|
  // (may be null); elements that are not strings are skipped, and a missing
  // or non-list value keeps nothing.
  explicit EventNameFilter(const DictionaryValue* filter_args);
  ~EventNameFilter() override;

  // Keeps an event whose name is listed.
  bool FilterTraceEvent(const TraceEvent& trace_event) const override;

 private:
  std::unordered_set<std::string> whitelist_;

  DISALLOW_COPY_AND_ASSIGN(EventNameFilter);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_EVENT_NAME_FILTER_H_
