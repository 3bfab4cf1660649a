#ifndef BASE_ALLOCATOR_WINHEAP_STUBS_WIN_H_
#define BASE_ALLOCATOR_WINHEAP_STUBS_WIN_H_

#include <stddef.h>

namespace base {
namespace allocator {

// Allocations of this many bytes or more are refused before the heap is
// asked: a little below 2 GB, the largest block the heap hands out safely.
const size_t kMaxWindowsAllocation = 0x7FFFEFFF;

// The allocation functions over the runtime library's heap, behind the
// default dispatch table.
void* WinHeapMalloc(size_t size);
// Null when |n| * |size| overflows.
void* WinHeapCalloc(size_t n, size_t size);
// Null |address| allocates; a zero |size| frees and returns null; a refused
// size returns null and leaves the block as it was.
void* WinHeapRealloc(void* address, size_t size);
void WinHeapFree(void* address);
// The block's size plus the heap's 8-byte block header, rounded up to a
// multiple of 8: what the block costs, not how much of it may be used.
size_t WinHeapGetSizeEstimate(void* address);

}  // namespace allocator
}  // namespace base

#endif  // BASE_ALLOCATOR_WINHEAP_STUBS_WIN_H_
