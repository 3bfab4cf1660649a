// A pool of worker threads that runs posted tasks without a message loop.
// Tasks posted with the same sequence token run in posting order and never
// two at once; other tasks run on whichever worker is free. Each task says
// what becomes of it when the pool shuts down:
//
//   scoped_refptr<base::SequencedWorkerPool> pool(
//       new base::SequencedWorkerPool(2, "FilePool"));
//   scoped_refptr<base::SequencedTaskRunner> runner =
//       pool->GetSequencedTaskRunnerWithShutdownBehavior(
//           pool->GetNamedSequenceToken("settings"),
//           base::SequencedWorkerPool::BLOCK_SHUTDOWN);
//   runner->PostTask(FROM_HERE, base::Bind(&SaveSettings));
//   ...
//   pool->Shutdown();  // Returns once SaveSettings has run.
//
// Workers are created on demand, one at a time, up to the maximum, and live
// until the pool is destroyed. A pool must be created on a thread with a
// message loop: when its last reference goes on one of its own workers, it
// is deleted on that thread instead.

#ifndef BASE_THREADING_SEQUENCED_WORKER_POOL_H_
#define BASE_THREADING_SEQUENCED_WORKER_POOL_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/sequenced_task_runner.h"
#include "base/task_runner.h"
#include "base/time/time.h"

namespace base {

class SequencedWorkerPoolSequencedTaskRunner;
class SingleThreadTaskRunner;

class SequencedWorkerPool : public TaskRunner {
 public:
  // What shutdown does with a task.
  enum WorkerShutdown {
    // Dropped if it has not started; a running one does not hold shutdown
    // up and may still run after Shutdown() returned.
    CONTINUE_ON_SHUTDOWN = 0,
    // Dropped if it has not started; a running one holds shutdown up.
    SKIP_ON_SHUTDOWN = 1,
    // Shutdown waits for it, queued or running.
    BLOCK_SHUTDOWN = 2,
  };

  // Names a sequence. The default token (id 0) is no sequence at all.
  class SequenceToken {
   public:
    SequenceToken() : id_(0) {}

    bool Equals(const SequenceToken& other) const { return id_ == other.id_; }
    bool IsValid() const { return id_ != 0; }
    int id() const { return id_; }

   private:
    friend class SequencedWorkerPool;

    explicit SequenceToken(int id) : id_(id) {}

    int id_;
  };

  // At most |max_threads| workers, named |thread_name_prefix|, "Worker",
  // their number (from 1), "/" and their thread id.
  SequencedWorkerPool(size_t max_threads,
                      const std::string& thread_name_prefix);

  // A new token, unique in the process.
  SequenceToken GetSequenceToken();

  // The token of |name|: the same name always gives the same token in this
  // pool.
  SequenceToken GetNamedSequenceToken(const std::string& name);

  // A runner that posts every task with |token| and |shutdown_behavior|
  // (delayed tasks are always SKIP_ON_SHUTDOWN). It keeps the pool alive.
  scoped_refptr<SequencedTaskRunner> GetSequencedTaskRunner(
      SequenceToken token);
  scoped_refptr<SequencedTaskRunner> GetSequencedTaskRunnerWithShutdownBehavior(
      SequenceToken token,
      WorkerShutdown shutdown_behavior);

  // Posts a task outside any sequence, BLOCK_SHUTDOWN unless said otherwise.
  bool PostWorkerTask(const tracked_objects::Location& from_here,
                      const Closure& task);
  bool PostWorkerTaskWithShutdownBehavior(
      const tracked_objects::Location& from_here,
      const Closure& task,
      WorkerShutdown shutdown_behavior);

  // Posts a task of |sequence_token|, BLOCK_SHUTDOWN unless said otherwise.
  bool PostSequencedWorkerTask(SequenceToken sequence_token,
                               const tracked_objects::Location& from_here,
                               const Closure& task);
  bool PostSequencedWorkerTaskWithShutdownBehavior(
      SequenceToken sequence_token,
      const tracked_objects::Location& from_here,
      const Closure& task,
      WorkerShutdown shutdown_behavior);

  // TaskRunner: an unsequenced task, SKIP_ON_SHUTDOWN when delayed, else
  // BLOCK_SHUTDOWN.
  bool PostDelayedTask(const tracked_objects::Location& from_here,
                       const Closure& task,
                       TimeDelta delay) override;
  // Whether the calling thread is one of this pool's workers.
  bool RunsTasksOnCurrentThread() const override;

  // Whether the calling thread is a worker of this pool running a task of
  // |sequence_token|.
  bool IsRunningSequenceOnCurrentThread(SequenceToken sequence_token) const;

  // Stops taking tasks and waits until every BLOCK_SHUTDOWN task, queued or
  // running, and every running SKIP_ON_SHUTDOWN task has finished; other
  // queued tasks are dropped unrun. Afterwards up to
  // |max_new_blocking_tasks_after_shutdown| more BLOCK_SHUTDOWN tasks are
  // accepted. Call it from a thread that is not a worker of the pool; later
  // calls return at once.
  void Shutdown() { Shutdown(0); }
  void Shutdown(int max_new_blocking_tasks_after_shutdown);

  // Whether Shutdown() has been called.
  bool IsShutdownInProgress();

 protected:
  ~SequencedWorkerPool() override;

  // On one of the pool's own workers the pool cannot be deleted (deleting
  // joins the workers): it is deleted on its creating thread instead.
  void OnDestruct() const override;

 private:
  friend class SequencedWorkerPoolSequencedTaskRunner;

  class Inner;
  class Worker;

  // Deletes the pool; posted to the creating thread by OnDestruct().
  static void DeletePool(const void* pool);

  // The runner of the sequence that the calling worker runs, for
  // SequencedTaskRunnerHandle::Get(); null on other threads.
  static scoped_refptr<SequencedTaskRunner> GetRunnerForCurrentWorker();

  bool PostTaskInternal(SequenceToken sequence_token,
                        WorkerShutdown shutdown_behavior,
                        const tracked_objects::Location& from_here,
                        const Closure& task,
                        TimeDelta delay);

  // Where a deletion from a worker goes; null when the creating thread had
  // no message loop.
  const scoped_refptr<SingleThreadTaskRunner> constructor_task_runner_;

  const std::unique_ptr<Inner> inner_;

  DISALLOW_COPY_AND_ASSIGN(SequencedWorkerPool);
};

}  // namespace base

#endif  // BASE_THREADING_SEQUENCED_WORKER_POOL_H_
