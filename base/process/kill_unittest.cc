/*
 * Starts real child processes and compares how they ended with what GetTerminationStatus()
 * reports. A child either exits with a code given on its command line or waits for a named event,
 * which holds it in the running state. Tests of an ended process wait for it first, since a
 * running one reads as STILL_ACTIVE.
 */
#include "base/process/kill.h"

#include <windows.h>

#include <vector>

#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/process/test/test_child_process.h"
#include "base/strings/string_number_conversions.h"
#include "gtest/gtest.h"

namespace base {

namespace {

Process LaunchChild(const CommandLine& command_line) {
  ScopedTestChildLaunch child_launch;
  return LaunchProcess(command_line, LaunchOptions());
}

Process LaunchExitingChild(DWORD exit_code) {
  CommandLine command_line = MakeTestChildCommandLine("exit");
  command_line.AppendSwitchASCII("exit-code", UintToString(exit_code));
  return LaunchChild(command_line);
}

}  // namespace

TEST(TerminationStatusTest, ClassifiesExitCodes) {
  struct Case {
    DWORD exit_code;
    TerminationStatus expected;
  } const kCases[] = {
      {0, NORMAL_TERMINATION},
      {1, PROCESS_WAS_KILLED},
      {0x40010004, PROCESS_WAS_KILLED},
      {0xC000013A, PROCESS_WAS_KILLED},
      {0xC0000354, PROCESS_WAS_KILLED},
      {7012, OOM},
      {0xE0000008, OOM},
      {0xC0000005, PROCESS_CRASHED},
      {2, PROCESS_CRASHED},
      // A process that ended with the code that means "still active".
      {STILL_ACTIVE, ABNORMAL_TERMINATION},
  };
  // All children run at once; each is judged once it has ended.
  std::vector<Process> children;
  for (const Case& c : kCases) {
    children.push_back(LaunchExitingChild(c.exit_code));
    ASSERT_TRUE(children.back().IsValid());
  }
  for (size_t i = 0; i < children.size(); ++i) {
    // The wait matters for the STILL_ACTIVE row too: once the child has ended, the zero-length
    // wait in GetTerminationStatus() no longer times out, so the value counts as a real exit code.
    ASSERT_TRUE(children[i].WaitForExit(nullptr));
    int exit_code = 0;
    EXPECT_EQ(kCases[i].expected,
              GetTerminationStatus(children[i].Handle(), &exit_code))
        << std::hex << kCases[i].exit_code;
    // Codes above 0x7FFFFFFF come back negative: 0xC0000005 is -1073741819 as an int.
    EXPECT_EQ(static_cast<int>(kCases[i].exit_code), exit_code);
    // The exit code is optional.
    EXPECT_EQ(kCases[i].expected,
              GetTerminationStatus(children[i].Handle(), nullptr));
  }
}

TEST(TerminationStatusTest, RunningProcessIsStillRunning) {
  // The process id keeps test processes that run at the same time from sharing an event.
  std::wstring name =
      L"Local\\zorvi_kill_test_" + UintToString16(::GetCurrentProcessId());
  HANDLE named = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(nullptr, named);
  CommandLine command_line = MakeTestChildCommandLine("wait-event");
  command_line.AppendSwitchNative("event", name);
  Process child = LaunchChild(command_line);
  ASSERT_TRUE(child.IsValid());

  int exit_code = 0;
  EXPECT_EQ(STILL_RUNNING, GetTerminationStatus(child.Handle(), &exit_code));
  EXPECT_EQ(static_cast<int>(WAIT_TIMEOUT), exit_code);

  ::SetEvent(named);
  ASSERT_TRUE(child.WaitForExit(nullptr));
  EXPECT_EQ(NORMAL_TERMINATION, GetTerminationStatus(child.Handle(), nullptr));
  ::CloseHandle(named);
}

// A process whose exit code cannot be read did not necessarily end well.
TEST(TerminationStatusTest, UnreadableExitCodeIsAbnormal) {
  // Exit code 0 is used so that a failed query taken for success would show.
  Process child = LaunchExitingChild(0);
  ASSERT_TRUE(child.IsValid());
  ASSERT_TRUE(child.WaitForExit(nullptr));
  // SYNCHRONIZE allows waiting but not querying, so GetExitCodeProcess() fails on this handle
  // although the process has ended.
  HANDLE wait_only = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), child.Handle(),
                                ::GetCurrentProcess(), &wait_only, SYNCHRONIZE,
                                FALSE, 0));

  int exit_code = 0;
  EXPECT_EQ(ABNORMAL_TERMINATION, GetTerminationStatus(wait_only, &exit_code));
  EXPECT_EQ(-1, exit_code);
  ::CloseHandle(wait_only);
}

}  // namespace base
