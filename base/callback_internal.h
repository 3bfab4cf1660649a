// The type-independent half of base::Callback: the heap record that holds a
// bound function with its arguments, and the reference that callbacks keep
// to it. See base/callback.h for the public face.

#ifndef BASE_CALLBACK_INTERNAL_H_
#define BASE_CALLBACK_INTERNAL_H_

#include <stdint.h>

#include <atomic>

#include "base/macros.h"

namespace base {
namespace internal {

class CallbackBase;

// The heap record behind every callback: how to call it, how many callbacks
// share it, how to free it and whether it is cancelled. A derived record
// (BindState in base/bind_internal.h) appends the bound functor and values.
class BindStateBase {
 public:
  // The invoke function, stored untyped; the callback casts it back to
  // R (*)(BindStateBase*, Args&&...) for its own signature.
  using InvokeFuncStorage = void (*)();

 protected:
  // Not cancellable: IsCancelled() always answers false.
  BindStateBase(InvokeFuncStorage polymorphic_invoke,
                void (*destructor)(const BindStateBase*));
  BindStateBase(InvokeFuncStorage polymorphic_invoke,
                void (*destructor)(const BindStateBase*),
                bool (*is_cancelled)(const BindStateBase*));
  ~BindStateBase() = default;

 private:
  friend class CallbackBase;

  void AddRef() const;
  // Frees the record through |destructor_| when the last reference goes.
  void Release() const;

  bool IsCancelled() const { return is_cancelled_(this); }

  InvokeFuncStorage polymorphic_invoke_;
  mutable std::atomic<intptr_t> ref_count_;
  void (*destructor_)(const BindStateBase*);
  bool (*is_cancelled_)(const BindStateBase*);

  DISALLOW_COPY_AND_ASSIGN(BindStateBase);
};

// Holds one reference to a bind state, or none for an empty callback. Copies
// share the state; moves take it over and leave the source empty.
class CallbackBase {
 public:
  CallbackBase(const CallbackBase& other);
  CallbackBase(CallbackBase&& other) noexcept;
  CallbackBase& operator=(const CallbackBase& other);
  CallbackBase& operator=(CallbackBase&& other) noexcept;

  // True for a callback that holds nothing to run.
  bool is_null() const { return bind_state_ == nullptr; }
  explicit operator bool() const { return !is_null(); }

  // Whether running would do nothing because its target is gone (a method
  // bound to a weak pointer whose object was destroyed). False when empty.
  bool IsCancelled() const;

  // Drops the reference; the callback becomes empty.
  void Reset();

 protected:
  // Takes the first reference to a new |bind_state| (or none when null).
  explicit CallbackBase(BindStateBase* bind_state);
  ~CallbackBase();

  // Same bind state (two empty callbacks are equal too).
  bool EqualsInternal(const CallbackBase& other) const {
    return bind_state_ == other.bind_state_;
  }

  BindStateBase::InvokeFuncStorage polymorphic_invoke() const {
    return bind_state_->polymorphic_invoke_;
  }

  BindStateBase* bind_state_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_CALLBACK_INTERNAL_H_
