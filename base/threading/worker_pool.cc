/*
 * Hands closures to the Windows thread pool, one heap-allocated PendingTask per work item.
 * PostTask creates the record and queues it; from then on WorkItemCallback owns it, runs the
 * closure on a pool thread and deletes it, with tracing and timing around the run. A thread-local
 * mark, set for the length of that run, answers RunsTasksOnCurrentThread. Tasks with a reply take
 * the same route through a small adapter.
 */
#include "base/threading/worker_pool.h"

#include <windows.h>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/pending_task.h"
#include "base/threading/post_task_and_reply_impl.h"
#include "base/threading/thread_local.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/trace_event.h"
#include "base/tracked_objects.h"

namespace base {

namespace {

// Marks the system pool threads while they run one of our tasks. The
// system runs other work on the same threads (waits, timers), which must
// not count as ours.
LazyInstance<ThreadLocalBoolean>::Leaky g_worker_pool_running_on_this_thread =
    LAZY_INSTANCE_INITIALIZER;

DWORD CALLBACK WorkItemCallback(void* param) {
  PendingTask* pending_task = static_cast<PendingTask*>(param);
  TRACE_EVENT2("toplevel", "WorkerThread::ThreadMain::Run", "src_file",
               pending_task->posted_from.file_name(), "src_func",
               pending_task->posted_from.function_name());
  // Read once, so that the push and the pop stay paired even if capture is switched while the task
  // runs.
  const bool capture_context =
      trace_event::AllocationContextTracker::capture_enabled();
  if (capture_context) {
    trace_event::AllocationContextTracker::GetInstanceForCurrentThread()
        ->PushCurrentTaskContext(pending_task->posted_from.file_name());
  }

  ThreadLocalBoolean& marker = g_worker_pool_running_on_this_thread.Get();
  // The old value is put back at the end instead of false, so a nested run would not clear the
  // mark of the outer one.
  const bool was_marked = marker.Get();
  marker.Set(true);

  tracked_objects::TaskStopwatch stopwatch;
  stopwatch.Start();
  pending_task->task.Run();
  stopwatch.Stop();
  // The tally gets the wait in the queue, from posting to start, and the run itself. Destroying
  // the closure counts in neither.
  if (pending_task->birth_tally) {
    tracked_objects::ThreadData::TallyADeath(
        *pending_task->birth_tally,
        stopwatch.StartTime().MillisecondsSince(pending_task->time_posted),
        stopwatch);
  }

  // The closure goes while the thread still counts as ours: its bound
  // values may expect that.
  const char* context = pending_task->posted_from.file_name();
  delete pending_task;
  marker.Set(was_marked);

  if (capture_context) {
    trace_event::AllocationContextTracker::GetInstanceForCurrentThread()
        ->PopCurrentTaskContext(context);
  }
  return 0;
}

// PostTaskAndReply through the system pool.
class PostTaskAndReplyWorkerPool : public internal::PostTaskAndReplyImpl {
 public:
  explicit PostTaskAndReplyWorkerPool(bool task_is_slow)
      : task_is_slow_(task_is_slow) {}

 private:
  bool PostTask(const tracked_objects::Location& from_here,
                const Closure& task) override {
    return WorkerPool::PostTask(from_here, task, task_is_slow_);
  }

  const bool task_is_slow_;
};

}  // namespace

// static
bool WorkerPool::PostTask(const tracked_objects::Location& from_here,
                          const Closure& task,
                          bool task_is_slow) {
  PendingTask* pending_task = new PendingTask(from_here, task);
  ULONG flags = task_is_slow ? WT_EXECUTELONGFUNCTION : WT_EXECUTEDEFAULT;
  // After success the callback may already have deleted |pending_task|, so it must not be touched
  // again. After a failure no callback comes and ownership stays here.
  if (!::QueueUserWorkItem(&WorkItemCallback, pending_task, flags)) {
    // Logged before the delete, which could change the last-error code that DPLOG prints.
    DPLOG(ERROR) << "QueueUserWorkItem failed";
    delete pending_task;
    return false;
  }
  return true;
}

// static
bool WorkerPool::PostTaskAndReply(const tracked_objects::Location& from_here,
                                  const Closure& task,
                                  const Closure& reply,
                                  bool task_is_slow) {
  return PostTaskAndReplyWorkerPool(task_is_slow)
      .PostTaskAndReply(from_here, task, reply);
}

// static
bool WorkerPool::RunsTasksOnCurrentThread() {
  return g_worker_pool_running_on_this_thread.Get().Get();
}

}  // namespace base
