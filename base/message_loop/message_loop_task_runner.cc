/*
 * Passes each post straight to the shared incoming queue and returns its answer, so the runner
 * holds no tasks; its only other state is the bound thread's id, kept under a lock.
 */
#include "base/message_loop/message_loop_task_runner.h"

#include <utility>

#include "base/message_loop/incoming_task_queue.h"

namespace base {
namespace internal {

MessageLoopTaskRunner::MessageLoopTaskRunner(
    scoped_refptr<IncomingTaskQueue> incoming_queue)
    : incoming_queue_(std::move(incoming_queue)),
      valid_thread_id_(kInvalidThreadId) {}

// Posts work before this call too, since they never read the id.
void MessageLoopTaskRunner::BindToCurrentThread() {
  AutoLock lock(valid_thread_id_lock_);
  DCHECK_EQ(kInvalidThreadId, valid_thread_id_);
  valid_thread_id_ = PlatformThread::CurrentId();
}

bool MessageLoopTaskRunner::PostDelayedTask(
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay) {
  DCHECK(!task.is_null()) << from_here.ToString();
  return incoming_queue_->AddToIncomingQueue(from_here, task, delay, true);
}

bool MessageLoopTaskRunner::PostNonNestableDelayedTask(
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay) {
  DCHECK(!task.is_null()) << from_here.ToString();
  // False marks the task non-nestable, so a nested run level defers it.
  return incoming_queue_->AddToIncomingQueue(from_here, task, delay, false);
}

bool MessageLoopTaskRunner::RunsTasksOnCurrentThread() const {
  // Other threads may ask while the loop's thread is binding; until then the answer is false.
  AutoLock lock(valid_thread_id_lock_);
  return valid_thread_id_ == PlatformThread::CurrentId();
}

MessageLoopTaskRunner::~MessageLoopTaskRunner() = default;

}  // namespace internal
}  // namespace base
