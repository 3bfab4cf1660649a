#ifndef BASE_TRACE_EVENT_TRACE_LOG_H_
#define BASE_TRACE_EVENT_TRACE_LOG_H_

#include <stdint.h>

#include "base/macros.h"

namespace base {

class TimeTicks;

namespace trace_event {

// Identifies a recorded event, so that a duration event can be ended later.
// All zeros when nothing was recorded.
struct TraceEventHandle {
  uint32_t chunk_seq;
  unsigned chunk_index : 26;
  unsigned event_index : 6;
};

// The process's trace log. Tracing is never switched on in this program:
// every category reads as disabled, so call sites skip their events, and
// events that arrive anyway are dropped.
class TraceLog {
 public:
  // The bits of a category's enabled-flags byte.
  enum CategoryGroupEnabledFlags {
    ENABLED_FOR_RECORDING = 1 << 0,
    ENABLED_FOR_EVENT_CALLBACK = 1 << 2,
    ENABLED_FOR_ETW_EXPORT = 1 << 3,
    ENABLED_FOR_FILTERING = 1 << 4,
  };
  // Any of these bits makes a call site emit its event.
  static constexpr unsigned char kEnabledForAnyMask =
      ENABLED_FOR_RECORDING | ENABLED_FOR_EVENT_CALLBACK |
      ENABLED_FOR_ETW_EXPORT | ENABLED_FOR_FILTERING;

  // Made by the first caller; concurrent first callers wait for it.
  static TraceLog* GetInstance();

  // Shorthand for GetInstance()->GetCategoryGroupEnabledInternal().
  static const unsigned char* GetCategoryGroupEnabled(
      const char* category_group);

  // The enabled-flags byte of |category_group| ("toplevel", "base", ...).
  // The pointer stays valid for the life of the process, so call sites
  // cache it; the byte is 0 while tracing is off.
  const unsigned char* GetCategoryGroupEnabledInternal(
      const char* category_group);

  bool IsEnabled() const { return false; }

  // Records one event and returns its handle; called only for an enabled
  // category. |id| and |bind_id| tie flow events together; the arguments
  // are |num_args| (0 to 2) names, value types (TRACE_VALUE_TYPE_*) and
  // values. With tracing off nothing is recorded.
  TraceEventHandle AddTraceEventWithThreadIdAndTimestamp(
      char phase,
      const unsigned char* category_group_enabled,
      const char* name,
      const char* scope,
      unsigned long long id,
      unsigned long long bind_id,
      int thread_id,
      const TimeTicks& timestamp,
      int num_args,
      const char* const* arg_names,
      const unsigned char* arg_types,
      const unsigned long long* arg_values,
      unsigned int flags);

  // Ends the duration event of |handle|.
  void UpdateTraceEventDuration(const unsigned char* category_group_enabled,
                                const char* name,
                                TraceEventHandle handle);

 private:
  TraceLog();
  ~TraceLog();

  DISALLOW_COPY_AND_ASSIGN(TraceLog);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_LOG_H_
