#include "base/process/kill.h"

namespace base {

namespace {

// Exit codes of a process that was ended from outside: TerminateProcess
// with 1, a debugger that detached with termination, Ctrl+C / Ctrl+Break,
// and a debugger that went away.
const DWORD kKilledExitCodes[] = {1, 0x40010004, 0xC000013A, 0xC0000354};

// Exit codes of a process that ran out of memory: the code of a process
// ended for exceeding its memory limit, and the out-of-memory exception.
const DWORD kOutOfMemoryExitCodes[] = {7012, 0xE0000008};

template <size_t N>
bool Contains(const DWORD (&codes)[N], DWORD code) {
  for (DWORD candidate : codes) {
    if (candidate == code)
      return true;
  }
  return false;
}

void StoreExitCode(int* exit_code, DWORD code) {
  if (exit_code)
    *exit_code = static_cast<int>(code);
}

}  // namespace

TerminationStatus GetTerminationStatus(ProcessHandle handle, int* exit_code) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(handle, &code)) {
    // Nothing is known about how the process ended; it must not pass for a
    // clean exit.
    StoreExitCode(exit_code, static_cast<DWORD>(-1));
    return ABNORMAL_TERMINATION;
  }

  if (code == STILL_ACTIVE) {
    DWORD wait_result = ::WaitForSingleObject(handle, 0);
    if (wait_result == WAIT_TIMEOUT) {
      StoreExitCode(exit_code, wait_result);
      return STILL_RUNNING;
    }
    // The process used STILL_ACTIVE as its exit code, or the wait failed.
    StoreExitCode(exit_code, code);
    return ABNORMAL_TERMINATION;
  }

  StoreExitCode(exit_code, code);
  if (code == 0)
    return NORMAL_TERMINATION;
  if (Contains(kKilledExitCodes, code))
    return PROCESS_WAS_KILLED;
  if (Contains(kOutOfMemoryExitCodes, code))
    return OOM;
  return PROCESS_CRASHED;
}

}  // namespace base
