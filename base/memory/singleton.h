// A process-wide object on the heap, created on first use:
//
//   Foo* Foo::GetInstance() { return base::Singleton<Foo>::get(); }
//
// Foo needs an accessible default constructor (make the Singleton a friend
// to keep it private). The object is deleted by the at-exit manager
// (base/at_exit.h) unless the traits say otherwise; after that, the next
// get() creates a new one.

#ifndef BASE_MEMORY_SINGLETON_H_
#define BASE_MEMORY_SINGLETON_H_

#include <stdint.h>

#include <atomic>

#include "base/lazy_instance.h"
#include "base/macros.h"

namespace base {

// Creates with new, deletes with delete at exit.
template <typename Type>
struct DefaultSingletonTraits {
  static constexpr bool kRegisterAtExit = true;

  static Type* New() { return new Type(); }
  static void Delete(Type* x) { delete x; }
};

// Never deleted: for objects that other objects may still use during exit.
template <typename Type>
struct LeakySingletonTraits : public DefaultSingletonTraits<Type> {
  static constexpr bool kRegisterAtExit = false;
};

// |DifferentiatingType| allows several singletons of one type.
template <typename Type,
          typename Traits = DefaultSingletonTraits<Type>,
          typename DifferentiatingType = Type>
class Singleton {
 public:
  static Type* get() {
    uintptr_t value = instance_.load(std::memory_order_acquire);
    if (value > internal::kLazyInstanceStateCreating)
      return reinterpret_cast<Type*>(value);
    return static_cast<Type*>(internal::GetOrCreateLazyPointer(
        &instance_, &Singleton::Create, nullptr,
        Traits::kRegisterAtExit ? &Singleton::OnExit : nullptr, nullptr));
  }

 private:
  static void* Create(void*) { return Traits::New(); }

  static void OnExit(void*) {
    Traits::Delete(
        reinterpret_cast<Type*>(instance_.load(std::memory_order_acquire)));
    instance_.store(0, std::memory_order_release);
  }

  static internal::LazyInstanceState instance_;

  DISALLOW_IMPLICIT_CONSTRUCTORS(Singleton);
};

template <typename Type, typename Traits, typename DifferentiatingType>
internal::LazyInstanceState
    Singleton<Type, Traits, DifferentiatingType>::instance_{0};

}  // namespace base

#endif  // BASE_MEMORY_SINGLETON_H_
