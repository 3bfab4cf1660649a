#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

namespace {

// The flags byte of every category: tracing is off, and nothing turns it
// on, so all categories share one byte that stays 0.
const unsigned char g_category_disabled = 0;

}  // namespace

// static
TraceLog* TraceLog::GetInstance() {
  // Never destroyed: call sites may trace until the process ends.
  static TraceLog* instance = new TraceLog();
  return instance;
}

// static
const unsigned char* TraceLog::GetCategoryGroupEnabled(
    const char* category_group) {
  return GetInstance()->GetCategoryGroupEnabledInternal(category_group);
}

TraceLog::TraceLog() = default;

TraceLog::~TraceLog() = default;

const unsigned char* TraceLog::GetCategoryGroupEnabledInternal(
    const char* category_group) {
  return &g_category_disabled;
}

TraceEventHandle TraceLog::AddTraceEventWithThreadIdAndTimestamp(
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
    unsigned int flags) {
  return TraceEventHandle{0, 0, 0};
}

void TraceLog::UpdateTraceEventDuration(
    const unsigned char* category_group_enabled,
    const char* name,
    TraceEventHandle handle) {}

}  // namespace trace_event
}  // namespace base
