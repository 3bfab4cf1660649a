/*
 * Tests PlatformThread mostly by starting real threads and checking what they saw of themselves.
 * RecordingDelegate keeps its findings in plain fields without a lock, so the tests read them only
 * after Join() has returned. SignallingDelegate covers the thread that cannot be joined, where an
 * event tells the test that the body has run.
 */
#include "base/threading/platform_thread.h"

#include <windows.h>

#include <string>

#include "base/synchronization/waitable_event.h"
#include "base/threading/thread_id_name_manager.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class RecordingDelegate : public PlatformThread::Delegate {
 public:
  void ThreadMain() override {
    thread_id = PlatformThread::CurrentId();
    priority = PlatformThread::GetCurrentThreadPriority();
    if (!name.empty()) {
      PlatformThread::SetName(name);
      // Copied into a string on the thread itself, because the test looks at it only after the
      // thread and its name registration are gone.
      name_seen = PlatformThread::GetName();
    }
  }
  // Set by the test before the thread starts. When it is empty, the thread is not named and
  // name_seen stays empty.
  std::string name;
  // Starts out invalid, so that CreateAndJoin fails if ThreadMain() never ran.
  PlatformThreadId thread_id = kInvalidThreadId;
  ThreadPriority priority = ThreadPriority::NORMAL;
  std::string name_seen;
};

TEST(PlatformThreadTest, CreateAndJoin) {
  RecordingDelegate delegate;
  delegate.name = "PlatformThreadTest worker";
  PlatformThreadHandle handle;
  ASSERT_TRUE(PlatformThread::Create(0, &delegate, &handle));
  EXPECT_FALSE(handle.is_null());
  PlatformThread::Join(std::move(handle));
  // Join() takes the handle by value, so the move leaves this one null.
  EXPECT_TRUE(handle.is_null());

  EXPECT_NE(kInvalidThreadId, delegate.thread_id);
  EXPECT_NE(PlatformThread::CurrentId(), delegate.thread_id);
  EXPECT_EQ("PlatformThreadTest worker", delegate.name_seen);
  // The registration went with the thread.
  EXPECT_STREQ("",
               ThreadIdNameManager::GetInstance()->GetName(delegate.thread_id));
}

TEST(PlatformThreadTest, Priorities) {
  const ThreadPriority priorities[] = {
      ThreadPriority::BACKGROUND, ThreadPriority::NORMAL,
      ThreadPriority::DISPLAY, ThreadPriority::REALTIME_AUDIO};
  for (ThreadPriority priority : priorities) {
    SCOPED_TRACE(static_cast<int>(priority));
    RecordingDelegate delegate;
    PlatformThreadHandle handle;
    ASSERT_TRUE(
        PlatformThread::CreateWithPriority(0, &delegate, &handle, priority));
    PlatformThread::Join(std::move(handle));
    EXPECT_EQ(priority, delegate.priority);
  }
}

class SignallingDelegate : public PlatformThread::Delegate {
 public:
  explicit SignallingDelegate(WaitableEvent* done) : done_(done) {}
  void ThreadMain() override {
    // Nobody joins: the delegate owns itself.
    WaitableEvent* done = done_;
    // The event pointer was copied first because done_ is gone after this line. Deleting before
    // signalling means that the delegate is already freed when the test's Wait() returns.
    delete this;
    done->Signal();
  }

 private:
  WaitableEvent* done_;
};

TEST(PlatformThreadTest, NonJoinableThreadRuns) {
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  ASSERT_TRUE(PlatformThread::CreateNonJoinableWithPriority(
      64 * 1024, new SignallingDelegate(&done), ThreadPriority::BACKGROUND));
  // The event stays signalled once set, so it does not matter whether the thread signals before or
  // after this wait begins.
  done.Wait();
}

TEST(PlatformThreadTest, CreationFailureIsReported) {
  // No process can reserve a stack this large.
  RecordingDelegate delegate;
  PlatformThreadHandle handle;
  // This asks for 2^46 bytes, or 64 TiB. The size_t{1} matters, since shifting a plain int by 46
  // would exceed its width.
  EXPECT_FALSE(PlatformThread::Create(size_t{1} << 46, &delegate, &handle));
  EXPECT_TRUE(handle.is_null());
}

TEST(PlatformThreadTest, SleepLastsAtLeastTheDuration) {
  TimeTicks start = TimeTicks::Now();
  PlatformThread::Sleep(TimeDelta::FromMilliseconds(15));
  EXPECT_GE(TimeTicks::Now() - start, TimeDelta::FromMilliseconds(15));
  // Nothing to wait for.
  PlatformThread::Sleep(TimeDelta());
  // A negative duration must return as well; read as a large unsigned wait, it would hang the
  // test.
  PlatformThread::Sleep(TimeDelta::FromMilliseconds(-5));
}

}  // namespace
}  // namespace base
