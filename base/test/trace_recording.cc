#include "base/test/trace_recording.h"

namespace base {
namespace trace_event {

// Stand-in bodies until the trace log records.

void TraceLogTestingAccess::SetTestingFilterFactory(FilterFactory factory) {}
void TraceLogTestingAccess::SetEventCallbackEnabled(
    const TraceConfig& config,
    TraceLog::EventCallback callback) {}
void TraceLogTestingAccess::SetEventCallbackDisabled() {}
void TraceLogTestingAccess::SetWatchEvent(const std::string& category_name,
                                          const std::string& event_name,
                                          const Closure& callback) {}
void TraceLogTestingAccess::CancelWatchEvent() {}
void TraceLogTestingAccess::SetBufferChunks(size_t max_chunks) {}
void TraceLogTestingAccess::SetProcessName(const std::string& name) {}
void TraceLogTestingAccess::SetProcessSortIndex(int sort_index) {}
void TraceLogTestingAccess::UpdateProcessLabel(int label_id,
                                               const std::string& label) {}
void TraceLogTestingAccess::SetThreadSortIndex(int thread_id, int sort_index) {}
std::string TraceLogTestingAccess::GetThreadNames(int thread_id) {
  return std::string();
}
uint32_t TraceLogTestingAccess::GetCategoryFilterBitmap(
    const unsigned char* enabled) {
  return 0;
}
size_t TraceLogTestingAccess::GetFilterCount() {
  return 0;
}
void TraceLogTestingAccess::ResetFilters() {}

ScopedTraceRecordingForTesting::ScopedTraceRecordingForTesting(
    const TraceConfig& config,
    int options) {}
ScopedTraceRecordingForTesting::~ScopedTraceRecordingForTesting() = default;
std::string ScopedTraceRecordingForTesting::Flush() {
  return "{\"traceEvents\":[]}";
}

ScopedTraceEventCallbackForTesting::ScopedTraceEventCallbackForTesting(
    const TraceConfig& config,
    TraceLog::EventCallback callback) {}
ScopedTraceEventCallbackForTesting::~ScopedTraceEventCallbackForTesting() =
    default;

}  // namespace trace_event
}  // namespace base
