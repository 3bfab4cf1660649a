// Keeps the allocation-context tracker's pseudo stack in step with the trace
// events a thread is inside, so that heap profiling can attribute
// allocations to them. Never drops an event. Made by the trace log for the
// predicate "heap_profiler_predicate".

#ifndef BASE_TRACE_EVENT_HEAP_PROFILER_EVENT_FILTER_H_
#define BASE_TRACE_EVENT_HEAP_PROFILER_EVENT_FILTER_H_

#include "base/macros.h"
#include "base/trace_event/trace_event_filter.h"

namespace base {
namespace trace_event {

class HeapProfilerEventFilter : public TraceEventFilter {
 public:
  static const char kName[];

  HeapProfilerEventFilter();
  ~HeapProfilerEventFilter() override;

  // While the tracker captures, and for events whose strings are not
  // copies (TRACE_EVENT_FLAG_COPY), a begin or complete event pushes
  // {category group, name} on the calling thread's pseudo stack (a push
  // beyond the tracker's kMaxStackDepth is dropped) and an end event pops.
  bool FilterTraceEvent(const TraceEvent& trace_event) const override;

  // The end of a complete event pops its frame.
  void EndEvent(const char* category_group,
                const char* event_name) const override;

 private:
  DISALLOW_COPY_AND_ASSIGN(HeapProfilerEventFilter);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_HEAP_PROFILER_EVENT_FILTER_H_
