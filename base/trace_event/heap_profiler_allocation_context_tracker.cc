#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

#include <atomic>

namespace base {
namespace trace_event {

namespace {

std::atomic<bool> g_capture_enabled{false};

thread_local AllocationContextTracker g_tracker;

}  // namespace

// static
bool AllocationContextTracker::capture_enabled() {
  return g_capture_enabled.load(std::memory_order_relaxed);
}

// static
void AllocationContextTracker::SetCaptureEnabled(bool enabled) {
  g_capture_enabled.store(enabled, std::memory_order_relaxed);
}

// static
AllocationContextTracker*
AllocationContextTracker::GetInstanceForCurrentThread() {
  return &g_tracker;
}

// static
void AllocationContextTracker::SetCurrentThreadName(const char* name) {
  GetInstanceForCurrentThread()->thread_name_ = name;
}

void AllocationContextTracker::PushCurrentTaskContext(const char* context) {
  // A context beyond the limit is not kept, but counted, so that the pops
  // stay paired with their pushes.
  if (depth_ < kMaxTaskDepth)
    task_contexts_[depth_] = context;
  ++depth_;
}

void AllocationContextTracker::PopCurrentTaskContext(const char* context) {
  if (depth_ > 0)
    --depth_;
}

const char* AllocationContextTracker::current_task_context() const {
  if (depth_ == 0)
    return nullptr;
  return task_contexts_[(depth_ < kMaxTaskDepth ? depth_ : kMaxTaskDepth) - 1];
}

}  // namespace trace_event
}  // namespace base
