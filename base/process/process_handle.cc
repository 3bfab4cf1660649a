/*
 * Thin wrappers over the Windows calls for process ids and the calling process's pseudo handle.
 */
#include "base/process/process_handle.h"

namespace base {

ProcessId GetCurrentProcId() {
  return ::GetCurrentProcessId();
}

ProcessHandle GetCurrentProcessHandle() {
  return ::GetCurrentProcess();
}

ProcessId GetProcId(ProcessHandle process) {
  return ::GetProcessId(process);
}

}  // namespace base
