#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"

#include "desktop/windows/crash_reporter/crash_reporter_client.h"

namespace crash_reporter {

const wchar_t kCrashReporterExceptionEventPrefix[] =
    L"ZorviCrashReporterException";

void InstallCrashFilter() {}

void PrepareCrashReporterCommandLine(MinidumpSwitch minidump_switch) {}

void SignalCrashReporterException(DWORD crashed_pid) {}

LONG WINAPI SelfCrashFilter(EXCEPTION_POINTERS* exception_pointers) {
  return EXCEPTION_CONTINUE_SEARCH;
}

void SelfInvalidParameterHandler(const wchar_t* expression,
                                 const wchar_t* function,
                                 const wchar_t* file,
                                 unsigned int line,
                                 uintptr_t reserved) {}

void SelfPureCallHandler() {}

const DumpRequestRecord* GetDumpRequestRecord() {
  return nullptr;
}

void CopyAssertionString(const wchar_t* source, wchar_t* destination) {
  destination[0] = L'\0';
}

}  // namespace crash_reporter
