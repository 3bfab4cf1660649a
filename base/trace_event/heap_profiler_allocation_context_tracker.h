#ifndef BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_
#define BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_

#include <stddef.h>

namespace base {
namespace trace_event {

// What the calling thread is doing, for attributing heap allocations: its
// name and a stack of task contexts (the posting file of each task being
// run). Callers update it only while capture is enabled, which heap
// profiling would switch on; nothing in this program does.
class AllocationContextTracker {
 public:
  // The most task contexts held; deeper pushes are counted but not kept.
  static constexpr size_t kMaxTaskDepth = 16;

  // The process-wide flag that callers check before pushing and popping.
  static bool capture_enabled();
  static void SetCaptureEnabled(bool enabled);

  // The calling thread's tracker, made on first use.
  static AllocationContextTracker* GetInstanceForCurrentThread();

  // Names the calling thread's tracker.
  static void SetCurrentThreadName(const char* name);

  // |context| must outlive its time on the stack (a string literal).
  void PushCurrentTaskContext(const char* context);
  void PopCurrentTaskContext(const char* context);

  // The innermost task context that is held; null when there is none.
  const char* current_task_context() const;
  // How many contexts are pushed, including those beyond kMaxTaskDepth.
  size_t task_context_depth() const { return depth_; }
  const char* thread_name() const { return thread_name_; }

  // Trivial, so that every thread may own one in thread-local storage
  // without a destructor to run.
  constexpr AllocationContextTracker() = default;

 private:
  const char* task_contexts_[kMaxTaskDepth] = {};
  size_t depth_ = 0;
  const char* thread_name_ = nullptr;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_
