// base::Bind makes a base::Callback from a function, a method or another
// callback and some of its leading arguments:
//
//   int Add(int a, int b);
//   base::Callback<int(int)> add_one = base::Bind(&Add, 1);
//   add_one.Run(2);  // 3
//
//   // A method takes its receiver first. A weak pointer makes the call
//   // cancellable: it does nothing once the object is gone.
//   base::Closure task = base::Bind(&Foo::Refresh, weak_factory_.GetWeakPtr());
//
// Bound values are copied into the callback (moved when given as rvalues)
// and passed to the function as const references; base/bind_helpers.h has
// the wrappers that change this (Unretained, Owned, Passed, ConstRef,
// RetainedRef, IgnoreResult). A reference-counted object bound as the
// receiver by raw pointer or scoped_refptr is kept alive by the callback.
// Lambdas without captures may be bound like functions.

#ifndef BASE_BIND_H_
#define BASE_BIND_H_

#include <utility>

#include "base/bind_helpers.h"
#include "base/bind_internal.h"
#include "base/callback.h"

namespace base {

template <typename Functor, typename... Args>
Callback<typename internal::BindTypeHelper<std::decay_t<Functor>,
                                           Args...>::UnboundRunType>
Bind(Functor&& functor, Args&&... args) {
  using FunctorType = std::decay_t<Functor>;
  using UnboundRunType =
      typename internal::BindTypeHelper<FunctorType, Args...>::UnboundRunType;
  using BindState = internal::MakeBindStateType<FunctorType, Args...>;
  using CallbackType = Callback<UnboundRunType>;

  typename CallbackType::PolymorphicInvoke invoke =
      &internal::Invoker<BindState, UnboundRunType>::Run;
  return CallbackType(new BindState(
      reinterpret_cast<internal::BindStateBase::InvokeFuncStorage>(invoke),
      std::forward<Functor>(functor), std::forward<Args>(args)...));
}

}  // namespace base

#endif  // BASE_BIND_H_
