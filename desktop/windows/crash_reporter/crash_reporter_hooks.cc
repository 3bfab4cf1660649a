/*
 * Lets a reporter process hand its own crash to a second copy of its executable. The slow parts
 * are done ahead: the named event is created and the command line is stored in a leaked global. A
 * hook then lets one thread through, fills the global record, starts the copy and waits for the
 * event, because the copy reads the record and the exception data from this process's live memory.
 * Until that preparation has succeeded, the hooks still end the process but start nothing.
 */
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"

#include <stdlib.h>

#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/lazy_instance.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"

namespace crash_reporter {

const wchar_t kCrashReporterExceptionEventPrefix[] =
    L"ZorviCrashReporterException";

namespace {

// What the second copy reads out of this process; its address is on the
// second copy's command line.
DumpRequestRecord g_dump_request_record;

bool g_hooks_installed = false;
// Only the first crashing thread reports; later ones suspend themselves.
volatile LONG g_first_crash = 0;

// Made ready before any crash, so that a crash only has to start a process.
struct SecondCopyLaunch {
  // Set last, once the event and the command line exist; the hooks start nothing while it is
  // false.
  bool command_line_ready = false;
  std::wstring command_line;
  // Set by the second copy once it has read this process.
  base::win::ScopedHandle exception_event;
};
// Leaky, so that a crash while static objects are being destroyed still finds the event and the
// command line.
base::LazyInstance<SecondCopyLaunch>::Leaky g_second_copy_launch =
    LAZY_INSTANCE_INITIALIZER;

// Both sides build the name here, so it depends on nothing but the crashed process's pid: 4120
// gives "ZorviCrashReporterException4120".
std::wstring GetExceptionEventName(DWORD pid) {
  return base::StringPrintf(L"%ls%lu", kCrashReporterExceptionEventPrefix, pid);
}

// Parks every crashing thread but the first.
void SuspendLaterCrashes() {
  // The exchange returns the old value: 0 for the first thread, which goes on, and 1 for later
  // ones. The flag is never reset, so a process reports one crash at most.
  if (::InterlockedCompareExchange(&g_first_crash, 1, 0) != 0)
    ::SuspendThread(::GetCurrentThread());
}

// Starts the second copy and waits until it has read this process.
void LaunchSecondCopy(SecondCopyLaunch* launch) {
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. No handles
  // are inherited, as the copy finds the event by name. After a failure there is nobody to wait
  // for.
  if (!::CreateProcessW(nullptr, &launch->command_line[0], nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup_info,
                        &process_info)) {
    return;
  }
  ::CloseHandle(process_info.hThread);
  ::CloseHandle(process_info.hProcess);
  // The result of the wait is not looked at: a copy that hangs delays this process's end by 20,000
  // ms and no more.
  if (launch->exception_event.IsValid())
    ::WaitForSingleObject(launch->exception_event.Get(), kSecondCopyWaitMs);
  else
    ::Sleep(kSecondCopyWaitMs);
}

// Fills the record for a hook that no exception brought (an invalid
// parameter or a pure call) and starts the second copy.
void ReportSyntheticException(DWORD code,
                              AssertionType type,
                              const wchar_t* expression,
                              const wchar_t* function,
                              const wchar_t* file,
                              unsigned int line) {
  SecondCopyLaunch* launch = g_second_copy_launch.Pointer();
  if (!launch->command_line_ready)
    return;
  // The record points into this stack frame, which stays valid for the copy because the function
  // does not return before the wait is over.
  SyntheticException exception;
  ::RtlCaptureContext(&exception.context);
  AssertionInfo& assertion = g_dump_request_record.assertion;
  assertion = AssertionInfo();
  if (expression && *expression)
    CopyAssertionString(expression, assertion.expression);
  if (function && *function)
    CopyAssertionString(function, assertion.function);
  if (file && *file)
    CopyAssertionString(file, assertion.file);
  assertion.line = line;
  assertion.type = type;
  // Needs the captured context for the exception address, and gets the copies in the global
  // record, not the caller's strings.
  FillSyntheticException(code, assertion.expression, assertion.file,
                         assertion.line, &exception);
  g_dump_request_record.thread_id = ::GetCurrentThreadId();
  g_dump_request_record.exception_pointers = &exception.pointers;
  LaunchSecondCopy(launch);
}

}  // namespace

void InstallCrashFilter() {
  if (g_hooks_installed)
    return;
  g_hooks_installed = true;
  ::SetUnhandledExceptionFilter(&SelfCrashFilter);
  _set_invalid_parameter_handler(&SelfInvalidParameterHandler);
  _set_purecall_handler(&SelfPureCallHandler);
}

void PrepareCrashReporterCommandLine(MinidumpSwitch minidump_switch) {
  SecondCopyLaunch* launch = g_second_copy_launch.Pointer();
  if (launch->command_line_ready)
    return;
  wchar_t executable[MAX_PATH];
  // A path that does not fit comes back cut, with a length of MAX_PATH, and could not start this
  // executable.
  DWORD length = ::GetModuleFileNameW(nullptr, executable, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return;
  DWORD pid = ::GetCurrentProcessId();
  // Once set, a manual-reset event stays set, so a copy that finishes before the wait begins still
  // ends it.
  launch->exception_event.Set(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE,
                     GetExceptionEventName(pid).c_str()));
  if (!launch->exception_event.IsValid())
    return;

  base::CommandLine command_line(
      base::FilePath(base::FilePath::StringType(executable, length)));
  command_line.AppendSwitchASCII(
      kCrashReporterExceptionInfoSwitch,
      base::Uint64ToString(
          reinterpret_cast<uintptr_t>(&g_dump_request_record)));
  command_line.AppendSwitchASCII(kCrashReporterParentIdSwitch,
                                 base::UintToString(pid));
  if (minidump_switch == MinidumpSwitch::kWith)
    command_line.AppendSwitch(kCrashReporterMinidumpSwitch);
  launch->command_line = command_line.GetCommandLineString();
  launch->command_line_ready = true;
}

// CreateEventW opens the event if the crashed reporter still holds it. Otherwise it makes a new
// one that nobody waits for and that goes when the handle is closed.
void SignalCrashReporterException(DWORD crashed_pid) {
  base::win::ScopedHandle event(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE,
                     GetExceptionEventName(crashed_pid).c_str()));
  if (event.IsValid())
    ::SetEvent(event.Get());
}

// The exception pointers belong to the crashing thread, which stays in this function until the
// copy has read them or the wait has run out. EXCEPTION_EXECUTE_HANDLER then lets the process end.
LONG WINAPI SelfCrashFilter(EXCEPTION_POINTERS* exception_pointers) {
  SuspendLaterCrashes();
  SecondCopyLaunch* launch = g_second_copy_launch.Pointer();
  if (!launch->command_line_ready)
    return EXCEPTION_EXECUTE_HANDLER;
  g_dump_request_record.assertion = AssertionInfo();
  g_dump_request_record.assertion.type = ASSERTION_NONE;
  g_dump_request_record.thread_id = ::GetCurrentThreadId();
  g_dump_request_record.exception_pointers = exception_pointers;
  LaunchSecondCopy(launch);
  return EXCEPTION_EXECUTE_HANDLER;
}

void SelfInvalidParameterHandler(const wchar_t* expression,
                                 const wchar_t* function,
                                 const wchar_t* file,
                                 unsigned int line,
                                 uintptr_t reserved) {
  SuspendLaterCrashes();
  ReportSyntheticException(kInvalidParameterExitCode,
                           ASSERTION_INVALID_PARAMETER, expression, function,
                           file, line);
  // The process is broken: no at-exit code may run, and its exit code must
  // not read as success.
  ::TerminateProcess(::GetCurrentProcess(), kInvalidParameterExitCode);
}

void SelfPureCallHandler() {
  SuspendLaterCrashes();
  ReportSyntheticException(kPureCallExitCode, ASSERTION_PURE_VIRTUAL_CALL,
                           nullptr, nullptr, nullptr, 0);
  ::TerminateProcess(::GetCurrentProcess(), kPureCallExitCode);
}

const DumpRequestRecord* GetDumpRequestRecord() {
  return &g_dump_request_record;
}

void FillSyntheticException(DWORD code,
                            const wchar_t* expression,
                            const wchar_t* file,
                            unsigned int line,
                            SyntheticException* exception) {
  exception->record = EXCEPTION_RECORD();
  exception->record.ExceptionCode = code;
  // Rip exists only in a 64-bit x86 context, which ties this function to that architecture.
  exception->record.ExceptionAddress =
      reinterpret_cast<void*>(exception->context.Rip);
  exception->record.NumberParameters = 3;
  exception->record.ExceptionInformation[0] =
      reinterpret_cast<ULONG_PTR>(expression);
  exception->record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(file);
  exception->record.ExceptionInformation[2] = line;
  exception->pointers.ExceptionRecord = &exception->record;
  exception->pointers.ContextRecord = &exception->context;
}

void CopyAssertionString(const wchar_t* source, wchar_t* destination) {
  size_t length = 0;
  if (source) {
    // Stops at kStringMaxLength - 1 characters to leave room for the terminator, and uses no heap,
    // which may be damaged by now.
    while (length < AssertionInfo::kStringMaxLength - 1 && source[length]) {
      destination[length] = source[length];
      ++length;
    }
  }
  destination[length] = L'\0';
}

}  // namespace crash_reporter
