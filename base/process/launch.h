#ifndef BASE_PROCESS_LAUNCH_H_
#define BASE_PROCESS_LAUNCH_H_

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/process/process.h"
#include "base/strings/string16.h"

namespace base {

class CommandLine;

typedef std::vector<HANDLE> HandlesToInheritVector;

// How LaunchProcess starts a child. Everything is off, null or empty by
// default: the child inherits no handles, gets the caller's directory and
// desktop and is shown normally.
struct LaunchOptions {
  LaunchOptions();
  LaunchOptions(const LaunchOptions& other);
  ~LaunchOptions();

  // Wait for the child to end before returning.
  bool wait;

  // The child's current directory; empty keeps the caller's.
  FilePath current_directory;

  // Start the child's window hidden (SW_HIDE) instead of shown (SW_SHOW).
  bool start_hidden;

  // When not null, the child inherits exactly these handles (which are made
  // inheritable) and no other; an empty list means no handles at all. At
  // most 0x1FFFFFFF handles.
  HandlesToInheritVector* handles_to_inherit;

  // Without a list above: whether the child inherits every inheritable
  // handle of the caller. Prefer a list; a caller that sets this must keep
  // other launches from running while its inheritable handles exist.
  bool inherit_handles;

  // Run the child as the user of this token, with that user's environment;
  // null runs it as the caller.
  HANDLE as_user;

  // Start the child with an empty desktop name.
  bool empty_desktop_name;

  // Put the child in this job before it runs a single instruction.
  HANDLE job_handle;

  // The child's standard handles. When any is set, all three are passed (a
  // null one is passed as null); they must be inheritable and, with a list
  // above, in it.
  HANDLE stdin_handle;
  HANDLE stdout_handle;
  HANDLE stderr_handle;

  // Start the child outside the caller's job.
  bool force_breakaway_from_job_;
};

// Starts |cmdline|'s command line string. Invalid on failure.
Process LaunchProcess(const CommandLine& cmdline, const LaunchOptions& options);

// Starts the command line |cmdline| as CreateProcess reads it: the program
// first, quoted when it contains spaces. Invalid on failure.
Process LaunchProcess(const string16& cmdline, const LaunchOptions& options);

// Runs |cl| to its end and appends its standard output to |output|. The
// child shares the caller's standard input and error and inherits no other
// handle than those and its output pipe. False when it cannot be started or
// ends with a crash or an unknown status; |output| keeps what was read.
bool GetAppOutput(const CommandLine& cl, std::string* output);

namespace internal {

// Whether GetAppOutput() lists the caller's standard |handle|, with its
// GetHandleInformation() |flags| and GetFileType() |file_type|, among the
// handles its child inherits: a real handle that the caller lets children
// inherit anyway, and no console handle.
[[nodiscard]] bool CanListStandardHandle(HANDLE handle,
                                         DWORD flags,
                                         DWORD file_type);

}  // namespace internal

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_H_
