#ifndef BASE_PROCESS_TEST_TEST_CHILD_PROCESS_H_
#define BASE_PROCESS_TEST_TEST_CHILD_PROCESS_H_

#include <string>

#include "base/command_line.h"
#include "base/macros.h"

namespace base {

// Child processes for process tests: the test executable itself, running
// only the helper test TestChildProcess.Run, which performs one action
// chosen by switches and ends the process with an exit code:
//
//   "exit"            exit with "exit-code" (decimal or 0x hexadecimal)
//   "print"           write "text" to standard output, exit with "exit-code"
//   "show-window"     exit with the start-up show-window value, or 0xFFFF
//                     when none was given
//   "check-handle"    exit 1 when the handle value "handle" is a signalled
//                     event in this process, else 2; with "print-result"
//                     write "inherited" or "not inherited" and exit 0
//   "wait-event"      wait for the named event "event", then exit 0
//   "signal-event"    signal the named event "event", then exit 0
//   "check-directory" exit 1 when the current directory is "directory"
//                     (ignoring case), else 2
//
// The helper test acts only in a process whose command line names an
// action, so it passes at once in a normal test run.
CommandLine MakeTestChildCommandLine(const std::string& action);

// Exit code of an action that could not be carried out.
const int kTestChildFailed = 100;

// Lets children started during its life run their helper: removes
// GoogleTest's sharding variables, which would otherwise make a child whose
// shard does not hold the helper run nothing; restores them at the end.
class ScopedTestChildLaunch {
 public:
  ScopedTestChildLaunch();
  ~ScopedTestChildLaunch();

 private:
  static const int kVariables = 2;
  std::wstring saved_[kVariables];
  bool had_[kVariables];

  DISALLOW_COPY_AND_ASSIGN(ScopedTestChildLaunch);
};

}  // namespace base

#endif  // BASE_PROCESS_TEST_TEST_CHILD_PROCESS_H_
