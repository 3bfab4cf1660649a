/*
 * Checks when timers post, reuse, abandon and run their tasks. Most tests use a real MessageLoop,
 * which must exist before the timer starts because the timer posts to its thread's current runner.
 * The others give the timer a TestSimpleTaskRunner and run the held closures by hand, so they wait
 * for no delay. A counter on the test's stack usually shows how often the user task ran.
 */
#include "base/timer/timer.h"

#include <deque>
#include <memory>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/single_thread_task_runner.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Forwards to the current loop's runner and counts the posts.
class CountingTaskRunner : public SingleThreadTaskRunner {
 public:
  // Needs a MessageLoop already on this thread, since the handle is read once, here, and kept.
  CountingTaskRunner() : target_(ThreadTaskRunnerHandle::Get()) {}

  bool PostDelayedTask(const tracked_objects::Location& from_here,
                       const Closure& task,
                       TimeDelta delay) override {
    ++posts;
    return target_->PostDelayedTask(from_here, task, delay);
  }
  bool PostNonNestableDelayedTask(const tracked_objects::Location& from_here,
                                  const Closure& task,
                                  TimeDelta delay) override {
    ++posts;
    return target_->PostNonNestableDelayedTask(from_here, task, delay);
  }
  bool RunsTasksOnCurrentThread() const override {
    return target_->RunsTasksOnCurrentThread();
  }

  int posts = 0;

 private:
  ~CountingTaskRunner() override = default;

  scoped_refptr<SingleThreadTaskRunner> target_;
};

void Increment(int* count) {
  ++*count;
}

void IncrementAndQuitAt(int* count, int quit_at, RunLoop* run_loop) {
  // Compares for equality, so the loop is told to quit once: with quit_at 3, the first two runs
  // only count and the third quits.
  if (++*count == quit_at)
    run_loop->Quit();
}

TEST(TimerTest, OneShotTimerRunsOnceAfterTheDelay) {
  MessageLoop loop;
  int count = 0;
  OneShotTimer timer;
  RunLoop run_loop;
  TimeTicks start = TimeTicks::Now();
  timer.Start(FROM_HERE, TimeDelta::FromMilliseconds(10),
              Bind(&IncrementAndQuitAt, &count, 1, &run_loop));
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(TimeDelta::FromMilliseconds(10), timer.GetCurrentDelay());
  run_loop.Run();
  EXPECT_GE(TimeTicks::Now() - start, TimeDelta::FromMilliseconds(10));
  EXPECT_EQ(1, count);
  // The timer stopped itself before it ran the user task, so it is already idle when that task
  // quits the loop.
  EXPECT_FALSE(timer.IsRunning());
  // A one-shot timer drops its task once it ran.
  EXPECT_TRUE(timer.user_task().is_null());
  RunLoop().RunUntilIdle();
  EXPECT_EQ(1, count);
}

TEST(TimerTest, RepeatingTimerRunsUntilStopped) {
  MessageLoop loop;
  int count = 0;
  RepeatingTimer timer;
  RunLoop run_loop;
  timer.Start(FROM_HERE, TimeDelta::FromMilliseconds(2),
              Bind(&IncrementAndQuitAt, &count, 3, &run_loop));
  run_loop.Run();
  EXPECT_EQ(3, count);
  // A repeating timer posts its next task before it runs the user task, so after the third run a
  // fourth is already pending.
  EXPECT_TRUE(timer.IsRunning());
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  // Kept for Reset().
  EXPECT_FALSE(timer.user_task().is_null());
  // The posted task finds the timer stopped.
  RunLoop().RunUntilIdle();
  EXPECT_EQ(3, count);
}

TEST(TimerTest, RestartWithALaterRunTimeReusesThePostedTask) {
  scoped_refptr<TestSimpleTaskRunner> runner(new TestSimpleTaskRunner);
  int count = 0;
  OneShotTimer timer;
  timer.SetTaskRunner(runner);
  Closure task = Bind(&Increment, &count);
  timer.Start(FROM_HERE, TimeDelta::FromMilliseconds(20), task);
  TimeTicks first_desired = timer.desired_run_time();

  // Neither a reset, nor a restart with the same delay or a longer one,
  // posts another task.
  timer.Reset();
  EXPECT_GE(timer.desired_run_time(), first_desired);
  timer.Start(FROM_HERE, TimeDelta::FromMilliseconds(20), task);
  EXPECT_EQ(1u, runner->NumPendingTasks());
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(60), task);
  // The closures taken here own the posted task. Dropping them before they run would destroy it
  // and stop the timer.
  std::deque<TestSimpleTaskRunner::PendingTask> posted =
      runner->TakePendingTasks();
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(TimeDelta::FromMilliseconds(20), posted[0].delay);
  const TimeTicks desired = timer.desired_run_time();

  // When the first task comes, it finds the run time moved and posts itself
  // again for the time that is left.
  const TimeTicks before = TimeTicks::Now();
  posted[0].task.Run();
  const TimeTicks after = TimeTicks::Now();
  EXPECT_EQ(0, count);
  EXPECT_TRUE(timer.IsRunning());
  // Overwriting the deque frees the first closure, but its task let go of the timer when it ran,
  // so the timer keeps running.
  posted = runner->TakePendingTasks();
  ASSERT_EQ(1u, posted.size());
  // The timer read the clock between before and after, so the remaining delay, a little under 60
  // seconds, lies between these two bounds.
  EXPECT_GE(posted[0].delay, desired - after);
  EXPECT_LE(posted[0].delay, desired - before);

  // The second one runs the user task.
  posted[0].task.Run();
  // It ran long before its delay was over: the second post made both run times equal, so the timer
  // did not look at the clock again.
  EXPECT_EQ(1, count);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_FALSE(runner->HasPendingTask());
}

TEST(TimerTest, RestartWithAShorterDelayPostsAnew) {
  MessageLoop loop;
  scoped_refptr<CountingTaskRunner> runner(new CountingTaskRunner);
  int count = 0;
  OneShotTimer timer;
  timer.SetTaskRunner(runner);
  RunLoop run_loop;
  Closure task = Bind(&IncrementAndQuitAt, &count, 1, &run_loop);
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(60), task);
  timer.Start(FROM_HERE, TimeDelta::FromMilliseconds(1), task);
  // The second start wants a run in 1 ms, but the posted task comes in 60 seconds, too late to
  // reuse, so it is abandoned and another one posted.
  EXPECT_EQ(2, runner->posts);
  run_loop.Run();
  EXPECT_EQ(1, count);
}

TEST(TimerTest, ZeroDelayPostsAnImmediateTask) {
  MessageLoop loop;
  int count = 0;
  OneShotTimer timer;
  timer.Start(FROM_HERE, TimeDelta(), Bind(&Increment, &count));
  // Without a delay both run times are null. Null is not earlier than null, so the reset below can
  // keep the posted task.
  EXPECT_TRUE(timer.desired_run_time().is_null());
  // A restart keeps the posted task.
  timer.Reset();
  EXPECT_EQ(0u, loop.DelayedTaskCountForTesting());
  RunLoop().RunUntilIdle();
  EXPECT_EQ(1, count);
}

// A one-shot timer drops its task once it ran: a reset then has nothing to
// run again.
TEST(TimerTest, ResetAfterAOneShotTimerRanDoesNothing) {
  scoped_refptr<TestSimpleTaskRunner> runner(new TestSimpleTaskRunner);
  int count = 0;
  OneShotTimer timer;
  timer.SetTaskRunner(runner);
  timer.Start(FROM_HERE, TimeDelta::FromMilliseconds(1),
              Bind(&Increment, &count));
  runner->RunPendingTasks();
  ASSERT_EQ(1, count);

  timer.Reset();
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_FALSE(runner->HasPendingTask());
}

TEST(TimerTest, StoppedAndDestroyedTimerLeavesATaskThatDoesNothing) {
  MessageLoop loop;
  int count = 0;
  {
    std::unique_ptr<OneShotTimer> timer(new OneShotTimer);
    timer->Start(FROM_HERE, TimeDelta(), Bind(&Increment, &count));
    timer->Stop();
    // Stop() left the posted task pointing at the timer; the destructor cuts that link, so the
    // closure still queued finds no timer when it runs.
    timer.reset();
    // Destroyed while running.
    OneShotTimer running;
    running.Start(FROM_HERE, TimeDelta(), Bind(&Increment, &count));
  }
  RunLoop().RunUntilIdle();
  EXPECT_EQ(0, count);
}

TEST(TimerTest, UserTaskMayDestroyTheTimer) {
  MessageLoop loop;
  RunLoop run_loop;
  struct Holder {
    std::unique_ptr<RepeatingTimer> timer;
    RunLoop* run_loop;
  } holder{std::unique_ptr<RepeatingTimer>(new RepeatingTimer), &run_loop};
  holder.timer->Start(FROM_HERE, TimeDelta::FromMilliseconds(1),
                      Bind(
                          [](Holder* holder) {
                            // Destroys the timer inside its own RunScheduledTask(), which runs a
                            // local copy of the closure and touches no member afterwards. The next
                            // repeat, already posted, is abandoned by the destructor.
                            holder->timer.reset();
                            holder->run_loop->QuitWhenIdle();
                          },
                          &holder));
  run_loop.Run();
  EXPECT_EQ(nullptr, holder.timer);
}

TEST(TimerTest, TimerStopsWhenItsLoopDropsTheTask) {
  // Declared outside the loop's scope because the loop's end calls back into it: the dropped
  // closure deletes its task, which stops the timer.
  OneShotTimer timer;
  int count = 0;
  {
    MessageLoop loop;
    timer.Start(FROM_HERE, TimeDelta::FromSeconds(60),
                Bind(&Increment, &count));
    EXPECT_TRUE(timer.IsRunning());
  }
  // The loop destroyed the task without running it.
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(0, count);
}

TEST(TimerTest, TimerWithTaskGivenUpFrontStartsOnReset) {
  MessageLoop loop;
  int count = 0;
  Timer timer(FROM_HERE, TimeDelta::FromMilliseconds(1),
              Bind(&Increment, &count), false);
  EXPECT_FALSE(timer.IsRunning());
  timer.Reset();
  RunLoop run_loop;
  // Quitting after 20 ms leaves room for the 1 ms timer. A repeating timer could run many times in
  // that span, so a count of 1 also shows that this one does not repeat.
  loop.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                      TimeDelta::FromMilliseconds(20));
  run_loop.Run();
  EXPECT_EQ(1, count);
  // The task is retained: the timer can run it again.
  timer.Reset();
  RunLoop run_loop2;
  loop.task_runner()->PostDelayedTask(FROM_HERE, run_loop2.QuitClosure(),
                                      TimeDelta::FromMilliseconds(20));
  run_loop2.Run();
  EXPECT_EQ(2, count);
}

}  // namespace
}  // namespace base
