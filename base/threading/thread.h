// A thread with its own message loop.
//
//   base::Thread thread("Installer IPC thread");
//   base::Thread::Options options(base::MessageLoop::TYPE_IO, 0);
//   if (!thread.StartWithOptions(options))
//     return false;
//   thread.task_runner()->PostTask(FROM_HERE, base::Bind(&Work));
//   ...
//   thread.Stop();  // Runs the tasks already posted, then joins.
//
// The loop exists from Start() on, so tasks may be posted at once; they run
// when the thread has bound the loop. Stop() (also from the destructor)
// lets the loop finish the tasks posted before it and joins the thread. A
// stopped thread may be started again.

#ifndef BASE_THREADING_THREAD_H_
#define BASE_THREADING_THREAD_H_

#include <stddef.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/callback.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/timer_slack.h"
#include "base/single_thread_task_runner.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"

namespace base {

class MessagePump;
class RunLoop;

class Thread : PlatformThread::Delegate {
 public:
  // The thread's COM apartment, entered before Init() and left after
  // CleanUp().
  enum ComStatus {
    NONE = 0,
    STA = 1,
    MTA = 2,
  };

  struct Options {
    typedef Callback<std::unique_ptr<MessagePump>()> MessagePumpFactory;

    Options();
    Options(MessageLoop::Type type, size_t size);
    Options(const Options& other);
    ~Options();

    // Ignored when |message_pump_factory| is set.
    MessageLoop::Type message_loop_type = MessageLoop::TYPE_DEFAULT;

    TimerSlack timer_slack = TIMER_SLACK_NONE;

    // Makes the loop's pump on the new thread (a TYPE_CUSTOM loop).
    MessagePumpFactory message_pump_factory;

    // 0 is the system default.
    size_t stack_size = 0;

    ThreadPriority priority = ThreadPriority::NORMAL;

    // A non-joinable thread cannot be joined: Stop() only asks its loop to
    // quit, and the Thread object must outlive the thread.
    bool joinable = true;
  };

  explicit Thread(const std::string& name);

  // Stops the thread (see Stop()).
  ~Thread() override;

  // Enters the COM multi-threaded apartment on the thread (before Start()).
  void init_com_with_mta(bool use_mta) {
    DCHECK(!message_loop_);
    com_status_ = use_mta ? MTA : STA;
  }

  // StartWithOptions() with the default options, except that a thread that
  // enters a single-threaded apartment gets a UI loop.
  bool Start();

  // Makes the loop and starts the thread. False, with no loop left, when
  // the system cannot create the thread.
  bool StartWithOptions(const Options& options);

  // Waits until the thread runs its loop. False when it was not started.
  bool WaitUntilThreadStarted() const;

  // Asks the loop to quit once the tasks posted so far have run, and joins
  // the thread. Tasks posted afterwards do not run; they are destroyed with
  // the loop. Does nothing for a
  // thread that is not running; a non-joinable thread, or the thread itself
  // calling, only asks the loop to quit.
  void Stop();

  // Asks the loop to quit once the tasks posted so far have run, without
  // waiting.
  void StopSoon();

  // The thread's loop, or null when the thread is not running. Only for
  // use while the thread certainly runs.
  MessageLoop* message_loop() const { return message_loop_; }

  // The loop's task runner, or null when the thread was not started (or
  // was stopped).
  scoped_refptr<SingleThreadTaskRunner> task_runner() const;

  const std::string& thread_name() const { return name_; }

  // The thread's id; waits until the thread has published it. Only after a
  // successful start.
  PlatformThreadId GetThreadId() const;

  // Whether the thread runs its loop.
  bool IsRunning() const;

 protected:
  // Hooks on the new thread, in this order: before the loop is bound, after
  // COM is initialised and before the loop runs, and after it ended.
  virtual void PreInit() {}
  virtual void Init() {}
  virtual void CleanUp() {}

  // Runs the loop; called on the new thread.
  virtual void Run(RunLoop* run_loop);

 private:
  // PlatformThread::Delegate:
  void ThreadMain() override;

  // Posted by StopSoon(); runs on the thread.
  void QuitOutermostRunLoop();

  void SetTaskRunner(scoped_refptr<SingleThreadTaskRunner> task_runner);

  // Sets the thread's COM apartment state.
  ComStatus com_status_;

  bool joinable_;

  // Set by StopSoon() so that it posts one quit only; atomic because the
  // thread itself may call Stop() while another thread stops it.
  std::atomic<bool> stopping_;

  // True while the thread runs its loop; guarded by |running_lock_|.
  mutable Lock running_lock_;
  bool running_;

  // The thread's handle while it can be joined; guarded by |thread_lock_|,
  // which also orders Start against Stop.
  mutable Lock thread_lock_;
  PlatformThreadHandle thread_;

  // Published by the new thread; |id_event_| tells when.
  PlatformThreadId id_;
  mutable WaitableEvent id_event_;

  // Made by StartWithOptions() and then owned by the new thread, which
  // destroys it when its loop ends.
  MessageLoop* message_loop_;
  RunLoop* run_loop_;

  // The loop's runner, kept by this object so that posting stays safe
  // after the loop is gone. Written by the controlling thread under
  // |task_runner_lock_|, which task_runner() takes for any thread; a lock
  // of its own, since Stop() holds |thread_lock_| while it joins.
  mutable Lock task_runner_lock_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;

  TimerSlack message_loop_timer_slack_;

  const std::string name_;

  // Signalled when the loop is about to run.
  mutable WaitableEvent start_event_;

  DISALLOW_COPY_AND_ASSIGN(Thread);
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_H_
