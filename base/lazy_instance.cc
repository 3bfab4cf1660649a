#include "base/lazy_instance.h"

#include <windows.h>

#include "base/at_exit.h"

namespace base {
namespace internal {

uintptr_t WaitForInstance(LazyInstanceState* state) {
  // Creation is short and rare, so yielding beats a kernel wait object that
  // would itself need lazy creation.
  uintptr_t value;
  while ((value = state->load(std::memory_order_acquire)) ==
         kLazyInstanceStateCreating) {
    ::Sleep(0);
  }
  return value;
}

void* GetOrCreateLazyPointer(LazyInstanceState* state,
                             void* (*creator)(void*),
                             void* creator_arg,
                             void (*destructor)(void*),
                             void* destructor_arg) {
  uintptr_t value = state->load(std::memory_order_acquire);
  if (value > kLazyInstanceStateCreating)
    return reinterpret_cast<void*>(value);

  uintptr_t expected = 0;
  if (!state->compare_exchange_strong(expected, kLazyInstanceStateCreating)) {
    // Another thread created it or is creating it.
    return reinterpret_cast<void*>(WaitForInstance(state));
  }

  void* instance = creator(creator_arg);
  // Publish before registering: the exit callback reads the word.
  state->store(reinterpret_cast<uintptr_t>(instance));
  if (instance && destructor)
    AtExitManager::RegisterCallback(destructor, destructor_arg);
  return instance;
}

}  // namespace internal
}  // namespace base
