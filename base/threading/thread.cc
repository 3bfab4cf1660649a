#include "base/threading/thread.h"

#include <objbase.h>

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/run_loop.h"

namespace base {

Thread::Options::Options() = default;

Thread::Options::Options(MessageLoop::Type type, size_t size)
    : message_loop_type(type), stack_size(size) {}

Thread::Options::Options(const Options& other) = default;

Thread::Options::~Options() = default;

Thread::Thread(const std::string& name)
    : com_status_(NONE),
      joinable_(true),
      stopping_(false),
      running_(false),
      id_(kInvalidThreadId),
      id_event_(WaitableEvent::ResetPolicy::MANUAL,
                WaitableEvent::InitialState::NOT_SIGNALED),
      message_loop_(nullptr),
      run_loop_(nullptr),
      message_loop_timer_slack_(TIMER_SLACK_NONE),
      name_(name),
      start_event_(WaitableEvent::ResetPolicy::MANUAL,
                   WaitableEvent::InitialState::NOT_SIGNALED) {}

Thread::~Thread() {
  Stop();
}

bool Thread::Start() {
  Options options;
  // A single-threaded apartment needs a message pump.
  if (com_status_ == STA)
    options.message_loop_type = MessageLoop::TYPE_UI;
  return StartWithOptions(options);
}

bool Thread::StartWithOptions(const Options& options) {
  DCHECK(!message_loop_);
  DCHECK(!IsRunning());
  DCHECK(com_status_ != STA ||
         options.message_loop_type == MessageLoop::TYPE_UI);

  // Reset for a restart.
  id_event_.Reset();
  id_ = kInvalidThreadId;

  MessageLoop::Type type = options.message_loop_type;
  if (!options.message_pump_factory.is_null())
    type = MessageLoop::TYPE_CUSTOM;

  message_loop_timer_slack_ = options.timer_slack;
  // Made here, bound on the new thread: tasks may be posted as soon as
  // this returns.
  std::unique_ptr<MessageLoop> message_loop =
      MessageLoop::CreateUnbound(type, options.message_pump_factory);
  message_loop_ = message_loop.get();
  SetTaskRunner(message_loop->task_runner());
  start_event_.Reset();
  stopping_ = false;

  {
    AutoLock lock(thread_lock_);
    bool success =
        options.joinable
            ? PlatformThread::CreateWithPriority(options.stack_size, this,
                                                 &thread_, options.priority)
            : PlatformThread::CreateNonJoinableWithPriority(
                  options.stack_size, this, options.priority);
    if (!success) {
      DPLOG(ERROR) << "failed to create the thread " << name_;
      message_loop_ = nullptr;
      SetTaskRunner(nullptr);
      return false;  // |message_loop| goes with its tasks.
    }
  }

  joinable_ = options.joinable;

  // The new thread owns the loop now.
  ignore_result(message_loop.release());
  return true;
}

bool Thread::WaitUntilThreadStarted() const {
  if (!task_runner_)
    return false;
  start_event_.Wait();
  return true;
}

void Thread::Stop() {
  // A thread that stops itself (from one of its tasks) would wait for
  // itself for ever, or for the lock held by another thread that is joining
  // it: it only asks its loop to quit. A Stop() from another thread joins.
  if (task_runner_ && task_runner_->RunsTasksOnCurrentThread()) {
    DLOG(ERROR) << "Thread::Stop() called on the thread itself";
    StopSoon();
    return;
  }

  AutoLock lock(thread_lock_);

  StopSoon();

  // A non-joinable thread (or one never started) cannot be waited for.
  if (thread_.is_null())
    return;

  // Returns once the loop has run the tasks posted before StopSoon(), and
  // the thread has destroyed it.
  PlatformThread::Join(std::move(thread_));

  DCHECK(!message_loop_);
  stopping_ = false;
  SetTaskRunner(nullptr);
}

void Thread::StopSoon() {
  if (!task_runner_ || stopping_.exchange(true))
    return;

  // A plain quit of the outermost run loop, not a quit once idle: tasks
  // that keep arriving would keep the loop from ever being idle. The tasks
  // posted before this one run first; later ones are destroyed with the
  // loop. Fails harmlessly when the loop has already ended.
  task_runner_->PostTask(FROM_HERE,
                         Bind(&Thread::QuitOutermostRunLoop, Unretained(this)));
}

void Thread::QuitOutermostRunLoop() {
  // Quitting from a nested level takes effect when that level returns.
  run_loop_->Quit();
}

scoped_refptr<SingleThreadTaskRunner> Thread::task_runner() const {
  AutoLock lock(task_runner_lock_);
  return task_runner_;
}

void Thread::SetTaskRunner(scoped_refptr<SingleThreadTaskRunner> task_runner) {
  AutoLock lock(task_runner_lock_);
  task_runner_ = std::move(task_runner);
}

PlatformThreadId Thread::GetThreadId() const {
  // The thread publishes its id first thing; wait for it.
  id_event_.Wait();
  return id_;
}

bool Thread::IsRunning() const {
  // Started and not asked to stop: certainly running (or about to). Both
  // fields belong to the controlling thread.
  if (message_loop_ && !stopping_)
    return true;
  // Otherwise ask the thread.
  AutoLock lock(running_lock_);
  return running_;
}

void Thread::Run(RunLoop* run_loop) {
  run_loop->Run();
}

void Thread::ThreadMain() {
  id_ = PlatformThread::CurrentId();
  id_event_.Signal();

  PlatformThread::SetName(name_);

  PreInit();

  // The loop was made by the starting thread; it belongs to this one now.
  message_loop_->BindToCurrentThread();
  message_loop_->SetTimerSlack(message_loop_timer_slack_);

  bool com_initialized = false;
  if (com_status_ != NONE) {
    HRESULT hr =
        ::CoInitializeEx(nullptr, com_status_ == STA ? COINIT_APARTMENTTHREADED
                                                     : COINIT_MULTITHREADED);
    com_initialized = SUCCEEDED(hr);
    if (!com_initialized)
      DLOG(ERROR) << "CoInitializeEx failed: " << hr;
  }

  Init();

  {
    AutoLock lock(running_lock_);
    running_ = true;
  }

  start_event_.Signal();

  {
    RunLoop run_loop;
    run_loop_ = &run_loop;
    Run(run_loop_);

    {
      AutoLock lock(running_lock_);
      running_ = false;
    }

    CleanUp();

    if (com_initialized)
      ::CoUninitialize();

    run_loop_ = nullptr;
  }

  // Destroys the tasks that were posted too late to run.
  std::unique_ptr<MessageLoop> message_loop(message_loop_);
  message_loop_ = nullptr;
}

}  // namespace base
