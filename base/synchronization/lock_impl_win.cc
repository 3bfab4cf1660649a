/*
 * Implements LockImpl by passing its single word to the exclusive-mode SRW lock calls.
 */
#include "base/synchronization/lock_impl.h"

#include <windows.h>

namespace base {
namespace internal {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*),
              "SRWLOCK must fit the word that LockImpl reserves");

// Takes the word's address, not its value, since the SRW calls change the word in place.
PSRWLOCK AsSrwLock(void** word) {
  return reinterpret_cast<PSRWLOCK>(word);
}

}  // namespace

bool LockImpl::Try() {
  return ::TryAcquireSRWLockExclusive(AsSrwLock(&native_handle_)) != FALSE;
}

void LockImpl::Lock() {
  ::AcquireSRWLockExclusive(AsSrwLock(&native_handle_));
}

void LockImpl::Unlock() {
  ::ReleaseSRWLockExclusive(AsSrwLock(&native_handle_));
}

}  // namespace internal
}  // namespace base
