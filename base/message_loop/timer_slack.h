#ifndef BASE_MESSAGE_LOOP_TIMER_SLACK_H_
#define BASE_MESSAGE_LOOP_TIMER_SLACK_H_

namespace base {

// How late a thread's timers may fire to save power. Carried to the pump;
// no pump on this platform uses it.
enum TimerSlack {
  TIMER_SLACK_NONE,
  TIMER_SLACK_MAXIMUM,
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_TIMER_SLACK_H_
