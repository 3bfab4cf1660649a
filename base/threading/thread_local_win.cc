// Native TLS indexes behind ThreadLocalPointer. Each index is a process-wide
// resource (a little over a thousand exist); the pointers that use them are
// lazy, leaky singletons, so an index is taken once and kept while the
// process runs.

#include <windows.h>

#include "base/logging.h"
#include "base/threading/thread_local.h"

namespace base {
namespace internal {

// static
void ThreadLocalPlatform::AllocateSlot(SlotType* slot) {
  *slot = ::TlsAlloc();
  CHECK_NE(*slot, TLS_OUT_OF_INDEXES) << "out of thread-local indexes";
}

// static
void ThreadLocalPlatform::FreeSlot(SlotType slot) {
  if (!::TlsFree(slot))
    NOTREACHED() << "Failed to deallocate tls slot with TlsFree().";
}

// static
void* ThreadLocalPlatform::GetValueFromSlot(SlotType slot) {
  return ::TlsGetValue(slot);
}

// static
void ThreadLocalPlatform::SetValueInSlotFailed() {
  // A loop or handle that cannot be found again would break every later
  // post to this thread, so stop here.
  LOG(FATAL) << "Failed to TlsSetValue().";
}

// static
void ThreadLocalPlatform::SetValueInSlot(SlotType slot, void* value) {
  if (!::TlsSetValue(slot, value))
    SetValueInSlotFailed();
}

}  // namespace internal
}  // namespace base
