#include "base/test/benchmark_child.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>

#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace base {

double TimeChildProcess(std::wstring command_line,
                        const FilePath& folder,
                        const FilePath& output) {
  // The desktop's process runs before any program on Windows. Wine starts
  // it for the first process that needs the desktop window, and it then
  // keeps that process's inherited handles open: the output file of a
  // child, which the next round could not make afresh, and its start in
  // that child's time. Asking for the desktop window here starts it first.
  ::GetDesktopWindow();
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  win::ScopedHandle output_file(
      ::CreateFileW(output.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output_file.IsValid()) {
    fprintf(stderr, "cannot write %ls: %lu\n", output.value().c_str(),
            ::GetLastError());
    return -1;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output_file.Get();
  startup.hStdError = output_file.Get();
  PROCESS_INFORMATION process = {};
  const TimeTicks start = TimeTicks::Now();
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0,
                        nullptr, folder.value().c_str(), &startup, &process)) {
    fprintf(stderr, "CreateProcess failed: %lu\n", ::GetLastError());
    return -1;
  }
  win::ScopedHandle process_handle(process.hProcess);
  win::ScopedHandle thread_handle(process.hThread);
  ::WaitForSingleObject(process_handle.Get(), INFINITE);
  const double took = (TimeTicks::Now() - start).InMillisecondsF();
  DWORD exit_code = 1;
  ::GetExitCodeProcess(process_handle.Get(), &exit_code);
  if (exit_code != 0) {
    fprintf(stderr, "%ls exited with %lu\n", command_line.c_str(), exit_code);
    return -1;
  }
  return took;
}

void PrintSpread(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  printf("  %-34s min %8.3f  median %8.3f  max %8.3f\n", what, values.front(),
         values[values.size() / 2], values.back());
}

}  // namespace base
