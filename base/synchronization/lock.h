#ifndef BASE_SYNCHRONIZATION_LOCK_H_
#define BASE_SYNCHRONIZATION_LOCK_H_

#include <stdint.h>

#include <atomic>

#include "base/logging.h"
#include "base/macros.h"
#include "base/synchronization/lock_impl.h"

namespace base {

// A mutual-exclusion lock (a Windows slim reader/writer lock taken
// exclusively). Not recursive: a thread that acquires a lock it already
// holds deadlocks. Constant-initialised, so a Lock with static storage may be
// used from any static initialiser.
class Lock {
 public:
#if !DCHECK_IS_ON()
  constexpr Lock() = default;
  ~Lock() = default;

  void Acquire() {
    lock_.Lock();
  }
  void Release() {
    lock_.Unlock();
  }
  // True when the lock was free and is now held by the caller.
  bool Try() {
    return lock_.Try();
  }
  // Checks in debug builds that the calling thread holds the lock.
  void AssertAcquired() const {}
#else
  constexpr Lock() : owning_thread_id_(0) {}
  ~Lock();

  void Acquire();
  void Release();
  bool Try();
  void AssertAcquired() const;
#endif

 private:
#if DCHECK_IS_ON()
  void CheckHeldAndUnmark();
  void CheckUnheldAndMark();

  // The id of the thread that holds the lock, 0 when it is free. Only for
  // the debug checks; Windows never hands out thread id 0.
  std::atomic<uint32_t> owning_thread_id_;
#endif

  internal::LockImpl lock_;

  DISALLOW_COPY_AND_ASSIGN(Lock);
};

// Holds a lock for the lifetime of the scope.
class AutoLock {
 public:
  struct AlreadyAcquired {};

  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  // Adopts a lock that the caller already holds.
  AutoLock(Lock& lock, const AlreadyAcquired&) : lock_(lock) {
    lock_.AssertAcquired();
  }
  ~AutoLock() {
    lock_.AssertAcquired();
    lock_.Release();
  }

 private:
  Lock& lock_;

  DISALLOW_COPY_AND_ASSIGN(AutoLock);
};

// Releases a held lock for the lifetime of the scope and takes it again at
// the end, e.g. around a call that must not run under the lock.
class AutoUnlock {
 public:
  explicit AutoUnlock(Lock& lock) : lock_(lock) {
    lock_.AssertAcquired();
    lock_.Release();
  }
  ~AutoUnlock() { lock_.Acquire(); }

 private:
  Lock& lock_;

  DISALLOW_COPY_AND_ASSIGN(AutoUnlock);
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_LOCK_H_
