#ifndef BASE_DEBUG_ACTIVITY_TRACKER_H_
#define BASE_DEBUG_ACTIVITY_TRACKER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/macros.h"
#include "base/synchronization/lock.h"

// Activity tracking: each thread keeps a small stack of what it is doing
// (running a task, waiting for an event, joining a thread, ...) where a
// crash report could find it. It is on only when a global tracker exists;
// this program never makes one, so GlobalActivityTracker::Get() is null
// and the scoped activities below record nothing.

namespace base {
namespace debug {

// One entry of a thread's activity stack.
struct Activity {
  enum Type : uint8_t {
    ACT_NULL = 0,
    ACT_TASK = 1 << 4,
    ACT_TASK_RUN = ACT_TASK,
    ACT_LOCK = 2 << 4,
    ACT_LOCK_ACQUIRE = ACT_LOCK,
    ACT_LOCK_RELEASE,
    ACT_EVENT = 3 << 4,
    ACT_EVENT_WAIT = ACT_EVENT,
    ACT_EVENT_SIGNAL,
    ACT_THREAD = 4 << 4,
    ACT_THREAD_START = ACT_THREAD,
    ACT_THREAD_JOIN,
    ACT_PROCESS = 5 << 4,
    ACT_PROCESS_START = ACT_PROCESS,
    ACT_PROCESS_WAIT,
  };

  int64_t time_internal;    // base::TimeTicks when it began.
  uint64_t origin_address;  // The program counter that caused it.
  uint8_t activity_type;
  uint64_t data;  // Depends on the type: a sequence number, an id, ...
};

// The activity stack of one thread. Only that thread changes it.
class ThreadActivityTracker {
 public:
  explicit ThreadActivityTracker(size_t capacity);
  ~ThreadActivityTracker();

  // Records an activity while there is room; the depth grows in any case,
  // so that pops stay paired with pushes.
  void PushActivity(const void* origin, Activity::Type type, uint64_t data);
  void PopActivity();

  size_t capacity() const { return capacity_; }
  size_t depth() const { return depth_.load(std::memory_order_relaxed); }

  // The recorded activities, outermost first.
  std::vector<Activity> Snapshot() const;

 private:
  const size_t capacity_;
  std::unique_ptr<Activity[]> stack_;
  std::atomic<size_t> depth_;

  DISALLOW_COPY_AND_ASSIGN(ThreadActivityTracker);
};

// Hands every thread its activity stack, kept in a thread-local slot that
// the global tracker owns.
class GlobalActivityTracker {
 public:
  // A tracker whose thread stacks hold |stack_depth| entries. It does not
  // become the process's tracker.
  explicit GlobalActivityTracker(size_t stack_depth);
  ~GlobalActivityTracker();

  // The process's tracker: null, activity tracking is off in this program.
  static GlobalActivityTracker* Get();

  // The calling thread's stack, or null when it has none yet.
  ThreadActivityTracker* GetTrackerForCurrentThread() const;
  // The calling thread's stack, made when absent.
  ThreadActivityTracker* GetOrCreateTrackerForCurrentThread();
  ThreadActivityTracker* CreateTrackerForCurrentThread();

 private:
  const size_t stack_depth_;
  const unsigned long tls_index_;  // The thread-local slot.

  Lock lock_;
  // Every stack made, freed with the tracker. Guarded by |lock_|.
  std::vector<std::unique_ptr<ThreadActivityTracker>> trackers_;

  DISALLOW_COPY_AND_ASSIGN(GlobalActivityTracker);
};

// Pushes an activity on the calling thread's stack for the life of the
// object, when the process has a global tracker.
class ScopedActivity {
 public:
  ScopedActivity(const void* origin, Activity::Type type, uint64_t data);
  ~ScopedActivity();

 private:
  ThreadActivityTracker* tracker_;

  DISALLOW_COPY_AND_ASSIGN(ScopedActivity);
};

// Running a task posted at |posted_from| (its program counter) with
// |sequence_num|.
class ScopedTaskRunActivity : public ScopedActivity {
 public:
  ScopedTaskRunActivity(const void* posted_from, uint64_t sequence_num)
      : ScopedActivity(posted_from, Activity::ACT_TASK_RUN, sequence_num) {}
};

// The following take the caller's return address as the origin.

// Waiting for the event at |event|.
class ScopedEventWaitActivity : public ScopedActivity {
 public:
  __attribute__((noinline)) explicit ScopedEventWaitActivity(const void* event)
      : ScopedActivity(__builtin_return_address(0),
                       Activity::ACT_EVENT_WAIT,
                       reinterpret_cast<uintptr_t>(event)) {}
};

// Joining the thread |thread_id|.
class ScopedThreadJoinActivity : public ScopedActivity {
 public:
  __attribute__((noinline)) explicit ScopedThreadJoinActivity(
      uint32_t thread_id)
      : ScopedActivity(__builtin_return_address(0),
                       Activity::ACT_THREAD_JOIN,
                       thread_id) {}
};

// Waiting for the process |process_id| to end.
class ScopedProcessWaitActivity : public ScopedActivity {
 public:
  __attribute__((noinline)) explicit ScopedProcessWaitActivity(
      uint32_t process_id)
      : ScopedActivity(__builtin_return_address(0),
                       Activity::ACT_PROCESS_WAIT,
                       process_id) {}
};

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_ACTIVITY_TRACKER_H_
