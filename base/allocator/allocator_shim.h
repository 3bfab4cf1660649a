#ifndef BASE_ALLOCATOR_ALLOCATOR_SHIM_H_
#define BASE_ALLOCATOR_ALLOCATOR_SHIM_H_

#include <stddef.h>

namespace base {
namespace allocator {

// One table of allocation functions. Tables form a chain through |next|; the
// allocation entry points call the chain head, whose functions may pass the
// call on to the next table. Every function gets its own table as |self|.
struct AllocatorDispatch {
  using AllocFn = void*(const AllocatorDispatch* self, size_t size);
  using AllocZeroInitializedFn = void*(const AllocatorDispatch* self,
                                       size_t n,
                                       size_t size);
  using AllocAlignedFn = void*(const AllocatorDispatch* self,
                               size_t alignment,
                               size_t size);
  using ReallocFn = void*(const AllocatorDispatch* self,
                          void* address,
                          size_t size);
  using FreeFn = void(const AllocatorDispatch* self, void* address);
  using GetSizeEstimateFn = size_t(const AllocatorDispatch* self,
                                   void* address);

  AllocFn* const alloc_function;
  AllocZeroInitializedFn* const alloc_zero_initialized_function;
  AllocAlignedFn* const alloc_aligned_function;
  ReallocFn* const realloc_function;
  FreeFn* const free_function;
  GetSizeEstimateFn* const get_size_estimate_function;

  const AllocatorDispatch* next;

  // The table over the runtime library's heap, last in every chain.
  static const AllocatorDispatch default_dispatch;
};

// The head of the process's chain: the default table, for the whole life of
// the process.
const AllocatorDispatch* GetChainHead();

// Whether a failed allocation of the C-style entry points below calls the
// new handler and tries again, as operator new does (the runtime library's
// "new mode"). Off at start.
void SetCallNewHandlerOnMallocFailure(bool value);

// The C-style allocation entry points, through the chain head. They never
// throw: a new handler that throws std::bad_alloc makes them return null.
void* ShimMalloc(size_t size);
void* ShimCalloc(size_t n, size_t size);
void* ShimRealloc(void* address, size_t size);
void ShimFree(void* address);
// An estimate of what the block takes from the heap; 0 for null.
size_t ShimGetSizeEstimate(void* address);

}  // namespace allocator
}  // namespace base

#endif  // BASE_ALLOCATOR_ALLOCATOR_SHIM_H_
