#include "desktop/windows/crash_reporter/crash_reporter_client.h"

#include <atomic>
#include <memory>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/wrapped_window_proc.h"
#include "desktop/windows/crash_reporter/crash_keys.h"
#include "desktop/windows/crash_reporter/crash_reporter_process.h"
#include "desktop/windows/crash_reporter/exception_handler.h"

namespace crash_reporter {

namespace {

// The callback filter bit of the process user-mode exception policy: with
// it set, exceptions in callbacks from the kernel (window procedures) are
// swallowed instead of reaching the unhandled-exception filter.
const DWORD kProcessCallbackFilterEnabled = 0x1;

typedef BOOL(WINAPI* GetProcessUserModeExceptionPolicyFunction)(LPDWORD flags);
typedef BOOL(WINAPI* SetProcessUserModeExceptionPolicyFunction)(DWORD flags);

std::atomic<uint32_t> g_crash_reporter_pid{0};
std::atomic<ReporterLaunch> g_last_reporter_launch{ReporterLaunch::kNotTried};
// Kept for the rest of the process once connected: the crash hooks point
// at it.
std::atomic<ExceptionHandler*> g_exception_handler{nullptr};
// Set from 0 to 1 by the first crashing thread.
volatile LONG g_first_crash = 0;

bool MinidumpCallback(const wchar_t* dump_path,
                      const wchar_t* minidump_id,
                      void* context,
                      EXCEPTION_POINTERS* exinfo,
                      AssertionInfo* assertion,
                      bool succeeded) {
  return true;
}

}  // namespace

void DisableProcessCallbackExceptionFilter() {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  GetProcessUserModeExceptionPolicyFunction get_policy =
      reinterpret_cast<GetProcessUserModeExceptionPolicyFunction>(
          ::GetProcAddress(kernel32, "GetProcessUserModeExceptionPolicy"));
  SetProcessUserModeExceptionPolicyFunction set_policy =
      reinterpret_cast<SetProcessUserModeExceptionPolicyFunction>(
          ::GetProcAddress(kernel32, "SetProcessUserModeExceptionPolicy"));
  DWORD flags = 0;
  if (get_policy && set_policy && get_policy(&flags))
    set_policy(flags & ~kProcessCallbackFilterEnabled);
}

bool StartCrashReporter() {
  uint32_t pid = GetCrashReporterPidFromCommandLine();
  if (pid == 0)
    pid = LaunchCrashReporterProcess();
  SetCrashReporterPid(pid);
  return pid != 0;
}

void ConnectToCrashReporter() {
  const uint32_t pid = GetCrashReporterPid();
  if (g_exception_handler.load() || pid == 0)
    return;
  wchar_t pipe_name[kPidObjectNameSize];
  if (!FormatPidObjectName(kCrashReporterPipePrefix, pid, pipe_name))
    return;
  // The handler hands the keys' address to the reporter at registration
  // and may keep the record; it lives as long as the process.
  static CustomClientInfo custom_info;
  custom_info = CrashKeysTable::GetInstance()->GetCustomInfo();
  std::unique_ptr<ExceptionHandler> handler(new ExceptionHandler(
      std::wstring(), &FirstCrashOnlyFilter, &MinidumpCallback,
      /*callback_context=*/nullptr, ExceptionHandler::HANDLER_ALL,
      /*dump_type=*/0, pipe_name, &custom_info));
  // A reporter that is gone (an adopted pid is never checked) or refuses
  // the registration leaves the process without crash handling.
  if (!handler->IsOutOfProcess())
    return;
  handler->set_handle_debug_exceptions(true);
  g_exception_handler.store(handler.release());
  base::win::SetWinProcExceptionFilter(&WinProcCrashFilter);
}

void SetInstallerCrashKeys() {
  CrashKeysTable* keys = CrashKeysTable::GetInstance();
  keys->SetValue(CrashKeysTable::kProcessTypeIndex, L"installer");
  const std::wstring zvauto_test =
      GetEnvironmentString(L"ZORVI_CRASH_REPORTER_ZVAUTO_TEST");
  if (!zvauto_test.empty()) {
    keys->SetValueRange(CrashKeysTable::kZvautoTestFirst,
                        CrashKeysTable::kZvautoTestLast, zvauto_test);
  }
  const std::wstring origin = GetEnvironmentString(L"ZORVI_CRASH_ORIGIN");
  if (!origin.empty())
    keys->SetValue(CrashKeysTable::kOriginIndex, origin);
  keys->SetValueRange(CrashKeysTable::kModulesFirst,
                      CrashKeysTable::kModulesLast, GetModulesCrashKey());
}

uint32_t GetCrashReporterPid() {
  return g_crash_reporter_pid.load();
}

void SetCrashReporterPid(uint32_t pid) {
  g_crash_reporter_pid.store(pid);
}

int WindowProcExceptionFilter(EXCEPTION_POINTERS* exception_pointers) {
  if (!g_exception_handler.load())
    return EXCEPTION_CONTINUE_SEARCH;
  return WinProcCrashFilter(exception_pointers);
}

uint32_t GetCrashReporterPidFromCommandLine() {
  unsigned pid = 0;
  if (!base::StringToUint(
          base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(
              kCrashReporterPidSwitch),
          &pid)) {
    return 0;
  }
  return pid;
}

ReporterLaunch GetLastReporterLaunch() {
  return g_last_reporter_launch.load();
}

uint32_t LaunchCrashReporterProcess() {
  std::wstring command_line =
      BuildCrashReporterCommandLine().GetCommandLineString();
  wchar_t event_name[kPidObjectNameSize];
  if (!FormatPidObjectName(kCrashReporterInitEventPrefix,
                           ::GetCurrentProcessId(), event_name)) {
    g_last_reporter_launch.store(ReporterLaunch::kFailedToStart);
    return 0;
  }
  base::win::ScopedHandle init_event(::CreateEventW(
      nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, event_name));
  if (!init_event.IsValid()) {
    g_last_reporter_launch.store(ReporterLaunch::kFailedToStart);
    return 0;
  }
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info = {};
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr,
                        /*bInheritHandles=*/FALSE, 0, nullptr, nullptr,
                        &startup_info, &process_info)) {
    g_last_reporter_launch.store(ReporterLaunch::kFailedToStart);
    return 0;
  }
  base::win::ScopedHandle process(process_info.hProcess);
  base::win::ScopedHandle thread(process_info.hThread);

  // The reporter sets the event once its pipe is served; a reporter that
  // ends first, or is not ready in time, is left alone: it ends with this
  // process.
  const HANDLE handles[] = {init_event.Get(), process.Get()};
  const DWORD wait = ::WaitForMultipleObjects(arraysize(handles), handles,
                                              /*bWaitAll=*/FALSE,
                                              kCrashReporterStartTimeoutMs);
  switch (wait) {
    case WAIT_OBJECT_0:
      g_last_reporter_launch.store(ReporterLaunch::kReady);
      return process_info.dwProcessId;
    case WAIT_OBJECT_0 + 1:
      g_last_reporter_launch.store(ReporterLaunch::kExitedEarly);
      return 0;
    case WAIT_TIMEOUT:
      g_last_reporter_launch.store(ReporterLaunch::kTimedOut);
      return 0;
    default:
      // The wait itself failed: the reporter's readiness is unknown, as if
      // it had not started.
      g_last_reporter_launch.store(ReporterLaunch::kFailedToStart);
      return 0;
  }
}

base::CommandLine BuildCrashReporterCommandLine() {
  base::CommandLine command_line(*base::CommandLine::ForCurrentProcess());
  command_line.AppendSwitchASCII(
      kCrashReporterParentIdSwitch,
      base::UintToString(static_cast<unsigned>(::GetCurrentProcessId())));
  return command_line;
}

bool FirstCrashOnlyFilter(void* context,
                          EXCEPTION_POINTERS* exception_pointers,
                          AssertionInfo* assertion) {
  if (::InterlockedCompareExchange(&g_first_crash, 1, 0) == 0)
    return true;
  // A second crashing thread would only race the first one's report; the
  // process ends when that report is done.
  ::Sleep(INFINITE);
  return false;
}

int WinProcCrashFilter(EXCEPTION_POINTERS* exception_pointers) {
  ExceptionHandler* handler = g_exception_handler.load();
  if (handler) {
    // The process ends either way; a failed report changes nothing.
    const bool reported =
        handler->WriteMinidumpForException(exception_pointers);
    static_cast<void>(reported);
  }
  ::TerminateProcess(::GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace crash_reporter
