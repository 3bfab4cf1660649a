/*
 * Exercises Thread through its life: starting with various options, running posted tasks, stopping
 * from outside or from its own task, and restarting. Tasks write what they see into locals of the
 * test through bare pointers, so a test must wait, by Stop(), FlushThread() or an event, before it
 * reads those locals or lets them go. Events also hold the worker at a chosen point, which fixes
 * the order of the queue where a test depends on it. Tests that expect a certain value start the
 * local with a different one, so a task that never ran shows up as a failure.
 */
#include "base/threading/thread.h"

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_default.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

void AppendInt(std::vector<int>* order, int value) {
  order->push_back(value);
}

void SignalEvent(WaitableEvent* event) {
  event->Signal();
}

// Waits until every task posted to |thread| so far has run.
void FlushThread(Thread* thread) {
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  // Works because tasks run in posting order: once this one signals, those posted earlier are
  // done. The bare pointer to |done| is good because Wait() blocks until the task has used it.
  thread->task_runner()->PostTask(FROM_HERE, Bind(&SignalEvent, &done));
  done.Wait();
}

TEST(ThreadTest, StartRunsTasksOnTheNamedThread) {
  Thread thread("ThreadTest worker");
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(nullptr, thread.task_runner());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.WaitUntilThreadStarted());

  struct Seen {
    PlatformThreadId id = kInvalidThreadId;
    std::string name;
    bool runs_here = false;
    MessageLoop::Type type = MessageLoop::TYPE_CUSTOM;
  } seen;
  thread.task_runner()->PostTask(
      FROM_HERE, Bind(
                     [](Thread* thread, Seen* seen) {
                       seen->id = PlatformThread::CurrentId();
                       seen->name = PlatformThread::GetName();
                       seen->runs_here =
                           thread->task_runner()->RunsTasksOnCurrentThread();
                       seen->type = MessageLoop::current()->type();
                     },
                     &thread, &seen));
  // |seen| is written on the worker without a lock; the flush makes it complete before the checks
  // below read it.
  FlushThread(&thread);
  EXPECT_EQ(thread.GetThreadId(), seen.id);
  EXPECT_NE(PlatformThread::CurrentId(), seen.id);
  EXPECT_EQ("ThreadTest worker", seen.name);
  EXPECT_TRUE(seen.runs_here);
  EXPECT_EQ(MessageLoop::TYPE_DEFAULT, seen.type);
  // The same runner answers differently by caller: true inside the task above, false here on the
  // main thread.
  EXPECT_FALSE(thread.task_runner()->RunsTasksOnCurrentThread());

  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(nullptr, thread.task_runner());
  EXPECT_EQ(nullptr, thread.message_loop());
}

TEST(ThreadTest, StopRunsTasksPostedBeforeIt) {
  std::vector<int> order;
  Thread thread("StopRunsTasks");
  ASSERT_TRUE(thread.Start());
  // Keep the thread busy so that the tasks queue up behind it.
  WaitableEvent release(WaitableEvent::ResetPolicy::MANUAL,
                        WaitableEvent::InitialState::NOT_SIGNALED);
  // Unretained because the event is a plain local. It must outlive the task, which the Stop()
  // below ensures by joining.
  thread.task_runner()->PostTask(
      FROM_HERE, Bind(&WaitableEvent::Wait, Unretained(&release)));
  for (int i = 0; i < 100; ++i)
    thread.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, i));
  release.Signal();
  thread.Stop();
  // The join in Stop() is what allows |order| to be read here without a lock. All 100 tasks were
  // queued ahead of the quit, so none may be missing.
  ASSERT_EQ(100u, order.size());
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(i, order[i]);
}

// Records which thread destroys the loop it is registered with, then signals the event. Neither
// the loop nor the observer owns the other here, so the observer and its event must live until the
// loop is gone.
class SignallingDestructionObserver : public MessageLoop::DestructionObserver {
 public:
  explicit SignallingDestructionObserver(WaitableEvent* event)
      : event_(event) {}
  void WillDestroyCurrentMessageLoop() override {
    // Stored before the signal, so whoever sees the event signalled also finds the id filled in.
    on_thread = PlatformThread::CurrentId();
    event_->Signal();
  }
  PlatformThreadId on_thread = kInvalidThreadId;

 private:
  WaitableEvent* event_;
};

TEST(ThreadTest, LoopIsDestroyedOnTheThreadAndThreadRestarts) {
  Thread thread("Restartable");
  // The second round shows that a stopped Thread can be started again; the event and observer are
  // fresh in each.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(thread.Start());
    WaitableEvent destroyed(WaitableEvent::ResetPolicy::MANUAL,
                            WaitableEvent::InitialState::NOT_SIGNALED);
    SignallingDestructionObserver observer(&destroyed);
    thread.task_runner()->PostTask(
        FROM_HERE,
        Bind(
            [](MessageLoop::DestructionObserver* observer) {
              // Registered from a task because current() gives the loop of the calling thread, and
              // it is the worker's loop that is wanted.
              MessageLoop::current()->AddDestructionObserver(observer);
            },
            &observer));
    // Taken while the thread still runs, to compare with the id the observer records during
    // Stop().
    PlatformThreadId id = thread.GetThreadId();
    thread.Stop();
    // Checked without waiting: Stop() joins, so the loop must already have been destroyed by the
    // time it returns.
    EXPECT_TRUE(destroyed.IsSignaled());
    EXPECT_EQ(id, observer.on_thread);
    // Stopping again does nothing.
    thread.Stop();
  }
}

TEST(ThreadTest, StopAfterTheLoopQuitOnlyJoins) {
  Thread thread("QuitsByItself");
  ASSERT_TRUE(thread.Start());
  // The loop ends by itself once idle, perhaps before Stop() is called and perhaps not; Stop() has
  // to return in both cases.
  thread.task_runner()->PostTask(
      FROM_HERE, Bind([]() { MessageLoop::current()->QuitWhenIdle(); }));
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, LoopTypes) {
  const MessageLoop::Type types[] = {MessageLoop::TYPE_DEFAULT,
                                     MessageLoop::TYPE_IO};
  for (MessageLoop::Type type : types) {
    SCOPED_TRACE(type);
    Thread thread("Typed");
    ASSERT_TRUE(thread.StartWithOptions(Thread::Options(type, 0)));
    // TYPE_CUSTOM is not among the tested types, so a task that did not run cannot pass for a
    // match.
    MessageLoop::Type seen = MessageLoop::TYPE_CUSTOM;
    thread.task_runner()->PostTask(FROM_HERE,
                                   Bind(
                                       [](MessageLoop::Type* seen) {
                                         *seen = MessageLoop::current()->type();
                                       },
                                       &seen));
    thread.Stop();
    EXPECT_EQ(type, seen);
  }
}

TEST(ThreadTest, PumpFactoryMakesACustomLoop) {
  Thread thread("CustomPump");
  Thread::Options options;
  // The factory returns the default pump, yet the loop is expected to report TYPE_CUSTOM:
  // supplying a factory decides the type, not the class of the pump.
  options.message_pump_factory = Bind(
      []() { return std::unique_ptr<MessagePump>(new MessagePumpDefault()); });
  ASSERT_TRUE(thread.StartWithOptions(options));
  MessageLoop::Type seen = MessageLoop::TYPE_DEFAULT;
  thread.task_runner()->PostTask(FROM_HERE,
                                 Bind(
                                     [](MessageLoop::Type* seen) {
                                       *seen = MessageLoop::current()->type();
                                     },
                                     &seen));
  thread.Stop();
  EXPECT_EQ(MessageLoop::TYPE_CUSTOM, seen);
}

TEST(ThreadTest, MultithreadedApartment) {
  Thread thread("MTA");
  // Has to precede Start(), since the apartment is entered on the new thread as it comes up.
  thread.init_com_with_mta(true);
  ASSERT_TRUE(thread.Start());
  HRESULT again = E_FAIL;
  thread.task_runner()->PostTask(
      FROM_HERE, Bind(
                     [](HRESULT* again) {
                       // Already in the MTA: S_FALSE.
                       *again = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                       // S_FALSE counts as success, and COM wants one CoUninitialize() for every
                       // successful CoInitializeEx(), so this balances the extra call and leaves
                       // the thread's own initialization in place.
                       if (SUCCEEDED(*again))
                         ::CoUninitialize();
                     },
                     &again));
  thread.Stop();
  EXPECT_EQ(S_FALSE, again);
}

TEST(ThreadTest, FailedStartLeavesNoLoop) {
  Thread thread("Unstartable");
  Thread::Options options;
  // No process can reserve a stack this large.
  options.stack_size = size_t{1} << 46;
  EXPECT_FALSE(thread.StartWithOptions(options));
  EXPECT_EQ(nullptr, thread.message_loop());
  EXPECT_EQ(nullptr, thread.task_runner());
  EXPECT_FALSE(thread.IsRunning());
  // Stop() must also return when there is no thread to join.
  thread.Stop();
}

TEST(ThreadTest, NonJoinableThreadStopsWhenAsked) {
  WaitableEvent destroyed(WaitableEvent::ResetPolicy::MANUAL,
                          WaitableEvent::InitialState::NOT_SIGNALED);
  SignallingDestructionObserver observer(&destroyed);
  Thread thread("NonJoinable");
  Thread::Options options;
  options.joinable = false;
  ASSERT_TRUE(thread.StartWithOptions(options));
  thread.task_runner()->PostTask(
      FROM_HERE, Bind(
                     [](MessageLoop::DestructionObserver* observer) {
                       MessageLoop::current()->AddDestructionObserver(observer);
                     },
                     &observer));
  // Only asks; the loop is gone once the observer hears of it.
  thread.Stop();
  // With no join to rely on, this wait keeps |observer| in scope until the loop has called it.
  destroyed.Wait();
}

TEST(ThreadTest, StopFromTheThreadItselfDoesNotWaitForItself) {
  Thread thread("StopsItself");
  ASSERT_TRUE(thread.Start());
  std::vector<int> order;
  WaitableEvent posted(WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED);
  thread.task_runner()->PostTask(FROM_HERE,
                                 Bind(
                                     [](Thread* thread, WaitableEvent* posted) {
                                       // Holds the worker until the append task below is queued;
                                       // otherwise the quit posted by Stop() could get in ahead of
                                       // it.
                                       posted->Wait();
                                       thread->Stop();
                                     },
                                     &thread, &posted));
  // Posted before the quit that Stop() posts: still runs.
  thread.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, 1));
  posted.Signal();
  // The inner Stop() cannot join its own thread, so this call from outside does the joining and
  // makes |order| ready to read.
  thread.Stop();
  EXPECT_EQ(std::vector<int>{1}, order);
  EXPECT_FALSE(thread.IsRunning());
}

// Posts itself again when it runs, so that its loop is never idle. The
// first run waits for |proceed|. It gives up after many runs, so that a
// Stop() that waits for idleness fails the test instead of hanging it.
void RepostForever(scoped_refptr<SingleThreadTaskRunner> runner,
                   WaitableEvent* proceed,
                   int* runs) {
  if (++*runs == 1)
    proceed->Wait();
  // The run that brings the count to 10000 does not repost, so the chain ends there at the latest.
  if (*runs < 10000)
    runner->PostTask(FROM_HERE, Bind(&RepostForever, runner, proceed, runs));
}

TEST(ThreadTest, StopReturnsWhileTasksKeepArriving) {
  Thread thread("NeverIdle");
  ASSERT_TRUE(thread.Start());
  std::vector<int> order;
  int runs = 0;
  WaitableEvent proceed(WaitableEvent::ResetPolicy::MANUAL,
                        WaitableEvent::InitialState::NOT_SIGNALED);
  thread.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, 1));
  thread.task_runner()->PostTask(
      FROM_HERE, Bind(&RepostForever, thread.task_runner(), &proceed, &runs));
  // Sits between the blocked first run and the quit. The queue ends up as append 1, first run,
  // append 2, quit, repost, which gives one run and the order {1, 2}.
  thread.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, 2));
  // The quit is queued behind the first run, which then reposts itself
  // behind the quit: the repost is destroyed with the loop, never run.
  thread.StopSoon();
  // Signalled after StopSoon() on purpose: released earlier, the chain could repost ahead of the
  // quit and |runs| would pass 1.
  proceed.Signal();
  thread.Stop();
  EXPECT_EQ(1, runs);
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, TaskRunnerMayBeReadWhileTheThreadStops) {
  // A reader on another thread copies the runner while the thread starts
  // and stops; Stop() resets it meanwhile.
  Thread thread("ReadWhileStopping");
  std::atomic<bool> done{false};
  // Gives the reader something to do with a non-null runner. How often it catches one depends on
  // timing, so no count is expected.
  std::atomic<int> seen{0};
  class Reader : public PlatformThread::Delegate {
   public:
    Reader(Thread* thread, std::atomic<bool>* done, std::atomic<int>* seen)
        : thread_(thread), done_(done), seen_(seen) {}
    void ThreadMain() override {
      while (!done_->load()) {
        if (thread_->task_runner())
          seen_->fetch_add(1);
      }
    }

   private:
    Thread* thread_;
    std::atomic<bool>* done_;
    std::atomic<int>* seen_;
  } reader(&thread, &done, &seen);
  PlatformThreadHandle reader_handle;
  ASSERT_TRUE(PlatformThread::Create(0, &reader, &reader_handle));
  // Many short rounds give the reader's copy and the reset in Stop() many chances to overlap.
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(thread.Start());
    thread.Stop();
  }
  // Must come before the join: the reader leaves its loop only when it sees this flag.
  done.store(true);
  PlatformThread::Join(std::move(reader_handle));
  EXPECT_EQ(nullptr, thread.task_runner());
}

}  // namespace
}  // namespace base
