/*
 * Brackets one DefaultClock reading between two direct Time::Now() readings and expects them in
 * order, equal values allowed.
 */
#include "base/time/default_clock.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(DefaultClockTest, FollowsTheSystemClock) {
  DefaultClock clock;
  Time before = Time::Now();
  Time now = clock.Now();
  Time after = Time::Now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace base
