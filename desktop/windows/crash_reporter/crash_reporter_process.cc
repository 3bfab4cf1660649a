#include "desktop/windows/crash_reporter/crash_reporter_process.h"

#include "desktop/windows/crash_reporter/crash_reporter_client.h"

namespace crash_reporter {

const wchar_t kCrashReporterInitEventPrefix[] = L"ZorviCrashReporterInitEvent";

bool RunCrashReporterServer() {
  return false;
}

bool RunCrashReporterForCrash() {
  return false;
}

bool GetParentIdSwitch(DWORD* parent_pid) {
  return false;
}

void OnClientDumpRequest(void* context,
                         const ClientInfo* client_info,
                         const std::wstring* dump_path) {}

}  // namespace crash_reporter
