/*
 * Reruns the current executable for one test and waits for its exit code. The child inherits this
 * process's environment, so the variables are changed here before CreateProcessW and put back
 * straight after it. Other threads that read them in between see the temporary state.
 */
#include "base/test/test_child_process_runner.h"

#include <stdio.h>

namespace base {

DWORD RunTestInChildProcess(const std::string& full_test_name,
                            const char* child_variable) {
  wchar_t exe[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // A result equal to MAX_PATH means that the path was cut off, so it is refused just like 0,
  // which is a failure.
  if (length == 0 || length >= MAX_PATH)
    return static_cast<DWORD>(-1);
  std::wstring command =
      L"\"" + std::wstring(exe) + L"\" --gtest_filter=" +
      std::wstring(full_test_name.begin(), full_test_name.end());
  // Sharding variables would make the child run nothing when its test lies
  // in another shard.
  const char* const kShardVariables[] = {"GTEST_TOTAL_SHARDS",
                                         "GTEST_SHARD_INDEX"};
  std::string saved[2];
  for (int i = 0; i < 2; ++i) {
    char value[64] = {};
    if (::GetEnvironmentVariableA(kShardVariables[i], value, sizeof(value)))
      saved[i] = value;
    ::SetEnvironmentVariableA(kShardVariables[i], nullptr);
  }
  ::SetEnvironmentVariableA(child_variable, "1");
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write to its command line, so it gets the string's own mutable buffer.
  const BOOL started =
      ::CreateProcessW(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process);
  // The error code is read before the calls that restore the environment, since they could
  // overwrite it.
  if (!started)
    fprintf(stderr, "Starting the child test failed: %lu\n", ::GetLastError());
  ::SetEnvironmentVariableA(child_variable, nullptr);
  for (int i = 0; i < 2; ++i) {
    if (!saved[i].empty())
      ::SetEnvironmentVariableA(kShardVariables[i], saved[i].c_str());
  }
  if (!started)
    return static_cast<DWORD>(-1);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = static_cast<DWORD>(-1);
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return exit_code;
}

bool IsTestChildProcess(const char* child_variable) {
  // Without a buffer the call returns the size needed, terminating null included: 2 for the value
  // "1", and 0 when the variable is not set.
  return ::GetEnvironmentVariableA(child_variable, nullptr, 0) != 0;
}

}  // namespace base
