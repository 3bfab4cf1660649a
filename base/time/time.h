// Time types of the base library:
//  - TimeDelta: a signed span of microseconds.
//  - Time: wall-clock time, microseconds since 1601-01-01 00:00 UTC (the
//    FILETIME epoch). It follows the system clock, which may jump.
//  - TimeTicks: a monotonic clock for measuring spans and scheduling delayed
//    work; its zero is arbitrary.
//  - ThreadTicks: the CPU time of the current thread, where it can be read.
//
// All of them count in signed 64-bit microseconds and their arithmetic
// saturates: a result above the range becomes INT64_MAX (the maximum, which
// a TimeDelta treats as infinity), one below it becomes -INT64_MAX.

#ifndef BASE_TIME_TIME_H_
#define BASE_TIME_TIME_H_

#include <stdint.h>
#include <time.h>

#include <iosfwd>
#include <limits>

#include "base/macros.h"
#include "base/synchronization/lock.h"

// From <windows.h>; declared here so that this header does not need it.
struct _FILETIME;

namespace base {

class CPU;
class TimeDelta;

namespace time_internal {

constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();

// |delta| plus or minus |value| microseconds, saturated to
// [-INT64_MAX, INT64_MAX].
int64_t SaturatedAdd(TimeDelta delta, int64_t value);
int64_t SaturatedSub(TimeDelta delta, int64_t value);

}  // namespace time_internal

class TimeDelta {
 public:
  constexpr TimeDelta() : delta_(0) {}

  static constexpr TimeDelta FromDays(int days);
  static constexpr TimeDelta FromHours(int hours);
  static constexpr TimeDelta FromMinutes(int minutes);
  static constexpr TimeDelta FromSeconds(int64_t secs);
  static constexpr TimeDelta FromMilliseconds(int64_t ms);
  static constexpr TimeDelta FromMicroseconds(int64_t us);
  // Fractions of a microsecond are cut off; NaN gives zero.
  static TimeDelta FromSecondsD(double secs);
  static TimeDelta FromMillisecondsD(double ms);

  // |value| * |factor| microseconds, saturated; |factor| must be positive.
  static constexpr TimeDelta FromProduct(int64_t value, int64_t factor);

  static constexpr TimeDelta FromInternalValue(int64_t delta) {
    return TimeDelta(delta);
  }
  constexpr int64_t ToInternalValue() const { return delta_; }

  // The largest span, used as infinity, and its negation.
  static constexpr TimeDelta Max() {
    return TimeDelta(time_internal::kMaxInt64);
  }
  static constexpr TimeDelta Min() {
    return TimeDelta(-time_internal::kMaxInt64);
  }

  constexpr bool is_zero() const { return delta_ == 0; }
  constexpr bool is_max() const { return delta_ == time_internal::kMaxInt64; }

  TimeDelta magnitude() const;

  // Whole units, truncated toward zero. The maximum span gives the largest
  // value of the result type (+infinity for the floating-point forms).
  int InDays() const;
  int InHours() const;
  int InMinutes() const;
  double InSecondsF() const;
  int64_t InSeconds() const;
  double InMillisecondsF() const;
  int64_t InMilliseconds() const;
  // Rounded toward positive infinity.
  int64_t InMillisecondsRoundedUp() const;
  int64_t InMicroseconds() const { return delta_; }

  TimeDelta operator+(TimeDelta other) const {
    return TimeDelta(time_internal::SaturatedAdd(*this, other.delta_));
  }
  TimeDelta operator-(TimeDelta other) const {
    return TimeDelta(time_internal::SaturatedSub(*this, other.delta_));
  }
  TimeDelta& operator+=(TimeDelta other) { return *this = *this + other; }
  TimeDelta& operator-=(TimeDelta other) { return *this = *this - other; }
  TimeDelta operator-() const;

  // Saturating scaling. Dividing by zero gives Max() or Min() by the sign of
  // the span (zero stays zero).
  TimeDelta operator*(int64_t a) const;
  TimeDelta operator/(int64_t a) const;
  TimeDelta& operator*=(int64_t a) { return *this = *this * a; }
  TimeDelta& operator/=(int64_t a) { return *this = *this / a; }

  // How many times |a| fits; a zero |a| gives INT64_MAX or -INT64_MAX by the
  // sign of this span (zero stays zero).
  int64_t operator/(TimeDelta a) const;
  // The remainder of that division; a zero |a| leaves this span unchanged.
  TimeDelta operator%(TimeDelta a) const;

  constexpr bool operator==(TimeDelta other) const {
    return delta_ == other.delta_;
  }
  constexpr bool operator!=(TimeDelta other) const {
    return delta_ != other.delta_;
  }
  constexpr bool operator<(TimeDelta other) const {
    return delta_ < other.delta_;
  }
  constexpr bool operator<=(TimeDelta other) const {
    return delta_ <= other.delta_;
  }
  constexpr bool operator>(TimeDelta other) const {
    return delta_ > other.delta_;
  }
  constexpr bool operator>=(TimeDelta other) const {
    return delta_ >= other.delta_;
  }

 private:
  explicit constexpr TimeDelta(int64_t delta_us) : delta_(delta_us) {}

  static TimeDelta FromDouble(double value);

  int64_t delta_;
};

inline TimeDelta operator*(int64_t a, TimeDelta td) {
  return td * a;
}

std::ostream& operator<<(std::ostream& os, TimeDelta time_delta);

class Time {
 public:
  static constexpr int64_t kHoursPerDay = 24;
  static constexpr int64_t kMillisecondsPerSecond = 1000;
  static constexpr int64_t kMillisecondsPerDay =
      kMillisecondsPerSecond * 60 * 60 * kHoursPerDay;
  static constexpr int64_t kMicrosecondsPerMillisecond = 1000;
  static constexpr int64_t kMicrosecondsPerSecond =
      kMicrosecondsPerMillisecond * kMillisecondsPerSecond;
  static constexpr int64_t kMicrosecondsPerMinute = kMicrosecondsPerSecond * 60;
  static constexpr int64_t kMicrosecondsPerHour = kMicrosecondsPerMinute * 60;
  static constexpr int64_t kMicrosecondsPerDay =
      kMicrosecondsPerHour * kHoursPerDay;
  static constexpr int64_t kMicrosecondsPerWeek = kMicrosecondsPerDay * 7;
  static constexpr int64_t kNanosecondsPerMicrosecond = 1000;
  static constexpr int64_t kNanosecondsPerSecond =
      kNanosecondsPerMicrosecond * kMicrosecondsPerSecond;

  // Microseconds from 1601-01-01 to 1970-01-01 (the time_t epoch).
  static constexpr int64_t kTimeTToMicrosecondsOffset = 11644473600000000;

  // A calendar time, in the field order of the Windows SYSTEMTIME.
  struct Exploded {
    int year;          // Four digits, e.g. 2016.
    int month;         // 1 = January.
    int day_of_week;   // 0 = Sunday. Ignored when converting to a Time.
    int day_of_month;  // 1-based.
    int hour;          // 0-23.
    int minute;        // 0-59.
    int second;        // 0-59.
    int millisecond;   // 0-999.

    // Whether every field is in its range (the day of the month is not
    // checked against the length of the month).
    bool HasValidValues() const;
  };

  // The null time.
  constexpr Time() : us_(0) {}

  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return us_ == time_internal::kMaxInt64; }

  // 1970-01-01 00:00 UTC.
  static Time UnixEpoch();
  static constexpr Time Max() { return Time(time_internal::kMaxInt64); }

  // The current time, from the monotonic clock and a base that is read from
  // the system clock again at least once a minute.
  static Time Now();
  // The current time read from the system clock now, which also becomes the
  // new base of Now().
  static Time NowFromSystemTime();

  // Seconds since 1970-01-01 UTC. The null time and 0 map to each other;
  // the maximum time maps to and from the largest value.
  static Time FromTimeT(time_t tt);
  time_t ToTimeT() const;

  // The same in floating-point seconds.
  static Time FromDoubleT(double dt);
  double ToDoubleT() const;

  // Milliseconds since 1970-01-01 UTC; the null time gives 0 and the
  // maximum time INT64_MAX.
  int64_t ToUnixMillis() const;

  // FILETIME (100-nanosecond units since 1601). A zero FILETIME is the null
  // time; one with both halves 0xFFFFFFFF is the maximum time.
  static Time FromFileTime(const _FILETIME& ft);
  _FILETIME ToFileTime() const;

  // Calendar conversions. FromExploded fails, giving the null time, when a
  // field is out of range or the date does not exist.
  static bool FromExploded(bool is_local, const Exploded& exploded, Time* time);
  static bool FromLocalExploded(const Exploded& exploded, Time* time) {
    return FromExploded(true, exploded, time);
  }
  static bool FromUTCExploded(const Exploded& exploded, Time* time) {
    return FromExploded(false, exploded, time);
  }
  // A negative time, or one the system cannot convert, gives all fields 0.
  void Explode(bool is_local, Exploded* exploded) const;
  void LocalExplode(Exploded* exploded) const { Explode(true, exploded); }
  void UTCExplode(Exploded* exploded) const { Explode(false, exploded); }

  // Counts the users of a finer system timer period (message loops with
  // short delays). The first activation asks the system for a 4 ms period,
  // the last deactivation gives it back; a deactivation without activation
  // is ignored. Returns whether a 1 ms period is in use, which this program
  // never asks for: always false.
  static bool ActivateHighResolutionTimer(bool activating);
  static int GetHighResolutionTimerActivationsForTesting();

  static constexpr Time FromInternalValue(int64_t us) { return Time(us); }
  constexpr int64_t ToInternalValue() const { return us_; }

  TimeDelta operator-(Time other) const {
    return TimeDelta::FromMicroseconds(time_internal::SaturatedSub(
        TimeDelta::FromMicroseconds(us_), other.us_));
  }
  Time operator+(TimeDelta delta) const {
    return Time(time_internal::SaturatedAdd(delta, us_));
  }
  Time operator-(TimeDelta delta) const {
    return Time(time_internal::SaturatedSub(TimeDelta::FromMicroseconds(us_),
                                            delta.InMicroseconds()));
  }
  Time& operator+=(TimeDelta delta) { return *this = *this + delta; }
  Time& operator-=(TimeDelta delta) { return *this = *this - delta; }

  constexpr bool operator==(Time other) const { return us_ == other.us_; }
  constexpr bool operator!=(Time other) const { return us_ != other.us_; }
  constexpr bool operator<(Time other) const { return us_ < other.us_; }
  constexpr bool operator<=(Time other) const { return us_ <= other.us_; }
  constexpr bool operator>(Time other) const { return us_ > other.us_; }
  constexpr bool operator>=(Time other) const { return us_ >= other.us_; }

 private:
  explicit constexpr Time(int64_t us) : us_(us) {}

  int64_t us_;
};

inline Time operator+(TimeDelta delta, Time time) {
  return time + delta;
}

// Writes the time as UTC, e.g. "2016-11-30 18:00:01.000 UTC".
std::ostream& operator<<(std::ostream& os, Time time);

class TimeTicks {
 public:
  constexpr TimeTicks() : us_(0) {}

  // Never goes back. Its resolution is that of the performance counter, or
  // of timeGetTime on machines whose counter is slow or unreliable.
  static TimeTicks Now();

  // Whether Now() uses the performance counter.
  static bool IsHighResolution();

  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return us_ == time_internal::kMaxInt64; }
  static constexpr TimeTicks Max() {
    return TimeTicks(time_internal::kMaxInt64);
  }

  static constexpr TimeTicks FromInternalValue(int64_t us) {
    return TimeTicks(us);
  }
  constexpr int64_t ToInternalValue() const { return us_; }

  TimeDelta operator-(TimeTicks other) const {
    return TimeDelta::FromMicroseconds(time_internal::SaturatedSub(
        TimeDelta::FromMicroseconds(us_), other.us_));
  }
  TimeTicks operator+(TimeDelta delta) const {
    return TimeTicks(time_internal::SaturatedAdd(delta, us_));
  }
  TimeTicks operator-(TimeDelta delta) const {
    return TimeTicks(time_internal::SaturatedSub(
        TimeDelta::FromMicroseconds(us_), delta.InMicroseconds()));
  }
  TimeTicks& operator+=(TimeDelta delta) { return *this = *this + delta; }
  TimeTicks& operator-=(TimeDelta delta) { return *this = *this - delta; }

  constexpr bool operator==(TimeTicks other) const { return us_ == other.us_; }
  constexpr bool operator!=(TimeTicks other) const { return us_ != other.us_; }
  constexpr bool operator<(TimeTicks other) const { return us_ < other.us_; }
  constexpr bool operator<=(TimeTicks other) const { return us_ <= other.us_; }
  constexpr bool operator>(TimeTicks other) const { return us_ > other.us_; }
  constexpr bool operator>=(TimeTicks other) const { return us_ >= other.us_; }

 private:
  explicit constexpr TimeTicks(int64_t us) : us_(us) {}

  int64_t us_;
};

std::ostream& operator<<(std::ostream& os, TimeTicks time_ticks);

// CPU time of the current thread, from its cycle count and the measured
// frequency of the time-stamp counter.
class ThreadTicks {
 public:
  constexpr ThreadTicks() : us_(0) {}

  // Whether the processor has a time-stamp counter that runs at a constant
  // rate (and is not one of the early AMD processors whose counters
  // disagree). Computed once per process.
  static bool IsSupportedWin();
  static bool IsSupported() { return IsSupportedWin(); }

  // The frequency of the time-stamp counter in ticks per second, measured
  // against the performance counter from the first call on; 0 until 50 ms
  // have passed since that first call.
  static double TSCTicksPerSecond();

  // The null value when thread times are not supported, cannot be read or
  // the frequency is not known yet.
  static ThreadTicks Now();

  constexpr bool is_null() const { return us_ == 0; }
  static constexpr ThreadTicks FromInternalValue(int64_t us) {
    return ThreadTicks(us);
  }
  constexpr int64_t ToInternalValue() const { return us_; }

  TimeDelta operator-(ThreadTicks other) const {
    return TimeDelta::FromMicroseconds(time_internal::SaturatedSub(
        TimeDelta::FromMicroseconds(us_), other.us_));
  }

  constexpr bool operator==(ThreadTicks other) const {
    return us_ == other.us_;
  }
  constexpr bool operator<(ThreadTicks other) const { return us_ < other.us_; }

 private:
  explicit constexpr ThreadTicks(int64_t us) : us_(us) {}

  int64_t us_;
};

namespace time_internal {

// The clock that TimeTicks reads. Without a non-stop time-stamp counter
// Windows falls back to a slow performance counter, and the counters of
// early AMD processors (family 15) disagree between cores; timeGetTime,
// made monotonic, is the better clock there and where the performance
// counter has no frequency.
enum class TickClock { kHighResolution, kRolloverProtected };
TickClock ChooseTickClock(int64_t qpc_ticks_per_second, const CPU& cpu);

// Microseconds for a performance-counter reading at |ticks_per_second|,
// exact also where |qpc_value| * 1000000 would overflow.
int64_t QPCValueToMicroseconds(int64_t qpc_value, int64_t ticks_per_second);

// A monotonic millisecond clock over a 32-bit source that wraps every 49.7
// days (timeGetTime): each wrap adds 2^32 ms. The source is read under the
// lock, so that concurrent callers see the wraps in order. Constant-
// initialised, so the process-wide instance works in static initialisers.
class RolloverProtectedClock {
 public:
  typedef uint32_t (*TickSource)();

  constexpr explicit RolloverProtectedClock(TickSource source)
      : source_(source), last_(0), rollover_ms_(0) {}

  // Microseconds since the source's zero, saturated.
  int64_t NowMicroseconds();

 private:
  const TickSource source_;
  Lock lock_;
  uint32_t last_;
  int64_t rollover_ms_;

  DISALLOW_COPY_AND_ASSIGN(RolloverProtectedClock);
};

// Wall-clock time as a base read from the system clock plus the monotonic
// time elapsed since; the base is read again when more than a minute has
// passed, so that changes of the system clock are followed. The base pair
// is kept under a lock: a reader never pairs one base's time with
// another's ticks.
class WallClock {
 public:
  // Both sources give microseconds (ticks: monotonic; system: since 1601).
  typedef int64_t (*Source)();

  constexpr WallClock(Source ticks_source, Source system_source)
      : ticks_source_(ticks_source),
        system_source_(system_source),
        base_time_(0),
        base_ticks_(0) {}

  int64_t Now();
  int64_t NowFromSystemTime();

 private:
  // Takes a new base: the ticks first, then the system time.
  void ResyncLocked();

  const Source ticks_source_;
  const Source system_source_;
  Lock lock_;
  int64_t base_time_;
  int64_t base_ticks_;

  DISALLOW_COPY_AND_ASSIGN(WallClock);
};

}  // namespace time_internal

// Inline definitions, usable in constant expressions.

// static
constexpr TimeDelta TimeDelta::FromProduct(int64_t value, int64_t factor) {
  return value > time_internal::kMaxInt64 / factor ? Max()
         : value < -time_internal::kMaxInt64 / factor
             ? Min()
             : TimeDelta(value * factor);
}

// static
constexpr TimeDelta TimeDelta::FromDays(int days) {
  return FromProduct(days, Time::kMicrosecondsPerDay);
}

// static
constexpr TimeDelta TimeDelta::FromHours(int hours) {
  return FromProduct(hours, Time::kMicrosecondsPerHour);
}

// static
constexpr TimeDelta TimeDelta::FromMinutes(int minutes) {
  return FromProduct(minutes, Time::kMicrosecondsPerMinute);
}

// static
constexpr TimeDelta TimeDelta::FromSeconds(int64_t secs) {
  return FromProduct(secs, Time::kMicrosecondsPerSecond);
}

// static
constexpr TimeDelta TimeDelta::FromMilliseconds(int64_t ms) {
  return FromProduct(ms, Time::kMicrosecondsPerMillisecond);
}

// static
constexpr TimeDelta TimeDelta::FromMicroseconds(int64_t us) {
  return TimeDelta(us);
}

}  // namespace base

#endif  // BASE_TIME_TIME_H_
