#ifndef BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_
#define BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_

#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/single_thread_task_runner.h"

namespace base {

// Registers a single-thread task runner as the runner of the current thread
// for the lifetime of the handle, so that code on the thread can find it
// (e.g. to post a reply back). A message loop makes one when it binds to
// its thread.
class ThreadTaskRunnerHandle {
 public:
  // The current thread's runner, or null when the thread has none.
  static scoped_refptr<SingleThreadTaskRunner> Get();

  // Whether the current thread has a registered runner.
  static bool IsSet();

  // The thread-local-storage index whose per-thread value is the thread's
  // handle (null on a thread without one). Allocated on first use; running
  // out of indexes ends the process.
  static unsigned long GetTlsSlot();

  // Registers |task_runner|, which must run its tasks on the current thread.
  // A thread has at most one handle at a time.
  explicit ThreadTaskRunnerHandle(
      scoped_refptr<SingleThreadTaskRunner> task_runner);
  // Unregisters (clearing the slot first), then releases the runner.
  ~ThreadTaskRunnerHandle();

 private:
  scoped_refptr<SingleThreadTaskRunner> task_runner_;

  DISALLOW_COPY_AND_ASSIGN(ThreadTaskRunnerHandle);
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_
