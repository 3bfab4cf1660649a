/*
 * Checks that the flag reads clear until it is set, stays set after a second Set(), and publishes
 * the setter's earlier writes to a polling thread.
 */
#include "base/synchronization/cancellation_flag.h"

#include <thread>

#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(CancellationFlagTest, ClearUntilSetThenSetForGood) {
  CancellationFlag flag;
  EXPECT_FALSE(flag.IsSet());
  EXPECT_FALSE(flag.IsSet());
  flag.Set();
  EXPECT_TRUE(flag.IsSet());
  flag.Set();
  EXPECT_TRUE(flag.IsSet());
}

TEST(CancellationFlagTest, PollingWorkerSeesTheFlagAndWhatCameBefore) {
  CancellationFlag flag;
  WaitableEvent polling(WaitableEvent::ResetPolicy::MANUAL,
                        WaitableEvent::InitialState::NOT_SIGNALED);
  int payload = 0;
  int seen_payload = -1;
  std::thread worker([&] {
    polling.Signal();
    // Spins without a lock: the load must be re-read every time.
    while (!flag.IsSet()) {
    }
    seen_payload = payload;
  });
  polling.Wait();
  // Written after the worker has started, so thread creation does not order it; only the release
  // in Set() paired with the acquire in IsSet() makes 17 visible there.
  payload = 17;
  flag.Set();
  worker.join();
  EXPECT_EQ(17, seen_payload);
}

}  // namespace
}  // namespace base
