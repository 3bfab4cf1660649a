// The crash-reporter process: the installer executable started again with
// "crash-reporter-parent-id". In server mode it serves the crash pipe for
// its parent and every installer process that joins it, and ends when the
// parent has ended and no crash is being handled.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_PROCESS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_PROCESS_H_

#include <windows.h>

#include <stdint.h>

#include <string>

namespace crash_reporter {

class ClientInfo;

// The installer waiting for its reporter opens this event followed by its
// own pid in decimal; the reporter sets it once its pipe is served.
extern const wchar_t kCrashReporterInitEventPrefix[];

// "crash-reporter-parent-id"; false when absent or not a 32-bit decimal.
[[nodiscard]] bool GetParentIdSwitch(DWORD* parent_pid);

// The dump callback of the reporter's server.
void OnClientDumpRequest(void* context,
                         const ClientInfo* client_info,
                         const std::wstring* dump_path);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_PROCESS_H_
