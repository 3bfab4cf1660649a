#ifndef BASE_THREADING_LAZY_TLS_INDEX_H_
#define BASE_THREADING_LAZY_TLS_INDEX_H_

#include <windows.h>

#include <stdint.h>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/macros.h"

namespace base {

// A Windows TLS index, allocated by the first thread that asks for it and
// kept until the process ends. Usable as a global with no start-up code.
class LazyTlsIndex {
 public:
  constexpr LazyTlsIndex() = default;

  DWORD Get() {
    uintptr_t state = state_.load(std::memory_order_acquire);
    if (state > internal::kLazyInstanceStateCreating)
      return *reinterpret_cast<DWORD*>(state);
    return *static_cast<DWORD*>(internal::GetOrCreateLazyPointer(
        &state_, &LazyTlsIndex::Allocate, this, nullptr, nullptr));
  }

 private:
  static void* Allocate(void* self) {
    DWORD index = ::TlsAlloc();
    CHECK_NE(TLS_OUT_OF_INDEXES, index) << "no thread-local storage index left";
    LazyTlsIndex* lazy = static_cast<LazyTlsIndex*>(self);
    lazy->index_ = index;
    return &lazy->index_;
  }

  // 0, "being allocated", or the address of |index_|.
  internal::LazyInstanceState state_{0};
  DWORD index_ = TLS_OUT_OF_INDEXES;

  DISALLOW_COPY_AND_ASSIGN(LazyTlsIndex);
};

}  // namespace base

#endif  // BASE_THREADING_LAZY_TLS_INDEX_H_
