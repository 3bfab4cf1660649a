// What the installer's processes use of crash reporting: the crash-reporter
// roles that the entry hands over to, starting or joining the
// crash-reporter process, the crash keys and the window-procedure exception
// filter.
//
//   if (command_line.HasSwitch(kCrashReporterParentIdSwitch)) {
//     crash_reporter::InstallCrashFilter();
//     crash_reporter::RunCrashReporterServer();
//   }
//
// Every other installer process, early and before logging starts:
//
//   crash_reporter::DisableProcessCallbackExceptionFilter();
//   if (crash_reporter::StartCrashReporter())
//     crash_reporter::ConnectToCrashReporter();
//   crash_reporter::SetInstallerCrashKeys();
//
// No failure here reaches the user: without a reporter the installer runs
// without crash reporting.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_CLIENT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_CLIENT_H_

#include <windows.h>

#include <stdint.h>

#include "base/command_line.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"
#include "desktop/windows/installer/installer_switches.h"

namespace crash_reporter {

// The reporter's switches (installer_switches.h). An installer process hands
// its reporter on as kCrashReporterPidSwitch; a reporter knows its parent by
// kCrashReporterParentIdSwitch; a crashed reporter's second copy is given
// kCrashReporterExceptionInfoSwitch and kCrashReporterMinidumpSwitch.

// How long a started reporter has to signal that its pipe is served.
const DWORD kCrashReporterStartTimeoutMs = 2000;

// Once per process: the unhandled-exception filter, the invalid-parameter
// handler and the pure-call handler of the reporter itself.
void InstallCrashFilter();

// The crash-reporter server for the parent named by
// "crash-reporter-parent-id", until that parent exits. Whether it served;
// the entry ignores the result.
bool RunCrashReporterServer();

// Handles the one crash that "crash-reporter-exception-info" describes.
// Whether a report was made; the entry ignores the result.
bool RunCrashReporterForCrash();

// Clears the callback exception-filter bit of the process's user-mode
// exception policy where the system offers that policy.
void DisableProcessCallbackExceptionFilter();

// Takes the reporter's process id from "crash-reporter-pid" or launches a
// reporter; whether a reporter is known.
[[nodiscard]] bool StartCrashReporter();

// With a known reporter and no handler yet, connects the out-of-process
// exception handler to the reporter's pipe, and sets
// WindowProcExceptionFilter's reporting; without a reporter nothing.
void ConnectToCrashReporter();

// The crash keys of an installer process: process type, test key, crash
// origin, loaded modules.
void SetInstallerCrashKeys();

// The process id of the reporter in use, as stored when it was started; 0
// when none was. Child installer processes receive it as
// "crash-reporter-pid".
uint32_t GetCrashReporterPid();
void SetCrashReporterPid(uint32_t pid);

// The filter for exceptions raised inside wrapped window procedures: has
// the reporter write a report, then ends the process with exit code 1.
// While no reporter is connected it lets the exception continue its search
// (EXCEPTION_CONTINUE_SEARCH).
int WindowProcExceptionFilter(EXCEPTION_POINTERS* exception_pointers);

// The parts of the start-up above.

// "crash-reporter-pid" as an unsigned decimal; 0 when absent or not a
// number.
uint32_t GetCrashReporterPidFromCommandLine();

// How the last LaunchCrashReporterProcess went. A cold machine can take
// longer than kCrashReporterStartTimeoutMs to start a process; tests tell
// that apart from a reporter that failed.
enum class ReporterLaunch {
  kNotTried,
  kReady,          // The reporter signalled its init event in time.
  kExitedEarly,    // It ended before signalling.
  kTimedOut,       // No signal within kCrashReporterStartTimeoutMs.
  kFailedToStart,  // The event or the process could not be created.
};
ReporterLaunch GetLastReporterLaunch();

// Starts a reporter and waits for it to serve its pipe; its pid, or 0.
uint32_t LaunchCrashReporterProcess();

// This process's command line with "crash-reporter-parent-id" set to this
// process's id.
base::CommandLine BuildCrashReporterCommandLine();

// The exception handler's filter: the first crashing thread goes on to
// report, every later one sleeps forever.
bool FirstCrashOnlyFilter(void* context,
                          EXCEPTION_POINTERS* exception_pointers,
                          AssertionInfo* assertion);

// Window-procedure exceptions with a connected reporter: a report, then
// TerminateProcess with exit code 1.
int WinProcCrashFilter(EXCEPTION_POINTERS* exception_pointers);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_CLIENT_H_
