#ifndef BASE_PENDING_TASK_H_
#define BASE_PENDING_TASK_H_

#include <stdint.h>

#include <queue>

#include "base/callback.h"
#include "base/location.h"
#include "base/time/time.h"
#include "base/tracked_objects.h"

namespace base {

// A task waiting in a queue: the closure with where and when it was posted
// and when it may run. Moved, never copied, between queues.
struct PendingTask {
  PendingTask(const tracked_objects::Location& posted_from,
              const Closure& task);
  PendingTask(const tracked_objects::Location& posted_from,
              const Closure& task,
              TimeTicks delayed_run_time,
              bool nestable);
  // Inline: a task is moved between queues a few times on its way.
  PendingTask(PendingTask&& other) = default;
  ~PendingTask() = default;

  PendingTask& operator=(PendingTask&& other) = default;

  // Orders a priority queue of delayed tasks so that its top is the task to
  // run first: the earliest run time, then the smaller sequence number.
  // Sequence numbers are compared by their 32-bit difference, so posting
  // order survives the wrap-around of the counter.
  bool operator<(const PendingTask& other) const;

  // The birth record of the posting location while task tracking is on,
  // else null.
  tracked_objects::Births* birth_tally;

  // When the task was posted, in tracked milliseconds; 0 while tracking is
  // off.
  tracked_objects::TrackedTime time_posted;

  // When the task may run; null to run as soon as possible.
  TimeTicks delayed_run_time;

  Closure task;

  // The code that posted the task.
  tracked_objects::Location posted_from;

  // Given when the task enters an incoming queue.
  int sequence_num;

  // False for tasks that must not run inside a nested run loop.
  bool nestable;

  // Posted with a delay below 32 ms: while such tasks wait, the loop asks
  // for a finer system timer.
  bool is_high_res;

 private:
  DISALLOW_COPY_AND_ASSIGN(PendingTask);
};

using TaskQueue = std::queue<PendingTask>;

// The delayed tasks of a loop; top() is the task to run first.
using DelayedTaskQueue = std::priority_queue<PendingTask>;

}  // namespace base

#endif  // BASE_PENDING_TASK_H_
