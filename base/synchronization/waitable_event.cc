#include "base/synchronization/waitable_event.h"

#include <windows.h>

#include <stdint.h>

#include "base/debug/activity_tracker.h"
#include "base/logging.h"

namespace base {

namespace {

// |max_time| in whole milliseconds for a Windows wait: truncated, negative
// as 0, and saturated so that anything at or past the 32-bit range, such as
// TimeDelta::Max(), waits for ever.
DWORD TimeoutMilliseconds(const TimeDelta& max_time) {
  if (max_time.is_max())
    return INFINITE;
  int64_t ms = max_time.InMilliseconds();
  if (ms <= 0)
    return 0;
  if (ms >= static_cast<int64_t>(INFINITE))
    return INFINITE;
  return static_cast<DWORD>(ms);
}

}  // namespace

WaitableEvent::WaitableEvent(ResetPolicy reset_policy,
                             InitialState initial_state)
    : handle_(::CreateEventW(nullptr,
                             reset_policy == ResetPolicy::MANUAL,
                             initial_state == InitialState::SIGNALED,
                             nullptr)) {
  // Without its event the object would be useless; this only fails when the
  // process is out of resources.
  PCHECK(handle_.IsValid()) << "CreateEvent failed";
}

WaitableEvent::~WaitableEvent() = default;

void WaitableEvent::Reset() {
  ::ResetEvent(handle_.Get());
}

void WaitableEvent::Signal() {
  ::SetEvent(handle_.Get());
}

bool WaitableEvent::IsSignaled() {
  return TimedWait(TimeDelta());
}

void WaitableEvent::Wait() {
  // Recorded for crash reports while the thread blocks.
  debug::ScopedEventWaitActivity event_activity(this);

  DWORD result = ::WaitForSingleObject(handle_.Get(), INFINITE);
  // Fails only for an invalid handle, which is a programming error.
  DPCHECK(result != WAIT_FAILED) << "WaitForSingleObject failed";
  DCHECK_EQ(WAIT_OBJECT_0, result);
}

bool WaitableEvent::TimedWait(const TimeDelta& max_time) {
  debug::ScopedEventWaitActivity event_activity(this);

  DWORD result =
      ::WaitForSingleObject(handle_.Get(), TimeoutMilliseconds(max_time));
  switch (result) {
    case WAIT_OBJECT_0:
      return true;
    case WAIT_TIMEOUT:
      return false;
  }
  DPCHECK(result != WAIT_FAILED) << "WaitForSingleObject failed";
  return false;
}

}  // namespace base
