// A test program that crashes for real: it carries the installer's
// resources, starts crash reporting as an installer process does, and then
// faults on request. Started with "crash-reporter-parent-id" it is the crash
// reporter, as the installer executable would be. Never shipped.

#include <windows.h>

#include <string>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_files.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"
#include "desktop/windows/crash_reporter/remote_memory.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"

namespace {

// What the crashed reporter's dump-request record says, one "name=value"
// line each, ended by "end".
std::string DescribeCrashedReporter(DWORD parent_pid, uint64_t record_address) {
  std::string report =
      base::StringPrintf("second_copy_pid=%lu\nparent_pid=%lu\n",
                         ::GetCurrentProcessId(), parent_pid);
  base::win::ScopedHandle process(::OpenProcess(
      PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, parent_pid));
  crash_reporter::DumpRequestRecord record;
  if (!process.IsValid() || !crash_reporter::ReadProcessValue(
                                process.Get(), record_address, &record)) {
    return report + "record=unreadable\nend\n";
  }
  base::win::ScopedHandle thread(
      ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, record.thread_id));
  bool thread_in_parent =
      thread.IsValid() && ::GetProcessIdOfThread(thread.Get()) == parent_pid;
  EXCEPTION_POINTERS pointers = {};
  EXCEPTION_RECORD exception = {};
  if (!crash_reporter::ReadProcessValue(
          process.Get(), reinterpret_cast<uintptr_t>(record.exception_pointers),
          &pointers) ||
      !crash_reporter::ReadProcessValue(
          process.Get(), reinterpret_cast<uintptr_t>(pointers.ExceptionRecord),
          &exception)) {
    exception.ExceptionCode = 0;
  }
  const crash_reporter::AssertionInfo& assertion = record.assertion;
  report += base::StringPrintf(
      "thread_in_parent=%d\nexception_code=0x%08lX\nassertion_type=%u\n"
      "line=%u\n",
      thread_in_parent ? 1 : 0, exception.ExceptionCode, assertion.type,
      assertion.line);
  report += "expression=" + base::WideToUTF8(assertion.expression) + "\n";
  report += "function=" + base::WideToUTF8(assertion.function) + "\n";
  report += "file=" + base::WideToUTF8(assertion.file) + "\n";
  return report + "end\n";
}

// The reporter's crash mode as the tests need it: reads the crashed
// reporter from outside as the product's second copy does, appends what it
// found to the file the tests name, and lets the crashed reporter end.
int RunTestSecondCopy(const base::CommandLine& command_line) {
  unsigned parent_pid = 0;
  uint64_t record_address = 0;
  if (!base::StringToUint(command_line.GetSwitchValueASCII(
                              crash_reporter::kCrashReporterParentIdSwitch),
                          &parent_pid) ||
      !base::StringToUint64(
          command_line.GetSwitchValueASCII(
              crash_reporter::kCrashReporterExceptionInfoSwitch),
          &record_address)) {
    return 1;
  }
  std::string report = DescribeCrashedReporter(parent_pid, record_address);
  if (command_line.HasSwitch(crash_reporter::kCrashReporterMinidumpSwitch))
    report += "minidump_switch\n";
  wchar_t report_path[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(
      crash_reporter::test::kSecondCopyReportVariable, report_path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    (void)base::AppendToFile(base::FilePath(report_path), report.data(),
                             static_cast<int>(report.size()));
  }
  crash_reporter::SignalCrashReporterException(parent_pid);
  return 0;
}

// Appends this run to the process list the tests asked for, if any.
void ListThisProcess(const base::CommandLine& command_line) {
  wchar_t list_path[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(
      crash_reporter::test::kProcessListVariable, list_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return;
  const std::string line =
      base::StringPrintf("%lu ", ::GetCurrentProcessId()) +
      base::WideToUTF8(command_line.GetCommandLineString()) + "\n";
  (void)base::AppendToFile(base::FilePath(list_path), line.data(),
                           static_cast<int>(line.size()));
}

void WriteThroughNull() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

// The server-mode reporter's fault, on its main thread before it serves,
// once it has done what the server does first that its second copy
// depends on: its hooks prepared that copy, and its current folder is the
// crash folder, which the copy inherits. (A fault on a thread of its own
// while it serves leaves the second copy frozen at its start under Wine.)
void FaultInServerMode() {
  crash_reporter::PrepareCrashReporterCommandLine(
      crash_reporter::MinidumpSwitch::kWithout);
  if (crash_reporter::InitCrashDirectories())
    ::SetCurrentDirectoryW(crash_reporter::GetCrashDirectory().value().c_str());
  WriteThroughNull();
}

// The crash-mode copy's fault: first what the product's crash mode does
// first, preparing the next copy with the minidump switch, and the crashed
// reporter that this copy serves released, so that it does not wait for an
// answer that will not come.
void FaultInCrashMode(const base::CommandLine& command_line) {
  crash_reporter::PrepareCrashReporterCommandLine(
      crash_reporter::MinidumpSwitch::kWith);
  unsigned parent_pid = 0;
  if (base::StringToUint(command_line.GetSwitchValueASCII(
                             crash_reporter::kCrashReporterParentIdSwitch),
                         &parent_pid)) {
    crash_reporter::SignalCrashReporterException(parent_pid);
  }
  WriteThroughNull();
}

}  // namespace

// Makes the key named by kUserKeyVariable this process's
// HKEY_CURRENT_USER; false when the variable names one that cannot be used.
bool RedirectUserKey() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(
      crash_reporter::test::kUserKeyVariable, path, MAX_PATH);
  if (length == 0)
    return true;
  HKEY key = nullptr;
  if (length >= MAX_PATH ||
      ::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool redirected =
      ::RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return redirected;
}

int main() {
  base::CommandLine::Init();
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  base::AtExitManager at_exit;
  if (!RedirectUserKey())
    return 2;
  ListThisProcess(command_line);
  if (command_line.HasSwitch(crash_reporter::kCrashReporterParentIdSwitch)) {
    wchar_t reporter_crash_value[16] = L"";
    if (::GetEnvironmentVariableW(crash_reporter::test::kReporterCrashVariable,
                                  reporter_crash_value,
                                  ARRAYSIZE(reporter_crash_value)) >=
        ARRAYSIZE(reporter_crash_value)) {
      reporter_crash_value[0] = L'\0';
    }
    const std::wstring reporter_crash = reporter_crash_value;
    if (command_line.HasSwitch("reporter-exits-early") ||
        command_line.HasSwitch("reporter-hangs")) {
      return crash_reporter::test::RunFaultyReporterMode(command_line);
    }
    crash_reporter::InstallCrashFilter();
    if (command_line.HasSwitch(
            crash_reporter::kCrashReporterExceptionInfoSwitch)) {
      if (::GetEnvironmentVariableW(
              crash_reporter::test::kSecondCopyReportVariable, nullptr, 0)) {
        return RunTestSecondCopy(command_line);
      }
      if (reporter_crash == crash_reporter::test::kReporterCrashCrashMode &&
          !command_line.HasSwitch(
              crash_reporter::kCrashReporterMinidumpSwitch)) {
        FaultInCrashMode(command_line);
      }
      crash_reporter::RunCrashReporterForCrash();
      return 0;
    }
    if (!reporter_crash.empty())
      FaultInServerMode();
    crash_reporter::RunCrashReporterServer();
    return 0;
  }
  if (command_line.HasSwitch("protocol"))
    return crash_reporter::test::RunProtocolMode(command_line);
  if (command_line.HasSwitch("fault"))
    return crash_reporter::test::RunFaultMode(command_line);
  if (command_line.HasSwitch(crash_reporter::test::kDumpTargetSwitch))
    return crash_reporter::test::RunDumpTargetMode(command_line);
  if (command_line.HasSwitch(crash_reporter::test::kInspectSwitch))
    return crash_reporter::test::RunInspectMode(command_line);
  if (command_line.HasSwitch("start-up"))
    return crash_reporter::test::RunStartUpMode(command_line);
  return 2;
}
