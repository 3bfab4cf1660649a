#include "base/message_loop/message_loop.h"

#include <string.h>

#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/debug/alias.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/message_loop/message_pump_default.h"
#include "base/run_loop.h"
#include "base/threading/thread_local.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/trace_event.h"

namespace base {

namespace {

// The current thread's loop.
LazyInstance<ThreadLocalPointer<MessageLoop>>::Leaky g_lazy_tls_ptr =
    LAZY_INSTANCE_INITIALIZER;

std::unique_ptr<MessagePump> ReturnPump(std::unique_ptr<MessagePump> pump) {
  return pump;
}

}  // namespace

unsigned long GetMessageLoopTlsSlot() {
  return g_lazy_tls_ptr.Pointer()->slot();
}

// Wraps a destruction observer with the call stack that added it, so that a
// crash in an observer's notification shows who registered it.
class MessageLoop::StackRecordingDestructionObserver
    : public MessageLoop::DestructionObserver {
 public:
  explicit StackRecordingDestructionObserver(DestructionObserver* observer)
      : observer_(observer) {
    // Skips this constructor's own frame.
    frame_count_ = ::CaptureStackBackTrace(
        1, kMaxFrames, const_cast<void**>(frames_), nullptr);
  }
  ~StackRecordingDestructionObserver() override = default;

  void WillDestroyCurrentMessageLoop() override {
    // On the stack, where a crash dump shows them.
    const void* frames[kMaxFrames];
    memcpy(frames, frames_, sizeof(frames));
    size_t frame_count = frame_count_;
    debug::Alias(frames);
    debug::Alias(&frame_count);
    // The observer may remove itself, deleting this wrapper: nothing of
    // |this| is used after the call.
    observer_->WillDestroyCurrentMessageLoop();
  }

  DestructionObserver* observer() const { return observer_; }

 private:
  static constexpr ULONG kMaxFrames = 10;

  const void* frames_[kMaxFrames] = {};
  size_t frame_count_;
  DestructionObserver* const observer_;

  DISALLOW_COPY_AND_ASSIGN(StackRecordingDestructionObserver);
};

MessageLoop::MessageLoop(Type type)
    : MessageLoop(type, MessagePumpFactoryCallback()) {
  DCHECK_NE(TYPE_CUSTOM, type) << "TYPE_CUSTOM loops are made with a pump";
  BindToCurrentThread();
}

MessageLoop::MessageLoop(std::unique_ptr<MessagePump> pump)
    : MessageLoop(TYPE_CUSTOM, Bind(&ReturnPump, Passed(&pump))) {
  BindToCurrentThread();
}

MessageLoop::MessageLoop(Type type, MessagePumpFactoryCallback pump_factory)
    : type_(type),
      pending_high_res_tasks_(0),
      in_high_res_mode_(false),
      nestable_tasks_allowed_(true),
      pump_factory_(std::move(pump_factory)),
      run_loop_(nullptr),
      incoming_task_queue_(new internal::IncomingTaskQueue(this)),
      unbound_task_runner_(
          new internal::MessageLoopTaskRunner(incoming_task_queue_)),
      task_runner_(unbound_task_runner_),
      thread_id_(kInvalidThreadId) {
  DCHECK(type_ != TYPE_CUSTOM || !pump_factory_.is_null());
}

MessageLoop::~MessageLoop() {
  // A bound loop is the current one of its thread; a loop that never bound
  // (its thread failed to start) has no pump.
  DCHECK((pump_ && current() == this) || (!pump_ && current() != this));

  // From here on posts from other threads fail and release their closure
  // on the poster; ours (from the destructors of the tasks deleted below)
  // are still queued, so that they are deleted here as well. Posters keep
  // no hold on the loop once this returns, so destruction ends even while
  // they go on.
  incoming_task_queue_->StartClosing();

  if (in_high_res_mode_)
    Time::ActivateHighResolutionTimer(false);

  // Destroy the tasks that never ran. Destroying one may post more (from
  // the destructor of something it owned); those go too, up to a limit
  // that stops tasks that keep reposting themselves.
  bool did_work = false;
  for (int i = 0; i < 100; ++i) {
    DeletePendingTasks();
    ReloadWorkQueue();
    did_work = DeletePendingTasks();
    if (!did_work)
      break;
  }
  DCHECK(!did_work);

  // One last chance to use the loop.
  for (auto& observer : destruction_observers_)
    observer.WillDestroyCurrentMessageLoop();

  std::vector<StackRecordingDestructionObserver*> wrappers;
  for (auto& wrapper : destruction_observers_)
    wrappers.push_back(&wrapper);
  destruction_observers_.Clear();
  for (StackRecordingDestructionObserver* wrapper : wrappers)
    delete wrapper;

  thread_task_runner_handle_.reset();

  // From here on every post fails. What this thread posted since the last
  // reload (from the observers, say) is destroyed here, on the loop's
  // thread; destructors that post again are refused.
  {
    internal::TaskBatch leftovers;
    incoming_task_queue_->Close(&leftovers);
  }
  incoming_task_queue_ = nullptr;
  unbound_task_runner_ = nullptr;
  task_runner_ = nullptr;

  if (current() == this)
    g_lazy_tls_ptr.Pointer()->Set(nullptr);
}

// static
MessageLoop* MessageLoop::current() {
  return g_lazy_tls_ptr.Pointer()->Get();
}

// static
std::unique_ptr<MessagePump> MessageLoop::CreateMessagePumpForType(Type type) {
  if (type == TYPE_UI)
    return std::unique_ptr<MessagePump>(new MessagePumpForUI());
  if (type == TYPE_IO)
    return std::unique_ptr<MessagePump>(new MessagePumpForIO());
  return std::unique_ptr<MessagePump>(new MessagePumpDefault());
}

void MessageLoop::AddDestructionObserver(
    DestructionObserver* destruction_observer) {
  DCHECK_EQ(this, current());
  for (auto& wrapper : destruction_observers_) {
    if (wrapper.observer() == destruction_observer)
      return;
  }
  destruction_observers_.AddObserver(
      new StackRecordingDestructionObserver(destruction_observer));
}

void MessageLoop::RemoveDestructionObserver(
    DestructionObserver* destruction_observer) {
  DCHECK_EQ(this, current());
  StackRecordingDestructionObserver* found = nullptr;
  for (auto& wrapper : destruction_observers_) {
    if (wrapper.observer() == destruction_observer) {
      found = &wrapper;
      break;
    }
  }
  if (!found)
    return;
  destruction_observers_.RemoveObserver(found);
  delete found;
}

void MessageLoop::AddNestingObserver(NestingObserver* observer) {
  DCHECK_EQ(this, current());
  nesting_observers_.AddObserver(observer);
}

void MessageLoop::RemoveNestingObserver(NestingObserver* observer) {
  DCHECK_EQ(this, current());
  nesting_observers_.RemoveObserver(observer);
}

void MessageLoop::AddTaskObserver(TaskObserver* task_observer) {
  DCHECK_EQ(this, current());
  task_observers_.AddObserver(task_observer);
}

void MessageLoop::RemoveTaskObserver(TaskObserver* task_observer) {
  DCHECK_EQ(this, current());
  task_observers_.RemoveObserver(task_observer);
}

void MessageLoop::QuitWhenIdle() {
  DCHECK_EQ(this, current());
  if (run_loop_)
    run_loop_->QuitWhenIdle();
}

bool MessageLoop::is_running() const {
  return run_loop_ && run_loop_->running();
}

bool MessageLoop::IsNested() const {
  return run_loop_ && run_loop_->run_depth_ > 1;
}

// static
std::unique_ptr<MessageLoop> MessageLoop::CreateUnbound(
    Type type,
    MessagePumpFactoryCallback pump_factory) {
  return std::unique_ptr<MessageLoop>(
      new MessageLoop(type, std::move(pump_factory)));
}

void MessageLoop::BindToCurrentThread() {
  DCHECK(!pump_);
  if (!pump_factory_.is_null()) {
    pump_ = pump_factory_.Run();
    pump_factory_.Reset();
  } else {
    pump_ = CreateMessagePumpForType(type_);
  }
  CHECK(pump_) << "the pump factory made no pump";

  DCHECK(!current()) << "a thread has at most one MessageLoop";
  g_lazy_tls_ptr.Pointer()->Set(this);

  // Tasks posted before now wake the pump.
  incoming_task_queue_->StartScheduling();
  unbound_task_runner_->BindToCurrentThread();
  unbound_task_runner_ = nullptr;

  thread_task_runner_handle_.reset();
  thread_task_runner_handle_.reset(new ThreadTaskRunnerHandle(task_runner_));
  thread_id_ = PlatformThread::CurrentId();
}

void MessageLoop::RunHandler() {
  DCHECK_EQ(this, current());
  DCHECK(run_loop_);
  if (run_loop_->dispatcher_ && type() == TYPE_UI) {
    static_cast<MessagePumpForUI*>(pump_.get())
        ->RunWithDispatcher(this, run_loop_->dispatcher_);
    return;
  }
  pump_->Run(this);
}

// Inline: on every task's path, and used only here.
inline bool MessageLoop::DeferOrRunPendingTask(PendingTask* pending_task) {
  if (pending_task->nestable || !run_loop_ || run_loop_->run_depth_ == 1) {
    RunTask(pending_task);
    // Show that we ran a task (some callers want to know).
    return true;
  }

  // A nested level: keep it for the outermost one.
  deferred_non_nestable_work_queue_.push(std::move(*pending_task));
  return false;
}

void MessageLoop::RunTask(PendingTask* pending_task) {
  DCHECK(nestable_tasks_allowed_);

  if (pending_task->is_high_res && pending_high_res_tasks_ > 0)
    --pending_high_res_tasks_;

  // A task that runs a nested run loop must not run other tasks from it.
  nestable_tasks_allowed_ = false;

  TRACE_EVENT2("toplevel", "MessageLoop::RunTask", "src_file",
               pending_task->posted_from.file_name(), "src_func",
               pending_task->posted_from.function_name());

  const char* task_context = nullptr;
  if (trace_event::AllocationContextTracker::capture_enabled()) {
    task_context = pending_task->posted_from.file_name();
    trace_event::AllocationContextTracker::GetInstanceForCurrentThread()
        ->PushCurrentTaskContext(task_context);
  }

  if (task_observers_.might_have_observers()) {
    for (auto& observer : task_observers_)
      observer.WillProcessTask(*pending_task);
  }
  task_annotator_.RunTask("MessageLoop::PostTask", pending_task);
  if (task_observers_.might_have_observers()) {
    for (auto& observer : task_observers_)
      observer.DidProcessTask(*pending_task);
  }

  if (task_context) {
    trace_event::AllocationContextTracker::GetInstanceForCurrentThread()
        ->PopCurrentTaskContext(task_context);
  }

  nestable_tasks_allowed_ = true;
}

void MessageLoop::AddToDelayedWorkQueue(PendingTask pending_task) {
  delayed_work_queue_.push(std::move(pending_task));
}

bool MessageLoop::DeletePendingTasks() {
  bool did_work = !WorkQueueEmpty();
  while (!WorkQueueEmpty()) {
    PendingTask pending_task = TakeNextWork();
    if (!pending_task.delayed_run_time.is_null()) {
      // Delayed tasks are destroyed in their run order, in case one depends
      // on another.
      AddToDelayedWorkQueue(std::move(pending_task));
    }
  }
  did_work |= !deferred_non_nestable_work_queue_.empty();
  while (!deferred_non_nestable_work_queue_.empty())
    deferred_non_nestable_work_queue_.pop();
  did_work |= !delayed_work_queue_.empty();
  while (!delayed_work_queue_.empty())
    delayed_work_queue_.pop();
  return did_work;
}

void MessageLoop::ReloadWorkQueue() {
  // One lock per batch: the incoming queue is taken whole, and only when
  // the work queue has run dry.
  if (WorkQueueEmpty()) {
    pending_high_res_tasks_ +=
        incoming_task_queue_->ReloadWorkQueue(&work_queue_);
  }
}

void MessageLoop::ScheduleWork() {
  pump_->ScheduleWork();
}

bool MessageLoop::DoWork() {
  if (!nestable_tasks_allowed_) {
    // Task can't be executed right now.
    return false;
  }

  for (;;) {
    ReloadWorkQueue();
    if (WorkQueueEmpty())
      break;

    // Execute oldest task.
    do {
      PendingTask pending_task = TakeNextWork();
      if (!pending_task.delayed_run_time.is_null()) {
        int sequence_num = pending_task.sequence_num;
        TimeTicks delayed_run_time = pending_task.delayed_run_time;
        AddToDelayedWorkQueue(std::move(pending_task));
        // A new first delayed task: the pump must wake up for it.
        if (delayed_work_queue_.top().sequence_num == sequence_num)
          pump_->ScheduleDelayedWork(delayed_run_time);
      } else {
        if (DeferOrRunPendingTask(&pending_task))
          return true;
      }
    } while (!WorkQueueEmpty());
  }

  // Nothing happened.
  return false;
}

bool MessageLoop::DoDelayedWork(TimeTicks* next_delayed_work_time) {
  if (!nestable_tasks_allowed_ || delayed_work_queue_.empty()) {
    recent_time_ = *next_delayed_work_time = TimeTicks();
    return false;
  }

  // When we "fall behind", there will be a lot of tasks in the delayed work
  // queue that are ready to run. To increase efficiency when we fall
  // behind, we will only call Time::Now() intermittently, and then process
  // all tasks that are ready to run before calling it again.
  TimeTicks next_run_time = delayed_work_queue_.top().delayed_run_time;
  if (next_run_time > recent_time_) {
    recent_time_ = TimeTicks::Now();
    if (next_run_time > recent_time_) {
      *next_delayed_work_time = next_run_time;
      return false;
    }
  }

  // The top is only read and popped; std::priority_queue has no way to move
  // it out otherwise.
  PendingTask pending_task =
      std::move(const_cast<PendingTask&>(delayed_work_queue_.top()));
  delayed_work_queue_.pop();

  if (!delayed_work_queue_.empty())
    *next_delayed_work_time = delayed_work_queue_.top().delayed_run_time;

  return DeferOrRunPendingTask(&pending_task);
}

bool MessageLoop::DoIdleWork() {
  // Non-nestable tasks deferred by a nested level run once the outermost
  // level is idle, before it sleeps.
  if (run_loop_ && run_loop_->run_depth_ == 1 &&
      !deferred_non_nestable_work_queue_.empty()) {
    PendingTask pending_task =
        std::move(deferred_non_nestable_work_queue_.front());
    deferred_non_nestable_work_queue_.pop();
    RunTask(&pending_task);
    return true;
  }

  if (run_loop_ && run_loop_->quit_when_idle_received_)
    pump_->Quit();

  // About to sleep: use the finer system timer only while short delayed
  // tasks wait.
  bool high_res = pending_high_res_tasks_ > 0;
  if (high_res != in_high_res_mode_) {
    in_high_res_mode_ = high_res;
    Time::ActivateHighResolutionTimer(in_high_res_mode_);
  }
  return false;
}

// MessageLoopForUI ------------------------------------------------------------

// static
MessageLoopForUI* MessageLoopForUI::current() {
  MessageLoop* loop = MessageLoop::current();
  if (!loop || !loop->IsType(TYPE_UI))
    return nullptr;
  return static_cast<MessageLoopForUI*>(loop);
}

// MessageLoopForIO ------------------------------------------------------------

// static
MessageLoopForIO* MessageLoopForIO::current() {
  MessageLoop* loop = MessageLoop::current();
  if (!loop || !loop->IsType(TYPE_IO))
    return nullptr;
  return static_cast<MessageLoopForIO*>(loop);
}

bool MessageLoopForIO::RegisterIOHandler(HANDLE file, IOHandler* handler) {
  return ToPumpIO()->RegisterIOHandler(file, handler);
}

bool MessageLoopForIO::WaitForIOCompletion(DWORD timeout, IOHandler* filter) {
  return ToPumpIO()->WaitForIOCompletion(timeout, filter);
}

}  // namespace base
