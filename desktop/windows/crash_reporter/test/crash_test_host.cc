// A test program that crashes for real: it carries the installer's
// resources, starts crash reporting as an installer process does, and then
// faults on request. Started with "crash-reporter-parent-id" it is the crash
// reporter, as the installer executable would be. Never shipped.

#include "base/at_exit.h"
#include "base/command_line.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"

int main() {
  base::CommandLine::Init();
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  base::AtExitManager at_exit;
  if (command_line.HasSwitch("crash-reporter-parent-id")) {
    if (command_line.HasSwitch("reporter-exits-early") ||
        command_line.HasSwitch("reporter-hangs")) {
      return crash_reporter::test::RunFaultyReporterMode(command_line);
    }
    crash_reporter::InstallCrashFilter();
    if (command_line.HasSwitch("crash-reporter-exception-info"))
      crash_reporter::RunCrashReporterForCrash();
    else
      crash_reporter::RunCrashReporterServer();
    return 0;
  }
  if (command_line.HasSwitch("protocol"))
    return crash_reporter::test::RunProtocolMode(command_line);
  if (command_line.HasSwitch("fault"))
    return crash_reporter::test::RunFaultMode(command_line);
  if (command_line.HasSwitch("start-up"))
    return crash_reporter::test::RunStartUpMode(command_line);
  return 2;
}
