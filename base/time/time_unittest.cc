/*
 * Checks the time types of base/time: conversions between units and system formats, saturating
 * arithmetic, and the clocks behind Now(). Most tests are tables of inputs and expected values run
 * through one loop, with the failing input streamed into the message. Durations and points in time
 * are signed 64-bit microsecond counts, so the extreme values kMax and -kMax recur throughout. The
 * clock classes and the CPU detection take their sources from outside, which lets fakes replay
 * counter wraps, clock jumps and processors. Those fakes are plain functions over globals, so a
 * test has to set the globals it depends on before it reads the clock.
 */
#include "base/time/time.h"

#include <string.h>
#include <windows.h>

#include <limits>
#include <sstream>

#include "base/cpu.h"
#include "gtest/gtest.h"

namespace base {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Appears in the tests as a raw input. Saturation stops at -kMax instead, one above kMin, so that
// negating the lowest result gives exactly kMax.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// 2016-11-30 18:00:01.250 UTC, a Wednesday.
constexpr int64_t kSampleTimeUs = 13125002401250000;
// The same instant in whole seconds since 1970. Adding the 11644473600 seconds between 1601 and
// 1970 gives 13125002401, which is kSampleTimeUs without its last 250000 microseconds.
constexpr int64_t kSampleUnixSeconds = 1480528801;

// Each factory must scale to microseconds, negative counts included. Fractional inputs are cut,
// not rounded: 2.0009 ms is 2000.9 us and becomes 2000.
TEST(TimeDeltaTest, UnitConversions) {
  const struct {
    TimeDelta delta;
    int64_t microseconds;
  } cases[] = {
      {TimeDelta::FromDays(2), 2 * Time::kMicrosecondsPerDay},
      {TimeDelta::FromHours(-3), -3 * Time::kMicrosecondsPerHour},
      {TimeDelta::FromMinutes(5), 300000000},
      {TimeDelta::FromSeconds(7), 7000000},
      {TimeDelta::FromMilliseconds(-1500), -1500000},
      {TimeDelta::FromMicroseconds(13), 13},
      {TimeDelta::FromSecondsD(1.5), 1500000},
      {TimeDelta::FromMillisecondsD(2.0009), 2000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.microseconds, c.delta.InMicroseconds());

  // Past the full second there are 1999 us left, so the millisecond getters differ: truncation
  // gives 90061001 and rounding up gives 90061002. The coarser getters count the whole delta in
  // their unit, so 25 hours include the full day.
  TimeDelta delta = TimeDelta::FromMicroseconds(90061001999);  // 1d 1h 1m 1s
  EXPECT_EQ(1, delta.InDays());
  EXPECT_EQ(25, delta.InHours());
  EXPECT_EQ(1501, delta.InMinutes());
  EXPECT_EQ(90061, delta.InSeconds());
  EXPECT_EQ(90061001, delta.InMilliseconds());
  EXPECT_EQ(90061002, delta.InMillisecondsRoundedUp());
  EXPECT_DOUBLE_EQ(90061.001999, delta.InSecondsF());
  EXPECT_DOUBLE_EQ(90061001.999, delta.InMillisecondsF());
}

// Truncation goes towards zero and rounding up towards positive infinity, so the two agree on
// negative values: -1500 us is -1 ms either way. They part on positive remainders: 1001 us gives 1
// and 2. kMax - 1 is the largest delta that isn't infinite, and rounding it up must not overflow
// on the way.
TEST(TimeDeltaTest, MillisecondsTruncateAndRoundUp) {
  const struct {
    int64_t us;
    int64_t truncated;
    int64_t rounded_up;
  } cases[] = {
      {0, 0, 0},
      {999, 0, 1},
      {1000, 1, 1},
      {1001, 1, 2},
      {-999, 0, 0},
      {-1500, -1, -1},
      {kMax - 1, kMax / 1000, kMax / 1000 + 1},
      {-kMax, -kMax / 1000, -kMax / 1000},
  };
  for (const auto& c : cases) {
    TimeDelta delta = TimeDelta::FromMicroseconds(c.us);
    EXPECT_EQ(c.truncated, delta.InMilliseconds()) << c.us;
    EXPECT_EQ(c.rounded_up, delta.InMillisecondsRoundedUp()) << c.us;
  }
}

// Max() means infinity, not a long duration, so the getters must not divide it: InMilliseconds()
// stays kMax instead of becoming kMax / 1000. The narrower and floating-point results use the
// largest value or infinity of their own type.
TEST(TimeDeltaTest, MaxIsInfinite) {
  TimeDelta max = TimeDelta::Max();
  EXPECT_TRUE(max.is_max());
  EXPECT_EQ(kMax, max.InMilliseconds());
  EXPECT_EQ(kMax, max.InMillisecondsRoundedUp());
  EXPECT_EQ(kMax, max.InSeconds());
  EXPECT_EQ(std::numeric_limits<int>::max(), max.InDays());
  EXPECT_EQ(std::numeric_limits<double>::infinity(), max.InSecondsF());
  EXPECT_EQ(std::numeric_limits<double>::infinity(), max.InMillisecondsF());
}

// The overflow has to be noticed before the product is formed, since signed overflow is undefined.
// kMax / 1000 + 1 is 9223372036854776, and times 1000 that is 193 above kMax, so the result is
// kMax. One step lower still fits and is returned exactly.
TEST(TimeDeltaTest, FromProductSaturates) {
  const struct {
    int64_t value;
    int64_t factor;
    int64_t expected;
  } cases[] = {
      {kMax / 1000, 1000, kMax / 1000 * 1000},
      {kMax / 1000 + 1, 1000, kMax},
      {-(kMax / 1000), 1000, -(kMax / 1000) * 1000},
      {-(kMax / 1000) - 1, 1000, -kMax},
      {kMax, 1000000, kMax},
      {kMin, 1000000, -kMax},
      {-3, 1000000, -3000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              TimeDelta::FromProduct(c.value, c.factor).InMicroseconds())
        << c.value << " * " << c.factor;
  }
  // Whole units go through the same saturation.
  EXPECT_TRUE(TimeDelta::FromSeconds(kMax).is_max());
  EXPECT_EQ(TimeDelta::Min(), TimeDelta::FromMilliseconds(kMin));
  // Floating-point input can lie far outside the 64-bit range, where a plain cast to an integer is
  // undefined. Large values therefore saturate by sign, and NaN, which has no direction to
  // saturate in, becomes zero.
  EXPECT_TRUE(TimeDelta::FromSecondsD(1e300).is_max());
  EXPECT_EQ(TimeDelta::Min(), TimeDelta::FromSecondsD(-1e300));
  EXPECT_TRUE(TimeDelta::FromSecondsD(std::numeric_limits<double>::quiet_NaN())
                  .is_zero());
}

// The compiler evaluates these factories, and it rejects signed overflow in a constant expression.
// A saturation that multiplied first and checked afterwards would fail to build here.
TEST(TimeDeltaTest, FromProductIsAConstantExpression) {
  constexpr TimeDelta kDelay = TimeDelta::FromSeconds(5);
  static_assert(kDelay.ToInternalValue() == 5000000, "constexpr");
  static_assert(TimeDelta::FromMilliseconds(kMax).is_max(), "saturates");
}

// Both helpers return a raw count limited to the range from -kMax to kMax. For {-kMax, -1} the
// plain sum is kMin, which an int64_t can hold, yet -kMax is expected. For {0, kMin} the
// difference would be 2^63, one more than fits, so it becomes kMax. A kMax operand isn't sticky
// here: kMax less 1 is kMax - 1.
TEST(TimeDeltaTest, SaturatedAddAndSub) {
  const struct {
    int64_t delta;
    int64_t value;
    int64_t sum;
    int64_t difference;
  } cases[] = {
      {5, 3, 8, 2},
      {kMax, 1, kMax, kMax - 1},
      {kMax - 1, 5, kMax, kMax - 6},
      {-kMax, -1, -kMax, -kMax + 1},
      {-kMax, 1, -kMax + 1, -kMax},
      {-5, kMax, kMax - 5, -kMax},
      {5, -kMax, -kMax + 5, kMax},
      {0, kMin, -kMax, kMax},
  };
  for (const auto& c : cases) {
    TimeDelta delta = TimeDelta::FromMicroseconds(c.delta);
    EXPECT_EQ(c.sum, time_internal::SaturatedAdd(delta, c.value))
        << c.delta << " + " << c.value;
    EXPECT_EQ(c.difference, time_internal::SaturatedSub(delta, c.value))
        << c.delta << " - " << c.value;
  }
}

TEST(TimeDeltaTest, OperatorsSaturate) {
  TimeDelta max = TimeDelta::Max();
  TimeDelta min = TimeDelta::Min();
  TimeDelta one = TimeDelta::FromMicroseconds(1);

  EXPECT_EQ(max, max + one);
  EXPECT_EQ(min, min - one);
  EXPECT_EQ(max, -min);
  EXPECT_EQ(min, -max);
  // FromInternalValue() can bring in kMin, whose negation doesn't fit in 64 bits. Both negation
  // and magnitude() must handle it and give Max().
  EXPECT_EQ(max, -TimeDelta::FromInternalValue(kMin));
  EXPECT_EQ(max, TimeDelta::FromInternalValue(kMin).magnitude());
  EXPECT_EQ(max, max * 2);
  EXPECT_EQ(min, max * -2);
  // kMax / 2000000 seconds is about half the range in microseconds, so the delta itself is finite
  // and it is the multiplication by 3 that overflows.
  EXPECT_EQ(max, 3 * TimeDelta::FromSeconds(kMax / 2000000));
  // kMax / 2 + 1 is 2^62, and times -2 that is exactly kMin. The product fits an int64_t, but
  // still has to be raised to Min().
  EXPECT_EQ(min, TimeDelta::FromMicroseconds(kMax / 2 + 1) * -2);

  TimeDelta accumulated = TimeDelta::FromSeconds(1);
  accumulated += TimeDelta::FromMilliseconds(500);
  accumulated -= TimeDelta::FromMilliseconds(250);
  EXPECT_EQ(1250, accumulated.InMilliseconds());
  accumulated *= 4;
  EXPECT_EQ(5000, accumulated.InMilliseconds());
  accumulated /= 5;
  EXPECT_EQ(1000, accumulated.InMilliseconds());
  EXPECT_EQ(TimeDelta::FromMilliseconds(250),
            TimeDelta::FromMilliseconds(-250).magnitude());
}

// Dividing by a delta gives a plain count, dividing by an integer gives a delta, and the remainder
// is a delta again. An integer division by zero would trap, so zero divisors are handled apart.
TEST(TimeDeltaTest, DivisionAndRemainder) {
  TimeDelta ten = TimeDelta::FromSeconds(10);
  TimeDelta three = TimeDelta::FromSeconds(3);
  EXPECT_EQ(3, ten / three);
  EXPECT_EQ(TimeDelta::FromSeconds(1), ten % three);
  EXPECT_EQ(TimeDelta::FromSeconds(5), ten / 2);

  // Division by zero saturates by sign instead of trapping.
  EXPECT_EQ(TimeDelta::Max(), ten / 0);
  EXPECT_EQ(TimeDelta::Min(), -ten / 0);
  EXPECT_EQ(TimeDelta(), TimeDelta() / 0);
  EXPECT_EQ(kMax, ten / TimeDelta());
  EXPECT_EQ(-kMax, -ten / TimeDelta());
  // Zero over zero has no sign to saturate by and gives zero. For the remainder below, a zero
  // divisor leaves the dividend unchanged.
  EXPECT_EQ(0, TimeDelta() / TimeDelta());
  EXPECT_EQ(ten, ten % TimeDelta());
  // The one overflowing integer quotient.
  TimeDelta lowest = TimeDelta::FromInternalValue(kMin);
  EXPECT_EQ(TimeDelta::Max(), lowest / -1);
  EXPECT_EQ(kMax, lowest / TimeDelta::FromMicroseconds(-1));
  // The true remainder is zero, but the x86 division instruction computes quotient and remainder
  // together and traps on the overflowing quotient, so this needs the same special case as the
  // division.
  EXPECT_EQ(TimeDelta(), lowest % TimeDelta::FromMicroseconds(-1));
}

TEST(TimeDeltaTest, Comparisons) {
  TimeDelta a = TimeDelta::FromMilliseconds(1);
  TimeDelta b = TimeDelta::FromMicroseconds(1000);
  TimeDelta c = TimeDelta::FromMicroseconds(1001);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(a <= b);
  EXPECT_TRUE(c > a);
  EXPECT_TRUE(c >= a);
  EXPECT_TRUE(TimeDelta().is_zero());
}

// A FILETIME counts units of 100 ns since 1601, so ten of them make one microsecond. The two
// halves form an unsigned number: 2^64 - 2 units give 1844674407370955161 us, where a signed
// reading would come out negative. All bits set is reserved for Max().
TEST(TimeTest, FileTimeConversions) {
  const struct {
    DWORD high;
    DWORD low;
    int64_t us;
  } cases[] = {
      {0, 0, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, kMax},
      {0, 10, 1},
      {0, 19, 1},  // Below a microsecond is cut off.
      {0x01D24B33, 0x9206CC20, kSampleTimeUs},
      {0x7FFFFFFF, 0xFFFFFFFF, kMax / 10},
      {0xFFFFFFFF, 0xFFFFFFFE, 1844674407370955161},
  };
  for (const auto& c : cases) {
    // FILETIME has its low half first, the reverse of the table's order.
    FILETIME ft = {c.low, c.high};
    EXPECT_EQ(c.us, Time::FromFileTime(ft).ToInternalValue())
        << std::hex << c.high << ":" << c.low;
  }

  // Round trips.
  const int64_t round_trips[] = {0, 1, kSampleTimeUs, kMax / 10, kMax};
  // These values survive exactly, as a whole number of microseconds loses nothing when multiplied
  // by ten. kMax does so through its reserved pattern, since ten times kMax wouldn't fit.
  for (int64_t us : round_trips) {
    Time time = Time::FromInternalValue(us);
    EXPECT_EQ(time, Time::FromFileTime(time.ToFileTime())) << us;
  }
  FILETIME max_ft = Time::Max().ToFileTime();
  EXPECT_EQ(0xFFFFFFFFu, max_ft.dwHighDateTime);
  EXPECT_EQ(0xFFFFFFFFu, max_ft.dwLowDateTime);
}

// Zero and kMax are markers for null and infinity and pass through without the shift between 1601
// and 1970. At kMax - offset ToTimeT() already answers kMax while ToUnixMillis() still computes a
// value; one microsecond lower both compute. At the bottom, subtracting the offset from -kMax
// saturates before the division, which gives -kMax / 1000000.
TEST(TimeTest, TimeTConversions) {
  const int64_t offset = Time::kTimeTToMicrosecondsOffset;
  const struct {
    int64_t us;
    time_t time_t_value;
    int64_t unix_millis;
  } cases[] = {
      {0, 0, 0},
      {kMax, kMax, kMax},
      {kMax - offset, kMax, (kMax - 2 * offset) / 1000},
      {kMax - offset - 1, (kMax - 2 * offset - 1) / 1000000,
       (kMax - 2 * offset - 1) / 1000},
      {offset, 0, 0},
      {offset + 1500000, 1, 1500},
      {kSampleTimeUs, kSampleUnixSeconds, kSampleUnixSeconds * 1000 + 250},
      {offset - 1000000, -1, -1000},
      {-kMax, -kMax / 1000000, -kMax / 1000},
  };
  for (const auto& c : cases) {
    Time time = Time::FromInternalValue(c.us);
    EXPECT_EQ(c.time_t_value, time.ToTimeT()) << c.us;
    EXPECT_EQ(c.unix_millis, time.ToUnixMillis()) << c.us;
  }

  // A time_t of 0 turns into the null time, not into the 1970 epoch, so code that needs the epoch
  // itself must use UnixEpoch(). Its neighbour -1 converts normally.
  EXPECT_TRUE(Time::FromTimeT(0).is_null());
  EXPECT_TRUE(Time::FromTimeT(std::numeric_limits<time_t>::max()).is_max());
  EXPECT_EQ(kSampleTimeUs - 250000,
            Time::FromTimeT(kSampleUnixSeconds).ToInternalValue());
  EXPECT_EQ(Time::UnixEpoch() + TimeDelta::FromSeconds(-1),
            Time::FromTimeT(-1));
  EXPECT_EQ(Time::UnixEpoch() + TimeDelta::FromMilliseconds(2500),
            Time::FromDoubleT(2.5));
  EXPECT_DOUBLE_EQ(2.5, Time::FromDoubleT(2.5).ToDoubleT());
}

TEST(TimeTest, UTCExplodeAndBack) {
  Time sample = Time::FromInternalValue(kSampleTimeUs);
  Time::Exploded exploded;
  sample.UTCExplode(&exploded);
  EXPECT_EQ(2016, exploded.year);
  EXPECT_EQ(11, exploded.month);
  // Days of the week count from Sunday as 0, so Wednesday is 3, whereas months count from 1.
  EXPECT_EQ(3, exploded.day_of_week);
  EXPECT_EQ(30, exploded.day_of_month);
  EXPECT_EQ(18, exploded.hour);
  EXPECT_EQ(0, exploded.minute);
  EXPECT_EQ(1, exploded.second);
  EXPECT_EQ(250, exploded.millisecond);
  EXPECT_TRUE(exploded.HasValidValues());

  Time back;
  ASSERT_TRUE(Time::FromUTCExploded(exploded, &back));
  EXPECT_EQ(sample, back);
}

// The field values depend on the time zone of the machine running the test, so the round trip is
// checked instead of the fields.
TEST(TimeTest, LocalExplodeAndBack) {
  Time sample = Time::FromInternalValue(kSampleTimeUs);
  Time::Exploded exploded;
  sample.LocalExplode(&exploded);
  EXPECT_TRUE(exploded.HasValidValues());
  Time back;
  ASSERT_TRUE(Time::FromLocalExploded(exploded, &back));
  EXPECT_EQ(sample, back);
}

// Times before 1601 can't be converted, nor can those whose FILETIME reaches 2^63, which Windows
// refuses. kMax / 10 + 1 is the first of these: ten times it is 9223372036854775810, just above
// kMax.
TEST(TimeTest, ExplodeOfUnconvertibleTimesGivesZeroFields) {
  const int64_t cases[] = {-1, -kMax, kMax / 10 + 1, kMax};
  for (int64_t us : cases) {
    Time::Exploded exploded;
    // Filling the struct with a non-zero pattern first shows up a field that the failed conversion
    // leaves unwritten.
    memset(&exploded, 0x5A, sizeof(exploded));
    Time::FromInternalValue(us).UTCExplode(&exploded);
    Time::Exploded zero = {};
    EXPECT_EQ(0, memcmp(&zero, &exploded, sizeof(zero))) << us;
  }
}

TEST(TimeTest, FromExplodedRejectsInvalidFields) {
  // The fields are in the order year, month, day of week, day of month, hour, minute, second,
  // millisecond. The cases below each spoil one field of this valid time.
  const Time::Exploded valid = {2016, 11, 3, 30, 18, 0, 1, 250};
  Time time;
  ASSERT_TRUE(Time::FromUTCExploded(valid, &time));

  // The system's date fields are 16 bits wide, so the range must be checked before narrowing:
  // 65536 + 2016 would otherwise pass as 2016. The year 1600 is refused because FILETIME begins in
  // 1601.
  const struct {
    int Time::Exploded::*field;
    int value;
  } cases[] = {
      {&Time::Exploded::month, 13},
      {&Time::Exploded::month, 0},
      // Would wrap to month 1 in the 16-bit system field.
      {&Time::Exploded::month, 65537},
      {&Time::Exploded::day_of_month, 31},  // November has 30 days.
      {&Time::Exploded::day_of_month, 0},
      {&Time::Exploded::hour, 24},
      {&Time::Exploded::minute, -1},
      {&Time::Exploded::second, 60},
      {&Time::Exploded::millisecond, 1000},
      {&Time::Exploded::year, 1600},
      {&Time::Exploded::year, -2016},
      {&Time::Exploded::year, 65536 + 2016},
  };
  for (const auto& c : cases) {
    Time::Exploded exploded = valid;
    exploded.*c.field = c.value;
    // Starting from a non-null time proves that a failed conversion resets the output to null
    // instead of leaving it alone.
    time = Time::Now();
    EXPECT_FALSE(Time::FromUTCExploded(exploded, &time)) << c.value;
    EXPECT_TRUE(time.is_null()) << c.value;
  }

  // The day of the week is not used.
  Time::Exploded other_day = valid;
  other_day.day_of_week = 0;
  Time same;
  ASSERT_TRUE(Time::FromUTCExploded(other_day, &same));
  Time reference;
  ASSERT_TRUE(Time::FromUTCExploded(valid, &reference));
  EXPECT_EQ(reference, same);
}

TEST(TimeTest, ArithmeticSaturates) {
  Time sample = Time::FromInternalValue(kSampleTimeUs);
  EXPECT_EQ(Time::FromInternalValue(kSampleTimeUs + 5000000),
            sample + TimeDelta::FromSeconds(5));
  EXPECT_EQ(Time::FromInternalValue(kSampleTimeUs - 5000000),
            sample - TimeDelta::FromSeconds(5));
  EXPECT_EQ(TimeDelta::FromSeconds(5),
            (sample + TimeDelta::FromSeconds(5)) - sample);

  EXPECT_TRUE((sample + TimeDelta::Max()).is_max());
  EXPECT_TRUE((Time::Max() + TimeDelta::FromSeconds(1)).is_max());
  EXPECT_EQ(-kMax, (Time::FromInternalValue(-kMax) - TimeDelta::FromSeconds(1))
                       .ToInternalValue());
  // The distance between the two ends is about twice kMax, so it saturates although both operands
  // are in range.
  EXPECT_EQ(TimeDelta::Max(), Time::Max() - Time::FromInternalValue(-kMax));
  EXPECT_EQ(TimeDelta::Min(), Time::FromInternalValue(-kMax) - Time::Max());

  Time moving = sample;
  moving += TimeDelta::FromHours(1);
  moving -= TimeDelta::FromMinutes(30);
  EXPECT_EQ(TimeDelta::FromMinutes(30), moving - sample);
}

TEST(TimeTest, NowFollowsTheSystemClock) {
  Time now = Time::Now();
  Time system = Time::NowFromSystemTime();
  Time now_again = Time::Now();
  // Generous bounds: only a broken base would be minutes off.
  EXPECT_LT((system - now).magnitude(), TimeDelta::FromSeconds(10));
  EXPECT_LT((now_again - system).magnitude(), TimeDelta::FromSeconds(10));
  EXPECT_GT(now.ToTimeT(), kSampleUnixSeconds);  // Later than 2016.
}

TEST(TimeTest, StreamsAsUTC) {
  std::ostringstream stream;
  stream << Time::FromInternalValue(kSampleTimeUs);
  EXPECT_EQ("2016-11-30 18:00:01.250 UTC", stream.str());
}

// Activations are counted even though the calls return false. Each one is paired with a
// deactivation, so the test leaves the shared count as it found it.
TEST(TimeTest, HighResolutionTimerActivationCount) {
  const int initial = Time::GetHighResolutionTimerActivationsForTesting();
  EXPECT_FALSE(Time::ActivateHighResolutionTimer(true));
  EXPECT_FALSE(Time::ActivateHighResolutionTimer(true));
  EXPECT_EQ(initial + 2, Time::GetHighResolutionTimerActivationsForTesting());
  EXPECT_FALSE(Time::ActivateHighResolutionTimer(false));
  EXPECT_FALSE(Time::ActivateHighResolutionTimer(false));
  EXPECT_EQ(initial, Time::GetHighResolutionTimerActivationsForTesting());

  // With another activation outstanding, an extra deactivation would use that one up, so the lower
  // limit is tried only from zero.
  if (initial == 0) {
    // A deactivation without activation does not drive the count negative.
    EXPECT_FALSE(Time::ActivateHighResolutionTimer(false));
    EXPECT_EQ(0, Time::GetHighResolutionTimerActivationsForTesting());
  }
}

TEST(TimeTicksTest, NeverGoesBackwards) {
  TimeTicks previous = TimeTicks::Now();
  EXPECT_FALSE(previous.is_null());
  for (int i = 0; i < 10000; ++i) {
    TimeTicks now = TimeTicks::Now();
    // Equal readings are allowed, as two calls can fall within one step of the clock.
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(TimeTicksTest, ArithmeticSaturates) {
  TimeTicks ticks = TimeTicks::FromInternalValue(1000);
  EXPECT_EQ(TimeTicks::FromInternalValue(3000),
            ticks + TimeDelta::FromMilliseconds(2));
  EXPECT_EQ(TimeTicks::FromInternalValue(-1000),
            ticks - TimeDelta::FromMilliseconds(2));
  EXPECT_TRUE((ticks + TimeDelta::Max()).is_max());
  EXPECT_TRUE((TimeTicks::Max() + TimeDelta::FromSeconds(1)).is_max());
  EXPECT_EQ(TimeDelta::Max(),
            TimeTicks::Max() - TimeTicks::FromInternalValue(-5));
  EXPECT_EQ(TimeDelta::FromMicroseconds(-2000),
            ticks - TimeTicks::FromInternalValue(3000));
}

TEST(TimeTicksTest, QPCValueConversion) {
  // Multiplying ticks by 1000000 is possible up to 9223372036854, which is kMax / 1000000. From
  // here on whole seconds and the remaining ticks must be converted separately, as the kMax /
  // 3579545 case spells out. The cases on both sides of the limit check that the two ways agree.
  const int64_t threshold = 9223372036855;  // First value that could overflow.
  const struct {
    int64_t qpc;
    int64_t frequency;
    int64_t us;
  } cases[] = {
      {0, 10000000, 0},
      {10000000, 10000000, 1000000},
      {15, 10000000, 1},  // Truncated.
      {3579545, 3579545, 1000000},
      {threshold - 1, 1000000, threshold - 1},
      {threshold, 1000000, threshold},
      {threshold * 100, 10000000, threshold * 10},
      {kMax, 10000000, kMax / 10},
      {kMax, 3579545,
       (kMax / 3579545) * 1000000 + (kMax % 3579545) * 1000000 / 3579545},
      {kMax, 1, kMax},  // Saturates instead of overflowing.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.us, time_internal::QPCValueToMicroseconds(c.qpc, c.frequency))
        << c.qpc << " / " << c.frequency;
  }
}

// A processor with the given vendor, family and extended family (leaf 1)
// and non-stop time-stamp counter bit (leaf 0x80000007); every other leaf
// answers zeros.
class FakeCpuidSource : public CpuidSource {
 public:
  FakeCpuidSource(const char* vendor,
                  uint32_t family,
                  uint32_t extended_family,
                  bool non_stop_tsc)
      : signature_(family << 8 | extended_family << 20),
        non_stop_tsc_(non_stop_tsc) {
    // Copies exactly twelve characters and no terminator, so the vendor string must be at least
    // that long and vendor_ can't be used as a C string.
    memcpy(vendor_, vendor, sizeof(vendor_));
  }

  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf) const override {
    switch (leaf) {
      case 0:  // The vendor's name is spread over EBX, EDX, ECX.
        // The braces fill EAX, EBX, ECX, EDX in that order, so the last two parts appear swapped:
        // "GenuineIntel" puts "Genu" in EBX, "ntel" in ECX and "ineI" in EDX. The 1 in EAX is the
        // highest basic leaf.
        return {1, Register(0), Register(8), Register(4)};
      case 1:
        // The base family starts at bit 8 and the extended family at bit 20. Family 15 with
        // extended family 8 gives 0x800F00.
        return {signature_, 0, 0, 0};
      case 0x80000000:
        // Announces the highest extended leaf, so that a reader which checks the limit first goes
        // on to ask for 0x80000007.
        return {0x80000007, 0, 0, 0};
      case 0x80000007:
        return {0, 0, 0, non_stop_tsc_ ? 1u << 8 : 0};
      default:
        return {};
    }
  }
  uint64_t Xgetbv0() const override { return 0; }

 private:
  uint32_t Register(int offset) const {
    uint32_t value;
    memcpy(&value, vendor_ + offset, sizeof(value));
    return value;
  }

  char vendor_[12];
  const uint32_t signature_;
  const bool non_stop_tsc_;
};

// The performance counter is the clock only where it has a frequency, runs
// from a non-stop time-stamp counter and agrees between cores, which the
// counters of AMD's family 15 (extended family 0) do not. Later AMD families
// also show 15 in the base family field.
TEST(TimeTicksTest, ClockChoice) {
  using time_internal::TickClock;
  const struct {
    const char* name;
    int64_t frequency;
    const char* vendor;
    uint32_t family;
    uint32_t extended_family;
    bool non_stop_tsc;
    TickClock expected;
  } cases[] = {
      {"Intel family 6", 10000000, "GenuineIntel", 6, 0, true,
       TickClock::kHighResolution},
      {"AMD family 15", 10000000, "AuthenticAMD", 15, 0, true,
       TickClock::kRolloverProtected},
      {"AMD family 15h + 8h", 10000000, "AuthenticAMD", 15, 8, true,
       TickClock::kHighResolution},
      {"AMD family 15h + Bh", 3579545, "AuthenticAMD", 15, 0xB, true,
       TickClock::kHighResolution},
      {"Intel family 15", 10000000, "GenuineIntel", 15, 0, true,
       TickClock::kHighResolution},
      {"stopping counter", 10000000, "GenuineIntel", 6, 0, false,
       TickClock::kRolloverProtected},
      {"AMD, stopping counter", 10000000, "AuthenticAMD", 15, 8, false,
       TickClock::kRolloverProtected},
      {"no frequency", 0, "GenuineIntel", 6, 0, true,
       TickClock::kRolloverProtected},
      {"negative frequency", -1, "AuthenticAMD", 15, 8, true,
       TickClock::kRolloverProtected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is a temporary that is gone after this statement, so CPU must read all it needs
    // while it is being constructed.
    CPU cpu(
        FakeCpuidSource(c.vendor, c.family, c.extended_family, c.non_stop_tsc));
    // These make sure the fake was decoded as intended; otherwise a wrong clock choice below could
    // come from the fake itself. family() is the base field alone, 15 and not 15 + 8.
    ASSERT_EQ(c.vendor, cpu.vendor_name());
    ASSERT_EQ(static_cast<int>(c.family), cpu.family());
    ASSERT_EQ(static_cast<int>(c.extended_family), cpu.extended_family());
    EXPECT_EQ(c.expected, time_internal::ChooseTickClock(c.frequency, cpu));
  }
  // The process's clock is the one chosen for this machine.
  LARGE_INTEGER frequency;
  ASSERT_TRUE(::QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(time_internal::ChooseTickClock(frequency.QuadPart, CPU()) ==
                TickClock::kHighResolution,
            TimeTicks::IsHighResolution());
}

// The clock takes a plain function pointer, which can't carry state, so the fake reading lives in
// a global.
uint32_t g_fake_time_get_time = 0;
uint32_t FakeTimeGetTime() {
  return g_fake_time_get_time;
}

// The source is a 32-bit millisecond count, and a reading lower than the previous one means that
// it wrapped. After 0xFFFFFFFF, a reading of 0x10 becomes 2^32 + 16 = 4294967312 ms. An equal
// reading must not count as a wrap, or time would leap by some 49.7 days.
TEST(TimeTicksTest, RolloverProtectedClockSurvivesWraps) {
  time_internal::RolloverProtectedClock clock(&FakeTimeGetTime);
  const int64_t kWrap = int64_t{1} << 32;
  const struct {
    uint32_t source_ms;
    int64_t expected_ms;
  } steps[] = {
      {0xFFFFFFF0u, 0xFFFFFFF0}, {0xFFFFFFFFu, 0xFFFFFFFF},
      {0x10u, kWrap + 0x10},                               // Wrapped.
      {0x10u, kWrap + 0x10},                               // Unchanged.
      {0x20u, kWrap + 0x20},     {0x5u, 2 * kWrap + 0x5},  // Wrapped again.
  };
  int64_t previous = -1;
  for (const auto& step : steps) {
    g_fake_time_get_time = step.source_ms;
    int64_t now = clock.NowMicroseconds();
    EXPECT_EQ(step.expected_ms * 1000, now) << step.source_ms;
    EXPECT_GE(now, previous);
    previous = now;
  }
}

int64_t g_fake_ticks = 0;
int64_t g_fake_system_time = 0;
int g_system_reads = 0;
int64_t FakeTicks() {
  return g_fake_ticks;
}
int64_t FakeSystemTime() {
  ++g_system_reads;
  return g_fake_system_time;
}

TEST(TimeTest, WallClockResynchronisesAfterAMinute) {
  time_internal::WallClock clock(&FakeTicks, &FakeSystemTime);
  const int64_t kBase = kSampleTimeUs;
  g_fake_ticks = 5000000;
  g_fake_system_time = kBase;
  // The counter is shared with other tests that use FakeSystemTime(), so it is reset for the exact
  // counts below to hold in whatever order the tests run.
  g_system_reads = 0;

  // The first call takes the base.
  EXPECT_EQ(kBase, clock.Now());
  EXPECT_EQ(1, g_system_reads);

  // Within a minute the ticks carry the time, even if the system clock moved.
  g_fake_system_time = kBase + 3600000000;
  // Exactly 60 seconds after the base still counts as within the minute, so the one-hour jump of
  // the system clock stays hidden.
  g_fake_ticks += 60000000;
  EXPECT_EQ(kBase + 60000000, clock.Now());
  EXPECT_EQ(1, g_system_reads);

  // Beyond it the system clock is read again.
  g_fake_ticks += 1000;
  EXPECT_EQ(kBase + 3600000000, clock.Now());
  EXPECT_EQ(2, g_system_reads);
  g_fake_ticks += 7;
  EXPECT_EQ(kBase + 3600000007, clock.Now());
  EXPECT_EQ(2, g_system_reads);

  // NowFromSystemTime always reads it and becomes the new base.
  g_fake_system_time = kBase;
  EXPECT_EQ(kBase, clock.NowFromSystemTime());
  EXPECT_EQ(3, g_system_reads);
  // The ten ticks are added to the base just taken, which shows that NowFromSystemTime() replaced
  // the tick base as well as the time.
  g_fake_ticks += 10;
  EXPECT_EQ(kBase + 10, clock.Now());
}

int64_t g_runaway_ticks = 0;
int64_t RunawayTicks() {
  // A broken clock that jumps two minutes at every read.
  g_runaway_ticks += 120000000;
  return g_runaway_ticks;
}

// Every pair of reads is two minutes apart, so a base looks expired as soon as it is compared with
// a new reading. A loop that retried until the base was fresh would never finish.
TEST(TimeTest, WallClockWithRunawayTicksEnds) {
  time_internal::WallClock clock(&RunawayTicks, &FakeSystemTime);
  g_fake_system_time = kSampleTimeUs;
  // Returns the freshly read system time instead of looping for ever.
  EXPECT_EQ(kSampleTimeUs, clock.Now());
}

TEST(ThreadTicksTest, NowIsNullOrMonotonic) {
  // Thread cycle times are not available everywhere (e.g. under Wine);
  // then Now() is null.
  ThreadTicks first = ThreadTicks::Now();
  ThreadTicks second = ThreadTicks::Now();
  if (!ThreadTicks::IsSupported()) {
    EXPECT_TRUE(first.is_null());
  }
  // Either reading can be null by itself, so the order is compared only when both exist. They may
  // be equal.
  if (!first.is_null() && !second.is_null()) {
    EXPECT_LE(first.ToInternalValue(), second.ToInternalValue());
  }
  EXPECT_GE(ThreadTicks::TSCTicksPerSecond(), 0.0);
}

}  // namespace
}  // namespace base
