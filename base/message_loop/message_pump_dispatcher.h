#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_DISPATCHER_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_DISPATCHER_H_

#include <windows.h>

#include <stdint.h>

namespace base {

// Sees every Windows message that a UI run loop takes from the queue before
// the usual translation and dispatch, e.g. to give a modeless dialog its
// keyboard navigation.
class MessagePumpDispatcher {
 public:
  // What the pump does after Dispatch() (bits).
  enum PostDispatchAction {
    POST_DISPATCH_NONE = 0x0,
    // Ends the run loop.
    POST_DISPATCH_QUIT_LOOP = 0x1,
    // Translates and dispatches the message as without a dispatcher.
    POST_DISPATCH_PERFORM_DEFAULT = 0x2,
  };

  virtual ~MessagePumpDispatcher() {}

  // Returns a combination of PostDispatchAction bits.
  virtual uint32_t Dispatch(const MSG& msg) = 0;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_DISPATCHER_H_
