#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

#include <stdint.h>

#include <atomic>

#include "base/threading/thread_local_storage.h"

namespace base {
namespace trace_event {

namespace {

std::atomic<bool> g_capture_enabled{false};

std::atomic<void (*)()> g_creation_hook_for_testing{nullptr};

// Stands in the slot while the thread's tracker is being made: the
// construction allocates, and an allocation hook that asks for the tracker
// then must get none rather than start making a second one.
AllocationContextTracker* const kInitializingSentinel =
    reinterpret_cast<AllocationContextTracker*>(~uintptr_t{0});

void DestructAllocationContextTracker(void* tracker) {
  if (tracker != kInitializingSentinel)
    delete static_cast<AllocationContextTracker*>(tracker);
}

// The slot, made by the first caller of either entry point; the magic static
// makes concurrent first callers wait for one construction.
ThreadLocalStorage::StaticSlot& TrackerSlot() {
  static ThreadLocalStorage::StaticSlot* const slot = [] {
    static ThreadLocalStorage::StaticSlot storage;
    storage.Initialize(&DestructAllocationContextTracker);
    return &storage;
  }();
  return *slot;
}

}  // namespace

AllocationContextTracker::ScopedIgnore::ScopedIgnore()
    : tracker_(GetInstanceForCurrentThread()) {
  if (tracker_)
    ++tracker_->ignore_count_;
}

AllocationContextTracker::ScopedIgnore::~ScopedIgnore() {
  if (tracker_)
    --tracker_->ignore_count_;
}

AllocationContextTracker::AllocationContextTracker() {
  // Reserved up front, so that pushes never allocate while they are being
  // attributed.
  pseudo_stack_.reserve(kMaxStackDepth);
  task_contexts_.reserve(kMaxTaskDepth);
  if (void (*hook)() = g_creation_hook_for_testing.load())
    hook();
}

AllocationContextTracker::ScopedCreationHookForTesting::
    ScopedCreationHookForTesting(void (*hook)()) {
  g_creation_hook_for_testing.store(hook);
}

AllocationContextTracker::ScopedCreationHookForTesting::
    ~ScopedCreationHookForTesting() {
  g_creation_hook_for_testing.store(nullptr);
}

AllocationContextTracker::~AllocationContextTracker() = default;

// static
bool AllocationContextTracker::capture_enabled() {
  return g_capture_enabled.load(std::memory_order_relaxed);
}

// static
void AllocationContextTracker::SetCaptureEnabled(bool enabled) {
  // The slot (with its destructor) exists before any thread captures, so a
  // thread's tracker is freed when the thread ends.
  TrackerSlot();
  g_capture_enabled.store(enabled, std::memory_order_release);
}

// static
AllocationContextTracker*
AllocationContextTracker::GetInstanceForCurrentThread() {
  ThreadLocalStorage::StaticSlot& slot = TrackerSlot();
  AllocationContextTracker* tracker =
      static_cast<AllocationContextTracker*>(slot.Get());
  if (tracker == kInitializingSentinel)
    return nullptr;
  if (!tracker) {
    slot.Set(kInitializingSentinel);
    tracker = new AllocationContextTracker();
    slot.Set(tracker);
  }
  return tracker;
}

// static
void AllocationContextTracker::SetCurrentThreadName(const char* name) {
  if (AllocationContextTracker* tracker = GetInstanceForCurrentThread())
    tracker->thread_name_ = name;
}

void AllocationContextTracker::PushPseudoStackFrame(const char* category,
                                                    const char* name) {
  if (pseudo_stack_.size() < kMaxStackDepth && !dropped_frames_)
    pseudo_stack_.push_back({category, name});
  else
    ++dropped_frames_;
}

void AllocationContextTracker::PopPseudoStackFrame() {
  if (dropped_frames_)
    --dropped_frames_;
  else if (!pseudo_stack_.empty())
    pseudo_stack_.pop_back();
}

void AllocationContextTracker::PushCurrentTaskContext(const char* context) {
  if (task_contexts_.size() < kMaxTaskDepth && !dropped_task_contexts_)
    task_contexts_.push_back(context);
  else
    ++dropped_task_contexts_;
}

void AllocationContextTracker::PopCurrentTaskContext(const char* context) {
  if (dropped_task_contexts_)
    --dropped_task_contexts_;
  else if (!task_contexts_.empty())
    task_contexts_.pop_back();
}

const char* AllocationContextTracker::current_task_context() const {
  return task_contexts_.empty() ? nullptr : task_contexts_.back();
}

}  // namespace trace_event
}  // namespace base
