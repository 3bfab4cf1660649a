// Threads at the level of the operating system: creating, joining, naming,
// prioritising and sleeping. base::Thread (a thread with a message loop) and
// base::SimpleThread (a thread that runs one method) are built on this.

#ifndef BASE_THREADING_PLATFORM_THREAD_H_
#define BASE_THREADING_PLATFORM_THREAD_H_

#include <windows.h>

#include <stddef.h>

#include <string>

#include "base/macros.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace base {

typedef DWORD PlatformThreadId;

// Windows never hands out thread id 0.
constexpr PlatformThreadId kInvalidThreadId = 0;

enum class ThreadPriority : int {
  // Work nobody waits for.
  BACKGROUND = 0,
  NORMAL = 1,
  // Work that affects what the user sees.
  DISPLAY = 2,
  // Work that must never be late.
  REALTIME_AUDIO = 3,
};

// Owns the handle of a joinable thread until PlatformThread::Join() takes
// it. Dropping an unjoined handle closes it; the thread runs on, detached.
class PlatformThreadHandle {
 public:
  PlatformThreadHandle() = default;
  explicit PlatformThreadHandle(HANDLE handle) : handle_(handle) {}
  PlatformThreadHandle(PlatformThreadHandle&& other) = default;
  PlatformThreadHandle& operator=(PlatformThreadHandle&& other) = default;

  bool is_null() const { return !handle_.IsValid(); }
  HANDLE platform_handle() const { return handle_.Get(); }

 private:
  friend class PlatformThread;

  win::ScopedHandle handle_;

  DISALLOW_COPY_AND_ASSIGN(PlatformThreadHandle);
};

class PlatformThread {
 public:
  // The body of a thread.
  class Delegate {
   public:
    virtual void ThreadMain() = 0;

   protected:
    virtual ~Delegate() {}
  };

  static PlatformThreadId CurrentId();

  // Gives the rest of the time slice to another ready thread.
  static void YieldCurrentThread();

  // Sleeps at least |duration|, repeating short system sleeps.
  static void Sleep(TimeDelta duration);

  // Names the calling thread in the process's name registry (see
  // ThreadIdNameManager), for task tracking, for the system (where
  // SetThreadDescription exists) and for an attached debugger.
  static void SetName(const std::string& name);
  // The calling thread's name; empty when it has none.
  static const char* GetName();

  // Starts a joinable thread that runs |delegate|->ThreadMain() and hands
  // back its handle, which must be given to Join() (or dropped, which
  // detaches the thread). |stack_size| 0 is the system default. False when
  // the system cannot create the thread.
  static bool Create(size_t stack_size,
                     Delegate* delegate,
                     PlatformThreadHandle* thread_handle);
  static bool CreateWithPriority(size_t stack_size,
                                 Delegate* delegate,
                                 PlatformThreadHandle* thread_handle,
                                 ThreadPriority priority);

  // Starts a thread that nobody joins; |delegate| must outlive it or delete
  // itself in ThreadMain().
  static bool CreateNonJoinable(size_t stack_size, Delegate* delegate);
  static bool CreateNonJoinableWithPriority(size_t stack_size,
                                            Delegate* delegate,
                                            ThreadPriority priority);

  // Waits without limit for the thread to end, then closes its handle. A
  // wait that fails ends the process: the thread's state is unknown.
  static void Join(PlatformThreadHandle thread_handle);

  static void SetCurrentThreadPriority(ThreadPriority priority);
  static ThreadPriority GetCurrentThreadPriority();

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(PlatformThread);
};

}  // namespace base

#endif  // BASE_THREADING_PLATFORM_THREAD_H_
