// "--inspect": holds what a crashed installer process holds for its crash
// reporter (an exception-pointers variable pointing at a made-up exception
// record and a context captured on this thread, and the crashed thread's id
// in a variable), starts a second thread, writes the addresses and values a
// test compares with to the file named by "report", sets the event named by
// "reported" and waits, both threads in a wait, until the event named by
// "hold" is set. The test suspends the threads and inspects the process.

#include <windows.h>

#include <stdint.h>

#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/stringprintf.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"

namespace crash_reporter {
namespace test {

namespace {

// What a crashed process keeps for its reporter, at fixed addresses so
// that they stay valid while the host waits.
CONTEXT g_context;
EXCEPTION_RECORD g_record;
EXCEPTION_POINTERS g_pointers;
EXCEPTION_POINTERS* g_exception_pointers = nullptr;
DWORD g_crashed_thread_id = 0;

DWORD WINAPI WaitForHold(void* hold) {
  ::WaitForSingleObject(static_cast<HANDLE>(hold), INFINITE);
  return 0;
}

}  // namespace

int RunInspectMode(const base::CommandLine& command_line) {
  base::win::ScopedHandle reported(::OpenEventW(
      EVENT_MODIFY_STATE, FALSE,
      command_line.GetSwitchValueNative(kInspectReportedSwitch).c_str()));
  base::win::ScopedHandle hold(::OpenEventW(
      SYNCHRONIZE, FALSE,
      command_line.GetSwitchValueNative(kInspectHoldSwitch).c_str()));
  const base::FilePath report_path =
      command_line.GetSwitchValuePath(kInspectReportSwitch);
  if (!reported.IsValid() || !hold.IsValid() || report_path.empty())
    return kInspectExitSetUpFailed;

  // A value on this thread's stack, for the test's read of the stack.
  volatile uint64_t stack_marker = kInspectStackMarker;
  ::RtlCaptureContext(&g_context);
  g_record.ExceptionCode = kInspectException;
  g_record.ExceptionAddress = reinterpret_cast<void*>(g_context.Rip);
  g_pointers.ExceptionRecord = &g_record;
  g_pointers.ContextRecord = &g_context;
  g_exception_pointers = &g_pointers;
  g_crashed_thread_id = ::GetCurrentThreadId();

  DWORD worker_id = 0;
  base::win::ScopedHandle worker(
      ::CreateThread(nullptr, 0, &WaitForHold, hold.Get(), 0, &worker_id));
  if (!worker.IsValid())
    return kInspectExitSetUpFailed;

  const std::string report = base::StringPrintf(
      "exception_pointers=%llu\nthread_id_address=%llu\nthread_id=%lu\n"
      "worker_id=%lu\nrip=%llu\nrsp=%llu\nrbx=%llu\nrbp=%llu\n"
      "stack_marker=%llu\n",
      static_cast<unsigned long long>(
          reinterpret_cast<uintptr_t>(&g_exception_pointers)),
      static_cast<unsigned long long>(
          reinterpret_cast<uintptr_t>(&g_crashed_thread_id)),
      g_crashed_thread_id, worker_id,
      static_cast<unsigned long long>(g_context.Rip),
      static_cast<unsigned long long>(g_context.Rsp),
      static_cast<unsigned long long>(g_context.Rbx),
      static_cast<unsigned long long>(g_context.Rbp),
      static_cast<unsigned long long>(
          reinterpret_cast<uintptr_t>(&stack_marker)));
  if (base::WriteFile(report_path, report.data(),
                      static_cast<int>(report.size())) !=
      static_cast<int>(report.size())) {
    return kInspectExitSetUpFailed;
  }
  ::SetEvent(reported.Get());
  ::WaitForSingleObject(hold.Get(), INFINITE);
  ::WaitForSingleObject(worker.Get(), INFINITE);
  return stack_marker == kInspectStackMarker ? 0 : kInspectExitSetUpFailed;
}

}  // namespace test
}  // namespace crash_reporter
