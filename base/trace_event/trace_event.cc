#include "base/trace_event/trace_event.h"

#include <windows.h>

#include "base/time/time.h"

namespace base {
namespace trace_event {
namespace internal {

TraceEventHandle AddTraceEventNow(char phase,
                                  const unsigned char* category_group_enabled,
                                  const char* name,
                                  unsigned long long bind_id,
                                  int num_args,
                                  const char* const* arg_names,
                                  const unsigned char* arg_types,
                                  const unsigned long long* arg_values,
                                  unsigned int flags) {
  return TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
      phase, category_group_enabled, name, nullptr, 0, bind_id,
      static_cast<int>(::GetCurrentThreadId()), TimeTicks::Now(), num_args,
      arg_names, arg_types, arg_values, nullptr, flags);
}

}  // namespace internal
}  // namespace trace_event
}  // namespace base
