// The per-thread task loop.
//
//   base::MessageLoop loop;  // binds to the calling thread
//   loop.task_runner()->PostTask(FROM_HERE, base::Bind(&DoSomething));
//   base::RunLoop run_loop;
//   loop.task_runner()->PostTask(FROM_HERE, run_loop.QuitClosure());
//   run_loop.Run();  // runs DoSomething, then returns
//
// A thread has at most one loop, found with MessageLoop::current(). Any
// thread may post to it through its task runner; tasks run on the loop's
// thread, one at a time: immediate tasks in posting order, delayed tasks by
// their run time (posting order for equal times), never before they are
// due. A pump (base/message_loop/message_pump.h) sleeps between tasks:
// on an event (TYPE_DEFAULT), in the Windows message queue (TYPE_UI), or on
// a completion port (TYPE_IO).
//
// Nesting: a RunLoop run from inside a task runs no posted tasks until the
// task returns; only the pump's own work (Windows messages of a UI loop,
// completions of an I/O loop) proceeds. A RunLoop run outside any task
// (e.g. from a window procedure that the UI pump dispatched) runs ordinary
// tasks but defers non-nestable ones to the outermost level.

#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_

#include <windows.h>

#include <memory>

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/incoming_task_queue.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_win.h"
#include "base/message_loop/task_annotator.h"
#include "base/message_loop/timer_slack.h"
#include "base/observer_list.h"
#include "base/pending_task.h"
#include "base/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {

class RunLoop;
class Thread;
class ThreadTaskRunnerHandle;

// The TLS index whose per-thread value is the thread's MessageLoop (null on
// a thread without one). Allocated on first use; running out of indexes
// ends the process.
unsigned long GetMessageLoopTlsSlot();

class MessageLoop : public MessagePump::Delegate {
 public:
  enum Type {
    // Tasks only.
    TYPE_DEFAULT = 0,
    // Tasks and Windows messages.
    TYPE_UI = 1,
    // A pump made by a factory (see Thread::Options).
    TYPE_CUSTOM = 2,
    // Tasks and I/O completions.
    TYPE_IO = 3,
  };

  using MessagePumpFactoryCallback = Callback<std::unique_ptr<MessagePump>()>;

  // Told when the loop of the current thread is about to go away; by then
  // its pending tasks are destroyed and posts from other threads fail.
  // Posts from this thread are still accepted, and destroyed with the loop.
  class DestructionObserver {
   public:
    virtual void WillDestroyCurrentMessageLoop() = 0;

   protected:
    virtual ~DestructionObserver() {}
  };

  // Told when a run loop starts inside another one on this loop.
  class NestingObserver {
   public:
    virtual void OnBeginNestedMessageLoop() = 0;

   protected:
    virtual ~NestingObserver() {}
  };

  // Told around every task the loop runs.
  class TaskObserver {
   public:
    virtual void WillProcessTask(const PendingTask& pending_task) = 0;
    virtual void DidProcessTask(const PendingTask& pending_task) = 0;

   protected:
    virtual ~TaskObserver() {}
  };

  // Makes a loop of |type| (not TYPE_CUSTOM) and binds it to the calling
  // thread, which must not have a loop.
  explicit MessageLoop(Type type = TYPE_DEFAULT);
  // Makes a TYPE_CUSTOM loop with |pump| and binds it to the calling thread.
  explicit MessageLoop(std::unique_ptr<MessagePump> pump);
  // First refuses posts from other threads (they return false), then
  // destroys every pending task (tasks whose destruction posts more are
  // destroyed too), tells the destruction observers, and at last refuses
  // every post.
  ~MessageLoop() override;

  // The calling thread's loop, or null.
  static MessageLoop* current();

  // The pump that a loop of |type| uses.
  static std::unique_ptr<MessagePump> CreateMessagePumpForType(Type type);

  void AddDestructionObserver(DestructionObserver* destruction_observer);
  void RemoveDestructionObserver(DestructionObserver* destruction_observer);

  void AddNestingObserver(NestingObserver* observer);
  void RemoveNestingObserver(NestingObserver* observer);

  void AddTaskObserver(TaskObserver* task_observer);
  void RemoveTaskObserver(TaskObserver* task_observer);

  // Posts to the loop from any thread; the runner outlives the loop.
  const scoped_refptr<SingleThreadTaskRunner>& task_runner() const {
    return task_runner_;
  }

  Type type() const { return type_; }
  bool IsType(Type type) const { return type_ == type; }

  // Makes the current run loop of this thread return once no ready task is
  // left. Loop thread only.
  void QuitWhenIdle();

  // Whether tasks posted now could run in the current (possibly nested)
  // run level: false while a task runs.
  bool NestableTasksAllowed() const { return nestable_tasks_allowed_; }

  // Whether a run loop is running on this loop, and whether it is nested.
  bool is_running() const;
  bool IsNested() const;

  // Whether the system timer runs at the finer period for short delayed
  // tasks.
  bool IsHighResolutionTimerEnabledForTesting() const {
    return in_high_res_mode_;
  }

  // The number of delayed tasks waiting; for tests.
  size_t DelayedTaskCountForTesting() const {
    return delayed_work_queue_.size();
  }

  void SetTimerSlack(TimerSlack timer_slack) {
    pump_->SetTimerSlack(timer_slack);
  }

 protected:
  std::unique_ptr<MessagePump> pump_;

 private:
  friend class RunLoop;
  friend class Thread;
  friend class internal::IncomingTaskQueue;

  // Makes a loop not bound to any thread yet (for Thread, which makes the
  // loop on the starting thread and binds it on the new one). A
  // |pump_factory| makes the pump at binding time.
  MessageLoop(Type type, MessagePumpFactoryCallback pump_factory);

  static std::unique_ptr<MessageLoop> CreateUnbound(
      Type type,
      MessagePumpFactoryCallback pump_factory);

  // Makes the pump and binds the loop to the calling thread.
  void BindToCurrentThread();

  // Runs the pump for the current run loop.
  void RunHandler();

  // Runs |pending_task| if it is nestable or the run level is the outermost
  // one; otherwise moves it to the outermost level's queue. True when it
  // ran.
  bool DeferOrRunPendingTask(PendingTask* pending_task);

  void RunTask(PendingTask* pending_task);

  // Puts |pending_task| in the delayed queue and tells the pump when it
  // became the first one due.
  void AddToDelayedWorkQueue(PendingTask pending_task);

  // Destroys every queued task; true when there were any.
  bool DeletePendingTasks();

  // Takes the incoming tasks when the work queue is empty.
  void ReloadWorkQueue();

  bool WorkQueueEmpty() const { return work_queue_.empty(); }

  // Moves the next ready task out of the work queue, which must not be
  // empty.
  PendingTask TakeNextWork() { return work_queue_.Pop(); }

  // Wakes the pump; any thread (the queue keeps the loop alive meanwhile).
  void ScheduleWork();

  debug::TaskAnnotator* task_annotator() { return &task_annotator_; }

  // MessagePump::Delegate:
  bool DoWork() override;
  bool DoDelayedWork(TimeTicks* next_delayed_work_time) override;
  bool DoIdleWork() override;

  const Type type_;

  // Ready tasks, taken from the incoming queue in batches.
  internal::TaskBatch work_queue_;

  // Tasks posted with a delay below 32 ms that have not run yet; while
  // there are any, the system timer runs at its finer period.
  int pending_high_res_tasks_;
  bool in_high_res_mode_;

  DelayedTaskQueue delayed_work_queue_;

  // When DoDelayedWork() last read the clock; refreshed only when the top
  // task is not due by it, so that a backlog costs one clock read.
  TimeTicks recent_time_;

  // Non-nestable tasks that met a nested run level.
  TaskQueue deferred_non_nestable_work_queue_;

  // Observers are kept in wrappers that record where they were added.
  class StackRecordingDestructionObserver;
  ObserverList<StackRecordingDestructionObserver> destruction_observers_;

  ObserverList<NestingObserver> nesting_observers_;

  // False while a task runs.
  bool nestable_tasks_allowed_;

  MessagePumpFactoryCallback pump_factory_;

  // The innermost running run loop; null when none runs.
  RunLoop* run_loop_;

  ObserverList<TaskObserver> task_observers_;

  debug::TaskAnnotator task_annotator_;

  scoped_refptr<internal::IncomingTaskQueue> incoming_task_queue_;

  // Held until the loop binds to its thread.
  scoped_refptr<internal::MessageLoopTaskRunner> unbound_task_runner_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  std::unique_ptr<ThreadTaskRunnerHandle> thread_task_runner_handle_;

  PlatformThreadId thread_id_;

  DISALLOW_COPY_AND_ASSIGN(MessageLoop);
};

// A TYPE_UI loop.
class MessageLoopForUI : public MessageLoop {
 public:
  MessageLoopForUI() : MessageLoop(TYPE_UI) {}

  // The calling thread's loop when it is a UI loop, else null.
  static MessageLoopForUI* current();
};

static_assert(sizeof(MessageLoop) == sizeof(MessageLoopForUI),
              "MessageLoopForUI must not add state");

// A TYPE_IO loop.
class MessageLoopForIO : public MessageLoop {
 public:
  typedef MessagePumpForIO::IOHandler IOHandler;
  typedef MessagePumpForIO::IOContext IOContext;

  MessageLoopForIO() : MessageLoop(TYPE_IO) {}

  // The calling thread's loop when it is an I/O loop, else null.
  static MessageLoopForIO* current();

  // See MessagePumpForIO.
  bool RegisterIOHandler(HANDLE file, IOHandler* handler);
  bool WaitForIOCompletion(DWORD timeout, IOHandler* filter);

 private:
  MessagePumpForIO* ToPumpIO() {
    return static_cast<MessagePumpForIO*>(pump_.get());
  }
};

static_assert(sizeof(MessageLoop) == sizeof(MessageLoopForIO),
              "MessageLoopForIO must not add state");

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_
