/*
 * Checks Process against real children and the calling process: validity, waiting, opening by id
 * and moving. Children either exit at once with a chosen code or wait for a named event, which
 * lets a test decide when they end. Each is started by LaunchChild(), and its exit code is read
 * back through the wait methods.
 */
#include "base/process/process.h"

#include <windows.h>

#include <utility>

#include "base/process/launch.h"
#include "base/process/test/test_child_process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base {

namespace {

Process LaunchChild(const CommandLine& command_line) {
  ScopedTestChildLaunch child_launch;
  return LaunchProcess(command_line, LaunchOptions());
}

Process LaunchExitingChild(const std::string& exit_code) {
  CommandLine command_line = MakeTestChildCommandLine("exit");
  command_line.AppendSwitchASCII("exit-code", exit_code);
  return LaunchChild(command_line);
}

// A manual-reset event with a name unique to this process and test.
std::wstring UniqueEventName(const char* test) {
  // The process id keeps test runs in parallel apart. For id 1234 and "ShortTimeouts" the name
  // ends in "1234_ShortTimeouts".
  return L"Local\\zorvi_process_test_" +
         UintToString16(::GetCurrentProcessId()) + L"_" + ASCIIToUTF16(test);
}

}  // namespace

TEST(ProcessTest, DefaultIsInvalid) {
  Process process;
  EXPECT_FALSE(process.IsValid());
  EXPECT_FALSE(process.is_current());
}

TEST(ProcessTest, CurrentStandsForTheCallingProcess) {
  Process current = Process::Current();
  EXPECT_TRUE(current.IsValid());
  EXPECT_TRUE(current.is_current());
  EXPECT_EQ(::GetCurrentProcess(), current.Handle());
  EXPECT_EQ(::GetCurrentProcessId(), current.Pid());

  Process moved = std::move(current);
  EXPECT_TRUE(moved.is_current());
  // A move must clear the source's flag as well, since the calling process has no stored handle to
  // take away.
  EXPECT_FALSE(current.IsValid());

  moved.Close();
  EXPECT_FALSE(moved.IsValid());
}

TEST(ProcessTest, PseudoHandleOfTheCallingProcessIsRefused) {
  EXPECT_DEATH(Process process(::GetCurrentProcess()), "");
}

TEST(ProcessTest, WaitForExitReadsTheExitCode) {
  Process child = LaunchExitingChild("42");
  ASSERT_TRUE(child.IsValid());
  int exit_code = -1;
  EXPECT_TRUE(child.WaitForExit(&exit_code));
  EXPECT_EQ(42, exit_code);
  // A process that has ended answers at once, also without an out value.
  EXPECT_TRUE(child.WaitForExitWithTimeout(TimeDelta(), nullptr));
}

TEST(ProcessTest, ShortTimeoutsReturnAtOnceWhileRunning) {
  std::wstring name = UniqueEventName("ShortTimeouts");
  // Created unsignalled and before the launch, so the name exists by the time the child looks for
  // it.
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(nullptr, release);
  CommandLine command_line = MakeTestChildCommandLine("wait-event");
  command_line.AppendSwitchNative("event", name);
  Process child = LaunchChild(command_line);
  ASSERT_TRUE(child.IsValid());

  int exit_code = -1;
  EXPECT_FALSE(child.WaitForExitWithTimeout(TimeDelta(), &exit_code));
  EXPECT_FALSE(
      child.WaitForExitWithTimeout(TimeDelta::FromSeconds(-5), &exit_code));
  // A wait that times out must not touch the out value.
  EXPECT_EQ(-1, exit_code);

  ::SetEvent(release);
  EXPECT_TRUE(child.WaitForExit(&exit_code));
  EXPECT_EQ(0, exit_code);
  ::CloseHandle(release);
}

TEST(ProcessTest, OpenFindsARunningProcessById) {
  Process child = LaunchExitingChild("3");
  ASSERT_TRUE(child.IsValid());
  // The child's own handle keeps its id alive even after it ends.
  Process opened = Process::Open(child.Pid());
  ASSERT_TRUE(opened.IsValid());
  EXPECT_EQ(child.Pid(), opened.Pid());
  int exit_code = -1;
  EXPECT_TRUE(opened.WaitForExit(&exit_code));
  EXPECT_EQ(3, exit_code);

  // OpenProcess() refuses id 0, which shows that a failed open gives an invalid object.
  EXPECT_FALSE(Process::Open(0).IsValid());
}

TEST(ProcessTest, WaitFailsWhenTheExitCodeCannotBeRead) {
  Process child = LaunchExitingChild("5");
  ASSERT_TRUE(child.IsValid());
  // Makes sure the child has ended, so the failure below cannot come from a process that is still
  // running.
  ASSERT_TRUE(child.WaitForExit(nullptr));

  // A handle that may only be waited for.
  HANDLE wait_only = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), child.Handle(),
                                ::GetCurrentProcess(), &wait_only, SYNCHRONIZE,
                                FALSE, 0));
  Process limited(wait_only);
  int exit_code = -1;
  // SYNCHRONIZE is enough for the wait, but GetExitCodeProcess() needs a query right that this
  // handle lacks. The method must then report failure although the process has ended.
  EXPECT_FALSE(limited.WaitForExit(&exit_code));
  EXPECT_EQ(-1, exit_code);
}

TEST(ProcessTest, MoveTransfersOwnership) {
  Process child = LaunchExitingChild("0");
  ASSERT_TRUE(child.IsValid());
  // Remembered as a plain value, to show that the moves pass on this same handle and not a
  // duplicate.
  HANDLE handle = child.Handle();

  Process other(std::move(child));
  EXPECT_FALSE(child.IsValid());
  EXPECT_EQ(handle, other.Handle());

  Process third;
  // Covers move assignment, where the line above |third| covered move construction.
  third = std::move(other);
  EXPECT_FALSE(other.IsValid());
  EXPECT_EQ(handle, third.Handle());
  // The handle still works after two moves, so neither emptied source has closed it.
  EXPECT_TRUE(third.WaitForExit(nullptr));
}

}  // namespace base
