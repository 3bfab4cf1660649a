/*
 * Lets the test executable serve as its own child process. A parent builds the command line with
 * MakeTestChildCommandLine and starts the child while a ScopedTestChildLaunch is alive. The filter
 * in that line leads the child to TestChildProcess.Run, which passes the parsed switches to
 * RunAction and ends the process with its result. The parent learns the outcome from the exit code
 * and, for some actions, from standard output.
 */
#include "base/process/test/test_child_process.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "base/files/file_path.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// The variables that the launch scope removes.
const wchar_t* const kScopedVariables[] = {L"GTEST_TOTAL_SHARDS",
                                           L"GTEST_SHARD_INDEX"};

const char kActionSwitch[] = "test-child-action";

// The first call counts the terminating null and the second does not: for "abc" they return 4 and
// 3, so the last resize drops the null. A variable set to empty text gives 1 and then 0 and still
// returns true, unlike an unset one.
bool ReadVariable(const wchar_t* name, std::wstring* value) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0)
    return false;
  value->resize(size);
  DWORD length = ::GetEnvironmentVariableW(name, &(*value)[0], size);
  value->resize(length);
  return true;
}

// Base 0 accepts the 0x prefix, but also reads a leading 0 as octal: "010" gives 8. Text without a
// number gives 0.
DWORD ParseNumber(const string16& text) {
  return static_cast<DWORD>(wcstoul(text.c_str(), nullptr, 0));
}

void WriteToStdout(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(),
              static_cast<DWORD>(text.size()), &written, nullptr);
}

DWORD ShowWindowValue() {
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  ::GetStartupInfoW(&startup_info);
  // wShowWindow means something only with this flag; 0xFFFF keeps "not given" apart from SW_HIDE,
  // which is 0.
  if (!(startup_info.dwFlags & STARTF_USESHOWWINDOW))
    return 0xFFFF;
  return startup_info.wShowWindow;
}

bool IsSignalledEvent(HANDLE handle) {
  DWORD flags = 0;
  // The first call rejects values that are no handle in this process; the zero timeout makes the
  // wait a poll.
  return ::GetHandleInformation(handle, &flags) &&
         ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

DWORD RunAction(const CommandLine& command_line) {
  const std::string action = command_line.GetSwitchValueASCII(kActionSwitch);
  if (action == "exit")
    return ParseNumber(command_line.GetSwitchValueNative("exit-code"));

  if (action == "print") {
    WriteToStdout(WideToUTF8(command_line.GetSwitchValueNative("text")));
    return ParseNumber(command_line.GetSwitchValueNative("exit-code"));
  }

  if (action == "show-window")
    return ShowWindowValue();

  if (action == "check-handle") {
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(
        ParseNumber(command_line.GetSwitchValueNative("handle"))));
    bool inherited = IsSignalledEvent(handle);
    if (command_line.HasSwitch("print-result")) {
      WriteToStdout(inherited ? "inherited" : "not inherited");
      return 0;
    }
    return inherited ? 1 : 2;
  }

  if (action == "wait-event" || action == "signal-event") {
    string16 name = command_line.GetSwitchValueNative("event");
    // Opens but never creates, so the event must exist before the child gets here.
    HANDLE event =
        ::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!event)
      return kTestChildFailed;
    // The wait ends after 60 seconds, so a missing signal gives kTestChildFailed instead of a hung
    // child.
    bool done = action == "wait-event"
                    ? ::WaitForSingleObject(event, 60 * 1000) == WAIT_OBJECT_0
                    : ::SetEvent(event) != FALSE;
    ::CloseHandle(event);
    return done ? 0 : kTestChildFailed;
  }

  if (action == "check-directory") {
    wchar_t current[MAX_PATH];
    DWORD length = ::GetCurrentDirectoryW(MAX_PATH, current);
    FilePath expected = command_line.GetSwitchValuePath("directory");
    return length && FilePath(current).StripTrailingSeparators().value() ==
                         expected.StripTrailingSeparators().value()
               ? 1
               : 2;
  }

  // Reached for an unknown action name, which MakeTestChildCommandLine does not check.
  return kTestChildFailed;
}

}  // namespace

CommandLine MakeTestChildCommandLine(const std::string& action) {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  CommandLine command_line(FilePath(std::wstring(path, length)));
  command_line.AppendSwitchASCII("gtest_filter", "TestChildProcess.Run");
  command_line.AppendSwitchASCII(kActionSwitch, action);
  return command_line;
}

ScopedTestChildLaunch::ScopedTestChildLaunch() {
  for (int i = 0; i < kVariables; ++i) {
    had_[i] = ReadVariable(kScopedVariables[i], &saved_[i]);
    ::SetEnvironmentVariableW(kScopedVariables[i], nullptr);
  }
}

ScopedTestChildLaunch::~ScopedTestChildLaunch() {
  // had_ keeps unset apart from empty: a null pointer deletes the variable, while an empty string
  // would define it.
  for (int i = 0; i < kVariables; ++i) {
    ::SetEnvironmentVariableW(kScopedVariables[i],
                              had_[i] ? saved_[i].c_str() : nullptr);
  }
}

// Does nothing in a normal test run.
TEST(TestChildProcess, Run) {
  CommandLine command_line = CommandLine::FromString(::GetCommandLineW());
  if (!command_line.HasSwitch(kActionSwitch))
    return;
  // GoogleTest's own lines must come before anything the action writes.
  fflush(stdout);
  ::ExitProcess(RunAction(command_line));
}

}  // namespace base
