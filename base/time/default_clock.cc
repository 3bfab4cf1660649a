/*
 * Forwards to Time::Now(), so that users of a Clock get real time.
 */
#include "base/time/default_clock.h"

namespace base {

DefaultClock::~DefaultClock() = default;

Time DefaultClock::Now() {
  return Time::Now();
}

}  // namespace base
