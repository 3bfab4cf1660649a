#include "base/trace_event/heap_profiler_event_filter.h"

#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

namespace {

AllocationContextTracker* CapturingTracker() {
  if (!AllocationContextTracker::capture_enabled())
    return nullptr;
  // Null while the thread's tracker is being made.
  return AllocationContextTracker::GetInstanceForCurrentThread();
}

}  // namespace

const char HeapProfilerEventFilter::kName[] = "heap_profiler_predicate";

HeapProfilerEventFilter::HeapProfilerEventFilter() = default;

HeapProfilerEventFilter::~HeapProfilerEventFilter() = default;

bool HeapProfilerEventFilter::FilterTraceEvent(
    const TraceEvent& trace_event) const {
  AllocationContextTracker* tracker = CapturingTracker();
  // A copied name lives in the event's own storage, which a chunk reuses:
  // the stack must hold only strings that outlive the frame.
  if (!tracker || (trace_event.flags() & TRACE_EVENT_FLAG_COPY))
    return true;
  const char phase = trace_event.phase();
  if (phase == TRACE_EVENT_PHASE_BEGIN || phase == TRACE_EVENT_PHASE_COMPLETE) {
    // The tracker drops a push beyond its depth and remembers it, so that
    // the matching pop leaves the frames below in place.
    tracker->PushPseudoStackFrame(
        TraceLog::GetCategoryGroupName(trace_event.category_group_enabled()),
        trace_event.name());
  } else if (phase == TRACE_EVENT_PHASE_END) {
    tracker->PopPseudoStackFrame();
  }
  return true;
}

void HeapProfilerEventFilter::EndEvent(const char* category_group,
                                       const char* event_name) const {
  if (AllocationContextTracker* tracker = CapturingTracker())
    tracker->PopPseudoStackFrame();
}

}  // namespace trace_event
}  // namespace base
