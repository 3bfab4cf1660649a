#ifndef BASE_TASK_RUNNER_H_
#define BASE_TASK_RUNNER_H_

#include <stddef.h>

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/time/time.h"

namespace base {

struct TaskRunnerTraits;

// Something that runs posted tasks: a message loop, a worker pool, a
// sequence of a pool. Tasks may be posted from any thread. Each task carries
// the location that posted it, for tracing and crash reports.
//
// Implementations say in their own comments in which order and on which
// threads they run tasks; this interface promises only that an accepted task
// runs at some point after its delay, unless the runner shuts down first.
class TaskRunner : public RefCountedThreadSafe<TaskRunner, TaskRunnerTraits> {
 public:
  // PostDelayedTask with no delay.
  bool PostTask(const tracked_objects::Location& from_here,
                const Closure& task);

  // Queues |task| to run no sooner than |delay| from now. False when the
  // runner will certainly not run it (for example, it is shutting down); the
  // task is then released before this returns. True does not promise that it
  // runs.
  virtual bool PostDelayedTask(const tracked_objects::Location& from_here,
                               const Closure& task,
                               TimeDelta delay) = 0;

  // Whether a task posted now could run on the calling thread.
  virtual bool RunsTasksOnCurrentThread() const = 0;

  // Runs |task| on this runner and then |reply| on the sequence that called
  // this (which must have a task runner: a message loop, a registered
  // sequenced handle or a pool worker). Both closures, with their bound
  // values, are released on the calling sequence: |task| before |reply|
  // runs, |reply| after. |task| and |reply| never run at the same time.
  //
  // False when this runner refused |task| or the calling sequence has no
  // runner for the reply; both closures are then released before this
  // returns and nothing runs.
  //
  // Typical use: do blocking work elsewhere, then use its result back home,
  // with the reply bound to a weak pointer so that it is skipped when the
  // object is gone:
  //
  //   file_runner->PostTaskAndReply(
  //       FROM_HERE, base::Bind(&LoadData, base::Unretained(data)),
  //       base::Bind(&Ui::OnDataLoaded, weak_factory_.GetWeakPtr(),
  //                  base::Owned(data)));
  bool PostTaskAndReply(const tracked_objects::Location& from_here,
                        const Closure& task,
                        const Closure& reply);

 protected:
  friend struct TaskRunnerTraits;

  TaskRunner();
  virtual ~TaskRunner();

  // Called when the last reference goes. Deletes the object; a runner may
  // instead arrange its deletion elsewhere (e.g. on its own thread).
  virtual void OnDestruct() const;

 private:
  DISALLOW_COPY_AND_ASSIGN(TaskRunner);
};

struct TaskRunnerTraits {
  static void Destruct(const TaskRunner* task_runner);
};

}  // namespace base

#endif  // BASE_TASK_RUNNER_H_
