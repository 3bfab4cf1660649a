/*
 * Debug-build half of Lock: pairs the platform lock with a record of the owner's thread id, so
 * that misuse trips a DCHECK. The id is stored while the lock is held, so the lock itself orders
 * the stores and relaxed atomics are enough.
 */
#include "base/synchronization/lock.h"

#if DCHECK_IS_ON()

#include <windows.h>

namespace base {

namespace {

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(::GetCurrentThreadId());
}

}  // namespace

Lock::~Lock() {
  DCHECK_EQ(0u, owning_thread_id_.load(std::memory_order_relaxed))
      << "a lock is destroyed while held";
}

void Lock::Acquire() {
  lock_.Lock();
  CheckUnheldAndMark();
}

void Lock::Release() {
  // Cleared before unlocking: afterwards another thread could already have stored its id, and this
  // would wipe it.
  CheckHeldAndUnmark();
  lock_.Unlock();
}

bool Lock::Try() {
  if (!lock_.Try())
    return false;
  CheckUnheldAndMark();
  return true;
}

void Lock::AssertAcquired() const {
  DCHECK_EQ(CurrentThreadId(),
            owning_thread_id_.load(std::memory_order_relaxed));
}

void Lock::CheckHeldAndUnmark() {
  DCHECK_EQ(CurrentThreadId(),
            owning_thread_id_.load(std::memory_order_relaxed));
  owning_thread_id_.store(0, std::memory_order_relaxed);
}

void Lock::CheckUnheldAndMark() {
  DCHECK_EQ(0u, owning_thread_id_.load(std::memory_order_relaxed));
  owning_thread_id_.store(CurrentThreadId(), std::memory_order_relaxed);
}

}  // namespace base

#endif  // DCHECK_IS_ON()
