#include "base/allocator/allocator_shim.h"

#include <atomic>
#include <new>

namespace base {
namespace allocator {

namespace {

std::atomic<bool> g_call_new_handler_on_malloc_failure{false};

// Calls the installed new handler once. False when there is none; a handler
// that returns normally has (perhaps) freed memory, so the caller tries
// again. The handler may also throw std::bad_alloc or end the process.
bool CallNewHandler() {
  std::new_handler handler = std::get_new_handler();
  if (!handler)
    return false;
  handler();
  return true;
}

// The C-style entry points retry through the new handler only in new mode,
// and never let its exception out.
bool CallNewHandlerForMalloc() {
  if (!g_call_new_handler_on_malloc_failure.load(std::memory_order_relaxed))
    return false;
  try {
    return CallNewHandler();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void* CppNew(size_t size) {
  const AllocatorDispatch* const chain_head = GetChainHead();
  for (;;) {
    void* ptr = chain_head->alloc_function(chain_head, size);
    if (ptr)
      return ptr;
    if (!CallNewHandler())
      throw std::bad_alloc();
  }
}

void* CppNewNoThrow(size_t size) noexcept {
  try {
    return CppNew(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CppDelete(void* address) noexcept {
  const AllocatorDispatch* const chain_head = GetChainHead();
  chain_head->free_function(chain_head, address);
}

}  // namespace

const AllocatorDispatch* GetChainHead() {
  // Never changed, so it needs no lock and no atomic load.
  return &AllocatorDispatch::default_dispatch;
}

void SetCallNewHandlerOnMallocFailure(bool value) {
  g_call_new_handler_on_malloc_failure.store(value, std::memory_order_relaxed);
}

void* ShimMalloc(size_t size) {
  const AllocatorDispatch* const chain_head = GetChainHead();
  void* ptr;
  do {
    ptr = chain_head->alloc_function(chain_head, size);
  } while (!ptr && CallNewHandlerForMalloc());
  return ptr;
}

void* ShimCalloc(size_t n, size_t size) {
  const AllocatorDispatch* const chain_head = GetChainHead();
  void* ptr;
  do {
    ptr = chain_head->alloc_zero_initialized_function(chain_head, n, size);
  } while (!ptr && CallNewHandlerForMalloc());
  return ptr;
}

void* ShimRealloc(void* address, size_t size) {
  const AllocatorDispatch* const chain_head = GetChainHead();
  void* ptr;
  // A zero size frees the block: null is then the expected answer.
  do {
    ptr = chain_head->realloc_function(chain_head, address, size);
  } while (!ptr && size && CallNewHandlerForMalloc());
  return ptr;
}

void ShimFree(void* address) {
  const AllocatorDispatch* const chain_head = GetChainHead();
  chain_head->free_function(chain_head, address);
}

size_t ShimGetSizeEstimate(void* address) {
  const AllocatorDispatch* const chain_head = GetChainHead();
  return chain_head->get_size_estimate_function(chain_head, address);
}

}  // namespace allocator
}  // namespace base

// The program's object allocation and release go through the chain. The
// aligned forms stay with the runtime library: the chain has no aligned
// allocation, and the library keeps those pairs consistent on its own.
void* operator new(size_t size) {
  return base::allocator::CppNew(size);
}

void* operator new[](size_t size) {
  return base::allocator::CppNew(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return base::allocator::CppNewNoThrow(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return base::allocator::CppNewNoThrow(size);
}

void operator delete(void* address) noexcept {
  base::allocator::CppDelete(address);
}

void operator delete[](void* address) noexcept {
  base::allocator::CppDelete(address);
}

void operator delete(void* address, const std::nothrow_t&) noexcept {
  base::allocator::CppDelete(address);
}

void operator delete[](void* address, const std::nothrow_t&) noexcept {
  base::allocator::CppDelete(address);
}

void operator delete(void* address, size_t) noexcept {
  base::allocator::CppDelete(address);
}

void operator delete[](void* address, size_t) noexcept {
  base::allocator::CppDelete(address);
}
