// Runs single tasks on the system's thread pool, for work that needs no
// particular thread and no order:
//
//   base::WorkerPool::PostTaskAndReply(
//       FROM_HERE, base::Bind(&ScanFolder, base::Unretained(result)),
//       base::Bind(&Ui::OnScanned, weak_factory_.GetWeakPtr(),
//                  base::Owned(result)),
//       true /* task_is_slow */);
//
// Tasks that are still queued when the process ends never run, so nothing
// that must reach the disk belongs here.

#ifndef BASE_THREADING_WORKER_POOL_H_
#define BASE_THREADING_WORKER_POOL_H_

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"

namespace base {

class WorkerPool {
 public:
  // Queues |task|. |task_is_slow| tells the system that the task may block
  // for long, so that it adds threads instead of waiting for this one.
  // False when the system refused the task; it is then released before
  // this returns.
  static bool PostTask(const tracked_objects::Location& from_here,
                       const Closure& task,
                       bool task_is_slow);

  // Runs |task| on the pool, then |reply| on the calling sequence (see
  // TaskRunner::PostTaskAndReply). False when the task was refused or the
  // calling sequence has no task runner; nothing runs then.
  static bool PostTaskAndReply(const tracked_objects::Location& from_here,
                               const Closure& task,
                               const Closure& reply,
                               bool task_is_slow);

  // Whether the calling thread is running a task of this pool now.
  static bool RunsTasksOnCurrentThread();

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(WorkerPool);
};

}  // namespace base

#endif  // BASE_THREADING_WORKER_POOL_H_
