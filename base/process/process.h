#ifndef BASE_PROCESS_PROCESS_H_
#define BASE_PROCESS_PROCESS_H_

#include "base/macros.h"
#include "base/process/process_handle.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace base {

// Owns a handle to a process (or stands for the calling process, whose
// handle is a pseudo handle that is never closed). Movable, not copyable.
class Process {
 public:
  // Takes ownership of |handle|, which must not be the calling process's
  // pseudo handle (use Current() for that).
  explicit Process(ProcessHandle handle = kNullProcessHandle);
  Process(Process&& other);
  ~Process();

  Process& operator=(Process&& other);

  // The calling process.
  static Process Current();

  // Opens the process |pid| with the rights to wait for it, query it and
  // terminate it; invalid on failure.
  static Process Open(ProcessId pid);

  // A real handle, or the calling process.
  bool IsValid() const;

  ProcessHandle Handle() const;
  ProcessId Pid() const;
  bool is_current() const { return is_current_process_; }

  // Closes the handle; the object becomes invalid.
  void Close();

  // Waits without limit for the process to end. True when it ended and its
  // exit code was read; the code is then stored in |exit_code| when given.
  bool WaitForExit(int* exit_code) const;

  // As WaitForExit, for at most |timeout| (negative waits not at all; a
  // timeout beyond 32 bits of milliseconds waits without limit). False when
  // the process is still running at the end.
  bool WaitForExitWithTimeout(TimeDelta timeout, int* exit_code) const;

 private:
  bool is_current_process_;
  win::ScopedHandle process_;

  DISALLOW_COPY_AND_ASSIGN(Process);
};

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_H_
