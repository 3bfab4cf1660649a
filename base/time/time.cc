/*
 * Implements the conversions, saturating arithmetic and Windows clocks of the time types. Tick
 * readings go through one function pointer, which on first use settles on the performance counter
 * or on a wrap-corrected timeGetTime. Wall-clock time builds on those ticks: a base from the
 * system clock plus the ticks elapsed since, renewed after a minute. Thread CPU time stands apart
 * and divides the thread's cycle count by a measured counter frequency. The state behind the
 * clocks is process-wide and kept under locks or in atomics.
 */
#include "base/time/time.h"

#include <windows.h>

#include <mmsystem.h>
#include <stdio.h>
#include <string.h>
#include <x86intrin.h>

#include <atomic>
#include <cmath>
#include <ostream>

#include "base/cpu.h"
#include "base/lazy_instance.h"
#include "base/logging.h"

namespace base {

namespace time_internal {

namespace {

// A sum can overflow only when both operands have the same sign, so the sign of |b| alone tells
// which end was passed.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t result;
  if (__builtin_add_overflow(a, b, &result))
    return b < 0 ? -kMaxInt64 : kMaxInt64;
  // INT64_MIN has no negation; keep results in the symmetric range.
  return result == std::numeric_limits<int64_t>::min() ? -kMaxInt64 : result;
}

// A difference overflows only when the signs differ: subtracting a negative |b| runs off the top,
// a positive one off the bottom.
int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t result;
  if (__builtin_sub_overflow(a, b, &result))
    return b < 0 ? kMaxInt64 : -kMaxInt64;
  return result == std::numeric_limits<int64_t>::min() ? -kMaxInt64 : result;
}

// The early AMD processors (family 15) whose time-stamp counters disagree
// between cores, which makes the performance counter unreliable. Later AMD
// families also show 15 in the base family field and add the rest in the
// extended one.
bool IsBuggyAthlon(const CPU& cpu) {
  return cpu.vendor_name() == "AuthenticAMD" && cpu.family() == 15 &&
         cpu.extended_family() == 0;
}

}  // namespace

// These two let the inline operators in the header reach the saturating helpers, which are local
// to this file.
int64_t SaturatedAdd(TimeDelta delta, int64_t value) {
  return SaturatingAdd(delta.InMicroseconds(), value);
}

int64_t SaturatedSub(TimeDelta delta, int64_t value) {
  return SaturatingSub(delta.InMicroseconds(), value);
}

TickClock ChooseTickClock(int64_t qpc_ticks_per_second, const CPU& cpu) {
  // Rejecting a frequency of 0 or less also protects QPCValueToMicroseconds, which divides by it.
  if (qpc_ticks_per_second <= 0 || !cpu.has_non_stop_time_stamp_counter() ||
      IsBuggyAthlon(cpu)) {
    return TickClock::kRolloverProtected;
  }
  return TickClock::kHighResolution;
}

int64_t QPCValueToMicroseconds(int64_t qpc_value, int64_t ticks_per_second) {
  // Above this value, qpc_value * 1000000 would overflow.
  constexpr int64_t kQPCOverflowThreshold = 0x8637BD05AF7;
  static_assert(kQPCOverflowThreshold == 9223372036855, "threshold");
  // The largest value let through, 9223372036854, gives 9223372036854000000, which still fits. At
  // 10,000,000 ticks per second the limit is reached after about 10.7 days.
  if (qpc_value < kQPCOverflowThreshold) {
    return qpc_value * Time::kMicrosecondsPerSecond / ticks_per_second;
  }
  // Split into whole seconds and the rest, and convert them separately.
  int64_t whole_seconds = qpc_value / ticks_per_second;
  // Always less than one second of ticks, so its product stays small. With 10,000,000 ticks per
  // second, a value of 10,000,000,000,025 splits into 1,000,000 s and 25 ticks, giving
  // 1,000,000,000,000 + 2 microseconds.
  int64_t leftover_ticks = qpc_value % ticks_per_second;
  if (whole_seconds > kMaxInt64 / Time::kMicrosecondsPerSecond)
    return kMaxInt64;
  return whole_seconds * Time::kMicrosecondsPerSecond +
         leftover_ticks * Time::kMicrosecondsPerSecond / ticks_per_second;
}

int64_t RolloverProtectedClock::NowMicroseconds() {
  int64_t milliseconds;
  {
    AutoLock lock(lock_);
    uint32_t now = source_();
    // A reading below the last one means that the source wrapped. With |last_| at 4294967290 and
    // |now| at 10, the offset grows by 4294967296 and the result is 4294967306 ms. A wrap shows
    // only this way, so the clock has to be read at least once per wrap period.
    if (now < last_)
      rollover_ms_ += int64_t{1} << 32;
    last_ = now;
    milliseconds = rollover_ms_ + now;
  }
  return TimeDelta::FromMilliseconds(milliseconds).InMicroseconds();
}

int64_t WallClock::Now() {
  AutoLock lock(lock_);
  // A base time of 0 means that no base was taken yet.
  if (base_time_ == 0)
    ResyncLocked();
  bool resynced = false;
  // Runs at most twice: once with the existing base and, if that is too old, once more with a new
  // one.
  for (;;) {
    int64_t elapsed = SaturatingSub(ticks_source_(), base_ticks_);
    // The division drops fractions of a millisecond, so a base serves up to 60,000,999
    // microseconds and is renewed from 60,001,000 on.
    if (elapsed != kMaxInt64 &&
        elapsed / Time::kMicrosecondsPerMillisecond <= 60000) {
      return SaturatingAdd(base_time_, elapsed);
    }
    // A monotonic clock cannot run a minute between two reads; when it
    // claims to, trust the system clock that was just read.
    if (resynced)
      return base_time_;
    ResyncLocked();
    resynced = true;
  }
}

int64_t WallClock::NowFromSystemTime() {
  AutoLock lock(lock_);
  ResyncLocked();
  return base_time_;
}

void WallClock::ResyncLocked() {
  lock_.AssertAcquired();
  // With the ticks read first, a delay between the two reads makes later results of Now() run
  // ahead by that delay instead of falling behind.
  base_ticks_ = ticks_source_();
  base_time_ = system_source_();
}

}  // namespace time_internal

namespace {

using time_internal::kMaxInt64;

// The sources of the process-wide clocks.

uint32_t SystemTimeGetTime() {
  return ::timeGetTime();
}

time_internal::RolloverProtectedClock g_rollover_clock(&SystemTimeGetTime);

int64_t RolloverProtectedNow() {
  return g_rollover_clock.NowMicroseconds();
}

// Performance-counter ticks per second; written before the clock function
// that reads it is published.
std::atomic<int64_t> g_qpc_ticks_per_second{0};

// Must be reached only through |g_tick_function| or from InitialNow after its store: until then
// the frequency is 0 and the conversion would divide by it. The relaxed load is enough because the
// acquire load of the pointer already makes the frequency visible.
int64_t QPCNow() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return time_internal::QPCValueToMicroseconds(
      now.QuadPart, g_qpc_ticks_per_second.load(std::memory_order_relaxed));
}

// Declared early because the pointer below needs it as its initial value.
int64_t InitialNow();

typedef int64_t (*TickFunction)();

// Starts as the function that chooses the clock; two threads that race
// through the choice store the same values.
std::atomic<TickFunction> g_tick_function{&InitialNow};

int64_t InitialNow() {
  LARGE_INTEGER frequency;
  // A failed query counts as frequency 0, which ChooseTickClock turns into the timeGetTime clock.
  if (!::QueryPerformanceFrequency(&frequency))
    frequency.QuadPart = 0;
  TickFunction function =
      time_internal::ChooseTickClock(frequency.QuadPart, CPU()) ==
              time_internal::TickClock::kHighResolution
          ? &QPCNow
          : &RolloverProtectedNow;
  g_qpc_ticks_per_second.store(frequency.QuadPart, std::memory_order_relaxed);
  // The release store comes after the frequency, so a thread that sees QPCNow here also sees its
  // divisor.
  g_tick_function.store(function, std::memory_order_release);
  return function();
}

int64_t TicksNowMicroseconds() {
  return g_tick_function.load(std::memory_order_acquire)();
}

int64_t SystemTimeMicroseconds() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  return Time::FromFileTime(ft).ToInternalValue();
}

// Shares its tick source with TimeTicks, so between two resyncs both clocks advance at the same
// rate.
time_internal::WallClock g_wall_clock(&TicksNowMicroseconds,
                                      &SystemTimeMicroseconds);

// Users of the finer timer period, under a lock made on first use.
LazyInstance<Lock>::Leaky g_high_res_lock = LAZY_INSTANCE_INITIALIZER;
// Read and changed only under |g_high_res_lock|.
int g_high_res_activations = 0;

// The period that activation asks for. A 1 ms period costs power and
// nothing here needs it.
constexpr UINT kHighResolutionPeriodMs = 4;

}  // namespace

// TimeDelta ------------------------------------------------------------------

// static
TimeDelta TimeDelta::FromDouble(double value) {
  // 2^63 is the first double above the range.
  constexpr double kLimit = 9223372036854775808.0;
  // Tested first because NaN fails both comparisons below and would reach the cast, whose result
  // is then undefined. Infinities are caught by the limits.
  if (std::isnan(value))
    return TimeDelta();
  if (value >= kLimit)
    return Max();
  if (value <= -kLimit)
    return Min();
  // Inside (-2^63, 2^63) the conversion cannot give INT64_MIN.
  return TimeDelta(static_cast<int64_t>(value));
}

// static
TimeDelta TimeDelta::FromSecondsD(double secs) {
  return FromDouble(secs * Time::kMicrosecondsPerSecond);
}

// static
TimeDelta TimeDelta::FromMillisecondsD(double ms) {
  return FromDouble(ms * Time::kMicrosecondsPerMillisecond);
}

// The negation saturates, so even INT64_MIN gives a non-negative span, Max().
TimeDelta TimeDelta::magnitude() const {
  return delta_ < 0 ? -*this : *this;
}

int TimeDelta::InDays() const {
  if (is_max())
    return std::numeric_limits<int>::max();
  // The cast loses nothing: the whole 64-bit range is about 106,751,991 days either way.
  return static_cast<int>(delta_ / Time::kMicrosecondsPerDay);
}

int TimeDelta::InHours() const {
  if (is_max())
    return std::numeric_limits<int>::max();
  return static_cast<int>(delta_ / Time::kMicrosecondsPerHour);
}

int TimeDelta::InMinutes() const {
  if (is_max())
    return std::numeric_limits<int>::max();
  return static_cast<int>(delta_ / Time::kMicrosecondsPerMinute);
}

double TimeDelta::InSecondsF() const {
  if (is_max())
    return std::numeric_limits<double>::infinity();
  return static_cast<double>(delta_) / Time::kMicrosecondsPerSecond;
}

int64_t TimeDelta::InSeconds() const {
  if (is_max())
    return kMaxInt64;
  return delta_ / Time::kMicrosecondsPerSecond;
}

double TimeDelta::InMillisecondsF() const {
  if (is_max())
    return std::numeric_limits<double>::infinity();
  return static_cast<double>(delta_) / Time::kMicrosecondsPerMillisecond;
}

int64_t TimeDelta::InMilliseconds() const {
  if (is_max())
    return kMaxInt64;
  return delta_ / Time::kMicrosecondsPerMillisecond;
}

int64_t TimeDelta::InMillisecondsRoundedUp() const {
  if (is_max())
    return kMaxInt64;
  int64_t result = delta_ / Time::kMicrosecondsPerMillisecond;
  // Division truncates toward zero, which already rounds negative spans up, so only a positive
  // rest adds one: 1001 microseconds give 2 ms, -1001 give -1 ms.
  if (delta_ % Time::kMicrosecondsPerMillisecond > 0)
    ++result;
  return result;
}

TimeDelta TimeDelta::operator-() const {
  return TimeDelta(time_internal::SaturatingSub(0, delta_));
}

TimeDelta TimeDelta::operator*(int64_t a) const {
  int64_t result;
  // A product of exactly INT64_MIN does not overflow but lies outside the symmetric range, so it
  // becomes Min() too. Zero operands never get here, so comparing signs is enough to pick the end.
  if (__builtin_mul_overflow(delta_, a, &result) ||
      result == std::numeric_limits<int64_t>::min()) {
    return (delta_ < 0) != (a < 0) ? Min() : Max();
  }
  return TimeDelta(result);
}

TimeDelta TimeDelta::operator/(int64_t a) const {
  if (a == 0) {
    if (delta_ == 0)
      return TimeDelta();
    return delta_ < 0 ? Min() : Max();
  }
  // The one overflowing quotient.
  if (a == -1)
    return -*this;
  // Max() is not kept as infinity here: Max() / 2 is an ordinary finite span.
  return TimeDelta(delta_ / a);
}

int64_t TimeDelta::operator/(TimeDelta a) const {
  if (a.delta_ == 0) {
    if (delta_ == 0)
      return 0;
    return delta_ < 0 ? -kMaxInt64 : kMaxInt64;
  }
  // INT64_MIN / -1 has no 64-bit result, so this divisor goes through the saturating negation.
  if (a.delta_ == -1)
    return time_internal::SaturatingSub(0, delta_);
  return delta_ / a.delta_;
}

TimeDelta TimeDelta::operator%(TimeDelta a) const {
  if (a.delta_ == 0)
    return *this;
  // The remainder is 0 for every span, but computing INT64_MIN % -1 directly is undefined.
  if (a.delta_ == -1)
    return TimeDelta();
  // The sign follows this span, not the divisor: -7 % 3 gives -1.
  return TimeDelta(delta_ % a.delta_);
}

std::ostream& operator<<(std::ostream& os, TimeDelta time_delta) {
  return os << time_delta.InSecondsF() << " s";
}

// Time -----------------------------------------------------------------------

bool Time::Exploded::HasValidValues() const {
  return year >= 1601 && year <= 30827 && month >= 1 && month <= 12 &&
         day_of_week >= 0 && day_of_week <= 6 && day_of_month >= 1 &&
         day_of_month <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59 && second >= 0 && second <= 59 && millisecond >= 0 &&
         millisecond <= 999;
}

// static
Time Time::UnixEpoch() {
  return Time(kTimeTToMicrosecondsOffset);
}

// static
Time Time::Now() {
  return Time(g_wall_clock.Now());
}

// static
Time Time::NowFromSystemTime() {
  return Time(g_wall_clock.NowFromSystemTime());
}

// static
Time Time::FromTimeT(time_t tt) {
  // The largest time_t stands for Max() below; in 32 bits it would be a real date in 2038.
  static_assert(sizeof(time_t) == sizeof(int64_t), "64-bit time_t expected");
  // The result is the null time, which is not equal to UnixEpoch(), although both convert back to
  // 0.
  if (tt == 0)
    return Time();
  if (tt == std::numeric_limits<time_t>::max())
    return Max();
  // Saturates twice, once when scaling to microseconds and once when moving the epoch, so far-off
  // values end at the limits instead of wrapping.
  return Time(time_internal::SaturatingAdd(
      TimeDelta::FromSeconds(tt).InMicroseconds(), kTimeTToMicrosecondsOffset));
}

time_t Time::ToTimeT() const {
  if (is_null())
    return 0;
  if (us_ >= kMaxInt64 - kTimeTToMicrosecondsOffset)
    return std::numeric_limits<time_t>::max();
  // Truncates toward zero, so half a second before 1970 and half a second after it both give 0.
  return time_internal::SaturatingSub(us_, kTimeTToMicrosecondsOffset) /
         kMicrosecondsPerSecond;
}

// static
Time Time::FromDoubleT(double dt) {
  if (dt == 0 || std::isnan(dt))
    return Time();
  return UnixEpoch() + TimeDelta::FromSecondsD(dt);
}

double Time::ToDoubleT() const {
  if (is_null())
    return 0;
  if (is_max())
    return std::numeric_limits<double>::infinity();
  return static_cast<double>(us_ - kTimeTToMicrosecondsOffset) /
         kMicrosecondsPerSecond;
}

int64_t Time::ToUnixMillis() const {
  if (is_null())
    return 0;
  if (is_max())
    return kMaxInt64;
  return time_internal::SaturatingSub(us_, kTimeTToMicrosecondsOffset) /
         kMicrosecondsPerMillisecond;
}

// static
Time Time::FromFileTime(const FILETIME& ft) {
  if (ft.dwLowDateTime == 0 && ft.dwHighDateTime == 0)
    return Time();
  if (ft.dwLowDateTime == 0xFFFFFFFF && ft.dwHighDateTime == 0xFFFFFFFF)
    return Max();
  uint64_t hundred_ns =
      (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Dividing while still unsigned brings even the largest value into the signed range. The last
  // digit, tenths of a microsecond, is lost.
  return Time(static_cast<int64_t>(hundred_ns / 10));
}

FILETIME Time::ToFileTime() const {
  FILETIME ft;
  if (is_null()) {
    ft.dwLowDateTime = 0;
    ft.dwHighDateTime = 0;
    return ft;
  }
  // Negative times have no FILETIME; the largest ones would overflow.
  if (is_max() || us_ > kMaxInt64 / 10) {
    ft.dwLowDateTime = 0xFFFFFFFF;
    ft.dwHighDateTime = 0xFFFFFFFF;
    return ft;
  }
  // Times before 1601 are clamped to 0, which FromFileTime reads back as the null time.
  // UnixEpoch() gives 116444736000000000 units.
  uint64_t hundred_ns = us_ < 0 ? 0 : static_cast<uint64_t>(us_) * 10;
  ft.dwLowDateTime = static_cast<DWORD>(hundred_ns);
  ft.dwHighDateTime = static_cast<DWORD>(hundred_ns >> 32);
  return ft;
}

// static
bool Time::FromExploded(bool is_local, const Exploded& exploded, Time* time) {
  *time = Time();
  // SYSTEMTIME fields are 16-bit: a value outside that range would wrap into
  // a different, possibly valid, date. Windows checks the rest. The day of
  // the week is not used.
  const int fields[] = {
      exploded.year,   exploded.month,  exploded.day_of_month, exploded.hour,
      exploded.minute, exploded.second, exploded.millisecond};
  // For example, a year of 67552 would be stored as 2016, since 67552 - 65536 = 2016.
  for (int field : fields) {
    if (field < 0 || field > 0xFFFF)
      return false;
  }

  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(exploded.year);
  st.wMonth = static_cast<WORD>(exploded.month);
  st.wDayOfWeek = 0;
  st.wDay = static_cast<WORD>(exploded.day_of_month);
  st.wHour = static_cast<WORD>(exploded.hour);
  st.wMinute = static_cast<WORD>(exploded.minute);
  st.wSecond = static_cast<WORD>(exploded.second);
  st.wMilliseconds = static_cast<WORD>(exploded.millisecond);

  // SystemTimeToFileTime takes its input as UTC, so local fields are converted first. The null
  // zone argument selects the system's current time zone.
  if (is_local) {
    SYSTEMTIME utc;
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc))
      return false;
    st = utc;
  }
  FILETIME ft;
  if (!::SystemTimeToFileTime(&st, &ft))
    return false;
  *time = FromFileTime(ft);
  return true;
}

void Time::Explode(bool is_local, Exploded* exploded) const {
  // Cleared up front so that each early return below leaves all fields 0. The null time is not
  // such a case: it explodes to 1601-01-01.
  memset(exploded, 0, sizeof(*exploded));
  // Negative times have no calendar form; times above INT64_MAX / 10 have no
  // FILETIME.
  if (us_ < 0 || us_ > kMaxInt64 / 10)
    return;

  uint64_t hundred_ns = static_cast<uint64_t>(us_) * 10;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(hundred_ns);
  ft.dwHighDateTime = static_cast<DWORD>(hundred_ns >> 32);

  SYSTEMTIME st;
  if (!::FileTimeToSystemTime(&ft, &st))
    return;
  // Converting the calendar fields applies the daylight-saving rule for the date itself, not the
  // one in force today.
  if (is_local) {
    SYSTEMTIME local;
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &st, &local))
      return;
    st = local;
  }

  exploded->year = st.wYear;
  exploded->month = st.wMonth;
  exploded->day_of_week = st.wDayOfWeek;
  exploded->day_of_month = st.wDay;
  exploded->hour = st.wHour;
  exploded->minute = st.wMinute;
  exploded->second = st.wSecond;
  exploded->millisecond = st.wMilliseconds;
}

// static
bool Time::ActivateHighResolutionTimer(bool activating) {
  // Held across the system call as well, so that the count and the requested period change
  // together. Each timeBeginPeriod needs a timeEndPeriod with the same value.
  AutoLock lock(g_high_res_lock.Get());
  if (activating) {
    if (++g_high_res_activations == 1)
      ::timeBeginPeriod(kHighResolutionPeriodMs);
  } else if (g_high_res_activations > 0) {
    // A stray deactivation must not end a period that others still use,
    // nor leave the count negative so that the next activation is lost.
    if (--g_high_res_activations == 0)
      ::timeEndPeriod(kHighResolutionPeriodMs);
  }
  return kHighResolutionPeriodMs == 1;
}

// static
int Time::GetHighResolutionTimerActivationsForTesting() {
  AutoLock lock(g_high_res_lock.Get());
  return g_high_res_activations;
}

std::ostream& operator<<(std::ostream& os, Time time) {
  Time::Exploded exploded;
  // A time that cannot be exploded prints as all zeros, while the null time prints as 1601-01-01.
  time.UTCExplode(&exploded);
  char buffer[48];
  snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC",
           exploded.year, exploded.month, exploded.day_of_month, exploded.hour,
           exploded.minute, exploded.second, exploded.millisecond);
  return os << buffer;
}

// TimeTicks ------------------------------------------------------------------

// static
TimeTicks TimeTicks::Now() {
  return TimeTicks(TicksNowMicroseconds());
}

// static
bool TimeTicks::IsHighResolution() {
  // Make sure that the clock has been chosen.
  TicksNowMicroseconds();
  return g_tick_function.load(std::memory_order_acquire) == &QPCNow;
}

std::ostream& operator<<(std::ostream& os, TimeTicks time_ticks) {
  return os << time_ticks.ToInternalValue() << " bogo-microseconds";
}

// ThreadTicks ----------------------------------------------------------------

// static
bool ThreadTicks::IsSupportedWin() {
  static const bool is_supported = [] {
    CPU cpu;
    return cpu.has_non_stop_time_stamp_counter() &&
           !time_internal::IsBuggyAthlon(cpu);
  }();
  return is_supported;
}

// static
double ThreadTicks::TSCTicksPerSecond() {
  // Meaningful only where IsSupportedWin() holds.
  // The measurement state is process-wide; keep concurrent callers apart.
  static SRWLOCK lock = SRWLOCK_INIT;
  // These three persist between calls: the first call stores the starting pair, and a later one
  // computes the frequency from it and keeps it for good. 0 means not known yet.
  static double tsc_ticks_per_second = 0;
  static uint64_t tsc_initial = 0;
  static int64_t perf_counter_initial = 0;

  AcquireSRWLockExclusive(&lock);
  double result = tsc_ticks_per_second;
  if (result == 0) {
    // Both samples should be taken without being preempted in between.
    HANDLE thread = ::GetCurrentThread();
    int previous_priority = ::GetThreadPriority(thread);
    ::SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);

    // The starting pair is taken once and never renewed, so the measured span grows until it is
    // long enough.
    if (tsc_initial == 0) {
      tsc_initial = __rdtsc();
      LARGE_INTEGER perf_counter;
      ::QueryPerformanceCounter(&perf_counter);
      perf_counter_initial = perf_counter.QuadPart;
    }
    // Read in the same order as the starting pair, so the small gap between the two reads largely
    // cancels out.
    uint64_t tsc_now = __rdtsc();
    LARGE_INTEGER perf_counter_now;
    ::QueryPerformanceCounter(&perf_counter_now);

    ::SetThreadPriority(thread, previous_priority);

    LARGE_INTEGER perf_counter_frequency;
    if (::QueryPerformanceFrequency(&perf_counter_frequency) &&
        perf_counter_frequency.QuadPart > 0) {
      double elapsed_seconds =
          static_cast<double>(perf_counter_now.QuadPart -
                              perf_counter_initial) /
          static_cast<double>(perf_counter_frequency.QuadPart);
      // Shorter spans give too coarse a frequency.
      constexpr double kMinimumEvaluationPeriodSeconds = 0.05;
      if (elapsed_seconds >= kMinimumEvaluationPeriodSeconds) {
        // For example, 150,000,000 ticks over 0.05 s give 3,000,000,000 per second.
        tsc_ticks_per_second =
            static_cast<double>(tsc_now - tsc_initial) / elapsed_seconds;
        result = tsc_ticks_per_second;
      }
    }
  }
  ReleaseSRWLockExclusive(&lock);
  return result;
}

// static
ThreadTicks ThreadTicks::Now() {
  // Checked before anything is measured, since TSCTicksPerSecond has no meaning without support.
  if (!IsSupportedWin())
    return ThreadTicks();
  ULONG64 cycles = 0;
  if (!::QueryThreadCycleTime(::GetCurrentThread(), &cycles))
    return ThreadTicks();
  double tsc_ticks_per_second = TSCTicksPerSecond();
  // Early calls land here until the frequency is known. Such a null value is no starting point for
  // a span.
  if (tsc_ticks_per_second == 0)
    return ThreadTicks();
  // Worked in floating point, so that scaling to microseconds cannot overflow an integer:
  // 6,000,000,000 cycles at 3,000,000,000 per second are 2 s, or 2,000,000 microseconds.
  return ThreadTicks(
      static_cast<int64_t>(static_cast<double>(cycles) / tsc_ticks_per_second *
                           Time::kMicrosecondsPerSecond));
}

}  // namespace base
