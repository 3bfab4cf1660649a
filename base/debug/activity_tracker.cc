#include "base/debug/activity_tracker.h"

#include <windows.h>

#include "base/logging.h"
#include "base/time/time.h"

namespace base {
namespace debug {

ThreadActivityTracker::ThreadActivityTracker(size_t capacity)
    : capacity_(capacity), stack_(new Activity[capacity]()), depth_(0) {}

ThreadActivityTracker::~ThreadActivityTracker() = default;

void ThreadActivityTracker::PushActivity(const void* origin,
                                         Activity::Type type,
                                         uint64_t data) {
  const size_t depth = depth_.load(std::memory_order_relaxed);
  if (depth < capacity_) {
    Activity& activity = stack_[depth];
    activity.time_internal = TimeTicks::Now().ToInternalValue();
    activity.origin_address = reinterpret_cast<uintptr_t>(origin);
    activity.activity_type = type;
    activity.data = data;
  }
  // Published after the entry, for a reader on another thread.
  depth_.store(depth + 1, std::memory_order_release);
}

void ThreadActivityTracker::PopActivity() {
  const size_t depth = depth_.load(std::memory_order_relaxed);
  if (depth > 0)
    depth_.store(depth - 1, std::memory_order_release);
}

std::vector<Activity> ThreadActivityTracker::Snapshot() const {
  size_t depth = depth_.load(std::memory_order_acquire);
  if (depth > capacity_)
    depth = capacity_;
  return std::vector<Activity>(stack_.get(), stack_.get() + depth);
}

GlobalActivityTracker::GlobalActivityTracker(size_t stack_depth)
    : stack_depth_(stack_depth), tls_index_(::TlsAlloc()) {
  CHECK_NE(tls_index_, TLS_OUT_OF_INDEXES);
}

GlobalActivityTracker::~GlobalActivityTracker() {
  ::TlsFree(tls_index_);
}

// static
GlobalActivityTracker* GlobalActivityTracker::Get() {
  return nullptr;
}

ThreadActivityTracker* GlobalActivityTracker::GetTrackerForCurrentThread()
    const {
  return static_cast<ThreadActivityTracker*>(::TlsGetValue(tls_index_));
}

ThreadActivityTracker*
GlobalActivityTracker::GetOrCreateTrackerForCurrentThread() {
  ThreadActivityTracker* tracker = GetTrackerForCurrentThread();
  return tracker ? tracker : CreateTrackerForCurrentThread();
}

ThreadActivityTracker* GlobalActivityTracker::CreateTrackerForCurrentThread() {
  ThreadActivityTracker* tracker = GetTrackerForCurrentThread();
  if (tracker)
    return tracker;
  std::unique_ptr<ThreadActivityTracker> fresh(
      new ThreadActivityTracker(stack_depth_));
  tracker = fresh.get();
  {
    AutoLock auto_lock(lock_);
    trackers_.push_back(std::move(fresh));
  }
  ::TlsSetValue(tls_index_, tracker);
  return tracker;
}

ScopedActivity::ScopedActivity(const void* origin,
                               Activity::Type type,
                               uint64_t data)
    : tracker_(nullptr) {
  GlobalActivityTracker* global = GlobalActivityTracker::Get();
  if (!global)
    return;
  tracker_ = global->GetOrCreateTrackerForCurrentThread();
  tracker_->PushActivity(origin, type, data);
}

ScopedActivity::~ScopedActivity() {
  if (tracker_)
    tracker_->PopActivity();
}

}  // namespace debug
}  // namespace base
