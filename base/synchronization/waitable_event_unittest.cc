/*
 * Exercises WaitableEvent on real Windows events: manual against automatic reset, the initial
 * state, the truncation and saturation of timeouts, and wake-ups across threads. Polling through
 * IsSignaled() or a zero TimedWait() consumes the signal of an automatic-reset event, so the order
 * of the expectations matters there.
 */
#include "base/synchronization/waitable_event.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace {

using ResetPolicy = WaitableEvent::ResetPolicy;
using InitialState = WaitableEvent::InitialState;

TEST(WaitableEventTest, ManualResetStaysSignalled) {
  WaitableEvent event(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  EXPECT_FALSE(event.IsSignaled());
  event.Signal();
  EXPECT_TRUE(event.IsSignaled());
  EXPECT_TRUE(event.IsSignaled());
  event.Wait();
  // Returns at once because the event is still signalled; the ten seconds only bound a failing
  // run.
  EXPECT_TRUE(event.TimedWait(TimeDelta::FromSeconds(10)));
  event.Reset();
  EXPECT_FALSE(event.IsSignaled());
}

TEST(WaitableEventTest, AutomaticResetReleasesOneWaitPerSignal) {
  WaitableEvent event(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  event.Signal();
  EXPECT_TRUE(event.IsSignaled());
  EXPECT_FALSE(event.IsSignaled());
  event.Signal();
  // Consumes the second signal, so the zero wait below finds the event clear again.
  event.Wait();
  EXPECT_FALSE(event.TimedWait(TimeDelta()));
}

TEST(WaitableEventTest, InitialState) {
  struct Case {
    ResetPolicy policy;
    InitialState state;
    bool signalled;
  } cases[] = {
      {ResetPolicy::MANUAL, InitialState::SIGNALED, true},
      {ResetPolicy::MANUAL, InitialState::NOT_SIGNALED, false},
      {ResetPolicy::AUTOMATIC, InitialState::SIGNALED, true},
      {ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED, false},
  };
  for (const Case& c : cases) {
    WaitableEvent event(c.policy, c.state);
    EXPECT_EQ(c.signalled, event.TimedWait(TimeDelta()));
  }
}

TEST(WaitableEventTest, TimedWaitWithoutTimeToWaitAnswersAtOnce) {
  WaitableEvent event(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  EXPECT_FALSE(event.TimedWait(TimeDelta()));
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(-5)));
  // Below one millisecond truncates to no wait at all.
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMicroseconds(900)));
  // The shortest timeout that really waits: 1 ms reaches Windows unchanged and ends in
  // WAIT_TIMEOUT.
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(1)));
  event.Signal();
  EXPECT_TRUE(event.TimedWait(TimeDelta()));
}

TEST(WaitableEventTest, LongestWaitsReturnWhenSignalled) {
  // Deltas past the 32-bit millisecond range wait for ever rather than
  // wrapping to a short wait.
  WaitableEvent event(ResetPolicy::MANUAL, InitialState::SIGNALED);
  EXPECT_TRUE(event.TimedWait(TimeDelta::Max()));
  // This is 2^32 ms, one more than a DWORD can hold, so it becomes INFINITE. The event is already
  // signalled, so even an unlimited wait returns at once.
  EXPECT_TRUE(event.TimedWait(TimeDelta::FromMilliseconds(0x100000000LL)));
}

TEST(WaitableEventTest, SignalFromAnotherThreadWakesTheWaiter) {
  WaitableEvent started(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  WaitableEvent event(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  std::thread signaller([&] {
    started.Wait();
    event.Signal();
  });
  // The signal may come before the wait below begins; it is not lost, since the event stays
  // signalled until a wait consumes it.
  started.Signal();
  EXPECT_TRUE(event.TimedWait(TimeDelta::Max()));
  signaller.join();
}

TEST(WaitableEventTest, AutomaticResetWakesOneOfTwoWaiters) {
  WaitableEvent event(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  WaitableEvent done(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  std::atomic<int> woken{0};
  auto waiter = [&] {
    event.Wait();
    ++woken;
    done.Signal();
  };
  std::thread first(waiter);
  std::thread second(waiter);
  event.Signal();
  done.Wait();
  EXPECT_EQ(1, woken.load());
  // Sent only after the first waiter has reported through done: two signals with no wait
  // completing between them would merge into one and leave a waiter blocked.
  event.Signal();
  done.Wait();
  EXPECT_EQ(2, woken.load());
  first.join();
  second.join();
}

}  // namespace
}  // namespace base
