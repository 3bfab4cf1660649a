#ifndef BASE_PROFILER_TRACKED_TIME_H_
#define BASE_PROFILER_TRACKED_TIME_H_

#include <stdint.h>

#include "base/time/time.h"

namespace tracked_objects {

// A 32-bit millisecond clock for the task profiler: cheap to store with each
// posted task. It wraps every 49.7 days, so only differences between nearby
// values mean anything.
class TrackedTime {
 public:
  TrackedTime() : ms_(0) {}

  // base::TimeTicks::Now in whole milliseconds, cut to 32 bits: the
  // maximum ticks give all ones.
  static TrackedTime Now();

  static TrackedTime FromMilliseconds(int32_t ms) { return TrackedTime(ms); }

  bool is_null() const { return ms_ == 0; }
  int32_t ToInternalValue() const { return ms_; }

  // Milliseconds from |other| to this time, across a wrap.
  int32_t MillisecondsSince(TrackedTime other) const {
    return static_cast<int32_t>(static_cast<uint32_t>(ms_) -
                                static_cast<uint32_t>(other.ms_));
  }

  bool operator==(TrackedTime other) const { return ms_ == other.ms_; }
  bool operator!=(TrackedTime other) const { return ms_ != other.ms_; }

  // The whole milliseconds of |ticks|, cut to their low 32 bits.
  static TrackedTime FromTimeTicks(base::TimeTicks ticks) {
    int64_t ms = (ticks - base::TimeTicks()).InMilliseconds();
    return TrackedTime(static_cast<int32_t>(static_cast<uint32_t>(ms)));
  }

 private:
  explicit TrackedTime(int32_t ms) : ms_(ms) {}

  int32_t ms_;
};

}  // namespace tracked_objects

#endif  // BASE_PROFILER_TRACKED_TIME_H_
