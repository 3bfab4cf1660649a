#ifndef BASE_SYNCHRONIZATION_LOCK_IMPL_H_
#define BASE_SYNCHRONIZATION_LOCK_IMPL_H_

#include "base/macros.h"

namespace base {
namespace internal {

// The platform lock behind base::Lock: a Windows slim reader/writer lock,
// always taken exclusively. Not recursive. Use base::Lock instead.
class LockImpl {
 public:
  // An SRW lock needs no set-up: the all-zero word is the unlocked state,
  // so a LockImpl with static storage is ready before any code runs.
  constexpr LockImpl() : native_handle_(nullptr) {}
  ~LockImpl() = default;

  // True when the lock was free and is now held.
  bool Try();
  void Lock();
  void Unlock();

 private:
  // The SRWLOCK word (SRWLOCK is a struct holding one pointer). Kept as a
  // plain pointer so that this header does not need <windows.h>.
  void* native_handle_;

  DISALLOW_COPY_AND_ASSIGN(LockImpl);
};

}  // namespace internal
}  // namespace base

#endif  // BASE_SYNCHRONIZATION_LOCK_IMPL_H_
