#ifndef BASE_PROCESS_KILL_H_
#define BASE_PROCESS_KILL_H_

#include "base/process/process_handle.h"

namespace base {

// How a process ended, judged from its exit code.
enum TerminationStatus {
  NORMAL_TERMINATION = 0,    // Exit code 0.
  ABNORMAL_TERMINATION = 1,  // Ended, but its exit code is unknown or odd.
  PROCESS_WAS_KILLED = 2,    // Terminated by someone else.
  PROCESS_CRASHED = 3,       // Any other non-zero exit code.
  STILL_RUNNING = 4,
  OOM = 6,  // Out of memory.
};

// How the process |handle| ended. |exit_code|, when given, receives its
// exit code (258, WAIT_TIMEOUT, while it still runs; -1 when the code cannot
// be read, which gives ABNORMAL_TERMINATION).
TerminationStatus GetTerminationStatus(ProcessHandle handle, int* exit_code);

}  // namespace base

#endif  // BASE_PROCESS_KILL_H_
