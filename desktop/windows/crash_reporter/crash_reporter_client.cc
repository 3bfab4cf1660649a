#include "desktop/windows/crash_reporter/crash_reporter_client.h"

namespace crash_reporter {

void InstallCrashFilter() {}

bool RunCrashReporterServer() {
  return false;
}

bool RunCrashReporterForCrash() {
  return false;
}

void DisableProcessCallbackExceptionFilter() {}

bool StartCrashReporter() {
  return false;
}

void ConnectToCrashReporter() {}

void SetInstallerCrashKeys() {}

uint32_t GetCrashReporterPid() {
  return 0;
}

int WindowProcExceptionFilter(EXCEPTION_POINTERS* exception_pointers) {
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace crash_reporter
