#include "desktop/windows/crash_reporter/crash_protocol.h"

#include "desktop/windows/crash_reporter/crash_keys.h"

namespace crash_reporter {

const wchar_t kCrashReporterPipePrefix[] = L"\\\\.\\pipe\\ZorviCrashReporter";

bool FormatPidObjectName(const wchar_t* prefix,
                         uint32_t pid,
                         wchar_t (&name)[kPidObjectNameSize]) {
  return FormatWideString(name, kPidObjectNameSize, L"%ls%u", prefix, pid) >= 0;
}

}  // namespace crash_reporter
