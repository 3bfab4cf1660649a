/*
 * Copies the configured names into a hash set once, at construction, so that filtering an event is
 * a single lookup; duplicate names collapse into one entry.
 */
#include "base/trace_event/event_name_filter.h"

#include "base/trace_event/trace_event_impl.h"
#include "base/values.h"

namespace base {
namespace trace_event {

const char EventNameFilter::kName[] = "event_whitelist_predicate";
const char EventNameFilter::kEventNameWhitelistKey[] = "event_name_whitelist";

EventNameFilter::EventNameFilter(const DictionaryValue* filter_args) {
  const ListValue* names = nullptr;
  if (!filter_args || !filter_args->GetListWithoutPathExpansion(
                          kEventNameWhitelistKey, &names)) {
    // The set stays empty, so FilterTraceEvent() rejects every event.
    return;
  }
  for (size_t i = 0; i < names->GetSize(); ++i) {
    std::string name;
    if (names->GetString(i, &name))
      whitelist_.insert(name);
  }
}

EventNameFilter::~EventNameFilter() = default;

bool EventNameFilter::FilterTraceEvent(const TraceEvent& trace_event) const {
  // Matches the whole name, case included; a listed prefix does not match.
  return whitelist_.count(trace_event.name()) != 0;
}

}  // namespace trace_event
}  // namespace base
