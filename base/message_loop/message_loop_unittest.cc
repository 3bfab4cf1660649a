#include "base/message_loop/message_loop.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_pump_default.h"
#include "base/run_loop.h"
#include "base/single_thread_task_runner.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/threading/thread_local.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// Windows need a display under Wine (an X server); on Windows they always
// work.
bool CanCreateWindows() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  bool under_wine = ntdll && ::GetProcAddress(ntdll, "wine_get_version");
  if (!under_wine)
    return true;
  char display[256];
  return ::GetEnvironmentVariableA("DISPLAY", display, sizeof(display)) > 0;
}

void AppendInt(std::vector<int>* order, int value) {
  order->push_back(value);
}

void AppendIntAndQuit(std::vector<int>* order, int value, RunLoop* run_loop) {
  order->push_back(value);
  run_loop->Quit();
}

// Counts its destructions; for tasks that are dropped without running.
class DestructionCounter {
 public:
  explicit DestructionCounter(int* destroyed) : destroyed_(destroyed) {}
  ~DestructionCounter() { ++*destroyed_; }
  void Run() {}

 private:
  int* destroyed_;
};

class MessageLoopTypedTest : public testing::TestWithParam<MessageLoop::Type> {
 protected:
  void SetUp() override {
    if (GetParam() == MessageLoop::TYPE_UI && !CanCreateWindows())
      GTEST_SKIP() << "UI message loops need a display: set DISPLAY";
  }
};

std::string TypeName(const testing::TestParamInfo<MessageLoop::Type>& info) {
  switch (info.param) {
    case MessageLoop::TYPE_DEFAULT:
      return "Default";
    case MessageLoop::TYPE_UI:
      return "UI";
    case MessageLoop::TYPE_IO:
      return "IO";
    default:
      return "Custom";
  }
}

INSTANTIATE_TEST_SUITE_P(,
                         MessageLoopTypedTest,
                         testing::Values(MessageLoop::TYPE_DEFAULT,
                                         MessageLoop::TYPE_UI,
                                         MessageLoop::TYPE_IO),
                         &TypeName);

TEST_P(MessageLoopTypedTest, BindsToThreadAndRegistersItsRunner) {
  EXPECT_EQ(nullptr, MessageLoop::current());
  {
    MessageLoop loop(GetParam());
    EXPECT_EQ(&loop, MessageLoop::current());
    EXPECT_TRUE(loop.IsType(GetParam()));
    EXPECT_EQ(&loop, ::TlsGetValue(GetMessageLoopTlsSlot()));
    EXPECT_EQ(loop.task_runner(), ThreadTaskRunnerHandle::Get());
    EXPECT_TRUE(loop.task_runner()->RunsTasksOnCurrentThread());
    EXPECT_EQ(GetParam() == MessageLoop::TYPE_IO,
              MessageLoopForIO::current() != nullptr);
    EXPECT_EQ(GetParam() == MessageLoop::TYPE_UI,
              MessageLoopForUI::current() != nullptr);
  }
  EXPECT_EQ(nullptr, MessageLoop::current());
  EXPECT_EQ(nullptr, ::TlsGetValue(GetMessageLoopTlsSlot()));
  EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
}

TEST_P(MessageLoopTypedTest, TasksRunInPostingOrder) {
  MessageLoop loop(GetParam());
  std::vector<int> order;
  for (int i = 0; i < 5; ++i)
    loop.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, i));
  RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), order);
}

// Batches far longer than the queue's blocks of tasks, in turns that reuse
// the blocks emptied by the turn before; the last batch is never run.
TEST(MessageLoopTest, LongBatchesKeepOrderAndAreDestroyedWhole) {
  constexpr int kTasks = 1000;
  int destroyed = 0;
  {
    MessageLoop loop;
    for (int turn = 0; turn < 3; ++turn) {
      std::vector<int> order;
      std::vector<int> expected;
      for (int i = 0; i < kTasks; ++i) {
        loop.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, i));
        expected.push_back(i);
      }
      RunLoop().RunUntilIdle();
      EXPECT_EQ(expected, order);
    }
    for (int i = 0; i < kTasks; ++i) {
      loop.task_runner()->PostTask(
          FROM_HERE, Bind(&DestructionCounter::Run,
                          Owned(new DestructionCounter(&destroyed))));
    }
  }
  EXPECT_EQ(kTasks, destroyed);
}

TEST_P(MessageLoopTypedTest, DelayedTasksRunByRunTimeAfterImmediateOnes) {
  MessageLoop loop(GetParam());
  std::vector<int> order;
  RunLoop run_loop;
  TimeTicks start = TimeTicks::Now();
  loop.task_runner()->PostDelayedTask(
      FROM_HERE, Bind(&AppendIntAndQuit, &order, 3, &run_loop),
      TimeDelta::FromMilliseconds(40));
  loop.task_runner()->PostDelayedTask(FROM_HERE, Bind(&AppendInt, &order, 2),
                                      TimeDelta::FromMilliseconds(20));
  // A zero delay runs before delayed tasks that are not yet due.
  loop.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, 1));
  run_loop.Run();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
  // Never early.
  EXPECT_GE(TimeTicks::Now() - start, TimeDelta::FromMilliseconds(40));
}

TEST_P(MessageLoopTypedTest, QuitBeforeRunReturnsAtOnce) {
  MessageLoop loop(GetParam());
  std::vector<int> order;
  loop.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, 1));
  RunLoop run_loop;
  run_loop.Quit();
  run_loop.Run();
  EXPECT_TRUE(order.empty());
  RunLoop().RunUntilIdle();
  EXPECT_EQ(std::vector<int>{1}, order);
}

void PostChain(scoped_refptr<SingleThreadTaskRunner> runner,
               std::vector<int>* order,
               int remaining) {
  order->push_back(remaining);
  if (remaining > 0) {
    runner->PostTask(FROM_HERE, Bind(&PostChain, runner, order, remaining - 1));
  }
}

TEST_P(MessageLoopTypedTest, QuitWhenIdleRunsEveryReadyTaskFirst) {
  MessageLoop loop(GetParam());
  std::vector<int> order;
  RunLoop run_loop;
  // Each task posts the next one: all are ready in turn.
  loop.task_runner()->PostTask(FROM_HERE,
                               Bind(&PostChain, loop.task_runner(), &order, 3));
  loop.task_runner()->PostTask(FROM_HERE, run_loop.QuitWhenIdleClosure());
  // Not due before idle: does not run.
  loop.task_runner()->PostDelayedTask(FROM_HERE, Bind(&AppendInt, &order, 99),
                                      TimeDelta::FromSeconds(60));
  run_loop.Run();
  EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), order);
}

TEST_P(MessageLoopTypedTest, QuitClosureOfDestroyedRunLoopDoesNothing) {
  MessageLoop loop(GetParam());
  Closure quit;
  {
    RunLoop gone;
    quit = gone.QuitClosure();
  }
  EXPECT_TRUE(quit.IsCancelled());
  quit.Run();

  // The next run loop is not quit by it.
  std::vector<int> order;
  RunLoop run_loop;
  loop.task_runner()->PostTask(FROM_HERE, quit);
  loop.task_runner()->PostTask(FROM_HERE,
                               Bind(&AppendIntAndQuit, &order, 1, &run_loop));
  run_loop.Run();
  EXPECT_EQ(std::vector<int>{1}, order);
}

// A task that runs a nested loop: posted tasks wait for it to return.
void RunNestedLoopThatIsQuitFirst(std::vector<int>* order) {
  order->push_back(1);
  RunLoop nested;
  nested.Quit();
  nested.Run();
  order->push_back(2);
}

TEST_P(MessageLoopTypedTest, QuitOfOuterLoopTakesEffectAfterInnerReturns) {
  MessageLoop loop(GetParam());
  std::vector<int> order;
  RunLoop outer;
  // The outer level is told to quit while a task runs; tasks queued behind
  // it are not run by this level.
  loop.task_runner()->PostTask(FROM_HERE, outer.QuitClosure());
  loop.task_runner()->PostTask(FROM_HERE,
                               Bind(&RunNestedLoopThatIsQuitFirst, &order));
  outer.Run();
  EXPECT_TRUE(order.empty());
  RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<int>{1, 2}), order);
}

TEST_P(MessageLoopTypedTest, HighResolutionTimerFollowsShortDelays) {
  // The finer timer is switched on when the loop goes idle while such a
  // task waits. On a loaded machine the delay may pass before the loop gets
  // there; such an attempt shows nothing and is made again.
  const int kAttempts = 50;
  struct Case {
    int delay_ms;
    bool high_res;
  } cases[] = {{10, true}, {31, true}, {32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay_ms);
    MessageLoop loop(GetParam());
    bool seen_idle_while_pending = false;
    for (int attempt = 0; attempt < kAttempts && !seen_idle_while_pending;
         ++attempt) {
      bool ran = false;
      RunLoop run_loop;
      loop.task_runner()->PostDelayedTask(
          FROM_HERE,
          Bind(
              [](bool* ran, RunLoop* run_loop) {
                *ran = true;
                run_loop->Quit();
              },
              &ran, &run_loop),
          TimeDelta::FromMilliseconds(c.delay_ms));
      RunLoop().RunUntilIdle();
      if (!ran) {
        seen_idle_while_pending = true;
        EXPECT_EQ(c.high_res, loop.IsHighResolutionTimerEnabledForTesting());
        run_loop.Run();
      }
      // Switched off again at the next idle point.
      RunLoop().RunUntilIdle();
      EXPECT_FALSE(loop.IsHighResolutionTimerEnabledForTesting());
    }
    EXPECT_TRUE(seen_idle_while_pending)
        << "the delay always passed before the loop went idle";
  }
  EXPECT_EQ(0, Time::GetHighResolutionTimerActivationsForTesting());
}

TEST_P(MessageLoopTypedTest, PostAfterDestructionFailsAndReleasesTask) {
  scoped_refptr<SingleThreadTaskRunner> runner;
  {
    MessageLoop loop(GetParam());
    runner = loop.task_runner();
  }
  int destroyed = 0;
  EXPECT_FALSE(runner->PostTask(
      FROM_HERE, Bind(&DestructionCounter::Run,
                      Owned(new DestructionCounter(&destroyed)))));
  EXPECT_EQ(1, destroyed);
}

// Destroyed with the loop, and posts another task as it goes.
class ReposterOnDestruction {
 public:
  ReposterOnDestruction(scoped_refptr<SingleThreadTaskRunner> runner,
                        int* destroyed,
                        int reposts)
      : runner_(runner), destroyed_(destroyed), reposts_(reposts) {}
  ~ReposterOnDestruction() {
    ++*destroyed_;
    if (reposts_ > 0) {
      runner_->PostTask(
          FROM_HERE, Bind(&ReposterOnDestruction::Run,
                          Owned(new ReposterOnDestruction(runner_, destroyed_,
                                                          reposts_ - 1))));
    }
  }
  void Run() { ADD_FAILURE() << "a task ran during destruction"; }

 private:
  scoped_refptr<SingleThreadTaskRunner> runner_;
  int* destroyed_;
  int reposts_;
};

class RecordingDestructionObserver : public MessageLoop::DestructionObserver {
 public:
  RecordingDestructionObserver(int* destroyed_tasks,
                               int* seen_destroyed_tasks,
                               bool remove_self)
      : destroyed_tasks_(destroyed_tasks),
        seen_destroyed_tasks_(seen_destroyed_tasks),
        remove_self_(remove_self) {}
  void WillDestroyCurrentMessageLoop() override {
    *seen_destroyed_tasks_ = *destroyed_tasks_;
    ++calls;
    if (remove_self_)
      MessageLoop::current()->RemoveDestructionObserver(this);
  }
  int calls = 0;

 private:
  int* destroyed_tasks_;
  int* seen_destroyed_tasks_;
  bool remove_self_;
};

TEST_P(MessageLoopTypedTest, DestructionDeletesTasksThenTellsObservers) {
  int destroyed = 0;
  int seen_by_first = -1;
  int seen_by_second = -1;
  RecordingDestructionObserver first(&destroyed, &seen_by_first, true);
  RecordingDestructionObserver second(&destroyed, &seen_by_second, false);
  RecordingDestructionObserver removed(&destroyed, &seen_by_second, false);
  {
    MessageLoop loop(GetParam());
    loop.AddDestructionObserver(&first);
    loop.AddDestructionObserver(&first);  // Already present: ignored.
    loop.AddDestructionObserver(&removed);
    loop.AddDestructionObserver(&second);
    loop.RemoveDestructionObserver(&removed);

    // An immediate task, a delayed one and one whose destruction posts two
    // more generations.
    loop.task_runner()->PostTask(
        FROM_HERE, Bind(&DestructionCounter::Run,
                        Owned(new DestructionCounter(&destroyed))));
    loop.task_runner()->PostDelayedTask(
        FROM_HERE,
        Bind(&DestructionCounter::Run,
             Owned(new DestructionCounter(&destroyed))),
        TimeDelta::FromSeconds(60));
    loop.task_runner()->PostTask(
        FROM_HERE, Bind(&ReposterOnDestruction::Run,
                        Owned(new ReposterOnDestruction(loop.task_runner(),
                                                        &destroyed, 2))));
  }
  EXPECT_EQ(5, destroyed);
  EXPECT_EQ(5, seen_by_first);
  EXPECT_EQ(5, seen_by_second);
  EXPECT_EQ(1, first.calls);
  EXPECT_EQ(1, second.calls);
  EXPECT_EQ(0, removed.calls);
}

TEST_P(MessageLoopTypedTest, DeleteSoonDeletesOnTheLoop) {
  MessageLoop loop(GetParam());
  int destroyed = 0;
  EXPECT_TRUE(loop.task_runner()->DeleteSoon(
      FROM_HERE, new DestructionCounter(&destroyed)));
  EXPECT_EQ(0, destroyed);
  RunLoop().RunUntilIdle();
  EXPECT_EQ(1, destroyed);
}

void PostFromThread(scoped_refptr<SingleThreadTaskRunner> runner,
                    std::vector<int>* order,
                    int first,
                    int count) {
  for (int i = 0; i < count; ++i)
    runner->PostTask(FROM_HERE, Bind(&AppendInt, order, first + i));
}

class PosterThread : public PlatformThread::Delegate {
 public:
  PosterThread(scoped_refptr<SingleThreadTaskRunner> runner,
               std::vector<int>* order,
               int first,
               int count)
      : runner_(runner), order_(order), first_(first), count_(count) {}
  void ThreadMain() override {
    EXPECT_FALSE(runner_->RunsTasksOnCurrentThread());
    PostFromThread(runner_, order_, first_, count_);
  }

 private:
  scoped_refptr<SingleThreadTaskRunner> runner_;
  std::vector<int>* order_;
  int first_;
  int count_;
};

TEST_P(MessageLoopTypedTest, PostsFromOtherThreadsKeepTheirOrder) {
  MessageLoop loop(GetParam());
  constexpr int kThreads = 4;
  constexpr int kTasksPerThread = 500;
  std::vector<int> order;
  std::vector<std::unique_ptr<PosterThread>> posters;
  std::vector<PlatformThreadHandle> handles(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    posters.emplace_back(new PosterThread(
        loop.task_runner(), &order, i * kTasksPerThread, kTasksPerThread));
    ASSERT_TRUE(PlatformThread::Create(0, posters.back().get(), &handles[i]));
  }
  // The loop sleeps and is woken by the posts while they arrive.
  RunLoop run_loop;
  Closure quit = run_loop.QuitClosure();
  class Waiter : public PlatformThread::Delegate {
   public:
    Waiter(std::vector<PlatformThreadHandle>* handles,
           scoped_refptr<SingleThreadTaskRunner> runner,
           Closure quit)
        : handles_(handles), runner_(runner), quit_(quit) {}
    void ThreadMain() override {
      for (PlatformThreadHandle& handle : *handles_)
        PlatformThread::Join(std::move(handle));
      runner_->PostTask(FROM_HERE, quit_);
    }

   private:
    std::vector<PlatformThreadHandle>* handles_;
    scoped_refptr<SingleThreadTaskRunner> runner_;
    Closure quit_;
  } waiter(&handles, loop.task_runner(), quit);
  PlatformThreadHandle waiter_handle;
  ASSERT_TRUE(PlatformThread::Create(0, &waiter, &waiter_handle));
  run_loop.Run();
  PlatformThread::Join(std::move(waiter_handle));

  ASSERT_EQ(static_cast<size_t>(kThreads * kTasksPerThread), order.size());
  std::vector<int> last(kThreads, -1);
  for (int value : order) {
    int thread = value / kTasksPerThread;
    EXPECT_LT(last[thread], value);
    last[thread] = value;
  }
}

TEST(MessageLoopTest, TasksPostedBeforeBindingRunAfterIt) {
  // base::Thread makes its loop unbound on the starting thread; posting to
  // it must work before the new thread binds it.
  Thread thread("PreBindPoster");
  ASSERT_TRUE(thread.Start());
  WaitableEvent ran(WaitableEvent::ResetPolicy::MANUAL,
                    WaitableEvent::InitialState::NOT_SIGNALED);
  thread.task_runner()->PostTask(
      FROM_HERE, Bind(&WaitableEvent::Signal, Unretained(&ran)));
  ran.Wait();
  thread.Stop();
}

class CountingPump : public MessagePumpDefault {
 public:
  explicit CountingPump(int* schedules) : schedules_(schedules) {}
  void ScheduleWork() override {
    ++*schedules_;
    MessagePumpDefault::ScheduleWork();
  }

 private:
  int* schedules_;
};

TEST(MessageLoopTest, BusyLoopIsWokenOncePerBatch) {
  int schedules = 0;
  MessageLoop loop(std::unique_ptr<MessagePump>(new CountingPump(&schedules)));
  EXPECT_TRUE(loop.IsType(MessageLoop::TYPE_CUSTOM));
  std::vector<int> order;
  for (int i = 0; i < 100; ++i)
    loop.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, i));
  // Only the first post into an empty queue wakes the loop.
  EXPECT_EQ(1, schedules);
  RunLoop().RunUntilIdle();
  EXPECT_EQ(100u, order.size());
  // The loop found the queue empty again: the next post wakes it.
  loop.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, 100));
  EXPECT_EQ(2, schedules);
  RunLoop().RunUntilIdle();
}

// Set while a poster drops its own copy of a closure it has posted.
thread_local bool g_dropping_posters_copy = false;

// What became of the tasks posted while their loop was destroyed.
struct ReleaseTally {
  PlatformThreadId loop_thread = kInvalidThreadId;
  std::atomic<int> ran{0};
  std::atomic<int> destroyed{0};
  // Accepted, never run, and destroyed all the same.
  std::atomic<int> dropped_unrun{0};
  std::atomic<int> ran_although_refused{0};
  // Released by the queue on another thread than the loop's.
  std::atomic<int> released_off_the_loop{0};
};

class TalliedTask {
 public:
  explicit TalliedTask(ReleaseTally* tally) : tally_(tally) {}
  ~TalliedTask() {
    tally_->destroyed.fetch_add(1);
    if (accepted_ && !ran_)
      tally_->dropped_unrun.fetch_add(1);
    if (!accepted_ && ran_)
      tally_->ran_although_refused.fetch_add(1);
    if (PlatformThread::CurrentId() != tally_->loop_thread &&
        !g_dropping_posters_copy) {
      tally_->released_off_the_loop.fetch_add(1);
    }
  }
  void Run() {
    ran_ = true;
    tally_->ran.fetch_add(1);
  }

  // The outcome of the post, recorded by the poster while its own copy of
  // the closure keeps this alive.
  bool accepted_ = false;

 private:
  ReleaseTally* tally_;
  bool ran_ = false;
};

// Posts a tallied task; true when the post was accepted. The caller's copy
// of the closure is dropped last, under a mark, so that only the queue's
// copy can count as released off the loop.
bool PostTallied(SingleThreadTaskRunner* runner, ReleaseTally* tally) {
  TalliedTask* tallied = new TalliedTask(tally);
  Closure task = Bind(&TalliedTask::Run, Owned(tallied));
  bool accepted = runner->PostTask(FROM_HERE, task);
  tallied->accepted_ = accepted;
  g_dropping_posters_copy = true;
  task.Reset();
  g_dropping_posters_copy = false;
  return accepted;
}

class TalliedPoster : public PlatformThread::Delegate {
 public:
  static constexpr int kPosts = 10000;

  TalliedPoster(scoped_refptr<SingleThreadTaskRunner> runner,
                ReleaseTally* tally,
                Closure at_halfway)
      : runner_(runner), tally_(tally), at_halfway_(at_halfway) {}
  void ThreadMain() override {
    for (int i = 0; i < kPosts; ++i) {
      if (i == kPosts / 2 && !at_halfway_.is_null())
        runner_->PostTask(FROM_HERE, at_halfway_);
      if (PostTallied(runner_.get(), tally_))
        ++accepted;
      else
        ++refused;
    }
    at_halfway_.Reset();
    runner_ = nullptr;
  }
  int accepted = 0;
  int refused = 0;

 private:
  scoped_refptr<SingleThreadTaskRunner> runner_;
  ReleaseTally* tally_;
  Closure at_halfway_;
};

// Destroyed with the loop's pending tasks: tells the witness that
// destruction has begun and waits until it has tried to post.
class DestructionWitness : public PlatformThread::Delegate {
 public:
  DestructionWitness(scoped_refptr<SingleThreadTaskRunner> runner,
                     ReleaseTally* tally)
      : runner_(runner), tally_(tally) {}

  class Trigger {
   public:
    explicit Trigger(DestructionWitness* witness) : witness_(witness) {}
    ~Trigger() {
      witness_->began_.Signal();
      witness_->posted_.Wait();
    }
    void Run() { ADD_FAILURE() << "the witness's task must not run"; }

   private:
    DestructionWitness* witness_;
  };

  void ThreadMain() override {
    began_.Wait();
    accepted = PostTallied(runner_.get(), tally_);
    runner_ = nullptr;
    posted_.Signal();
  }
  bool accepted = true;

 private:
  scoped_refptr<SingleThreadTaskRunner> runner_;
  ReleaseTally* tally_;
  WaitableEvent began_{WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED};
  WaitableEvent posted_{WaitableEvent::ResetPolicy::MANUAL,
                        WaitableEvent::InitialState::NOT_SIGNALED};
};

TEST(MessageLoopTest, PostsRacingDestructionAreEachReleasedOnce) {
  constexpr int kPosters = 4;
  ReleaseTally tally;
  tally.loop_thread = PlatformThread::CurrentId();
  std::vector<std::unique_ptr<TalliedPoster>> posters;
  std::vector<PlatformThreadHandle> handles(kPosters);
  std::unique_ptr<DestructionWitness> witness;
  PlatformThreadHandle witness_handle;
  {
    MessageLoop loop;
    witness.reset(new DestructionWitness(loop.task_runner(), &tally));
    ASSERT_TRUE(PlatformThread::Create(0, witness.get(), &witness_handle));
    // The loop runs tasks until the first poster is halfway, and is then
    // destroyed while the posters go on.
    RunLoop run_loop;
    for (int i = 0; i < kPosters; ++i) {
      posters.emplace_back(
          new TalliedPoster(loop.task_runner(), &tally,
                            i == 0 ? run_loop.QuitClosure() : Closure()));
      ASSERT_TRUE(PlatformThread::Create(0, posters.back().get(), &handles[i]));
    }
    run_loop.Run();
    loop.task_runner()->PostTask(
        FROM_HERE, Bind(&DestructionWitness::Trigger::Run,
                        Owned(new DestructionWitness::Trigger(witness.get()))));
  }
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < kPosters; ++i) {
    PlatformThread::Join(std::move(handles[i]));
    accepted += posters[i]->accepted;
    refused += posters[i]->refused;
  }
  PlatformThread::Join(std::move(witness_handle));

  // A post made after destruction began is refused.
  EXPECT_FALSE(witness->accepted);
  ++refused;
  EXPECT_EQ(kPosters * TalliedPoster::kPosts + 1, accepted + refused);
  // Every task was released exactly once; each accepted one either ran or
  // was destroyed by the loop, on the loop's thread; no refused one ran.
  EXPECT_EQ(accepted + refused, tally.destroyed.load());
  EXPECT_EQ(accepted, tally.ran.load() + tally.dropped_unrun.load());
  EXPECT_EQ(0, tally.ran_although_refused.load());
  EXPECT_EQ(0, tally.released_off_the_loop.load());
}

}  // namespace

}  // namespace base
