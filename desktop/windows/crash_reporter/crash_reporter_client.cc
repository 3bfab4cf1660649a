#include "desktop/windows/crash_reporter/crash_reporter_client.h"

namespace crash_reporter {

void DisableProcessCallbackExceptionFilter() {}

bool StartCrashReporter() {
  return false;
}

void ConnectToCrashReporter() {}

void SetInstallerCrashKeys() {}

uint32_t GetCrashReporterPid() {
  return 0;
}

void SetCrashReporterPid(uint32_t pid) {}

int WindowProcExceptionFilter(EXCEPTION_POINTERS* exception_pointers) {
  return EXCEPTION_CONTINUE_SEARCH;
}

uint32_t GetCrashReporterPidFromCommandLine() {
  return 0;
}

ReporterLaunch GetLastReporterLaunch() {
  return ReporterLaunch::kNotTried;
}

uint32_t LaunchCrashReporterProcess() {
  return 0;
}

base::CommandLine BuildCrashReporterCommandLine() {
  return base::CommandLine(base::CommandLine::NO_PROGRAM);
}

bool FirstCrashOnlyFilter(void* context,
                          EXCEPTION_POINTERS* exception_pointers,
                          AssertionInfo* assertion) {
  return true;
}

int WinProcCrashFilter(EXCEPTION_POINTERS* exception_pointers) {
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace crash_reporter
