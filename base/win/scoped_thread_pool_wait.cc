/*
 * Keeps one thread pool registration in wait_handle_, where null means that nothing is held.
 * Register fills it, a move copies it and nulls the source, and Unregister nulls it before calling
 * the system, so one registration reaches UnregisterWaitEx at most once. The destructor takes the
 * same path.
 */
#include "base/win/scoped_thread_pool_wait.h"

#include "base/logging.h"

namespace base {
namespace win {

ScopedThreadPoolWait::ScopedThreadPoolWait() = default;

ScopedThreadPoolWait::ScopedThreadPoolWait(ScopedThreadPoolWait&& other)
    : wait_handle_(other.wait_handle_) {
  other.wait_handle_ = nullptr;
}

ScopedThreadPoolWait& ScopedThreadPoolWait::operator=(
    ScopedThreadPoolWait&& other) {
  // Overwriting a held handle would lose the only means of unregistering its wait.
  DCHECK(!is_registered());
  DCHECK_NE(this, &other);
  wait_handle_ = other.wait_handle_;
  other.wait_handle_ = nullptr;
  return *this;
}

ScopedThreadPoolWait::~ScopedThreadPoolWait() {
  (void)Unregister(WaitForCallback::kYes);
}

bool ScopedThreadPoolWait::Register(HANDLE object,
                                    WAITORTIMERCALLBACK callback,
                                    void* context,
                                    DWORD timeout_ms,
                                    ULONG flags) {
  DCHECK(!is_registered());
  // A local receives the handle, so a refused registration leaves wait_handle_ null.
  HANDLE wait_handle = nullptr;
  if (!::RegisterWaitForSingleObject(&wait_handle, object, callback, context,
                                     timeout_ms, flags)) {
    return false;
  }
  wait_handle_ = wait_handle;
  return true;
}

DWORD ScopedThreadPoolWait::Unregister(WaitForCallback wait_for_callback) {
  if (!wait_handle_)
    return ERROR_SUCCESS;
  // Cleared first: after a failed or pending call the destructor finds nothing to unregister
  // again.
  HANDLE wait_handle = wait_handle_;
  wait_handle_ = nullptr;
  // INVALID_HANDLE_VALUE as the completion event makes the call wait for a
  // running callback; null returns at once.
  if (::UnregisterWaitEx(wait_handle, wait_for_callback == WaitForCallback::kYes
                                          ? INVALID_HANDLE_VALUE
                                          : nullptr)) {
    return ERROR_SUCCESS;
  }
  return ::GetLastError();
}

}  // namespace win
}  // namespace base
