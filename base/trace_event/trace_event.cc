/*
 * Passes events on to the process-wide TraceLog, filling in what the call sites leave out. A plain
 * event is stamped here with the calling thread's id and the current tick count, so both describe
 * the caller at the moment of the call. A metadata event has its single convertable argument
 * wrapped as argument arrays of length one.
 */
#include "base/trace_event/trace_event.h"

#include <windows.h>

#include "base/time/time.h"

namespace base {
namespace trace_event {
namespace internal {

TraceEventHandle AddTraceEventNow(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    unsigned long long bind_id,
    int num_args,
    const char* const* arg_names,
    const unsigned char* arg_types,
    const unsigned long long* arg_values,
    std::unique_ptr<ConvertableToTraceFormat>* convertable_values,
    unsigned int flags) {
  return TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
      phase, category_group_enabled, name, scope, id, bind_id,
      static_cast<int>(::GetCurrentThreadId()), TimeTicks::Now(), num_args,
      arg_names, arg_types, arg_values, convertable_values, flags);
}

void AddMetadataEvent(const unsigned char* category_group_enabled,
                      const char* name,
                      const char* arg_name,
                      std::unique_ptr<ConvertableToTraceFormat> arg_value) {
  const unsigned char arg_type = TRACE_VALUE_TYPE_CONVERTABLE;
  // The number slot is unused for a convertable, whose content travels in |arg_value|;
  // SetTraceArgument stores 0 in the same case.
  const unsigned long long arg_number = 0;
  TraceLog::GetInstance()->AddMetadataEvent(category_group_enabled, name, 1,
                                            &arg_name, &arg_type, &arg_number,
                                            &arg_value, TRACE_EVENT_FLAG_NONE);
}

}  // namespace internal
}  // namespace trace_event
}  // namespace base
