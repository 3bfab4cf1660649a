#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {

const wchar_t kCrashReporterPipePrefix[] = L"\\\\.\\pipe\\ZorviCrashReporter";

}  // namespace crash_reporter
