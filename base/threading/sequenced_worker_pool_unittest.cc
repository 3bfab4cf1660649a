/*
 * Exercises a real worker pool from the test's thread: posts tasks, then checks what they wrote
 * back about order, threads, delays and shutdown. Tasks report through atomics, a locked recorder
 * or plain variables that are read only after an event or a returned Shutdown(). Events and
 * polling of IsShutdownInProgress(), not sleeps, fix which task runs while another is held. Tasks
 * point at locals of the test body, so they must have run or been dropped before it ends; the
 * fixture destroys its pool only afterwards, while the table-driven tests destroy one pool per
 * case.
 */
#include "base/threading/sequenced_worker_pool.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Long enough that a healthy pool never hits it; a hang fails instead of
// blocking the run.
const TimeDelta kTimeout = TimeDelta::FromSeconds(30);

// Shuts |pool| down, waits until its workers have let go of it and destroys
// it here, so that every worker is joined before the test ends.
void ShutdownAndDestroy(scoped_refptr<SequencedWorkerPool>* pool) {
  (*pool)->Shutdown();
  // The deadline turns a reference that is never released into a failed assertion instead of an
  // endless loop.
  TimeTicks deadline = TimeTicks::Now() + kTimeout;
  // Shutdown() alone is not enough here, since a running CONTINUE_ON_SHUTDOWN task may outlast it.
  while (!(*pool)->HasOneRef() && TimeTicks::Now() < deadline)
    PlatformThread::YieldCurrentThread();
  // A failure returns from this helper only: the caller carries on and the pointer keeps its
  // reference.
  ASSERT_TRUE((*pool)->HasOneRef());
  *pool = nullptr;
}

// What the tasks of a test saw, written from the workers.
class Recorder {
 public:
  // Called from several workers; the recorded order is the order in which they got the lock.
  void Append(int value) {
    AutoLock lock(lock_);
    order_.push_back(value);
  }

  // Returns a copy made under the lock, so a test can look at it while workers still append.
  std::vector<int> order() {
    AutoLock lock(lock_);
    return order_;
  }

 private:
  Lock lock_;
  std::vector<int> order_;
};

// Holds the pool of a test that needs just one. The pool stays null until MakePool() is called,
// and TearDown() then shuts it down, which does nothing more if the test already did so.
class SequencedWorkerPoolTest : public testing::Test {
 protected:
  void TearDown() override {
    if (pool_)
      ShutdownAndDestroy(&pool_);
  }

  // Each test picks its own worker count, because many depend on it: one worker forces queueing,
  // several allow overlap.
  void MakePool(size_t max_threads) {
    pool_ = new SequencedWorkerPool(max_threads, "TestPool");
  }

  scoped_refptr<SequencedWorkerPool> pool_;
};

// Checks that no two tasks of a sequence overlap.
struct OverlapCheck {
  // fetch_add() returns the count before the increment, so a task running alone sees 0. If task 8
  // started before task 7 had left, it would see 1 and set the flag, which is never cleared again.
  void Run(Recorder* recorder, int value) {
    if (running.fetch_add(1) != 0)
      overlapped = true;
    // Gives another worker the chance to start a second task now.
    PlatformThread::YieldCurrentThread();
    // Appending before the count drops keeps the recording inside the span that is checked for
    // overlap.
    recorder->Append(value);
    running.fetch_sub(1);
  }

  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
};

// Three workers for one sequence: without the token, tasks could run side by side and finish out
// of order.
TEST_F(SequencedWorkerPoolTest, TasksOfOneSequenceRunInOrderOneAtATime) {
  MakePool(3);
  SequencedWorkerPool::SequenceToken token = pool_->GetSequenceToken();
  Recorder recorder;
  OverlapCheck check;
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) {
    // The closures hold plain pointers to locals, which is valid because Shutdown() below waits
    // for all of these tasks.
    ASSERT_TRUE(pool_->PostSequencedWorkerTask(
        token, FROM_HERE,
        Bind(&OverlapCheck::Run, Unretained(&check), &recorder, i)));
    expected.push_back(i);
  }
  // BLOCK_SHUTDOWN tasks: Shutdown() returns after all of them ran.
  pool_->Shutdown();
  EXPECT_EQ(expected, recorder.order());
  EXPECT_FALSE(check.overlapped);
}

// Two workers and three tasks: 1 and 2 share a sequence, 3 has none. While 1 is held, 2 may not
// start although a worker is free, so 3 overtakes it and the order becomes 3, 1, 2.
TEST_F(SequencedWorkerPoolTest, BusySequenceLetsLaterUnsequencedTaskRun) {
  MakePool(2);
  SequencedWorkerPool::SequenceToken token_a =
      pool_->GetNamedSequenceToken("A");
  WaitableEvent a1_started(WaitableEvent::ResetPolicy::MANUAL,
                           WaitableEvent::InitialState::NOT_SIGNALED);
  WaitableEvent release_a1(WaitableEvent::ResetPolicy::MANUAL,
                           WaitableEvent::InitialState::NOT_SIGNALED);
  WaitableEvent unsequenced_ran(WaitableEvent::ResetPolicy::MANUAL,
                                WaitableEvent::InitialState::NOT_SIGNALED);
  Recorder recorder;
  std::atomic<PlatformThreadId> a1_thread{0};
  std::atomic<PlatformThreadId> unsequenced_thread{0};

  pool_->PostSequencedWorkerTask(
      token_a, FROM_HERE,
      Bind(
          [](WaitableEvent* started, WaitableEvent* release,
             std::atomic<PlatformThreadId>* thread, Recorder* recorder) {
            *thread = PlatformThread::CurrentId();
            // Signalled after the thread id is stored, so the id is set once the wait below
            // returns.
            started->Signal();
            release->Wait();
            recorder->Append(1);
          },
          &a1_started, &release_a1, &a1_thread, &recorder));
  // Task 1 must occupy its worker before the others are posted, or 3 could run first on that same
  // worker.
  ASSERT_TRUE(a1_started.TimedWait(kTimeout));
  pool_->PostSequencedWorkerTask(
      token_a, FROM_HERE,
      Bind([](Recorder* recorder) { recorder->Append(2); }, &recorder));
  pool_->PostWorkerTask(
      FROM_HERE,
      Bind(
          [](WaitableEvent* ran, std::atomic<PlatformThreadId>* thread,
             Recorder* recorder) {
            *thread = PlatformThread::CurrentId();
            // Recorded before the signal, so the check after the wait is sure to find it.
            recorder->Append(3);
            ran->Signal();
          },
          &unsequenced_ran, &unsequenced_thread, &recorder));

  ASSERT_TRUE(unsequenced_ran.TimedWait(kTimeout));
  // Just 3: task 1 is held before its Append() and task 2 has to wait for task 1.
  EXPECT_EQ(std::vector<int>{3}, recorder.order());
  EXPECT_NE(a1_thread.load(), unsequenced_thread.load());

  // Must come before Shutdown(): task 1 blocks shutdown and waits for this event without a
  // timeout, so the other order would hang.
  release_a1.Signal();
  pool_->Shutdown();
  EXPECT_EQ((std::vector<int>{3, 1, 2}), recorder.order());
}

// Posts to the pool when destroyed, as a bound value may.
class PostOnDestruction {
 public:
  PostOnDestruction(SequencedWorkerPool* pool, std::atomic<int>* result)
      : pool_(pool), result_(result) {}
  // Runs on whichever thread releases the closure. Stores 1 if the post was accepted and 0 if it
  // was refused.
  ~PostOnDestruction() {
    *result_ = pool_->PostWorkerTask(FROM_HERE, Bind([] {})) ? 1 : 0;
  }

 private:
  // A raw pointer, so a queued closure holding this object adds no reference to the pool.
  SequencedWorkerPool* pool_;
  std::atomic<int>* result_;
};

// Queues one task of each behavior behind a busy worker and shuts down: only the BLOCK_SHUTDOWN
// task may run.
TEST_F(SequencedWorkerPoolTest, ShutdownRunsBlockingTasksAndDropsOthers) {
  MakePool(1);
  std::atomic<int> ran_skip{0}, ran_continue{0}, ran_block{0};
  // -1: the discarded closure was not released yet.
  std::atomic<int> post_from_destructor{-1};

  // Keeps the only worker busy until Shutdown() has been called, so that
  // the tasks behind it are still queued then.
  SequencedWorkerPool* pool = pool_.get();
  pool_->PostWorkerTask(FROM_HERE, Bind(
                                       [](SequencedWorkerPool* pool) {
                                         while (!pool->IsShutdownInProgress())
                                           PlatformThread::YieldCurrentThread();
                                       },
                                       Unretained(pool)));
  // Owned() ties the object to the closure, so it is deleted with the closure even if the task
  // never runs. The task itself ignores it.
  pool_->PostWorkerTaskWithShutdownBehavior(
      FROM_HERE,
      Bind([](std::atomic<int>* ran, PostOnDestruction*) { ++*ran; }, &ran_skip,
           Owned(new PostOnDestruction(pool, &post_from_destructor))),
      SequencedWorkerPool::SKIP_ON_SHUTDOWN);
  pool_->PostWorkerTaskWithShutdownBehavior(
      FROM_HERE, Bind([](std::atomic<int>* ran) { ++*ran; }, &ran_continue),
      SequencedWorkerPool::CONTINUE_ON_SHUTDOWN);
  pool_->PostWorkerTaskWithShutdownBehavior(
      FROM_HERE, Bind([](std::atomic<int>* ran) { ++*ran; }, &ran_block),
      SequencedWorkerPool::BLOCK_SHUTDOWN);

  // Calling this ends the first task's loop, which frees the only worker for the blocking task at
  // the end of the queue.
  pool_->Shutdown();
  EXPECT_EQ(0, ran_skip.load());
  EXPECT_EQ(0, ran_continue.load());
  EXPECT_EQ(1, ran_block.load());
  // Released without the pool's lock (else this would have deadlocked),
  // and its post was refused: no blocking task is allowed any more.
  EXPECT_EQ(0, post_from_destructor.load());
}

// How often a Shutdown() has waited: it records each wait.
HistogramBase::Count ShutdownWaits() {
  // The total keeps growing from case to case, so callers compare two readings instead of
  // expecting a fixed number.
  return GetShutdownDelayTimeHistogram()->SnapshotSamples()->TotalCount();
}

// Holds a worker until released, then notes that it ran.
void HoldWorker(WaitableEvent* started,
                WaitableEvent* release,
                std::atomic<bool>* ran) {
  started->Signal();
  // Timed, so a test that never signals does not hold the worker for good.
  release->TimedWait(kTimeout);
  *ran = true;
}

void NoteRun(std::atomic<bool>* ran) {
  *ran = true;
}

// Covers each behavior both running and queued. A wait is detected through the histogram, not by
// timing, so slow machines do not change the outcome.
TEST_F(SequencedWorkerPoolTest, ShutdownWaitsForWhatEachBehaviorHoldsUp) {
  struct Case {
    SequencedWorkerPool::WorkerShutdown behavior;
    // Running when Shutdown() is called, else queued behind a running task
    // that does not hold shutdown up.
    bool running;
    // Whether Shutdown() has to record a wait.
    bool shutdown_waits;
    // Whether the task has run by the time the pool is destroyed, which may be after Shutdown()
    // returned.
    bool runs;
  } const kCases[] = {
      {SequencedWorkerPool::CONTINUE_ON_SHUTDOWN, true, false, true},
      {SequencedWorkerPool::CONTINUE_ON_SHUTDOWN, false, false, false},
      {SequencedWorkerPool::SKIP_ON_SHUTDOWN, true, true, true},
      {SequencedWorkerPool::SKIP_ON_SHUTDOWN, false, false, false},
      {SequencedWorkerPool::BLOCK_SHUTDOWN, true, true, true},
      {SequencedWorkerPool::BLOCK_SHUTDOWN, false, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.behavior);
    SCOPED_TRACE(c.running ? "running" : "queued");
    // One worker: a second task waits behind the first.
    scoped_refptr<SequencedWorkerPool> pool(
        new SequencedWorkerPool(1, "TestPool"));
    WaitableEvent started(WaitableEvent::ResetPolicy::MANUAL,
                          WaitableEvent::InitialState::NOT_SIGNALED);
    WaitableEvent release(WaitableEvent::ResetPolicy::MANUAL,
                          WaitableEvent::InitialState::NOT_SIGNALED);
    std::atomic<bool> holder_ran{false};
    std::atomic<bool> ran{false};
    // Here the task under test is itself the one that holds the worker.
    if (c.running) {
      ASSERT_TRUE(pool->PostWorkerTaskWithShutdownBehavior(
          FROM_HERE, Bind(&HoldWorker, &started, &release, &ran), c.behavior));
      ASSERT_TRUE(started.TimedWait(kTimeout));
    } else {
      // The holder is CONTINUE_ON_SHUTDOWN, so any wait that is recorded comes from the queued
      // task.
      ASSERT_TRUE(pool->PostWorkerTaskWithShutdownBehavior(
          FROM_HERE, Bind(&HoldWorker, &started, &release, &holder_ran),
          SequencedWorkerPool::CONTINUE_ON_SHUTDOWN));
      // The holder has to be running by now; still queued, it would be dropped at shutdown.
      ASSERT_TRUE(started.TimedWait(kTimeout));
      ASSERT_TRUE(pool->PostWorkerTaskWithShutdownBehavior(
          FROM_HERE, Bind(&NoteRun, &ran), c.behavior));
    }

    HistogramBase::Count waits_before = ShutdownWaits();
    std::atomic<bool> ran_when_shutdown_returned{false};
    // Shutdown() may block until the worker is released, and this thread does the releasing, so
    // the call needs a thread of its own.
    std::thread shutdown([&] {
      pool->Shutdown();
      ran_when_shutdown_returned = ran.load();
    });
    // Shutdown() decides whether to wait in the step that marks it called;
    // only then is the held worker let go.
    while (!pool->IsShutdownInProgress())
      PlatformThread::YieldCurrentThread();
    // Released any earlier, the task could finish before Shutdown() looked, and no wait would be
    // recorded.
    release.Signal();
    shutdown.join();

    // With 4 waits before, a case that waits must now read 5; for the others the count must not
    // have gone up by one.
    EXPECT_EQ(c.shutdown_waits, ShutdownWaits() == waits_before + 1);
    if (c.shutdown_waits) {
      // Not checked for the other cases: a running CONTINUE_ON_SHUTDOWN task may finish before or
      // after Shutdown() returns.
      EXPECT_TRUE(ran_when_shutdown_returned);
    }
    // Joins the worker, so the flag is final when it is read next and no task still uses this
    // case's locals.
    ShutdownAndDestroy(&pool);
    EXPECT_EQ(c.runs, ran.load());
  }
}

// Each accepted blocking post uses up one unit of the allowance: with 1, the first post is
// accepted and the second refused. The other behaviors are refused even with an allowance of 5.
TEST_F(SequencedWorkerPoolTest, PostsAfterShutdown) {
  struct Case {
    int allowance;
    SequencedWorkerPool::WorkerShutdown behavior;
    bool first_accepted;
    bool second_accepted;
  } const kCases[] = {
      {0, SequencedWorkerPool::BLOCK_SHUTDOWN, false, false},
      {1, SequencedWorkerPool::BLOCK_SHUTDOWN, true, false},
      {2, SequencedWorkerPool::BLOCK_SHUTDOWN, true, true},
      {5, SequencedWorkerPool::SKIP_ON_SHUTDOWN, false, false},
      {5, SequencedWorkerPool::CONTINUE_ON_SHUTDOWN, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.allowance);
    SCOPED_TRACE(c.behavior);
    scoped_refptr<SequencedWorkerPool> pool(
        new SequencedWorkerPool(1, "TestPool"));
    // The pool is idle, so this returns without anything to wait for.
    pool->Shutdown(c.allowance);
    EXPECT_TRUE(pool->IsShutdownInProgress());
    EXPECT_EQ(c.first_accepted, pool->PostWorkerTaskWithShutdownBehavior(
                                    FROM_HERE, Bind([] {}), c.behavior));
    EXPECT_EQ(c.second_accepted, pool->PostWorkerTaskWithShutdownBehavior(
                                     FROM_HERE, Bind([] {}), c.behavior));
    ShutdownAndDestroy(&pool);
  }
}

TEST_F(SequencedWorkerPoolTest, DelayedTaskWaitsForItsTime) {
  MakePool(1);
  WaitableEvent ran(WaitableEvent::ResetPolicy::MANUAL,
                    WaitableEvent::InitialState::NOT_SIGNALED);
  const TimeDelta kDelay = TimeDelta::FromMilliseconds(50);
  // Taken before the post, so the measured time includes the whole delay.
  TimeTicks posted = TimeTicks::Now();
  std::atomic<int64_t> ran_after_us{0};
  ASSERT_TRUE(pool_->PostDelayedTask(
      FROM_HERE,
      Bind(
          [](TimeTicks posted, std::atomic<int64_t>* ran_after_us,
             WaitableEvent* ran) {
            *ran_after_us = (TimeTicks::Now() - posted).InMicroseconds();
            ran->Signal();
          },
          posted, &ran_after_us, &ran),
      kDelay));
  ASSERT_TRUE(ran.TimedWait(kTimeout));
  // Only a lower bound, here 50000 microseconds: a busy machine may run the task later.
  EXPECT_GE(ran_after_us.load(), kDelay.InMicroseconds());
}

TEST_F(SequencedWorkerPoolTest, DelayedTaskDoesNotHoldShutdownUp) {
  MakePool(1);
  std::atomic<int> ran{0};
  scoped_refptr<SequencedTaskRunner> runner =
      pool_->GetSequencedTaskRunner(pool_->GetSequenceToken());
  // A worker exists and waits for the delayed task's time.
  ASSERT_TRUE(runner->PostDelayedTask(
      FROM_HERE, Bind([](std::atomic<int>* ran) { ++*ran; }, &ran),
      TimeDelta::FromHours(1)));
  // Drops the runner's reference to the pool, leaving the fixture's as the only one held by the
  // test.
  runner = nullptr;
  TimeTicks start = TimeTicks::Now();
  pool_->Shutdown();
  // The limit is 30 seconds and the delay one hour, so a shutdown that waited for the task would
  // fail here.
  EXPECT_LT(TimeTicks::Now() - start, kTimeout);
  EXPECT_EQ(0, ran.load());
}

TEST_F(SequencedWorkerPoolTest, WorkersAreNamedAfterThePool) {
  MakePool(1);
  // Plain variables suffice: the task is BLOCK_SHUTDOWN, so they are read only after it has
  // finished.
  std::string name;
  PlatformThreadId tid = 0;
  pool_->PostWorkerTask(FROM_HERE,
                        Bind(
                            [](std::string* name, PlatformThreadId* tid) {
                              *name = PlatformThread::GetName();
                              *tid = PlatformThread::CurrentId();
                            },
                            &name, &tid));
  pool_->Shutdown();
  // With thread id 4242 the name would be "TestPoolWorker1/4242".
  EXPECT_EQ("TestPoolWorker1/" + UintToString(tid), name);
}

// Asks the same questions on the test's thread, where the answer is no, and inside a task, where
// it depends on the token.
TEST_F(SequencedWorkerPoolTest, TasksKnowTheirPoolAndSequence) {
  MakePool(2);
  SequencedWorkerPool::SequenceToken token =
      pool_->GetNamedSequenceToken("mine");
  SequencedWorkerPool::SequenceToken other = pool_->GetSequenceToken();
  scoped_refptr<SequencedTaskRunner> runner =
      pool_->GetSequencedTaskRunnerWithShutdownBehavior(
          token, SequencedWorkerPool::SKIP_ON_SHUTDOWN);
  EXPECT_FALSE(pool_->RunsTasksOnCurrentThread());
  EXPECT_FALSE(runner->RunsTasksOnCurrentThread());

  // Each default is the opposite of what is expected, so a field the task did not write fails its
  // check.
  struct Seen {
    bool pool_here = false;
    bool runner_here = false;
    bool in_token = false;
    bool in_other = true;
    bool handle_here = false;
  } seen;
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  // The closure keeps the runner alive, and through it the pool, until the worker releases it;
  // teardown waits for that.
  runner->PostTask(
      FROM_HERE,
      Bind(
          [](SequencedWorkerPool* pool, SequencedTaskRunner* runner,
             SequencedWorkerPool::SequenceToken token,
             SequencedWorkerPool::SequenceToken other, Seen* seen,
             WaitableEvent* done) {
            seen->pool_here = pool->RunsTasksOnCurrentThread();
            seen->runner_here = runner->RunsTasksOnCurrentThread();
            seen->in_token = pool->IsRunningSequenceOnCurrentThread(token);
            seen->in_other = pool->IsRunningSequenceOnCurrentThread(other);
            scoped_refptr<SequencedTaskRunner> handle =
                SequencedTaskRunnerHandle::Get();
            // Guards against a null handle, which then shows up as a failed check instead of a
            // crash.
            seen->handle_here = handle && handle->RunsTasksOnCurrentThread();
            done->Signal();
          },
          Unretained(pool_.get()), RetainedRef(runner), token, other, &seen,
          &done));
  // The runner posts with SKIP_ON_SHUTDOWN, so Shutdown() could drop the task; the event proves
  // that it ran.
  ASSERT_TRUE(done.TimedWait(kTimeout));
  EXPECT_TRUE(seen.pool_here);
  EXPECT_TRUE(seen.runner_here);
  EXPECT_TRUE(seen.in_token);
  EXPECT_FALSE(seen.in_other);
  EXPECT_TRUE(seen.handle_here);
}

TEST_F(SequencedWorkerPoolTest, NamedTokens) {
  MakePool(1);
  SequencedWorkerPool::SequenceToken a = pool_->GetNamedSequenceToken("a");
  SequencedWorkerPool::SequenceToken b = pool_->GetNamedSequenceToken("b");
  EXPECT_TRUE(a.IsValid());
  EXPECT_TRUE(b.IsValid());
  EXPECT_FALSE(a.Equals(b));
  EXPECT_TRUE(a.Equals(pool_->GetNamedSequenceToken("a")));
  EXPECT_FALSE(SequencedWorkerPool::SequenceToken().IsValid());
  // A fresh unnamed token must not collide with one already given to a name.
  EXPECT_FALSE(a.Equals(pool_->GetSequenceToken()));
}

// No task was posted, so no worker has been created when shutdown begins.
TEST_F(SequencedWorkerPoolTest, ShutdownWithoutTasksReturnsAtOnce) {
  MakePool(2);
  pool_->Shutdown();
  pool_->Shutdown();  // A second call changes nothing.
  EXPECT_TRUE(pool_->IsShutdownInProgress());
}

}  // namespace
}  // namespace base
