// Runs a closure once, or repeatedly, after a delay, on the thread that
// starts the timer (or on the task runner given to it):
//
//   class Writer {
//     void ScheduleWrite() {
//       timer_.Start(FROM_HERE, base::TimeDelta::FromSeconds(10),
//                    base::Bind(&Writer::DoWrite, base::Unretained(this)));
//     }
//     base::OneShotTimer timer_;  // Stopped when Writer goes away.
//   };
//
// The timer never cancels a posted task: stopping or restarting it leaves
// the posted task behind, and that task does nothing when it runs. A
// restart with a later run time keeps the posted task, which then posts
// itself again for the rest of the time.
//
// A timer is used on one thread: the one whose task runner it posts to.

#ifndef BASE_TIMER_TIMER_H_
#define BASE_TIMER_TIMER_H_

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {

class BaseTimerTaskInternal;
class SingleThreadTaskRunner;

class Timer {
 public:
  // With |retain_user_task|, Stop() keeps the task so that Reset() can
  // start the timer again; with |is_repeating| the task runs every delay
  // until Stop().
  Timer(bool retain_user_task, bool is_repeating);
  // A timer whose task and delay are given now; Reset() starts it.
  Timer(const tracked_objects::Location& posted_from,
        TimeDelta delay,
        const Closure& user_task,
        bool is_repeating);
  // Stops the timer; its posted task, if any, does nothing when it runs.
  virtual ~Timer();

  // Whether the timer will run its task.
  virtual bool IsRunning() const;

  virtual TimeDelta GetCurrentDelay() const;

  // Posts to |task_runner| instead of the current thread's runner. Only
  // while the timer is not running.
  virtual void SetTaskRunner(scoped_refptr<SingleThreadTaskRunner> task_runner);

  // Runs |user_task| after |delay| (restarting a running timer).
  virtual void Start(const tracked_objects::Location& posted_from,
                     TimeDelta delay,
                     const Closure& user_task);

  // The task will not run (unless started again).
  virtual void Stop();

  // Restarts the delay of the current task from now. Does nothing while the
  // timer has no task (a one-shot timer after its task ran).
  virtual void Reset();

  const Closure& user_task() const { return user_task_; }
  const TimeTicks& desired_run_time() const { return desired_run_time_; }

 protected:
  void set_user_task(const Closure& task) { user_task_ = task; }
  void set_desired_run_time(TimeTicks desired) { desired_run_time_ = desired; }
  void set_is_running(bool running) { is_running_ = running; }

  const tracked_objects::Location& posted_from() const { return posted_from_; }
  bool retain_user_task() const { return retain_user_task_; }
  bool is_repeating() const { return is_repeating_; }
  bool is_running() const { return is_running_; }

 private:
  friend class BaseTimerTaskInternal;

  // Posts a new task for this timer, to run after |delay|.
  void PostNewScheduledTask(TimeDelta delay);

  // The explicit runner, or the current thread's.
  scoped_refptr<SingleThreadTaskRunner> GetTaskRunner();

  // Makes the posted task, if any, do nothing.
  void AbandonScheduledTask();

  // Called by the posted task when it runs.
  void RunScheduledTask();

  // Stop() and forget the posted task: the timer is being destroyed, or its
  // task runner dropped the task.
  void StopAndAbandon() {
    Stop();
    AbandonScheduledTask();
  }

  // The posted task, owned by the closure posted to the task runner; null
  // when none is pending.
  BaseTimerTaskInternal* scheduled_task_;

  // Null: the current thread's runner.
  scoped_refptr<SingleThreadTaskRunner> task_runner_;

  tracked_objects::Location posted_from_;
  TimeDelta delay_;
  Closure user_task_;

  // When the posted task runs (null for a task posted without delay), and
  // when the user task should run; a restart may move the latter later,
  // and the posted task then posts itself again.
  TimeTicks scheduled_run_time_;
  TimeTicks desired_run_time_;

  // The thread that first posted a task; all later use must be on it.
  PlatformThreadId thread_id_;

  const bool is_repeating_;
  const bool retain_user_task_;
  bool is_running_;

  DISALLOW_COPY_AND_ASSIGN(Timer);
};

// A timer that runs its task once; Reset() runs it again after the delay.
class OneShotTimer : public Timer {
 public:
  OneShotTimer() : Timer(false, false) {}
};

// A timer that runs its task every delay until stopped.
class RepeatingTimer : public Timer {
 public:
  RepeatingTimer() : Timer(true, true) {}
};

}  // namespace base

#endif  // BASE_TIMER_TIMER_H_
