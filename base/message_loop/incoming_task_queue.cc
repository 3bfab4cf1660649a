#include "base/message_loop/incoming_task_queue.h"

#include <windows.h>

#include <utility>

#include "base/message_loop/message_loop.h"

namespace base {
namespace internal {

namespace {

// Counts a post in progress for the life of the object.
class ScopedPostInFlight {
 public:
  explicit ScopedPostInFlight(std::atomic<int>* posts_in_flight)
      : posts_in_flight_(posts_in_flight) {
    posts_in_flight_->fetch_add(1);
  }
  ~ScopedPostInFlight() { posts_in_flight_->fetch_sub(1); }

 private:
  std::atomic<int>* posts_in_flight_;

  DISALLOW_COPY_AND_ASSIGN(ScopedPostInFlight);
};

}  // namespace

IncomingTaskQueue::IncomingTaskQueue(MessageLoop* message_loop)
    : high_res_task_count_(0),
      posts_in_flight_(0),
      message_loop_(message_loop),
      next_sequence_num_(0),
      message_loop_scheduled_(false),
      always_schedule_work_(false),
      is_ready_for_scheduling_(false) {}

IncomingTaskQueue::~IncomingTaskQueue() {
  // The loop detached itself before letting go of the queue.
  DCHECK(!message_loop_);
}

bool IncomingTaskQueue::AddToIncomingQueue(
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay,
    bool nestable) {
  TimeTicks delayed_run_time;
  if (delay > TimeDelta())
    delayed_run_time = TimeTicks::Now() + delay;
  PendingTask pending_task(from_here, task, delayed_run_time, nestable);
  // Short delays need a finer system timer than the default 15.6 ms to be
  // met; the loop asks for one while such tasks wait.
  pending_task.is_high_res =
      delay > TimeDelta() && !delay.is_max() &&
      delay.InMilliseconds() < kHighResolutionTaskThresholdMs;

  // Counted across the wake-up too, so that the loop (and its pump) cannot
  // go away between queueing and waking. The count is raised before the
  // loop pointer is read, and the loop clears the pointer before it reads
  // the count (both sequentially consistent): either this post sees the
  // loop gone, or the loop waits for this post.
  ScopedPostInFlight in_flight(&posts_in_flight_);
  MessageLoop* message_loop = message_loop_.load();
  if (!message_loop) {
    // The closure (with whatever it binds) is released here, on the
    // posting thread.
    pending_task.task.Reset();
    return false;
  }

  bool schedule_work;
  {
    AutoLock locked(incoming_queue_lock_);
    schedule_work = PostPendingTaskLockRequired(message_loop, &pending_task);
  }
  // Outside the queue lock: waking the pump may take a while, and the
  // loop's thread needs the queue meanwhile.
  if (schedule_work)
    message_loop->ScheduleWork();
  return true;
}

int IncomingTaskQueue::ReloadWorkQueue(TaskQueue* work_queue) {
  DCHECK(work_queue->empty());
  AutoLock locked(incoming_queue_lock_);
  if (incoming_queue_.empty()) {
    // The loop is about to run out of work: the next post must wake it.
    message_loop_scheduled_ = false;
  } else {
    incoming_queue_.swap(*work_queue);
  }
  int high_res_tasks = high_res_task_count_;
  high_res_task_count_ = 0;
  return high_res_tasks;
}

void IncomingTaskQueue::WillDestroyCurrentMessageLoop() {
  message_loop_.store(nullptr);
  // Posts that saw the loop finish within a few instructions (queueing and
  // waking the pump never block).
  while (posts_in_flight_.load() != 0)
    ::SwitchToThread();
}

void IncomingTaskQueue::StartScheduling() {
  bool schedule_work;
  {
    AutoLock locked(incoming_queue_lock_);
    DCHECK(!is_ready_for_scheduling_);
    is_ready_for_scheduling_ = true;
    schedule_work = !incoming_queue_.empty();
  }
  if (schedule_work)
    message_loop_.load()->ScheduleWork();
}

bool IncomingTaskQueue::PostPendingTaskLockRequired(MessageLoop* message_loop,
                                                    PendingTask* pending_task) {
  incoming_queue_lock_.AssertAcquired();

  if (pending_task->is_high_res)
    ++high_res_task_count_;

  // The counter wraps; the delayed queue compares sequence numbers by
  // their difference, so order survives the wrap.
  pending_task->sequence_num = next_sequence_num_;
  next_sequence_num_ =
      static_cast<int>(static_cast<unsigned>(next_sequence_num_) + 1u);

  message_loop->task_annotator()->DidQueueTask("MessageLoop::PostTask",
                                               *pending_task);

  bool was_empty = incoming_queue_.empty();
  incoming_queue_.push(std::move(*pending_task));

  if (is_ready_for_scheduling_ &&
      (always_schedule_work_ || (!message_loop_scheduled_ && was_empty))) {
    // The loop now empties the queue before it sleeps again; no further
    // wake-up is needed until a reload finds it empty.
    message_loop_scheduled_ = true;
    return true;
  }
  return false;
}

}  // namespace internal
}  // namespace base
