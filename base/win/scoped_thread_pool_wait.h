// Owns one wait that the system thread pool runs for a kernel object
// (RegisterWaitForSingleObject) and unregisters it exactly once.
//
//   base::win::ScopedThreadPoolWait wait;
//   if (!wait.Register(process.Get(), &OnProcessEnded, this, INFINITE,
//                      WT_EXECUTEONLYONCE)) {
//     PLOG(ERROR) << "RegisterWaitForSingleObject failed";
//     return false;
//   }
//   ...
//   // From inside OnProcessEnded: the callback returns by itself.
//   wait.Unregister(base::win::ScopedThreadPoolWait::WaitForCallback::kNo);
//   // Anywhere else, before what the callback uses goes away:
//   wait.Unregister(base::win::ScopedThreadPoolWait::WaitForCallback::kYes);
//
// Thread model: the owner is not synchronised; its user calls it from one
// thread at a time (for example under its own lock). The callback runs on a
// thread of the pool, the wait thread itself with WT_EXECUTEINWAITTHREAD.
// An unregistration that waits for the callback must never run inside that
// callback: it would wait for itself.

#ifndef BASE_WIN_SCOPED_THREAD_POOL_WAIT_H_
#define BASE_WIN_SCOPED_THREAD_POOL_WAIT_H_

#include <windows.h>

#include "base/macros.h"

namespace base {
namespace win {

class ScopedThreadPoolWait {
 public:
  // Whether an unregistration waits until a callback that runs has
  // returned.
  enum class WaitForCallback { kNo, kYes };

  ScopedThreadPoolWait();
  // Moving leaves |other| empty; the wait itself is not touched.
  ScopedThreadPoolWait(ScopedThreadPoolWait&& other);
  // Only into an empty owner: the wait held must be unregistered first, in
  // the way its place calls for.
  ScopedThreadPoolWait& operator=(ScopedThreadPoolWait&& other);
  // Unregisters a wait still held, waiting for its callback
  // (WaitForCallback::kYes): never let the owner go inside that callback.
  ~ScopedThreadPoolWait();

  // Registers a wait for |object| with RegisterWaitForSingleObject's
  // arguments. The owner must be empty. False, with the thread's last error
  // from the registration and nothing held, when the system refuses it.
  [[nodiscard]] bool Register(HANDLE object,
                              WAITORTIMERCALLBACK callback,
                              void* context,
                              DWORD timeout_ms,
                              ULONG flags);

  // Unregisters the wait held, if any; the owner is empty afterwards, even
  // when the system reports a failure. ERROR_SUCCESS, or the error of
  // UnregisterWaitEx: ERROR_IO_PENDING is the normal answer of kNo while the
  // callback runs (it still returns by itself).
  DWORD Unregister(WaitForCallback wait_for_callback);

  bool is_registered() const { return wait_handle_ != nullptr; }

 private:
  HANDLE wait_handle_ = nullptr;

  DISALLOW_COPY_AND_ASSIGN(ScopedThreadPoolWait);
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_THREAD_POOL_WAIT_H_
