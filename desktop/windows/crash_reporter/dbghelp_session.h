// A symbol session of dbghelp.dll for one process, opened without loading
// any of the process's modules, for as long as the object lives. Every
// minidump writer opens one around its MiniDumpWriteDump calls:
//
//   ScopedDbghelpSession session(dbghelp, process,
//                                ScopedDbghelpSession::Locking::kSerialized);
//   write_dump(process, process_id, file, ...);
//
// MiniDumpWriteDump opens a session of its own for a process that has none,
// and that session loads every module of the process with its debug
// information before the first byte is written. A dump needs none of it:
// the module list is read from the process either way. Under Wine, whose
// system libraries carry their full debug information, that loading made a
// dump of a small process take 15 s on a quiet machine and 35 to 50 s on a
// busy one, past the 15 s that a crashed process waits for its dump; with
// the modules loaded, Wine's writer also added some 20,000 small ranges of
// module memory that no dump of Windows holds. In a session of its caller
// the same dump takes half a second there, and two or three on a busy
// machine.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_DBGHELP_SESSION_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_DBGHELP_SESSION_H_

#include <windows.h>

#include "base/macros.h"

namespace crash_reporter {

class ScopedDbghelpSession {
 public:
  enum class Locking {
    // Holds the process-wide dbghelp lock while the session lives: dbghelp's
    // functions must not run on two threads at once, and the reporter's dump
    // callbacks may overlap.
    kSerialized,
    // Takes no lock: the crash path of an in-process handler, whose handler
    // thread must not wait for a lock that the crashed thread may hold.
    kUnlocked,
  };

  // |dbghelp| is the loaded dbghelp.dll (null: no session). Without its
  // symbol functions, or when the session cannot be opened, the writer's
  // call still works, only as slowly as it would on its own.
  ScopedDbghelpSession(HMODULE dbghelp, HANDLE process, Locking locking);
  // Closes the session, then gives the lock back.
  ~ScopedDbghelpSession();

  // Whether the session was opened (and is closed by the destructor).
  [[nodiscard]] bool is_open() const { return cleanup_ != nullptr; }

 private:
  using SymCleanupFunction = BOOL(WINAPI*)(HANDLE);

  const Locking locking_;
  const HANDLE process_;
  // dbghelp's SymCleanup while a session is open, else null.
  SymCleanupFunction cleanup_ = nullptr;

  DISALLOW_COPY_AND_ASSIGN(ScopedDbghelpSession);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_DBGHELP_SESSION_H_
