#ifndef BASE_TEST_TEST_SIMPLE_TASK_RUNNER_H_
#define BASE_TEST_TEST_SIMPLE_TASK_RUNNER_H_

#include <stdint.h>

#include <deque>

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"
#include "base/single_thread_task_runner.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

// A task runner for tests: posted tasks wait in a queue until the test runs
// them, on whatever thread calls RunPendingTasks() or RunUntilIdle(). Delays
// are recorded but not waited for. Posting works from any thread.
//
// RunsTasksOnCurrentThread() answers for the thread that made the runner.
class TestSimpleTaskRunner : public SingleThreadTaskRunner {
 public:
  struct PendingTask {
    tracked_objects::Location from_here;
    Closure task;
    TimeDelta delay;
    bool nestable;
  };

  TestSimpleTaskRunner();

  bool PostDelayedTask(const tracked_objects::Location& from_here,
                       const Closure& task,
                       TimeDelta delay) override;
  bool PostNonNestableDelayedTask(const tracked_objects::Location& from_here,
                                  const Closure& task,
                                  TimeDelta delay) override;
  bool RunsTasksOnCurrentThread() const override;

  // While false, posts are refused (return false, keep nothing), as by a
  // runner that shuts down.
  void set_accept_tasks(bool accept_tasks);

  size_t NumPendingTasks() const;
  bool HasPendingTask() const { return NumPendingTasks() != 0; }

  // The queue, emptied; the caller owns the tasks.
  std::deque<PendingTask> TakePendingTasks();

  // Drops every pending task without running it.
  void ClearPendingTasks();

  // Runs, in posting order, the tasks pending now; tasks that they post wait
  // for the next call.
  void RunPendingTasks();

  // Runs tasks until none is pending, including tasks posted meanwhile.
  void RunUntilIdle();

 protected:
  ~TestSimpleTaskRunner() override;

 private:
  bool Post(const tracked_objects::Location& from_here,
            const Closure& task,
            TimeDelta delay,
            bool nestable);

  const uint32_t thread_id_;

  mutable Lock lock_;
  std::deque<PendingTask> pending_tasks_;  // Guarded by |lock_|.
  bool accept_tasks_;                      // Guarded by |lock_|.

  DISALLOW_COPY_AND_ASSIGN(TestSimpleTaskRunner);
};

}  // namespace base

#endif  // BASE_TEST_TEST_SIMPLE_TASK_RUNNER_H_
