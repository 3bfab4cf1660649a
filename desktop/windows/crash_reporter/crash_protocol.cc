/*
 * Turns a prefix and process id, or a GUID, into text without keeping any state.
 */
#include "desktop/windows/crash_reporter/crash_protocol.h"

#include "base/strings/stringprintf.h"
#include "desktop/windows/crash_reporter/crash_keys.h"

namespace crash_reporter {

// At 27 characters this is the longest prefix that fits: ten pid digits and the terminator fill
// all 38.
const wchar_t kCrashReporterPipePrefix[] = L"\\\\.\\pipe\\ZorviCrashReporter";

bool FormatPidObjectName(const wchar_t* prefix,
                         uint32_t pid,
                         wchar_t (&name)[kPidObjectNameSize]) {
  return FormatWideString(name, kPidObjectNameSize, L"%ls%u", prefix, pid) >= 0;
}

std::wstring FormatDumpId(const GUID& id) {
  // Data4 is split: two bytes form the fourth group, six the last.
  return base::StringPrintf(
      L"%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.Data1, id.Data2,
      id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
      id.Data4[5], id.Data4[6], id.Data4[7]);
}

}  // namespace crash_reporter
