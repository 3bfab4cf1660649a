/*
 * Stages a crash without faulting: exception, context and request record are filled in by hand and
 * linked by pointers that hold only inside this process. A reader elsewhere starts from the
 * record's address in the file and follows them with remote reads. The order matters: record
 * filled, address written, event set, then the wait that keeps this stack frame alive.
 */
#include <windows.h>

#include <string.h>

#include <string>

#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"

namespace crash_reporter {
namespace test {

int RunDumpTargetMode(const base::CommandLine& command_line) {
  unsigned assertion_type = 0;
  // A switch without a value fails here too, as StringToUint rejects an empty string.
  if (!base::StringToUint(command_line.GetSwitchValueASCII(kDumpTargetSwitch),
                          &assertion_type)) {
    return 3;
  }
  unsigned exception_code = kDumpTargetException;
  if (command_line.HasSwitch(kDumpTargetCodeSwitch) &&
      !base::StringToUint(
          command_line.GetSwitchValueASCII(kDumpTargetCodeSwitch),
          &exception_code)) {
    return 3;
  }
  // What a crashed process leaves for the writer, all on this thread's
  // stack, which stays as it is while the thread waits below.
  EXCEPTION_RECORD exception = {};
  exception.ExceptionCode = exception_code;
  // Only a recorded value: nothing here runs at or touches that address, so it need not be mapped.
  exception.ExceptionAddress = reinterpret_cast<void*>(kDumpTargetAddress);
  CONTEXT context = {};
  ::RtlCaptureContext(&context);
  EXCEPTION_POINTERS pointers = {&exception, &context};
  DumpRequestRecord record = {};
  record.thread_id = ::GetCurrentThreadId();
  record.exception_pointers = &pointers;
  wcscpy(record.assertion.expression, L"dump target");
  record.assertion.line = 7;
  record.assertion.type = assertion_type;

  const std::string address =
      base::Uint64ToString(reinterpret_cast<uintptr_t>(&record));
  const int size = static_cast<int>(address.size());
  // Must be complete before the event is set, or a woken waiter could read a missing or partial
  // address.
  if (base::WriteFile(command_line.GetSwitchValuePath(kDumpTargetRecordSwitch),
                      address.data(), size) != size) {
    return 3;
  }
  base::win::ScopedHandle ready(::OpenEventW(
      EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE,
      command_line.GetSwitchValueNative(kDumpTargetReadySwitch).c_str()));
  if (!ready.IsValid() || !::SetEvent(ready.Get()))
    return 3;
  // Ended by the test once it has its dump.
  base::win::ScopedHandle never(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, FALSE, nullptr));
  ::WaitForSingleObject(never.Get(), INFINITE);
  return 0;
}

}  // namespace test
}  // namespace crash_reporter
