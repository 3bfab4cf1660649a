#include "base/allocator/allocator_shim.h"
#include "base/allocator/winheap_stubs_win.h"
#include "base/logging.h"

namespace base {
namespace allocator {

namespace {

void* DefaultWinHeapMallocImpl(const AllocatorDispatch*, size_t size) {
  return WinHeapMalloc(size);
}

void* DefaultWinHeapCallocImpl(const AllocatorDispatch*,
                               size_t n,
                               size_t size) {
  return WinHeapCalloc(n, size);
}

void* DefaultWinHeapMemalignImpl(const AllocatorDispatch*,
                                 size_t alignment,
                                 size_t size) {
  // Blocks of the heap cannot be aligned on request; nothing in this
  // program asks for it, and going on would hand out a misaligned block.
  CHECK(false) << "aligned allocation is not supported";
  return nullptr;
}

void* DefaultWinHeapReallocImpl(const AllocatorDispatch*,
                                void* address,
                                size_t size) {
  return WinHeapRealloc(address, size);
}

void DefaultWinHeapFreeImpl(const AllocatorDispatch*, void* address) {
  WinHeapFree(address);
}

size_t DefaultWinHeapGetSizeEstimateImpl(const AllocatorDispatch*,
                                         void* address) {
  return WinHeapGetSizeEstimate(address);
}

}  // namespace

const AllocatorDispatch AllocatorDispatch::default_dispatch = {
    &DefaultWinHeapMallocImpl,
    &DefaultWinHeapCallocImpl,
    &DefaultWinHeapMemalignImpl,
    &DefaultWinHeapReallocImpl,
    &DefaultWinHeapFreeImpl,
    &DefaultWinHeapGetSizeEstimateImpl,
    nullptr,  // next
};

}  // namespace allocator
}  // namespace base
