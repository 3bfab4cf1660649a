#ifndef BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_
#define BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_

#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/sequenced_task_runner.h"

namespace base {

// Registers a sequenced task runner as the runner of the current sequence
// for the lifetime of the handle, on the current thread.
class SequencedTaskRunnerHandle {
 public:
  // How a worker pool answers for its own threads: the runner of the
  // sequence that the calling worker is running, or null when the calling
  // thread is not one of its workers.
  using WorkerPoolRunnerGetter = scoped_refptr<SequencedTaskRunner> (*)();

  // The runner for work of the current sequence, by the first that applies:
  // the handle registered on this thread; the sequence of the worker pool
  // task that this thread runs; the thread's single-thread runner
  // (ThreadTaskRunnerHandle). Null when none applies.
  static scoped_refptr<SequencedTaskRunner> Get();

  // Whether Get() would return a runner.
  static bool IsSet();

  // Installs the worker pool's answer for the second step of Get(); null
  // removes it. Set once by the pool, before its workers start.
  static void SetWorkerPoolRunnerGetter(WorkerPoolRunnerGetter getter);

  // Registers |task_runner|, whose current sequence runs on this thread.
  explicit SequencedTaskRunnerHandle(
      scoped_refptr<SequencedTaskRunner> task_runner);
  // Unregisters (clearing the slot first), then releases the runner.
  ~SequencedTaskRunnerHandle();

 private:
  scoped_refptr<SequencedTaskRunner> task_runner_;

  DISALLOW_COPY_AND_ASSIGN(SequencedTaskRunnerHandle);
};

}  // namespace base

#endif  // BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_
