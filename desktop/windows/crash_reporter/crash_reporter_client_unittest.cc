#include "desktop/windows/crash_reporter/crash_reporter_client.h"

#include <windows.h>

#include <tlhelp32.h>

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_reporter_process.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// The processes whose parent is |pid|, alive now.
// When |pid| was started; 0 when the process cannot be asked.
uint64_t CreationTime(DWORD pid) {
  base::win::ScopedHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  FILETIME creation, exit, kernel, user;
  if (!process.IsValid() ||
      !::GetProcessTimes(process.Get(), &creation, &exit, &kernel, &user)) {
    return 0;
  }
  return (static_cast<uint64_t>(creation.dwHighDateTime) << 32) |
         creation.dwLowDateTime;
}

// The running processes that |pid| started. A process keeps the id of its
// parent after the parent has ended, and ids are reused at once: one that
// is older than |pid| names an earlier process of the same id.
std::vector<DWORD> ChildrenOf(DWORD pid) {
  std::vector<DWORD> children;
  const uint64_t parent_created = CreationTime(pid);
  EXPECT_NE(0u, parent_created) << pid;
  base::win::ScopedHandle snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  EXPECT_TRUE(snapshot.IsValid());
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ParentProcessID == pid &&
        CreationTime(entry.th32ProcessID) >= parent_created) {
      children.push_back(entry.th32ProcessID);
    }
  }
  return children;
}

// What a host in the start-up role found.
struct StartUpReport {
  uint32_t reporter_pid = 0;
  std::string launch;
  bool connected = false;
};

// Runs the crash test host through the installer's crash start-up; it
// reports and then stays until released, so that its children can be seen
// alive.
class StartUpHost : public test::ReportingHost {
 public:
  using ReportingHost::ReportingHost;

  // Starts the host with |arguments| and waits for its report.
  void Start(const std::wstring& arguments, StartUpReport* report) {
    ASSERT_NO_FATAL_FAILURE(ReportingHost::Start(L"--start-up " + arguments));
    unsigned pid = 0;
    ASSERT_TRUE(base::StringToUint(value("reporter-pid"), &pid));
    report->reporter_pid = pid;
    report->launch = value("launch");
    report->connected = value("connected") == "1";
  }
};

class CrashReporterStartUpTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.CreateUniqueTempDir()); }

  // The pid of a process that has ended.
  static DWORD EndedPid() {
    base::Process process =
        base::LaunchProcess(L"\"" + test::CrashTestHostPath().value() + L"\"",
                            base::LaunchOptions());
    EXPECT_TRUE(process.IsValid());
    int exit_code = 0;
    EXPECT_TRUE(process.WaitForExit(&exit_code));
    return process.Pid();
  }

  base::ScopedTempDir temp_;
};

// Without a ready reporter the host runs without crash handling: an
// adopted pid is taken as it is, a reporter that fails is left alone.
TEST_F(CrashReporterStartUpTest, WithoutAReadyReporter) {
  const DWORD ended_pid = EndedPid();
  const struct {
    std::wstring arguments;
    uint32_t reporter_pid;
    const char* launch;
    size_t children;  // Alive while the host is.
  } kCases[] = {
      // No process is launched, even for a pid that is gone.
      {L"--crash-reporter-pid=" + base::UintToString16(ended_pid), ended_pid,
       "not-tried", 0},
      {L"--reporter-exits-early", 0, "exited-early", 0},
      // Silent for the whole start window: the reporter is not waited for
      // any longer, and ends with its parent.
      {L"--reporter-hangs", 0, "timed-out", 1},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.arguments);
    StartUpHost host(temp_.GetPath());
    StartUpReport report;
    ASSERT_NO_FATAL_FAILURE(host.Start(test_case.arguments, &report));
    EXPECT_EQ(test_case.reporter_pid, report.reporter_pid);
    EXPECT_EQ(test_case.launch, report.launch);
    EXPECT_FALSE(report.connected);
    const std::vector<DWORD> children = ChildrenOf(host.pid());
    EXPECT_EQ(test_case.children, children.size());
    std::vector<base::win::ScopedHandle> reporters;
    for (DWORD child : children)
      reporters.emplace_back(::OpenProcess(SYNCHRONIZE, FALSE, child));
    EXPECT_EQ(0, host.Release());
    for (const base::win::ScopedHandle& reporter : reporters) {
      EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(reporter.Get(), INFINITE));
    }
  }
}

// A ready reporter: the host's only child, serving every process that joins
// it, ending once its parent has ended.
TEST_F(CrashReporterStartUpTest, ReadyReporterServesUntilItsParentEnds) {
  StartUpHost host(temp_.GetPath());
  StartUpReport report;
  // A cold system can take longer than the start window to start the
  // reporter; that is not the reporter's failure, and the next start finds
  // the system warm. A reporter that never signals times out every time.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(host.Start(L"", &report));
    if (report.launch != "timed-out")
      break;
    EXPECT_EQ(0, host.Release());
  }
  ASSERT_EQ("ready", report.launch);
  ASSERT_NE(0u, report.reporter_pid);
  EXPECT_TRUE(report.connected);
  EXPECT_EQ(std::vector<DWORD>({report.reporter_pid}), ChildrenOf(host.pid()));
  base::win::ScopedHandle reporter(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                    report.reporter_pid));
  ASSERT_TRUE(reporter.IsValid());

  // A second installer process joins the reporter without starting one.
  StartUpHost joining(temp_.GetPath());
  StartUpReport joined;
  ASSERT_NO_FATAL_FAILURE(joining.Start(
      L"--crash-reporter-pid=" + base::UintToString16(report.reporter_pid),
      &joined));
  EXPECT_EQ(report.reporter_pid, joined.reporter_pid);
  EXPECT_EQ("not-tried", joined.launch);
  EXPECT_TRUE(joined.connected);
  EXPECT_TRUE(ChildrenOf(joining.pid()).empty());
  EXPECT_EQ(0, joining.Release());

  // Still serving its parent.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT),
            ::WaitForSingleObject(reporter.Get(), 0));
  EXPECT_EQ(0, host.Release());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(reporter.Get(), INFINITE));
  DWORD exit_code = 1;
  EXPECT_TRUE(::GetExitCodeProcess(reporter.Get(), &exit_code));
  EXPECT_EQ(0u, exit_code);
}

TEST(CrashReporterClientTest, PidSwitchesAreUnsignedDecimals) {
  const struct {
    const wchar_t* value;
    uint32_t reporter_pid;  // "crash-reporter-pid", 0 when refused.
    bool parent_taken;      // "crash-reporter-parent-id".
  } kCases[] = {
      {L"1234", 1234, true},
      {L"4294967295", 4294967295u, true},
      // Beyond 32 bits: no process id.
      {L"4294967296", 0, false},
      {L"-1", 0, false},
      {L"0x10", 0, false},
      {L"12 ", 0, false},
      {L"", 0, false},
      {nullptr, 0, false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.value ? test_case.value : L"(none)");
    {
      test::ScopedSwitch pid_switch("crash-reporter-pid", test_case.value);
      EXPECT_EQ(test_case.reporter_pid, GetCrashReporterPidFromCommandLine());
    }
    test::ScopedSwitch parent_switch("crash-reporter-parent-id",
                                     test_case.value);
    DWORD parent_pid = 0;
    EXPECT_EQ(test_case.parent_taken, GetParentIdSwitch(&parent_pid));
    if (test_case.parent_taken) {
      EXPECT_EQ(test_case.reporter_pid, parent_pid);
    }
  }
}

TEST(CrashReporterClientTest, ReporterCommandLineNamesItsParent) {
  // As the installer's entry does first.
  base::CommandLine::Init();
  const base::CommandLine own = *base::CommandLine::ForCurrentProcess();
  const base::CommandLine reporter = BuildCrashReporterCommandLine();
  EXPECT_EQ(own.GetProgram().value(), reporter.GetProgram().value());
  EXPECT_EQ(base::UintToString16(::GetCurrentProcessId()),
            reporter.GetSwitchValueNative("crash-reporter-parent-id"));
  EXPECT_EQ(own.GetCommandLineString() + L" --crash-reporter-parent-id=" +
                base::UintToString16(::GetCurrentProcessId()),
            reporter.GetCommandLineString());
}

// Without a connected reporter a window procedure's exception goes on to
// the outer handlers.
TEST(CrashReporterClientTest, WindowProcFilterWithoutReporterSearchesOn) {
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, WindowProcExceptionFilter(&pointers));
}

}  // namespace
}  // namespace crash_reporter
