// A process-wide object created on first use, thread-safely and without a
// static constructor:
//
//   base::LazyInstance<MyClass> g_my_class = LAZY_INSTANCE_INITIALIZER;
//   void Foo() { g_my_class.Get().DoSomething(); }
//
// The object lives in storage inside the LazyInstance and is destroyed by the
// at-exit manager (base/at_exit.h), after which the next use creates it
// again. LazyInstance<T>::Leaky is never destroyed.

#ifndef BASE_LAZY_INSTANCE_H_
#define BASE_LAZY_INSTANCE_H_

#include <stdint.h>

#include <atomic>
#include <new>

#include "base/macros.h"

// Initialises a LazyInstance with static storage at compile time.
#define LAZY_INSTANCE_INITIALIZER \
  {}

namespace base {

namespace internal {

// State word of a lazily created object: 0 when it does not exist,
// kLazyInstanceStateCreating while some thread creates it, otherwise the
// object's address.
typedef std::atomic<uintptr_t> LazyInstanceState;
constexpr uintptr_t kLazyInstanceStateCreating = 1;

// Waits, yielding the processor, while |state| says that another thread is
// creating the object; then returns the state. The creating thread must not
// wait for the waiting thread, or both spin for ever.
uintptr_t WaitForInstance(LazyInstanceState* state);

// Returns the object that |state| names, creating it with
// |creator|(|creator_arg|) when it does not exist yet. Exactly one thread
// creates; the others wait for its result. When |destructor| is not null,
// it is registered with the at-exit manager with |destructor_arg|; it must
// destroy the object and reset |state| to 0.
void* GetOrCreateLazyPointer(LazyInstanceState* state,
                             void* (*creator)(void*),
                             void* creator_arg,
                             void (*destructor)(void*),
                             void* destructor_arg);

// Constructs in the LazyInstance's own storage; destroyed at exit.
template <typename Type>
struct DestructorAtExitLazyInstanceTraits {
  static constexpr bool kRegisterOnExit = true;

  static Type* New(void* instance) { return new (instance) Type(); }
  static void Delete(Type* instance) { instance->~Type(); }
};

// Constructs in the LazyInstance's own storage; never destroyed.
template <typename Type>
struct LeakyLazyInstanceTraits {
  static constexpr bool kRegisterOnExit = false;

  static Type* New(void* instance) { return new (instance) Type(); }
  static void Delete(Type* instance) {}
};

}  // namespace internal

template <typename Type,
          typename Traits = internal::DestructorAtExitLazyInstanceTraits<Type>>
class LazyInstance {
 public:
  typedef LazyInstance<Type, internal::LeakyLazyInstanceTraits<Type>> Leaky;

  // Zero state and zero storage: constant-initialised, and with a trivial
  // destructor, so a static LazyInstance costs nothing at start or exit.
  constexpr LazyInstance() : state_(0), storage_{} {}

  Type& Get() { return *Pointer(); }

  // The object, created on first use.
  Type* Pointer() {
    uintptr_t value = state_.load(std::memory_order_acquire);
    if (value > internal::kLazyInstanceStateCreating)
      return reinterpret_cast<Type*>(value);
    return static_cast<Type*>(internal::GetOrCreateLazyPointer(
        &state_, &LazyInstance::Create, this,
        Traits::kRegisterOnExit ? &LazyInstance::OnExit : nullptr, this));
  }

  // Whether the object exists now; for tests and shutdown checks.
  bool IsCreated() const {
    return state_.load(std::memory_order_acquire) >
           internal::kLazyInstanceStateCreating;
  }

 private:
  static void* Create(void* lazy_instance) {
    LazyInstance* me = static_cast<LazyInstance*>(lazy_instance);
    return Traits::New(me->storage_);
  }

  static void OnExit(void* lazy_instance) {
    LazyInstance* me = static_cast<LazyInstance*>(lazy_instance);
    Traits::Delete(
        reinterpret_cast<Type*>(me->state_.load(std::memory_order_acquire)));
    me->state_.store(0, std::memory_order_release);
  }

  internal::LazyInstanceState state_;
  alignas(Type) unsigned char storage_[sizeof(Type)];

  DISALLOW_COPY_AND_ASSIGN(LazyInstance);
};

}  // namespace base

#endif  // BASE_LAZY_INSTANCE_H_
