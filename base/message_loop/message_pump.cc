/*
 * Holds the defaults that concrete pumps inherit.
 */
#include "base/message_loop/message_pump.h"

namespace base {

MessagePump::MessagePump() = default;

MessagePump::~MessagePump() = default;

// Ignores the slack unless overridden.
void MessagePump::SetTimerSlack(TimerSlack timer_slack) {}

}  // namespace base
