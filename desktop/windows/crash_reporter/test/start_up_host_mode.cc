#include <windows.h>

#include <stdio.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/wrapped_window_proc.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_process.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"

namespace crash_reporter {
namespace test {

namespace {

const char* LaunchName(ReporterLaunch launch) {
  switch (launch) {
    case ReporterLaunch::kNotTried:
      return "not-tried";
    case ReporterLaunch::kReady:
      return "ready";
    case ReporterLaunch::kExitedEarly:
      return "exited-early";
    case ReporterLaunch::kTimedOut:
      return "timed-out";
    case ReporterLaunch::kFailedToStart:
      return "failed-to-start";
  }
  return "unknown";
}

// Sets the event named by |switch_name|, when given.
void SetNamedEvent(const base::CommandLine& command_line,
                   const char* switch_name) {
  if (!command_line.HasSwitch(switch_name))
    return;
  base::win::ScopedHandle event(
      ::OpenEventW(EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE,
                   command_line.GetSwitchValueNative(switch_name).c_str()));
  ::SetEvent(event.Get());
}

}  // namespace

int RunStartUpMode(const base::CommandLine& command_line) {
  // As the installer's entry does, before anything else of the role.
  DisableProcessCallbackExceptionFilter();
  if (StartCrashReporter())
    ConnectToCrashReporter();
  SetInstallerCrashKeys();

  // A connected handler is the one that set the window-procedure filter.
  const base::win::WinProcExceptionFilter filter =
      base::win::SetWinProcExceptionFilter(nullptr);
  base::win::SetWinProcExceptionFilter(filter);

  const std::string report =
      "reporter-pid=" + base::UintToString(GetCrashReporterPid()) +
      "\nlaunch=" + LaunchName(GetLastReporterLaunch()) +
      "\nconnected=" + (filter ? "1" : "0") + "\n";
  if (command_line.HasSwitch("report")) {
    const int size = static_cast<int>(report.size());
    if (base::WriteFile(command_line.GetSwitchValuePath("report"),
                        report.data(), size) != size) {
      return 3;
    }
  } else {
    printf("%s", report.c_str());
    fflush(stdout);
  }
  SetNamedEvent(command_line, "reported");

  // Held until the test has looked at this process's children.
  if (command_line.HasSwitch("hold")) {
    base::win::ScopedHandle hold(
        ::OpenEventW(SYNCHRONIZE, /*bInheritHandle=*/FALSE,
                     command_line.GetSwitchValueNative("hold").c_str()));
    if (!hold.IsValid())
      return 4;
    ::WaitForSingleObject(hold.Get(), INFINITE);
  }
  return 0;
}

int RunFaultyReporterMode(const base::CommandLine& command_line) {
  if (command_line.HasSwitch("reporter-exits-early"))
    return 3;
  // Never signals its parent, and ends with it as a reporter does.
  DWORD parent_pid = 0;
  if (!GetParentIdSwitch(&parent_pid))
    return 4;
  base::win::ScopedHandle parent(
      ::OpenProcess(SYNCHRONIZE, /*bInheritHandle=*/FALSE, parent_pid));
  ::WaitForSingleObject(parent.Get(), INFINITE);
  return 0;
}

}  // namespace test
}  // namespace crash_reporter
