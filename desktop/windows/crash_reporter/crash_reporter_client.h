// What the installer's processes use of crash reporting: the crash-reporter
// roles that the entry hands over to, starting or joining the
// crash-reporter process, the crash keys and the window-procedure exception
// filter.
//
//   if (command_line.HasSwitch("crash-reporter-parent-id")) {
//     crash_reporter::InstallCrashFilter();
//     crash_reporter::RunCrashReporterServer();
//   }
//
// This build carries no crash reporter yet: the roles return at once, no
// reporter is ever started or known, and exceptions keep their normal way
// to the system.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_CLIENT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_CLIENT_H_

#include <windows.h>

#include <stdint.h>

namespace crash_reporter {

// Once per process: the unhandled-exception filter, the invalid-parameter
// handler and the pure-call handler. Installs nothing yet.
void InstallCrashFilter();

// The crash-reporter server for the parent named by
// "crash-reporter-parent-id", until that parent exits. Whether it served;
// the entry ignores the result. Returns false at once for now.
bool RunCrashReporterServer();

// Handles the one crash that "crash-reporter-exception-info" describes.
// Whether a report was made; the entry ignores the result. Returns false at
// once for now.
bool RunCrashReporterForCrash();

// Clears the callback exception-filter bit of the process's user-mode
// exception policy where the system offers that policy. Does nothing yet.
void DisableProcessCallbackExceptionFilter();

// Takes the reporter's process id from "crash-reporter-pid" or launches a
// reporter; whether a reporter is known. Always false for now.
[[nodiscard]] bool StartCrashReporter();

// With a known reporter and no handler yet, connects the out-of-process
// exception handler to the reporter's pipe. Does nothing yet.
void ConnectToCrashReporter();

// The crash keys of an installer process. Sets nothing yet.
void SetInstallerCrashKeys();

// The process id of the reporter in use, as stored when it was started; 0
// when none was (always, for now). Child installer processes receive it as
// "crash-reporter-pid".
uint32_t GetCrashReporterPid();

// The filter for exceptions raised inside wrapped window procedures. While
// no reporter is connected, and so for now always, it lets the exception
// continue its search (EXCEPTION_CONTINUE_SEARCH).
int WindowProcExceptionFilter(EXCEPTION_POINTERS* exception_pointers);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_CLIENT_H_
