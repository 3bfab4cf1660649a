/*
 * Checks the narrowing of microsecond ticks to 32-bit milliseconds, differences across the wrap,
 * and the order of two clock reads.
 */
#include "base/profiler/tracked_time.h"

#include <stdint.h>

#include <limits>

#include "gtest/gtest.h"

namespace tracked_objects {
namespace {

TEST(TrackedTimeTest, FromTimeTicks) {
  const struct {
    int64_t ticks_us;
    uint32_t ms;
  } cases[] = {
      {0, 0},
      {1999, 1},  // Whole milliseconds.
      {1234567, 1234},
      {((int64_t{1} << 32) + 5) * 1000, 5},  // Low 32 bits only.
      {std::numeric_limits<int64_t>::max(), 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    TrackedTime time = TrackedTime::FromTimeTicks(
        base::TimeTicks::FromInternalValue(c.ticks_us));
    EXPECT_EQ(c.ms, static_cast<uint32_t>(time.ToInternalValue()))
        << c.ticks_us;
  }
}

TEST(TrackedTimeTest, DifferencesSurviveTheWrap) {
  // Unsigned subtraction gives 20 - 0xFFFFFFF6 = 30 modulo 2^32, although the clock passed zero in
  // between.
  TrackedTime before = TrackedTime::FromMilliseconds(-10);  // 0xFFFFFFF6
  TrackedTime after = TrackedTime::FromMilliseconds(20);
  EXPECT_EQ(30, after.MillisecondsSince(before));
  EXPECT_EQ(-30, before.MillisecondsSince(after));
}

TEST(TrackedTimeTest, NowFollowsTimeTicks) {
  TrackedTime first = TrackedTime::Now();
  TrackedTime second = TrackedTime::Now();
  // Compares the difference, not the raw values, because the clock may wrap between the reads; 0
  // is allowed since both can fall in one millisecond.
  EXPECT_GE(second.MillisecondsSince(first), 0);
}

}  // namespace
}  // namespace tracked_objects
