/*
 * Launches real child processes and checks what they report through their exit code or their
 * captured standard output. The helpers build a command line for a test child and start it while a
 * ScopedTestChildLaunch is alive: RunChild() waits for the exit code, GetChildOutput() collects
 * text through GetAppOutput(), and tests that need the Process itself call LaunchChild(). The
 * table for CanListStandardHandle() starts no child, and the test with a missing program launches
 * without the scope.
 */
#include "base/process/launch.h"

#include <windows.h>

#include <string>

#include "base/macros.h"
#include "base/process/kill.h"
#include "base/process/process.h"
#include "base/process/test/test_child_process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {

namespace {

Process LaunchChild(const CommandLine& command_line,
                    const LaunchOptions& options) {
  // Lives until LaunchProcess() has returned; the wait in RunChild() runs outside this scope.
  ScopedTestChildLaunch child_launch;
  return LaunchProcess(command_line, options);
}

// Runs a child to its end and returns its exit code, or -1 when it could
// not be started or waited for.
int RunChild(const CommandLine& command_line, const LaunchOptions& options) {
  Process child = LaunchChild(command_line, options);
  int exit_code = -1;
  // A child that exits with 0xFFFFFFFF also reads as -1 and cannot be told from one that failed to
  // start.
  if (!child.IsValid() || !child.WaitForExit(&exit_code))
    return -1;
  return exit_code;
}

bool GetChildOutput(const CommandLine& command_line, std::string* output) {
  ScopedTestChildLaunch child_launch;
  return GetAppOutput(command_line, output);
}

CommandLine PrintCommandLine(const std::string& text, DWORD exit_code) {
  CommandLine command_line = MakeTestChildCommandLine("print");
  command_line.AppendSwitchASCII("text", text);
  // The code travels as unsigned decimal, so a status with its top bit set stays positive:
  // 0xC0000005 becomes "3221225477".
  command_line.AppendSwitchASCII("exit-code", UintToString(exit_code));
  return command_line;
}

CommandLine CheckHandleCommandLine(HANDLE handle) {
  CommandLine command_line = MakeTestChildCommandLine("check-handle");
  // An inherited handle has the same value in the child as here, so its number is all the child
  // needs to look for it. 0x1C4 is sent as "452".
  command_line.AppendSwitchASCII(
      "handle", Uint64ToString(reinterpret_cast<uintptr_t>(handle)));
  return command_line;
}

// A signalled event, inheritable or not.
win::ScopedHandle NewSignalledEvent(bool inheritable) {
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr,
                                    inheritable ? TRUE : FALSE};
  // Manual-reset and signalled from the start: a wait on it succeeds at once and does not reset
  // it.
  win::ScopedHandle event(::CreateEventW(&attributes, TRUE, TRUE, nullptr));
  EXPECT_TRUE(event.IsValid());
  return event;
}

// Exit codes expected from the check-handle child. Both differ from RunChild()'s -1, so a failed
// launch cannot pass for a missing handle.
const int kChildHasHandle = 1;
const int kChildLacksHandle = 2;

}  // namespace

TEST(LaunchProcessTest, ShowsOrHidesTheWindow) {
  struct Case {
    bool start_hidden;
    int expected_show;
  } const kCases[] = {{false, SW_SHOW}, {true, SW_HIDE}};
  for (const Case& c : kCases) {
    LaunchOptions options;
    options.start_hidden = c.start_hidden;
    // The exit code is compared with the show command itself, 5 for SW_SHOW and 0 for SW_HIDE.
    EXPECT_EQ(c.expected_show,
              RunChild(MakeTestChildCommandLine("show-window"), options));
  }
}

TEST(LaunchProcessTest, InheritsOnlyWhatItIsAskedTo) {
  win::ScopedHandle watched = NewSignalledEvent(false);
  win::ScopedHandle other = NewSignalledEvent(true);
  // The lists hold plain handle values; the scoped handles above stay the owners and outlive every
  // launch.
  HandlesToInheritVector just_watched(1, watched.Get());
  HandlesToInheritVector just_other(1, other.Get());
  HandlesToInheritVector none;

  // In the "not listed" and "empty list" rows the watched handle is inheritable and
  // inherit_handles is true, so only the list can keep it from the child.
  struct Case {
    const char* name;
    bool watched_inheritable;
    bool inherit_handles;
    HandlesToInheritVector* list;
    int expected;
  } const kCases[] = {
      // A list makes its handles inheritable and passes exactly those.
      {"listed", false, false, &just_watched, kChildHasHandle},
      {"not listed", true, true, &just_other, kChildLacksHandle},
      // An empty list turns inheritance off.
      {"empty list", true, true, &none, kChildLacksHandle},
      // Without a list, the flag decides for every inheritable handle.
      {"all inheritable", true, true, nullptr, kChildHasHandle},
      {"inheritance off", true, false, nullptr, kChildLacksHandle},
  };
  for (const Case& c : kCases) {
    // Each row sets the flag itself, so what an earlier launch did to it, such as making a listed
    // handle inheritable, does not carry over.
    ASSERT_TRUE(::SetHandleInformation(
        watched.Get(), HANDLE_FLAG_INHERIT,
        c.watched_inheritable ? HANDLE_FLAG_INHERIT : 0));
    LaunchOptions options;
    options.inherit_handles = c.inherit_handles;
    options.handles_to_inherit = c.list;
    EXPECT_EQ(c.expected,
              RunChild(CheckHandleCommandLine(watched.Get()), options))
        << c.name;
  }
}

TEST(LaunchProcessTest, PassesStandardHandles) {
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  // Null attributes make both ends not inheritable; the write end reaches the child because it is
  // listed below.
  ASSERT_TRUE(::CreatePipe(&read_raw, &write_raw, nullptr, 0));
  win::ScopedHandle read_end(read_raw);
  win::ScopedHandle write_end(write_raw);

  HandlesToInheritVector handles(1, write_end.Get());
  LaunchOptions options;
  options.handles_to_inherit = &handles;
  options.stdout_handle = write_end.Get();
  // The child ends before anything is read, so its text must fit in the pipe's buffer. A long text
  // would block the child in its write and this call in its wait.
  EXPECT_EQ(0, RunChild(PrintCommandLine("to the pipe", 0), options));
  // While a write end is open here, the pipe is not broken and the last ReadFile() below would
  // block instead of failing.
  write_end.Close();

  std::string output;
  char buffer[256];
  DWORD read = 0;
  while (::ReadFile(read_end.Get(), buffer, sizeof(buffer), &read, nullptr) &&
         read) {
    output.append(buffer, read);
  }
  // Only the end is compared, so anything the child prints before the text does not matter.
  EXPECT_TRUE(EndsWith(output, "to the pipe", CompareCase::SENSITIVE))
      << output;
}

TEST(LaunchProcessTest, WaitsWhenAsked) {
  LaunchOptions options;
  options.wait = true;
  CommandLine command_line = MakeTestChildCommandLine("exit");
  command_line.AppendSwitchASCII("exit-code", "9");
  Process child = LaunchChild(command_line, options);
  ASSERT_TRUE(child.IsValid());
  int exit_code = -1;
  // A zero timeout only polls, so this succeeds only if LaunchProcess() had already waited for the
  // child.
  EXPECT_TRUE(child.WaitForExitWithTimeout(TimeDelta(), &exit_code));
  EXPECT_EQ(9, exit_code);
}

TEST(LaunchProcessTest, StartsInTheGivenDirectory) {
  ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  LaunchOptions options;
  options.current_directory = temp_dir.GetPath();
  CommandLine command_line = MakeTestChildCommandLine("check-directory");
  // The path goes to the option under test and to the child as a switch, so the child has
  // something to compare its directory with.
  command_line.AppendSwitchPath("directory", temp_dir.GetPath());
  EXPECT_EQ(1, RunChild(command_line, options));
}

TEST(LaunchProcessTest, PutsTheChildInItsJob) {
  // A new job has no limits set, so closing its handle at the end of the test does not kill a
  // child.
  win::ScopedHandle job(::CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(job.IsValid());
  LaunchOptions options;
  options.job_handle = job.Get();
  CommandLine command_line = MakeTestChildCommandLine("exit");
  command_line.AppendSwitchASCII("exit-code", "4");
  Process child = LaunchChild(command_line, options);
  ASSERT_TRUE(child.IsValid());

  BOOL in_job = FALSE;
  ASSERT_TRUE(::IsProcessInJob(child.Handle(), job.Get(), &in_job));
  EXPECT_TRUE(in_job);
  // It was resumed and ran to its end.
  int exit_code = -1;
  EXPECT_TRUE(child.WaitForExit(&exit_code));
  EXPECT_EQ(4, exit_code);
}

TEST(LaunchProcessTest, FailsWhenTheJobCannotTakeTheChild) {
  // An event is no job.
  win::ScopedHandle not_a_job = NewSignalledEvent(false);
  LaunchOptions options;
  // The handle is open and valid, so it is its type alone that makes the launch fail.
  options.job_handle = not_a_job.Get();
  EXPECT_FALSE(
      LaunchChild(MakeTestChildCommandLine("exit"), options).IsValid());
}

TEST(LaunchProcessTest, RunsAsTheTokensUser) {
  HANDLE token_raw = nullptr;
  // The token is this process's own, so the test needs no second account. The three rights are
  // those CreateProcessAsUser() requires of a token.
  ASSERT_TRUE(::OpenProcessToken(
      ::GetCurrentProcess(),
      TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &token_raw));
  win::ScopedHandle token(token_raw);
  LaunchOptions options;
  options.as_user = token.Get();
  CommandLine command_line = MakeTestChildCommandLine("exit");
  command_line.AppendSwitchASCII("exit-code", "6");
  EXPECT_EQ(6, RunChild(command_line, options));
}

TEST(LaunchProcessTest, MissingProgramGivesInvalidProcess) {
  ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  // The directory was just created and is empty, so the program is certain to be missing.
  CommandLine command_line(temp_dir.GetPath().Append(L"missing.exe"));
  EXPECT_FALSE(LaunchProcess(command_line, LaunchOptions()).IsValid());
  std::string output;
  EXPECT_FALSE(GetAppOutput(command_line, &output));
  EXPECT_TRUE(output.empty());
}

TEST(GetAppOutputTest, CollectsStandardOutput) {
  // Text already in the string shows that output is appended: a result that replaced it would lose
  // "kept ".
  std::string output = "kept ";
  EXPECT_TRUE(GetChildOutput(PrintCommandLine("the output", 0), &output));
  EXPECT_TRUE(StartsWith(output, "kept ", CompareCase::SENSITIVE)) << output;
  EXPECT_TRUE(EndsWith(output, "the output", CompareCase::SENSITIVE)) << output;
}

// The result is not simply "the exit code is 0": 1 and 0xE0000008 still count as success, while 3
// and 0xC0000005 do not.
TEST(GetAppOutputTest, ResultFollowsTheTerminationStatus) {
  struct Case {
    DWORD exit_code;
    bool expected;
  } const kCases[] = {
      {0, true},           {1, true},  // Killed.
      {0xE0000008, true},              // Out of memory.
      {0xC0000005, false},  // Crashed; the output read so far is kept.
      {3, false},
  };
  for (const Case& c : kCases) {
    std::string output;
    EXPECT_EQ(c.expected,
              GetChildOutput(PrintCommandLine("partial", c.exit_code), &output))
        << std::hex << c.exit_code;
    // Checked in the failing rows too, since a false result must not discard what the child wrote
    // before it ended.
    EXPECT_TRUE(EndsWith(output, "partial", CompareCase::SENSITIVE)) << output;
  }
}

// The child gets its output pipe, not every inheritable handle of ours.
TEST(GetAppOutputTest, ChildInheritsNoOtherHandle) {
  win::ScopedHandle inheritable = NewSignalledEvent(true);
  CommandLine command_line = CheckHandleCommandLine(inheritable.Get());
  // GetAppOutput() does not hand back the exit code, so the child has to answer in text.
  command_line.AppendSwitch("print-result");

  std::string output;
  EXPECT_TRUE(GetChildOutput(command_line, &output));
  EXPECT_TRUE(EndsWith(output, "not inherited", CompareCase::SENSITIVE))
      << output;
}

// Console handles would make CreateProcess refuse the child's whole list of
// handles to inherit: only real handles that may be inherited are listed.
TEST(GetAppOutputTest, ListsOnlyInheritableNonConsoleHandles) {
  // Kernel handles are multiples of four.
  const HANDLE kernel = reinterpret_cast<HANDLE>(0x1C4);
  // The function judges only the three values it is given, so no handle has to be open. The low
  // two bits of 3, 7 and 0xB are both set, while those of 0x1C4 are clear. The console rows use
  // different file types so that the type alone cannot reject them all, and null, whose low bits
  // are clear, needs a rejection of its own.
  const struct Case {
    const char* name;
    HANDLE handle;
    DWORD flags;
    DWORD file_type;
    bool expected;
  } kCases[] = {
      {"pipe", kernel, HANDLE_FLAG_INHERIT, FILE_TYPE_PIPE, true},
      {"file", kernel, HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE,
       FILE_TYPE_DISK, true},
      {"event", kernel, HANDLE_FLAG_INHERIT, FILE_TYPE_UNKNOWN, true},
      {"not inheritable", kernel, 0, FILE_TYPE_PIPE, false},
      {"character device", kernel, HANDLE_FLAG_INHERIT, FILE_TYPE_CHAR, false},
      // Console pseudo-handles are told by their low bits, whatever else
      // the system answers for them.
      {"console input", reinterpret_cast<HANDLE>(3), HANDLE_FLAG_INHERIT,
       FILE_TYPE_CHAR, false},
      {"console output", reinterpret_cast<HANDLE>(7), HANDLE_FLAG_INHERIT,
       FILE_TYPE_UNKNOWN, false},
      {"console error", reinterpret_cast<HANDLE>(0xB), HANDLE_FLAG_INHERIT,
       FILE_TYPE_PIPE, false},
      {"null", nullptr, HANDLE_FLAG_INHERIT, FILE_TYPE_PIPE, false},
      {"invalid", INVALID_HANDLE_VALUE, HANDLE_FLAG_INHERIT, FILE_TYPE_PIPE,
       false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected,
              internal::CanListStandardHandle(c.handle, c.flags, c.file_type))
        << c.name;
  }
}

// Makes |handle| the standard handle |which| for its life.
class ScopedStandardHandle {
 public:
  // The old handle is read in the initializer list, before the body replaces it. Neither handle is
  // owned here, so |handle| must stay open for the life of this object.
  ScopedStandardHandle(DWORD which, HANDLE handle)
      : which_(which), saved_(::GetStdHandle(which)) {
    EXPECT_TRUE(::SetStdHandle(which_, handle));
  }
  ~ScopedStandardHandle() { EXPECT_TRUE(::SetStdHandle(which_, saved_)); }

 private:
  const DWORD which_;
  const HANDLE saved_;

  DISALLOW_COPY_AND_ASSIGN(ScopedStandardHandle);
};

// A standard input on a character device is left out of the child's list,
// while a standard error that may be inherited is still passed on.
TEST(GetAppOutputTest, RunsWithACharacterDeviceAsStandardInput) {
  // The device is inheritable, so its file type is the only reason left for leaving it out of the
  // list.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  win::ScopedHandle device(::CreateFileW(L"NUL", GENERIC_READ, 0, &inheritable,
                                         OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(device.IsValid());
  ASSERT_EQ(static_cast<DWORD>(FILE_TYPE_CHAR), ::GetFileType(device.Get()));
  // An event serves as standard error because the child only has to find the handle, not write to
  // it.
  win::ScopedHandle error = NewSignalledEvent(true);
  // These two are declared after the handles they install, so they are destroyed first and the old
  // standard handles are back before the device and the event close.
  ScopedStandardHandle input(STD_INPUT_HANDLE, device.Get());
  ScopedStandardHandle error_output(STD_ERROR_HANDLE, error.Get());

  CommandLine command_line = CheckHandleCommandLine(error.Get());
  command_line.AppendSwitch("print-result");
  std::string output;
  EXPECT_TRUE(GetChildOutput(command_line, &output));
  EXPECT_TRUE(EndsWith(output, "inherited", CompareCase::SENSITIVE)) << output;
  // "not inherited" also ends with "inherited", so the check above would accept the wrong answer
  // without this one.
  EXPECT_FALSE(EndsWith(output, "not inherited", CompareCase::SENSITIVE))
      << output;
}

}  // namespace base
