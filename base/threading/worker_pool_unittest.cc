/*
 * Checks on real pool threads that tasks run away from the caller and carry the pool mark, that a
 * reply comes back unmarked to the posting thread, and that posting fails when nothing could run
 * the reply. RecordTask notes thread and mark for the first two.
 */
#include "base/threading/worker_pool.h"

#include <atomic>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace base {
namespace {

const TimeDelta kTimeout = TimeDelta::FromSeconds(30);

// Written on one thread and read on another, hence the atomics. A thread of 0 means that nothing
// was recorded yet.
struct TaskInfo {
  std::atomic<PlatformThreadId> thread{0};
  std::atomic<bool> marked{false};
};

void RecordTask(TaskInfo* info, WaitableEvent* done) {
  info->thread = PlatformThread::CurrentId();
  info->marked = WorkerPool::RunsTasksOnCurrentThread();
  // Signalled last, so that a waiter finds both fields written. Callers that wait by a run loop
  // pass null.
  if (done)
    done->Signal();
}

TEST(WorkerPoolTest, PostTaskRunsOnAMarkedPoolThread) {
  for (bool task_is_slow : {false, true}) {
    SCOPED_TRACE(task_is_slow);
    TaskInfo info;
    WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED);
    ASSERT_TRUE(WorkerPool::PostTask(FROM_HERE, Bind(&RecordTask, &info, &done),
                                     task_is_slow));
    ASSERT_TRUE(done.TimedWait(kTimeout));
    EXPECT_NE(PlatformThread::CurrentId(), info.thread.load());
    EXPECT_TRUE(info.marked.load());
  }
  // The mark is per thread: running tasks in the pool leaves the posting thread unmarked.
  EXPECT_FALSE(WorkerPool::RunsTasksOnCurrentThread());
}

TEST(WorkerPoolTest, PostTaskAndReplyRepliesOnThePostingThread) {
  MessageLoop loop;
  TaskInfo task_info;
  TaskInfo reply_info;
  RunLoop run_loop;
  ASSERT_TRUE(WorkerPool::PostTaskAndReply(
      FROM_HERE, Bind(&RecordTask, &task_info, nullptr),
      Bind(
          [](TaskInfo* task_info, TaskInfo* reply_info, RunLoop* run_loop) {
            // The task has finished before the reply runs.
            EXPECT_NE(0u, task_info->thread.load());
            RecordTask(reply_info, nullptr);
            run_loop->Quit();
          },
          &task_info, &reply_info, &run_loop),
      true));
  // Returns once the reply has quit the loop, so both records are complete below.
  run_loop.Run();
  EXPECT_TRUE(task_info.marked.load());
  EXPECT_NE(PlatformThread::CurrentId(), task_info.thread.load());
  EXPECT_EQ(PlatformThread::CurrentId(), reply_info.thread.load());
  EXPECT_FALSE(reply_info.marked.load());
}

TEST(WorkerPoolTest, PostTaskAndReplyWithoutRunnerForTheReplyFails) {
  // No message loop here: nothing could run the reply.
  std::atomic<int> ran{0};
  EXPECT_FALSE(WorkerPool::PostTaskAndReply(
      FROM_HERE, Bind([](std::atomic<int>* ran) { ++*ran; }, &ran),
      Bind([](std::atomic<int>* ran) { ++*ran; }, &ran), false));
  // Both closures add to the same counter, so 0 covers the task as well as the reply.
  EXPECT_EQ(0, ran.load());
}

}  // namespace
}  // namespace base
