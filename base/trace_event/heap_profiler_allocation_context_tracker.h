#ifndef BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_
#define BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_

#include <stddef.h>

#include <vector>

#include "base/macros.h"

// What the calling thread is doing, for attributing heap allocations: its
// name, a pseudo stack of the trace events it is inside, and a stack of task
// contexts (the posting file of each task being run).
//
//   if (AllocationContextTracker::capture_enabled()) {
//     AllocationContextTracker* tracker =
//         AllocationContextTracker::GetInstanceForCurrentThread();
//     if (tracker)
//       tracker->PushCurrentTaskContext(posted_from.file_name());
//   }
//   ... run the task ...
//   (the same test, then PopCurrentTaskContext(posted_from.file_name()))
//
// Callers update it only while capture is enabled, which the memory-dump
// manager switches on for heap profiling; nothing in the product does.
// Every tracker belongs to one thread and is used by that thread only.

namespace base {
namespace trace_event {

class AllocationContextTracker {
 public:
  // The pseudo stack holds this many frames; deeper pushes are dropped.
  static constexpr size_t kMaxStackDepth = 128;
  // The most task contexts held; deeper pushes are dropped.
  static constexpr size_t kMaxTaskDepth = 16;

  // One trace event the thread is inside. The strings must outlive the
  // frame (literals, or the trace log's interned names).
  struct PseudoStackFrame {
    const char* category;
    const char* name;
  };

  // While alive, raises the calling thread's ignore counter, so that
  // allocations the tracing code makes for itself are not attributed to the
  // code it traces. Nests.
  class ScopedIgnore {
   public:
    ScopedIgnore();
    ~ScopedIgnore();

   private:
    AllocationContextTracker* const tracker_;

    DISALLOW_COPY_AND_ASSIGN(ScopedIgnore);
  };

  // Test only: |hook| runs inside the making of every tracker, where an
  // allocation hook of a heap profiler would, until destroyed.
  class ScopedCreationHookForTesting {
   public:
    explicit ScopedCreationHookForTesting(void (*hook)());
    ~ScopedCreationHookForTesting();

   private:
    DISALLOW_COPY_AND_ASSIGN(ScopedCreationHookForTesting);
  };

  ~AllocationContextTracker();

  // The process-wide flag that callers check before pushing and popping.
  static bool capture_enabled();
  // The first call makes the thread-local slot whose destructor frees a
  // thread's tracker when the thread ends.
  static void SetCaptureEnabled(bool enabled);

  // The calling thread's tracker, made on first use. Null while that
  // thread's tracker is being made: an allocation hook re-entering from the
  // construction must not track (nor make a second tracker).
  static AllocationContextTracker* GetInstanceForCurrentThread();

  // Names the calling thread's tracker; |name| must live for the process
  // (the thread-name manager never frees its names).
  static void SetCurrentThreadName(const char* name);

  // Pushes a trace event the thread entered. A push beyond kMaxStackDepth is
  // dropped but remembered, so that its pop does not remove a frame it did
  // not add.
  void PushPseudoStackFrame(const char* category, const char* name);
  // Pops the innermost push; nothing when there is none.
  void PopPseudoStackFrame();
  // Frames held: at most kMaxStackDepth, dropped pushes not counted.
  size_t pseudo_stack_depth() const { return pseudo_stack_.size(); }
  // The held frames, outermost first.
  const std::vector<PseudoStackFrame>& pseudo_stack() const {
    return pseudo_stack_;
  }

  // Appends |context| (which must outlive its time on the stack: a string
  // literal) while fewer than kMaxTaskDepth are held; a deeper one is
  // dropped but counted, so that the pops stay paired with their pushes.
  void PushCurrentTaskContext(const char* context);
  // Pops the innermost push; nothing when there is none.
  void PopCurrentTaskContext(const char* context);

  // The innermost task context that is held; null when there is none.
  const char* current_task_context() const;
  // How many contexts are pushed, including those beyond kMaxTaskDepth.
  size_t task_context_depth() const {
    return task_contexts_.size() + dropped_task_contexts_;
  }

  const char* thread_name() const { return thread_name_; }
  // Whether a ScopedIgnore is alive on this thread.
  bool ignoring() const { return ignore_count_ > 0; }

 private:
  AllocationContextTracker();

  std::vector<PseudoStackFrame> pseudo_stack_;
  size_t dropped_frames_ = 0;
  std::vector<const char*> task_contexts_;
  size_t dropped_task_contexts_ = 0;
  const char* thread_name_ = nullptr;
  int ignore_count_ = 0;

  DISALLOW_COPY_AND_ASSIGN(AllocationContextTracker);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_
