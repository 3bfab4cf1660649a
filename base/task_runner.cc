/*
 * Supplies the non-virtual parts of TaskRunner: posting without delay goes through the virtual
 * PostDelayedTask, and the task-and-reply call lends the runner to PostTaskAndReplyImpl through a
 * small adapter. When the last reference goes, TaskRunnerTraits leads to the virtual OnDestruct,
 * so a subclass can decide where the deletion happens.
 */
#include "base/task_runner.h"

#include "base/threading/post_task_and_reply_impl.h"

namespace base {

namespace {

// Sends the task of PostTaskAndReply to a TaskRunner.
class PostTaskAndReplyTaskRunner : public internal::PostTaskAndReplyImpl {
 public:
  explicit PostTaskAndReplyTaskRunner(TaskRunner* destination)
      : destination_(destination) {}

 private:
  bool PostTask(const tracked_objects::Location& from_here,
                const Closure& task) override {
    return destination_->PostTask(from_here, task);
  }

  // Not a counted reference: the caller holds one for the whole call.
  TaskRunner* destination_;
};

}  // namespace

bool TaskRunner::PostTask(const tracked_objects::Location& from_here,
                          const Closure& task) {
  return PostDelayedTask(from_here, task, TimeDelta());
}

bool TaskRunner::PostTaskAndReply(const tracked_objects::Location& from_here,
                                  const Closure& task,
                                  const Closure& reply) {
  // The adapter is a temporary that is gone once this returns, so nothing queued may refer to it.
  return PostTaskAndReplyTaskRunner(this).PostTaskAndReply(from_here, task,
                                                           reply);
}

TaskRunner::TaskRunner() = default;

TaskRunner::~TaskRunner() = default;

void TaskRunner::OnDestruct() const {
  delete this;
}

void TaskRunnerTraits::Destruct(const TaskRunner* task_runner) {
  task_runner->OnDestruct();
}

}  // namespace base
