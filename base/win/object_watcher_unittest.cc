/*
 * Checks that an ObjectWatcher turns the signal of a Windows event into a delegate call made
 * through a message loop, and that stopping or destroying the watcher keeps that call from
 * happening. Tests that expect a call run a RunLoop which the delegate quits. Tests that signal
 * and expect no call drain the loop with RunUntilIdle and then look at the call count. The TEST_P
 * cases run on a default loop and again on an IO loop.
 */
#include "base/win/object_watcher.h"

#include <windows.h>

#include <memory>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_default.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

// Keeps the last handle and the number of calls. With a null |run_loop| it only records, which
// suits tests that pump with RunUntilIdle or do not pump at all.
class QuitDelegate : public ObjectWatcher::Delegate {
 public:
  explicit QuitDelegate(RunLoop* run_loop) : run_loop_(run_loop) {}
  void OnObjectSignaled(HANDLE object) override {
    signaled = object;
    ++calls;
    if (run_loop_)
      run_loop_->Quit();
  }
  HANDLE signaled = nullptr;
  int calls = 0;

 private:
  RunLoop* run_loop_;
};

// The event is manual-reset and starts unsignaled: no wait can complete before SetEvent, and once
// set it stays set however many waits see it.
ScopedHandle MakeEvent() {
  return ScopedHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

class ObjectWatcherTest : public testing::TestWithParam<MessageLoop::Type> {};

INSTANTIATE_TEST_SUITE_P(,
                         ObjectWatcherTest,
                         testing::Values(MessageLoop::TYPE_DEFAULT,
                                         MessageLoop::TYPE_IO));

TEST_P(ObjectWatcherTest, SignalReachesTheStartingThread) {
  MessageLoop loop(GetParam());
  ScopedHandle event = MakeEvent();
  RunLoop run_loop;
  QuitDelegate delegate(&run_loop);
  ObjectWatcher watcher;
  EXPECT_FALSE(watcher.IsWatching());
  ASSERT_TRUE(watcher.StartWatchingOnce(event.Get(), &delegate));
  EXPECT_TRUE(watcher.IsWatching());
  EXPECT_EQ(event.Get(), watcher.GetWatchedObject());
  // Busy: a second wait is refused.
  EXPECT_FALSE(watcher.StartWatchingOnce(event.Get(), &delegate));

  ::SetEvent(event.Get());
  // Returns only when the delegate calls Quit, so a lost signal shows as a hang here, not as a
  // failed expectation.
  run_loop.Run();
  EXPECT_EQ(1, delegate.calls);
  // The delegate gets the handle although the watcher is idle by then.
  EXPECT_EQ(event.Get(), delegate.signaled);
  EXPECT_FALSE(watcher.IsWatching());
  EXPECT_EQ(nullptr, watcher.GetWatchedObject());
}

TEST_P(ObjectWatcherTest, StopWatchingIdleWatcherFails) {
  MessageLoop loop(GetParam());
  ObjectWatcher watcher;
  EXPECT_FALSE(watcher.StopWatching());
}

TEST_P(ObjectWatcherTest, StoppedBeforeTheSignal) {
  MessageLoop loop(GetParam());
  ScopedHandle event = MakeEvent();
  QuitDelegate delegate(nullptr);
  ObjectWatcher watcher;
  ASSERT_TRUE(watcher.StartWatchingOnce(event.Get(), &delegate));
  EXPECT_TRUE(watcher.StopWatching());
  EXPECT_FALSE(watcher.IsWatching());
  ::SetEvent(event.Get());
  // Lets a notification that was queued in spite of the stop run now. Without this the zero count
  // below would prove nothing.
  RunLoop().RunUntilIdle();
  EXPECT_EQ(0, delegate.calls);
}

// Tells when something was posted to its idle loop.
class PostNoticingPump : public MessagePumpDefault {
 public:
  explicit PostNoticingPump(WaitableEvent* posted) : posted_(posted) {}
  void ScheduleWork() override {
    posted_->Signal();
    MessagePumpDefault::ScheduleWork();
  }

 private:
  // Not owned. The event must outlive the pump, so the test declares it before the loop.
  WaitableEvent* posted_;
};

// Fixes the order signal, post, stop. The test waits on |posted| without running the loop, so the
// notification is still queued when StopWatching is called, and draining the loop afterwards shows
// that the queued task no longer reaches the delegate.
TEST(ObjectWatcherQueuedSignalTest, QueuedSignalDoesNothingAfterStop) {
  WaitableEvent posted(WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED);
  MessageLoop loop(std::unique_ptr<MessagePump>(new PostNoticingPump(&posted)));
  ScopedHandle event = MakeEvent();
  QuitDelegate delegate(nullptr);
  ObjectWatcher watcher;
  ASSERT_TRUE(watcher.StartWatchingOnce(event.Get(), &delegate));
  ::SetEvent(event.Get());
  // The pool has posted the signal to the (idle) loop.
  posted.Wait();
  EXPECT_TRUE(watcher.StopWatching());
  RunLoop().RunUntilIdle();
  EXPECT_EQ(0, delegate.calls);
}

// The inner scope destroys the watcher right after the signal, when the notification may be queued
// already or not yet posted. Either way the delegate must not be called.
TEST_P(ObjectWatcherTest, DestroyedWatcherIsNotCalled) {
  MessageLoop loop(GetParam());
  ScopedHandle event = MakeEvent();
  QuitDelegate delegate(nullptr);
  {
    ObjectWatcher watcher;
    ASSERT_TRUE(watcher.StartWatchingOnce(event.Get(), &delegate));
    ::SetEvent(event.Get());
  }
  RunLoop().RunUntilIdle();
  EXPECT_EQ(0, delegate.calls);
}

// Restarts the wait from inside the notification, then destroys the
// watcher from inside the second one.
class RewatchingDelegate : public ObjectWatcher::Delegate {
 public:
  RewatchingDelegate(HANDLE second, RunLoop* run_loop)
      : second_(second), run_loop_(run_loop), watcher_(new ObjectWatcher) {}
  // The first call can start a new wait on the same watcher only because the watcher is already
  // idle when it notifies. The second call deletes the watcher while its notification is still on
  // the stack, so the watcher must not use its members once this returns.
  void OnObjectSignaled(HANDLE object) override {
    seen[calls++] = object;
    if (calls == 1) {
      EXPECT_TRUE(watcher_->StartWatchingOnce(second_, this));
      ::SetEvent(second_);
    } else {
      watcher_.reset();
      run_loop_->Quit();
    }
  }
  ObjectWatcher* watcher() { return watcher_.get(); }

  HANDLE seen[2] = {};
  int calls = 0;

 private:
  HANDLE second_;
  RunLoop* run_loop_;
  // Owned by the delegate so that it can destroy the watcher itself; null after the second call.
  std::unique_ptr<ObjectWatcher> watcher_;
};

TEST_P(ObjectWatcherTest, DelegateMayRestartAndDestroyTheWatcher) {
  MessageLoop loop(GetParam());
  ScopedHandle first = MakeEvent();
  ScopedHandle second = MakeEvent();
  RunLoop run_loop;
  RewatchingDelegate delegate(second.Get(), &run_loop);
  ASSERT_TRUE(delegate.watcher()->StartWatchingOnce(first.Get(), &delegate));
  ::SetEvent(first.Get());
  // One Run covers both rounds, since the first call does not quit the loop.
  run_loop.Run();
  EXPECT_EQ(2, delegate.calls);
  EXPECT_EQ(first.Get(), delegate.seen[0]);
  EXPECT_EQ(second.Get(), delegate.seen[1]);
  EXPECT_EQ(nullptr, delegate.watcher());
}

// No MessageLoop exists on this thread, so there is nowhere to deliver a signal: the start is
// refused and the watcher stays idle.
TEST(ObjectWatcherNoLoopTest, StartWithoutALoopFails) {
  ScopedHandle event = MakeEvent();
  QuitDelegate delegate(nullptr);
  ObjectWatcher watcher;
  EXPECT_FALSE(watcher.StartWatchingOnce(event.Get(), &delegate));
  EXPECT_FALSE(watcher.IsWatching());
}

}  // namespace
}  // namespace win
}  // namespace base
