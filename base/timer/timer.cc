#include "base/timer/timer.h"

#include <utility>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/logging.h"
#include "base/single_thread_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {

// The task posted for a timer. It points back to its timer until the timer
// abandons it; an abandoned task does nothing. It is owned by the posted
// closure, so it dies with it, whether it ran or not.
class BaseTimerTaskInternal {
 public:
  explicit BaseTimerTaskInternal(Timer* timer) : timer_(timer) {}

  ~BaseTimerTaskInternal() {
    // Destroyed without running: the task runner dropped it (its loop went
    // away). The timer must not keep a pointer to it, and will not fire.
    if (timer_)
      timer_->StopAndAbandon();
  }

  void Run() {
    // Abandoned: the timer was stopped, restarted or destroyed.
    if (!timer_)
      return;

    // The timer may post a new task or be destroyed by its user task; it
    // no longer refers to this one.
    timer_->scheduled_task_ = nullptr;
    Timer* timer = timer_;
    timer_ = nullptr;
    timer->RunScheduledTask();
  }

  void Abandon() { timer_ = nullptr; }

 private:
  Timer* timer_;

  DISALLOW_COPY_AND_ASSIGN(BaseTimerTaskInternal);
};

Timer::Timer(bool retain_user_task, bool is_repeating)
    : scheduled_task_(nullptr),
      thread_id_(kInvalidThreadId),
      is_repeating_(is_repeating),
      retain_user_task_(retain_user_task),
      is_running_(false) {}

Timer::Timer(const tracked_objects::Location& posted_from,
             TimeDelta delay,
             const Closure& user_task,
             bool is_repeating)
    : scheduled_task_(nullptr),
      posted_from_(posted_from),
      delay_(delay),
      user_task_(user_task),
      thread_id_(kInvalidThreadId),
      is_repeating_(is_repeating),
      retain_user_task_(true),
      is_running_(false) {}

Timer::~Timer() {
  // Not through the virtual Stop(): a subclass is already gone.
  StopAndAbandon();
}

bool Timer::IsRunning() const {
  return is_running_;
}

TimeDelta Timer::GetCurrentDelay() const {
  return delay_;
}

void Timer::SetTaskRunner(scoped_refptr<SingleThreadTaskRunner> task_runner) {
  // Do not allow changing the task runner once something has been
  // scheduled.
  DCHECK_EQ(thread_id_, kInvalidThreadId);
  task_runner_ = std::move(task_runner);
}

void Timer::Start(const tracked_objects::Location& posted_from,
                  TimeDelta delay,
                  const Closure& user_task) {
  posted_from_ = posted_from;
  delay_ = delay;
  user_task_ = user_task;
  Reset();
}

void Timer::Stop() {
  is_running_ = false;
  if (!retain_user_task_)
    user_task_.Reset();
}

void Timer::Reset() {
  // A one-shot timer drops its task once it ran; a task posted now would
  // run a null closure.
  if (user_task_.is_null())
    return;

  // If there's no pending task, start one up and return.
  if (!scheduled_task_) {
    PostNewScheduledTask(delay_);
    return;
  }

  // Set the new desired run time.
  if (delay_ > TimeDelta::FromMicroseconds(0))
    desired_run_time_ = TimeTicks::Now() + delay_;
  else
    desired_run_time_ = TimeTicks();

  // We can use the existing scheduled task if it arrives before the new
  // desired_run_time_: it posts itself again for the rest of the time.
  if (desired_run_time_ >= scheduled_run_time_) {
    is_running_ = true;
    return;
  }

  // We can't reuse the scheduled task because it arrives too late.
  AbandonScheduledTask();
  PostNewScheduledTask(delay_);
}

void Timer::PostNewScheduledTask(TimeDelta delay) {
  DCHECK(!scheduled_task_);
  is_running_ = true;
  scheduled_task_ = new BaseTimerTaskInternal(this);
  BaseTimerTaskInternal* task = scheduled_task_;

  scoped_refptr<SingleThreadTaskRunner> task_runner = GetTaskRunner();
  if (!task_runner) {
    // Nothing can run the task on this thread (it has no message loop):
    // the timer does not run.
    DLOG(ERROR) << "a timer needs a task runner on its thread";
    delete task;  // Stops the timer and forgets the task.
    return;
  }

  // A refused post destroys the closure, and with it the task, which then
  // stops the timer.
  if (delay > TimeDelta::FromMicroseconds(0)) {
    task_runner->PostDelayedTask(
        posted_from_, Bind(&BaseTimerTaskInternal::Run, Owned(task)), delay);
    if (scheduled_task_ == task)
      scheduled_run_time_ = desired_run_time_ = TimeTicks::Now() + delay;
  } else {
    task_runner->PostTask(posted_from_,
                          Bind(&BaseTimerTaskInternal::Run, Owned(task)));
    if (scheduled_task_ == task)
      scheduled_run_time_ = desired_run_time_ = TimeTicks();
  }

  // Remember the thread ID that posts the first task -- this will be
  // verified later when the task is abandoned to detect misuse from
  // multiple threads.
  if (!thread_id_)
    thread_id_ = PlatformThread::CurrentId();
}

scoped_refptr<SingleThreadTaskRunner> Timer::GetTaskRunner() {
  return task_runner_ ? task_runner_ : ThreadTaskRunnerHandle::Get();
}

void Timer::AbandonScheduledTask() {
  DCHECK(thread_id_ == kInvalidThreadId ||
         thread_id_ == PlatformThread::CurrentId());
  if (scheduled_task_) {
    scheduled_task_->Abandon();
    scheduled_task_ = nullptr;
  }
}

void Timer::RunScheduledTask() {
  // Task may have been disabled.
  if (!is_running_)
    return;

  // First check if we need to delay the task because of a new target time.
  if (desired_run_time_ > scheduled_run_time_) {
    // TimeTicks::Now() can be expensive, so only call it if we know the
    // user has changed the desired_run_time_.
    TimeTicks now = TimeTicks::Now();
    // Task runner may have called us late anyway, so only post a
    // continuation task if the desired_run_time_ is in the future.
    if (desired_run_time_ > now) {
      // Post a new task to span the remaining time.
      PostNewScheduledTask(desired_run_time_ - now);
      return;
    }
  }

  // Make a local copy of the task to run. The Stop method will reset the
  // user_task_ member if retain_user_task_ is false.
  Closure task = user_task_;

  if (is_repeating_)
    PostNewScheduledTask(delay_);
  else
    Stop();

  task.Run();

  // No more member accesses here: the user task may have destroyed the
  // timer.
}

}  // namespace base
