// base::Callback<R(Args...)> is a reference-counted handle to a function
// bound to some of its arguments (see base/bind.h); Run() supplies the rest.
// base::Closure is the callback that takes nothing and returns nothing: the
// form of every posted task.
//
//   void Greet(const std::string& name, int times);
//   base::Callback<void(int)> cb = base::Bind(&Greet, std::string("Ann"));
//   cb.Run(3);  // Greet("Ann", 3)
//
// Copies share the bound state; the state and the values bound into it are
// destroyed on the thread that drops the last copy. A callback may be run
// any number of times, except one holding a base::Passed() value, which may
// run once.

#ifndef BASE_CALLBACK_H_
#define BASE_CALLBACK_H_

#include <utility>

#include "base/callback_internal.h"
#include "base/logging.h"

namespace base {

template <typename Signature>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)> : public internal::CallbackBase {
 public:
  using RunType = R(Args...);
  using PolymorphicInvoke = R (*)(internal::BindStateBase*, Args&&...);

  // An empty callback; running it is a caller error.
  Callback() : internal::CallbackBase(nullptr) {}

  // Takes the first reference to a bind state made by base::Bind.
  explicit Callback(internal::BindStateBase* bind_state)
      : internal::CallbackBase(bind_state) {}

  Callback(const Callback&) = default;
  Callback(Callback&&) noexcept = default;
  Callback& operator=(const Callback&) = default;
  Callback& operator=(Callback&&) noexcept = default;

  // True when both share one bind state, or both are empty.
  bool Equals(const Callback& other) const { return EqualsInternal(other); }

  R Run(Args... args) const {
    DCHECK(bind_state_) << "running an empty callback";
    PolymorphicInvoke invoke =
        reinterpret_cast<PolymorphicInvoke>(polymorphic_invoke());
    return invoke(bind_state_, std::forward<Args>(args)...);
  }
};

using Closure = Callback<void()>;

}  // namespace base

#endif  // BASE_CALLBACK_H_
