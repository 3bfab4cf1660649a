/*
 * Queues posted tasks under lock_ and runs them only on request. Both posting functions go through
 * Post(), which records the delay and the nestable flag, but neither changes the order in which
 * tasks run here. Running and clearing first take the whole queue through TakePendingTasks(), so a
 * task runs without the lock held and may post again without deadlock.
 */
#include "base/test/test_simple_task_runner.h"

#include <windows.h>

#include <utility>

namespace base {

TestSimpleTaskRunner::TestSimpleTaskRunner()
    : thread_id_(::GetCurrentThreadId()), accept_tasks_(true) {}

TestSimpleTaskRunner::~TestSimpleTaskRunner() = default;

bool TestSimpleTaskRunner::PostDelayedTask(
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay) {
  return Post(from_here, task, delay, true);
}

bool TestSimpleTaskRunner::PostNonNestableDelayedTask(
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay) {
  return Post(from_here, task, delay, false);
}

bool TestSimpleTaskRunner::RunsTasksOnCurrentThread() const {
  return ::GetCurrentThreadId() == thread_id_;
}

void TestSimpleTaskRunner::set_accept_tasks(bool accept_tasks) {
  // Tasks queued earlier stay and can still be run; only later posts are affected.
  AutoLock lock(lock_);
  accept_tasks_ = accept_tasks;
}

size_t TestSimpleTaskRunner::NumPendingTasks() const {
  AutoLock lock(lock_);
  return pending_tasks_.size();
}

std::deque<TestSimpleTaskRunner::PendingTask>
TestSimpleTaskRunner::TakePendingTasks() {
  std::deque<PendingTask> tasks;
  AutoLock lock(lock_);
  // The swap empties the member without copying a task, so the lock is held only briefly.
  tasks.swap(pending_tasks_);
  return tasks;
}

void TestSimpleTaskRunner::ClearPendingTasks() {
  // Destroyed outside the lock: a task's bound values may post again.
  std::deque<PendingTask> tasks = TakePendingTasks();
}

void TestSimpleTaskRunner::RunPendingTasks() {
  std::deque<PendingTask> tasks = TakePendingTasks();
  while (!tasks.empty()) {
    // Popped before it runs, like a message loop does.
    Closure task = std::move(tasks.front().task);
    tasks.pop_front();
    task.Run();
  }
}

void TestSimpleTaskRunner::RunUntilIdle() {
  // If task A posts B, the first pass runs A and the second runs B. A task that always posts
  // itself again keeps this loop from ending.
  while (HasPendingTask())
    RunPendingTasks();
}

bool TestSimpleTaskRunner::Post(const tracked_objects::Location& from_here,
                                const Closure& task,
                                TimeDelta delay,
                                bool nestable) {
  AutoLock lock(lock_);
  if (!accept_tasks_)
    return false;
  pending_tasks_.push_back(PendingTask{from_here, task, delay, nestable});
  return true;
}

}  // namespace base
