#ifndef BASE_MESSAGE_LOOP_TASK_ANNOTATOR_H_
#define BASE_MESSAGE_LOOP_TASK_ANNOTATOR_H_

#include <stdint.h>

#include "base/macros.h"

namespace base {

struct PendingTask;

namespace debug {

// Runs queued tasks with what tracing, task tracking and crash reports need
// to know about them: a flow from the post to the run, the time spent
// queued and run, and the posting site kept on the stack and on the
// thread's activity stack while the task runs.
class TaskAnnotator {
 public:
  TaskAnnotator();
  ~TaskAnnotator();

  // Called when |pending_task| (with its sequence number) is queued by
  // |queue_function|, e.g. "MessageLoop::PostTask".
  void DidQueueTask(const char* queue_function,
                    const PendingTask& pending_task);

  // Runs the task's closure.
  void RunTask(const char* queue_function, PendingTask* pending_task);

  // The id that ties the post and the run of |task| together in a trace:
  // its sequence number above the low half of this annotator's address.
  uint64_t GetTaskTraceID(const PendingTask& task) const;

 private:
  // Runs the task with its queued and run times measured, for a trace or a
  // birth record.
  void RunTimedTask(const char* queue_function, PendingTask* pending_task);

  // Runs the task's closure with the posting site on the stack.
  void RunClosure(PendingTask* pending_task);

  DISALLOW_COPY_AND_ASSIGN(TaskAnnotator);
};

}  // namespace debug
}  // namespace base

#endif  // BASE_MESSAGE_LOOP_TASK_ANNOTATOR_H_
