#ifndef BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
#define BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_

#include <windows.h>

#include "base/macros.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace base {

// An event that threads wait on until another thread signals it: one
// unnamed Windows event. Any thread may signal, reset and wait.
//
// A manual-reset event stays signalled until Reset(), releasing every
// waiter; an automatic-reset event releases one waiter per Signal() and
// resets itself.
class WaitableEvent {
 public:
  enum class ResetPolicy { MANUAL = 0, AUTOMATIC = 1 };
  enum class InitialState { SIGNALED = 0, NOT_SIGNALED = 1 };

  // Failing to create the event ends the process.
  WaitableEvent(ResetPolicy reset_policy, InitialState initial_state);
  ~WaitableEvent();

  // Puts the event in the non-signalled state.
  void Reset();

  // Puts the event in the signalled state, waking waiters.
  void Signal();

  // Whether the event is signalled; for an automatic-reset event this
  // consumes the signal, like a successful wait.
  bool IsSignaled();

  // Waits without limit until the event is signalled.
  void Wait();

  // Waits at most |max_time| (whole milliseconds; TimeDelta::Max() and
  // anything past the 32-bit millisecond range wait for ever, a zero or
  // negative delta only tests). True when the event was signalled, false on
  // timeout.
  bool TimedWait(const TimeDelta& max_time);

  // The Windows event handle, owned by this object.
  HANDLE handle() const { return handle_.Get(); }

 private:
  win::ScopedHandle handle_;

  DISALLOW_COPY_AND_ASSIGN(WaitableEvent);
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
