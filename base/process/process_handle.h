#ifndef BASE_PROCESS_PROCESS_HANDLE_H_
#define BASE_PROCESS_PROCESS_HANDLE_H_

#include <windows.h>

namespace base {

// A process handle and a process id as Windows has them.
typedef HANDLE ProcessHandle;
typedef DWORD ProcessId;

const ProcessHandle kNullProcessHandle = nullptr;
const ProcessId kNullProcessId = 0;

// The calling process's id.
ProcessId GetCurrentProcId();

// The calling process's pseudo handle; never closed.
ProcessHandle GetCurrentProcessHandle();

// The id of the process behind |process|; 0 when it cannot be read.
ProcessId GetProcId(ProcessHandle process);

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_HANDLE_H_
