/*
 * Reads the current TimeTicks and narrows it through FromTimeTicks.
 */
#include "base/profiler/tracked_time.h"

namespace tracked_objects {

// static
TrackedTime TrackedTime::Now() {
  return FromTimeTicks(base::TimeTicks::Now());
}

}  // namespace tracked_objects
