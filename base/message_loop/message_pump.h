#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_

#include "base/macros.h"
#include "base/message_loop/timer_slack.h"

namespace base {

class TimeTicks;

// The wait-and-dispatch engine under a message loop. Run() asks its
// delegate (the loop) for work until Quit(), and sleeps in the platform's
// wait primitive when there is none.
class MessagePump {
 public:
  class Delegate {
   public:
    virtual ~Delegate() {}

    // Runs one immediate task, if any; true when there may be more.
    virtual bool DoWork() = 0;

    // Runs one due delayed task, if any; true when it ran one. Sets
    // |next_delayed_work_time| to when the next delayed task is due, null
    // when there is none.
    virtual bool DoDelayedWork(TimeTicks* next_delayed_work_time) = 0;

    // Called when there is nothing else to do; true when it did something
    // (the pump then looks for work again before it sleeps).
    virtual bool DoIdleWork() = 0;
  };

  MessagePump();
  virtual ~MessagePump();

  // Runs until Quit(). May nest: a task may call Run() again, and each
  // Quit() ends the innermost Run().
  virtual void Run(Delegate* delegate) = 0;

  virtual void Quit() = 0;

  // Makes the pump call DoWork() soon. May be called from any thread.
  virtual void ScheduleWork() = 0;

  // Makes the pump call DoDelayedWork() at |delayed_work_time|. Called on
  // the pump's thread only.
  virtual void ScheduleDelayedWork(const TimeTicks& delayed_work_time) = 0;

  virtual void SetTimerSlack(TimerSlack timer_slack);

 private:
  DISALLOW_COPY_AND_ASSIGN(MessagePump);
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
