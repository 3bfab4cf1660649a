// Per-thread pointers over raw Windows TLS indexes.
//
//   base::LazyInstance<base::ThreadLocalPointer<Foo>>::Leaky g_current_foo =
//       LAZY_INSTANCE_INITIALIZER;
//   g_current_foo.Get().Set(this);
//   Foo* foo = g_current_foo.Get().Get();  // Null on threads that never set
//   it.
//
// Each ThreadLocalPointer owns one native index for its lifetime; there is no
// destructor for the stored value at thread exit (ThreadLocalStorage in
// base/threading/thread_local_storage.h has those). Use them for the few
// process-wide slots that the loop machinery needs, made lazily so that no
// index is taken before it is used.

#ifndef BASE_THREADING_THREAD_LOCAL_H_
#define BASE_THREADING_THREAD_LOCAL_H_

#include "base/macros.h"

namespace base {
namespace internal {

// The raw native calls. Running out of indexes and a refused store end the
// process: nothing sensible can continue without the slot.
struct ThreadLocalPlatform {
  typedef unsigned long SlotType;

  static void AllocateSlot(SlotType* slot);
  static void FreeSlot(SlotType slot);
  static void* GetValueFromSlot(SlotType slot);
  static void SetValueInSlot(SlotType slot, void* value);
  // Logs "Failed to TlsSetValue()." at FATAL.
  static void SetValueInSlotFailed();
};

}  // namespace internal

template <typename Type>
class ThreadLocalPointer {
 public:
  ThreadLocalPointer() { internal::ThreadLocalPlatform::AllocateSlot(&slot_); }
  ~ThreadLocalPointer() { internal::ThreadLocalPlatform::FreeSlot(slot_); }

  Type* Get() const {
    return static_cast<Type*>(
        internal::ThreadLocalPlatform::GetValueFromSlot(slot_));
  }

  void Set(Type* ptr) {
    internal::ThreadLocalPlatform::SetValueInSlot(
        slot_, const_cast<void*>(static_cast<const void*>(ptr)));
  }

  // The native index.
  internal::ThreadLocalPlatform::SlotType slot() const { return slot_; }

 private:
  internal::ThreadLocalPlatform::SlotType slot_;

  DISALLOW_COPY_AND_ASSIGN(ThreadLocalPointer<Type>);
};

// A per-thread flag, false on threads that never set it.
class ThreadLocalBoolean {
 public:
  ThreadLocalBoolean() = default;

  bool Get() const { return tlp_.Get() != nullptr; }
  void Set(bool val) { tlp_.Set(val ? this : nullptr); }

 private:
  ThreadLocalPointer<void> tlp_;

  DISALLOW_COPY_AND_ASSIGN(ThreadLocalBoolean);
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_LOCAL_H_
