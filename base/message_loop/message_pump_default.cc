#include "base/message_loop/message_pump_default.h"

#include <algorithm>

#include "base/logging.h"

namespace base {

MessagePumpDefault::MessagePumpDefault()
    : keep_running_(true),
      event_(WaitableEvent::ResetPolicy::AUTOMATIC,
             WaitableEvent::InitialState::NOT_SIGNALED),
      wake_state_(kAwake) {}

MessagePumpDefault::~MessagePumpDefault() = default;

void MessagePumpDefault::Run(Delegate* delegate) {
  DCHECK(keep_running_) << "Quit must have been called outside of Run!";

  for (;;) {
    bool did_work = delegate->DoWork();
    if (!keep_running_)
      break;

    did_work |= delegate->DoDelayedWork(&delayed_work_time_);
    if (!keep_running_)
      break;

    if (did_work)
      continue;

    did_work = delegate->DoIdleWork();
    if (!keep_running_)
      break;

    if (did_work)
      continue;

    TimeDelta delay;
    if (!delayed_work_time_.is_null()) {
      delay = delayed_work_time_ - TimeTicks::Now();
      if (delay <= TimeDelta()) {
        // The task is due already; ask the delegate again at once.
        delayed_work_time_ = TimeTicks();
        continue;
      }
    }

    // Work posted since the delegate last looked was noted instead of
    // signalled: look again rather than sleep.
    if (wake_state_.exchange(kSleeping) == kWorkScheduled) {
      wake_state_.store(kAwake);
      continue;
    }

    if (delayed_work_time_.is_null()) {
      event_.Wait();
    } else {
      // The event wait counts whole milliseconds and may end a little
      // early; wait again for what is left until the task is due.
      do {
        delay = std::max(delay, TimeDelta::FromMilliseconds(1));
        if (event_.TimedWait(delay))
          break;
        delay = delayed_work_time_ - TimeTicks::Now();
      } while (delay > TimeDelta());
    }
    // A ScheduleWork() that signalled after the wait ended leaves the event
    // set, which only makes the next wait return at once.
    wake_state_.store(kAwake);
    // Either a task was posted or a delayed task is due; both are found by
    // the calls at the top of the loop.
  }

  keep_running_ = true;
}

void MessagePumpDefault::Quit() {
  keep_running_ = false;
}

void MessagePumpDefault::ScheduleWork() {
  // May come from any thread. A pump that is awake will see the note before
  // it sleeps; only a sleeping one needs the event.
  if (wake_state_.exchange(kWorkScheduled) == kSleeping)
    event_.Signal();
}

void MessagePumpDefault::ScheduleDelayedWork(
    const TimeTicks& delayed_work_time) {
  // Called on the pump's own thread, so it is not waiting now and sees the
  // new time before its next wait.
  delayed_work_time_ = delayed_work_time;
}

}  // namespace base
