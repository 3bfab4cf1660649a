#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_

#include <atomic>

#include "base/macros.h"
#include "base/message_loop/message_pump.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"

namespace base {

// The pump of a loop that only runs tasks: it sleeps on an event that
// ScheduleWork() signals, or until the next delayed task is due.
class MessagePumpDefault : public MessagePump {
 public:
  MessagePumpDefault();
  ~MessagePumpDefault() override;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

 private:
  // Cleared by Quit() to end the innermost Run().
  bool keep_running_;

  // Automatic reset: one ScheduleWork() wakes one wait.
  WaitableEvent event_;

  // Whether Run() sleeps on |event_|. Signalling the event is a system
  // call; ScheduleWork() makes it only when the pump sleeps or is about to,
  // and otherwise leaves a note that Run() reads before it would sleep.
  enum WakeState : int {
    kAwake = 0,
    kSleeping = 1,
    kWorkScheduled = 2,
  };
  std::atomic<int> wake_state_;

  // When the next delayed task is due; null when none is waiting.
  TimeTicks delayed_work_time_;

  DISALLOW_COPY_AND_ASSIGN(MessagePumpDefault);
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_
