#ifndef BASE_MESSAGE_LOOP_INCOMING_TASK_QUEUE_H_
#define BASE_MESSAGE_LOOP_INCOMING_TASK_QUEUE_H_

#include <atomic>

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/pending_task.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

class MessageLoop;

namespace internal {

// Where any thread posts tasks for a message loop. The loop takes the
// whole queue at once when its own work queue runs dry, so a busy loop
// costs posters one lock each and the loop one lock per batch, and the
// loop's pump is woken only when a task finds the queue empty and the loop
// not already scheduled.
class IncomingTaskQueue : public RefCountedThreadSafe<IncomingTaskQueue> {
 public:
  explicit IncomingTaskQueue(MessageLoop* message_loop);

  // Queues |task| to run after |delay| (none when not positive). False, with
  // the closure released, when the loop is gone.
  bool AddToIncomingQueue(const tracked_objects::Location& from_here,
                          const Closure& task,
                          TimeDelta delay,
                          bool nestable);

  // Swaps the incoming queue into the empty |work_queue|; with nothing
  // incoming, marks the loop as no longer scheduled. Returns the number of
  // high-resolution tasks handed over. Loop thread only.
  int ReloadWorkQueue(TaskQueue* work_queue);

  // Called when the loop dies: later posts fail.
  void WillDestroyCurrentMessageLoop();

  // Called when the loop is bound to its thread: tasks posted before wake
  // it up now, later posts schedule work as usual.
  void StartScheduling();

 private:
  friend class RefCountedThreadSafe<IncomingTaskQueue>;
  virtual ~IncomingTaskQueue();

  // Adds |pending_task| under |incoming_queue_lock_|; returns whether the
  // pump must be woken.
  bool PostPendingTaskLockRequired(MessageLoop* message_loop,
                                   PendingTask* pending_task);

  // Tasks posted with a delay below this are high-resolution.
  static constexpr int kHighResolutionTaskThresholdMs = 32;

  // High-resolution tasks posted since the last reload.
  int high_res_task_count_;

  // Guards the queue, the sequence counter, the count above and the
  // scheduling flags.
  Lock incoming_queue_lock_;

  // Posts in progress. The loop detaches itself by clearing
  // |message_loop_| and then waits for this to drop to 0, so that a post
  // never meets a dying pump.
  std::atomic<int> posts_in_flight_;

  TaskQueue incoming_queue_;

  // Null once the loop is gone.
  std::atomic<MessageLoop*> message_loop_;

  int next_sequence_num_;

  // Whether the loop will look at the queue again without a wake-up: set
  // by a post that wakes it, cleared by a reload that finds nothing.
  bool message_loop_scheduled_;

  // Wake the pump for every post; never needed on this platform.
  const bool always_schedule_work_;

  // False until the loop is bound; posts before then only queue.
  bool is_ready_for_scheduling_;

  DISALLOW_COPY_AND_ASSIGN(IncomingTaskQueue);
};

}  // namespace internal
}  // namespace base

#endif  // BASE_MESSAGE_LOOP_INCOMING_TASK_QUEUE_H_
