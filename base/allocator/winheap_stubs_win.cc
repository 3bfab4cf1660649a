/*
 * Backs the default dispatch table with the Win32 heap calls on the runtime library's heap; the
 * size limit is applied here, before the heap is asked, and WinHeapCalloc gets it by allocating
 * through WinHeapMalloc.
 */
#include "base/allocator/winheap_stubs_win.h"

#include <malloc.h>
#include <string.h>
#include <windows.h>

namespace base {
namespace allocator {

namespace {

// The heap of the runtime library, so that blocks of either side stay
// within one heap.
HANDLE GetHeap() {
  return reinterpret_cast<HANDLE>(_get_heap_handle());
}

}  // namespace

void* WinHeapMalloc(size_t size) {
  if (size >= kMaxWindowsAllocation)
    return nullptr;
  return ::HeapAlloc(GetHeap(), 0, size);
}

void* WinHeapCalloc(size_t n, size_t size) {
  size_t total;
  // A wrapped product would slip under the size limit: 2^33 * 2^31 is 2^64, which wraps to 0 in 64
  // bits.
  if (__builtin_mul_overflow(n, size, &total))
    return nullptr;
  void* result = WinHeapMalloc(total);
  if (result)
    memset(result, 0, total);
  return result;
}

void* WinHeapRealloc(void* address, size_t size) {
  if (!address)
    return WinHeapMalloc(size);
  if (!size) {
    WinHeapFree(address);
    return nullptr;
  }
  if (size >= kMaxWindowsAllocation)
    return nullptr;
  return ::HeapReAlloc(GetHeap(), 0, address, size);
}

void WinHeapFree(void* address) {
  if (!address)
    return;
  ::HeapFree(GetHeap(), 0, address);
}

size_t WinHeapGetSizeEstimate(void* address) {
  if (!address)
    return 0;
  SIZE_T size = ::HeapSize(GetHeap(), 0, address);
  if (size == static_cast<SIZE_T>(-1))
    return 0;
  // Adding 7 before masking rounds up: 100 bytes give 115, masked to 112; 32 bytes give 47, masked
  // to 40.
  return (size + 8 + 7) & ~static_cast<size_t>(7);
}

}  // namespace allocator
}  // namespace base
