// The machinery behind base::Bind: what kind of functor is bound, the record
// that stores it with its bound values, and the function that unpacks the
// record and calls the functor.

#ifndef BASE_BIND_INTERNAL_H_
#define BASE_BIND_INTERNAL_H_

#include <stddef.h>

#include <tuple>
#include <type_traits>
#include <utility>

#include "base/bind_helpers.h"
#include "base/callback.h"
#include "base/callback_internal.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"

namespace base {
namespace internal {

// Carries a list of types through the templates below and is never instantiated, so the types in
// it may be references or incomplete.
template <typename... Types>
struct TypeList {};

// The list without its first |n| types.
template <size_t n, typename List>
struct DropTypeListItemImpl;
// Drops T and counts |n| down: with n = 1, (A, B, C) becomes (B, C) with n = 0, which the next
// specialization returns. If |n| exceeds the length there is no match and compilation fails.
template <size_t n, typename T, typename... List>
struct DropTypeListItemImpl<n, TypeList<T, List...>>
    : DropTypeListItemImpl<n - 1, TypeList<List...>> {};
template <typename T, typename... List>
struct DropTypeListItemImpl<0, TypeList<T, List...>> {
  using Type = TypeList<T, List...>;
};
// Needed when every parameter is bound: the list is then empty and the specialization above, which
// wants at least one type, cannot match.
template <>
struct DropTypeListItemImpl<0, TypeList<>> {
  using Type = TypeList<>;
};
template <size_t n, typename List>
using DropTypeListItem = typename DropTypeListItemImpl<n, List>::Type;

// The first |n| types of the list.
template <size_t n, typename List, typename... Accum>
struct TakeTypeListItemImpl;
// Moves T from the front of the list to the end of Accum, which keeps the order. Taking 2 of (A,
// B, C) passes through Accum = (A), then (A, B).
template <size_t n, typename T, typename... List, typename... Accum>
struct TakeTypeListItemImpl<n, TypeList<T, List...>, Accum...>
    : TakeTypeListItemImpl<n - 1, TypeList<List...>, Accum..., T> {};
template <typename T, typename... List, typename... Accum>
struct TakeTypeListItemImpl<0, TypeList<T, List...>, Accum...> {
  using Type = TypeList<Accum...>;
};
// Ends the recursion when the whole list has been taken and no T is left to match.
template <typename... Accum>
struct TakeTypeListItemImpl<0, TypeList<>, Accum...> {
  using Type = TypeList<Accum...>;
};
template <size_t n, typename List>
using TakeTypeListItem = typename TakeTypeListItemImpl<n, List>::Type;

template <typename List>
struct TypeListSize;
template <typename... Types>
struct TypeListSize<TypeList<Types...>>
    : std::integral_constant<size_t, sizeof...(Types)> {};

template <typename R, typename List>
struct MakeFunctionTypeImpl;
template <typename R, typename... Args>
struct MakeFunctionTypeImpl<R, TypeList<Args...>> {
  using Type = R(Args...);
};
template <typename R, typename List>
using MakeFunctionType = typename MakeFunctionTypeImpl<R, List>::Type;

template <typename Signature>
struct ExtractSignature;
template <typename R, typename... Args>
struct ExtractSignature<R(Args...)> {
  using ReturnType = R;
  using ArgsList = TypeList<Args...>;
};

// Whether T has AddRef() and Release(), i.e. is reference counted.
template <typename T, typename = void>
struct IsRefCountedType : std::false_type {};
// Chosen only when both calls compile, so T has to be a complete type with accessible AddRef() and
// Release(). For anything else, including void, substitution fails quietly and the answer is
// false.
template <typename T>
struct IsRefCountedType<T,
                        std::void_t<decltype(std::declval<T*>()->AddRef()),
                                    decltype(std::declval<T*>()->Release())>>
    : std::true_type {};

template <typename T>
struct IsRawRefCountedPointer : std::false_type {};
// Matches raw pointers only. A scoped_refptr or one of the wrappers from bind_helpers.h falls to
// the false case, which is how wrapping satisfies the assertions further down.
template <typename T>
struct IsRawRefCountedPointer<T*> : IsRefCountedType<T> {};

// Whether a bound parameter is a non-const lvalue reference: the function
// would modify a copy inside the callback, never the caller's variable.
template <typename T>
struct IsNonConstReference
    : std::integral_constant<
          bool,
          std::is_lvalue_reference<T>::value &&
              !std::is_const<typename std::remove_reference<T>::type>::value> {
};

// Yields void for an empty list, so that BindState::IsWeakCall can name a first type even when
// nothing is bound.
template <typename... Ts>
struct FirstType {
  using Type = void;
};
template <typename T, typename... Ts>
struct FirstType<T, Ts...> {
  using Type = T;
};

template <typename T>
struct IsWeakReceiver : std::false_type {};
template <typename T>
struct IsWeakReceiver<WeakPtr<T>> : std::true_type {};

// A lambda without captures, convertible to a plain function pointer.
template <typename F, typename = void>
struct IsCapturelessLambda : std::false_type {};
// Unary plus makes the lambda convert to a function pointer, which a lambda with captures cannot
// do. It also accepts plain function pointers, so is_class keeps those out and leaves them to
// their own specialization.
template <typename F>
struct IsCapturelessLambda<F, std::void_t<decltype(+std::declval<F>())>>
    : std::integral_constant<
          bool,
          std::is_class<F>::value &&
              std::is_pointer<decltype(+std::declval<F>())>::value> {};

// What a functor takes and returns (RunType; a method takes its receiver
// first) and how to call it.
template <typename Functor, typename = void>
struct FunctorTraits;

template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...)> {
  using RunType = R(Args...);
  static constexpr bool is_method = false;

  template <typename Function, typename... RunArgs>
  static R Invoke(const Function& function, RunArgs&&... args) {
    return function(std::forward<RunArgs>(args)...);
  }
};

// Since C++17 noexcept is part of the function type, so such pointers need a match of their own;
// the behaviour is inherited unchanged.
template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...) noexcept> : FunctorTraits<R (*)(Args...)> {
};

// Only the signature comes from the function pointer type. The lambda object itself is what
// BindState stores and Invoke() calls.
template <typename Lambda>
struct FunctorTraits<
    Lambda,
    typename std::enable_if<IsCapturelessLambda<Lambda>::value>::type>
    : FunctorTraits<decltype(+std::declval<Lambda>())> {};

// The receiver becomes an ordinary first parameter of RunType, so the counting of bound arguments
// needs no special case. Counter::AddAndGet gives int(Counter*, int); binding the receiver leaves
// int(int).
template <typename R, typename Receiver, typename... Args>
struct FunctorTraits<R (Receiver::*)(Args...)> {
  using RunType = R(Receiver*, Args...);
  static constexpr bool is_method = true;

  template <typename Method, typename ReceiverPtr, typename... RunArgs>
  static R Invoke(Method method,
                  ReceiverPtr&& receiver_ptr,
                  RunArgs&&... args) {
    // Dereferencing first lets one line serve raw pointers and smart pointers such as
    // scoped_refptr, which need not offer operator->*.
    return ((*receiver_ptr).*method)(std::forward<RunArgs>(args)...);
  }
};

// The receiver is a pointer to const here, so a const method can also be run on a const object.
template <typename R, typename Receiver, typename... Args>
struct FunctorTraits<R (Receiver::*)(Args...) const> {
  using RunType = R(const Receiver*, Args...);
  static constexpr bool is_method = true;

  template <typename Method, typename ReceiverPtr, typename... RunArgs>
  static R Invoke(Method method,
                  ReceiverPtr&& receiver_ptr,
                  RunArgs&&... args) {
    return ((*receiver_ptr).*method)(std::forward<RunArgs>(args)...);
  }
};

template <typename R, typename Receiver, typename... Args>
struct FunctorTraits<R (Receiver::*)(Args...) noexcept>
    : FunctorTraits<R (Receiver::*)(Args...)> {};

template <typename R, typename Receiver, typename... Args>
struct FunctorTraits<R (Receiver::*)(Args...) const noexcept>
    : FunctorTraits<R (Receiver::*)(Args...) const> {};

template <typename Signature>
struct ForceVoidReturn;
template <typename R, typename... Args>
struct ForceVoidReturn<R(Args...)> {
  using RunType = void(Args...);
};

// Keeps is_method from T but replaces RunType and Invoke(). A wrapped method is therefore still
// recognized as a weak call, and its void result meets the assertion in Invoker::Run() whatever
// the method returns.
template <typename T>
struct FunctorTraits<IgnoreResultHelper<T>> : FunctorTraits<T> {
  using RunType =
      typename ForceVoidReturn<typename FunctorTraits<T>::RunType>::RunType;

  template <typename IgnoreResultType, typename... RunArgs>
  static void Invoke(const IgnoreResultType& ignore_result_helper,
                     RunArgs&&... args) {
    FunctorTraits<T>::Invoke(ignore_result_helper.functor_,
                             std::forward<RunArgs>(args)...);
  }
};

// Binding a callback binds more of its arguments.
template <typename R, typename... Args>
struct FunctorTraits<Callback<R(Args...)>> {
  using RunType = R(Args...);
  // False even if the inner callback holds a method. The outer record then uses NeverCancelled,
  // while a weak receiver inside is still tested when the inner callback runs.
  static constexpr bool is_method = false;

  template <typename CallbackType, typename... RunArgs>
  static R Invoke(const CallbackType& callback, RunArgs&&... args) {
    return callback.Run(std::forward<RunArgs>(args)...);
  }
};

// The record of one bound functor: the common header, then the functor and
// the bound values. A method bound to a weak pointer is cancelled, and runs
// nothing, once the pointer is invalid.
template <typename Functor, typename... BoundArgs>
struct BindState final : BindStateBase {
  using IsWeakCall = std::integral_constant<
      bool,
      FunctorTraits<Functor>::is_method && (sizeof...(BoundArgs) > 0) &&
          IsWeakReceiver<typename FirstType<BoundArgs...>::Type>::value>;

  // Each value is built in the tuple directly from the caller's argument, so an lvalue costs one
  // copy and an rvalue one move. The base gets plain functions that know the concrete type,
  // through which it can destroy the record and ask about cancellation.
  template <typename ForwardFunctor, typename... ForwardBoundArgs>
  BindState(InvokeFuncStorage invoke_func,
            ForwardFunctor&& functor,
            ForwardBoundArgs&&... bound_args)
      : BindStateBase(invoke_func,
                      &Destroy,
                      IsWeakCall::value ? &QueryCancellation : &NeverCancelled),
        functor_(std::forward<ForwardFunctor>(functor)),
        bound_args_(std::forward<ForwardBoundArgs>(bound_args)...) {}

  Functor functor_;
  // In parameter order. For a method with bound arguments element 0 is the receiver, which
  // QueryCancellation() and Invoker rely on.
  std::tuple<BoundArgs...> bound_args_;

 private:
  // Private, so that a record can only be deleted through Destroy().
  ~BindState() = default;

  // The cast restores the full type, so the delete also destroys the functor and the bound values.
  static void Destroy(const BindStateBase* self) {
    delete static_cast<const BindState*>(self);
  }

  // True once the weak pointer is invalid. The constructor names this function for every
  // BindState, so the body must compile for all of them; without if constexpr, std::get<0> would
  // fail on an empty tuple.
  static bool QueryCancellation(const BindStateBase* self) {
    if constexpr (IsWeakCall::value)
      return !std::get<0>(static_cast<const BindState*>(self)->bound_args_);
    else
      return false;
  }

  static bool NeverCancelled(const BindStateBase*) { return false; }
};

// Unpacks a BindState and runs its functor with the bound values followed by
// the arguments given to Run().
template <typename StorageType, typename UnboundRunType>
struct Invoker;

template <typename StorageType, typename R, typename... UnboundArgs>
struct Invoker<StorageType, R(UnboundArgs...)> {
  // The signature has to equal Callback::PolymorphicInvoke, because the pointer is stored under
  // another type and cast back before the call. UnboundArgs belongs to the class, so && only
  // collapses: an int arrives as int&&, an int& stays int&.
  static R Run(BindStateBase* base, UnboundArgs&&... unbound_args) {
    // Valid because Bind() pairs this Invoker with the same BindState type it allocates. The
    // record is read as const, since copies of a callback share it and it may run again; this is
    // why PassedWrapper has mutable members.
    const StorageType* storage = static_cast<const StorageType*>(base);
    constexpr size_t num_bound_args =
        std::tuple_size<decltype(storage->bound_args_)>::value;
    if constexpr (StorageType::IsWeakCall::value) {
      // When the receiver is gone there is no value that could be returned. IgnoreResult() turns a
      // method with a result into one that qualifies.
      static_assert(std::is_void<R>::value,
                    "a method bound to a weak pointer must return void");
      // Read the pointer once: the receiver is either gone or called.
      auto* receiver = std::get<0>(storage->bound_args_).get();
      // Returns before any other bound value is unwrapped, so a Passed() value is not consumed by
      // a skipped call.
      if (!receiver)
        return;
      // The sequence is one shorter than the tuple because the receiver in element 0 is handed
      // over separately.
      RunWeak(storage->functor_, receiver, storage->bound_args_,
              std::make_index_sequence<num_bound_args - 1>(),
              std::forward<UnboundArgs>(unbound_args)...);
    } else {
      return RunImpl(storage->functor_, storage->bound_args_,
                     std::make_index_sequence<num_bound_args>(),
                     std::forward<UnboundArgs>(unbound_args)...);
    }
  }

 private:
  // Expands the tuple into separate arguments, each passed through the Unwrap() overload for its
  // stored type. For Bind(&Sum, 1, 2).Run(3) the indices are 0 and 1, and the call is Sum(1, 2,
  // 3).
  template <typename Functor, typename BoundArgsTuple, size_t... indices>
  static R RunImpl(const Functor& functor,
                   const BoundArgsTuple& bound,
                   std::index_sequence<indices...>,
                   UnboundArgs&&... unbound_args) {
    return FunctorTraits<Functor>::Invoke(
        functor, Unwrap(std::get<indices>(bound))...,
        std::forward<UnboundArgs>(unbound_args)...);
  }

  template <typename Functor,
            typename Receiver,
            typename BoundArgsTuple,
            size_t... indices>
  static void RunWeak(const Functor& functor,
                      Receiver* receiver,
                      const BoundArgsTuple& bound,
                      std::index_sequence<indices...>,
                      UnboundArgs&&... unbound_args) {
    // Adding 1 steps over the weak pointer. With (weak pointer, 10) bound, the only index is 0, so
    // element 1, the 10, follows the receiver.
    FunctorTraits<Functor>::Invoke(functor, receiver,
                                   Unwrap(std::get<indices + 1>(bound))...,
                                   std::forward<UnboundArgs>(unbound_args)...);
  }
};

// How a bound value is stored: decayed, and a raw pointer to a
// reference-counted receiver as a reference that keeps it alive.
template <bool is_receiver, typename T>
struct BoundStorage {
  using Type = T;
};
// Only a raw pointer is changed. An Unretained() receiver is a wrapper, not a pointer, so it
// passes through the general case and takes no reference.
template <typename T>
struct BoundStorage<true, T*> {
  using Type = typename std::
      conditional<IsRefCountedType<T>::value, scoped_refptr<T>, T*>::type;
};

template <typename... Args>
struct NoRawRefCountedPointers : std::true_type {};
// Decays each type first, as Args are deduced from forwarding references and a pointer variable
// arrives as T*&, which would not match T*.
template <typename T, typename... Args>
struct NoRawRefCountedPointers<T, Args...>
    : std::integral_constant<bool,
                             !IsRawRefCountedPointer<std::decay_t<T>>::value &&
                                 NoRawRefCountedPointers<Args...>::value> {};

// Used for functors that are not methods, and for a method with nothing bound. Every bound
// argument is checked, as none of them is a receiver.
template <bool is_method, typename Functor, typename... BoundArgs>
struct MakeBindStateTypeImpl {
  static_assert(NoRawRefCountedPointers<BoundArgs...>::value,
                "a raw pointer to a reference-counted object must be bound "
                "as scoped_refptr, base::RetainedRef or base::Unretained");
  using Type = BindState<Functor, std::decay_t<BoundArgs>...>;
};

// Splits off the receiver, so the check below skips it: a raw pointer to a reference-counted
// object is allowed there, because BoundStorage turns it into a scoped_refptr.
template <typename Functor, typename Receiver, typename... BoundArgs>
struct MakeBindStateTypeImpl<true, Functor, Receiver, BoundArgs...> {
  // Must look at the type before decay, which would turn the array into a pointer to its first
  // element and let it through.
  static_assert(!std::is_array<std::remove_reference_t<Receiver>>::value,
                "the receiver of a method cannot be an array");
  static_assert(NoRawRefCountedPointers<BoundArgs...>::value,
                "a raw pointer to a reference-counted object must be bound "
                "as scoped_refptr, base::RetainedRef or base::Unretained");
  using Type =
      BindState<Functor,
                typename BoundStorage<true, std::decay_t<Receiver>>::Type,
                std::decay_t<BoundArgs>...>;
};

template <typename Functor, typename... BoundArgs>
using MakeBindStateType =
    typename MakeBindStateTypeImpl<FunctorTraits<Functor>::is_method,
                                   Functor,
                                   BoundArgs...>::Type;

template <typename... Ts>
struct AnyNonConstReference : std::false_type {};
// A fold over || with no operands is false, so binding nothing passes the check.
template <typename... Ts>
struct AnyNonConstReference<TypeList<Ts...>>
    : std::integral_constant<bool, (IsNonConstReference<Ts>::value || ...)> {};

// The signature of the callback that Bind() returns: the functor's, without
// the parameters that are bound.
template <typename Functor, typename... BoundArgs>
struct BindTypeHelper {
  using RunType = typename FunctorTraits<Functor>::RunType;
  using ReturnType = typename ExtractSignature<RunType>::ReturnType;
  using ParamsList = typename ExtractSignature<RunType>::ArgsList;

  // Binding every parameter is allowed and leaves R(). For Bind(&Sum, 1), one of (int, int, int)
  // is taken as bound and the other two form int(int, int).
  static_assert(sizeof...(BoundArgs) <= TypeListSize<ParamsList>::value,
                "more arguments bound than the function takes");
  using BoundParamsList = TakeTypeListItem<sizeof...(BoundArgs), ParamsList>;
  // Covers the bound parameters only. An unbound one may be a non-const reference, since Run()
  // then forwards the caller's own variable.
  static_assert(!AnyNonConstReference<BoundParamsList>::value,
                "a bound argument cannot be passed to a non-const reference "
                "parameter; bind a pointer instead");

  using UnboundRunType =
      MakeFunctionType<ReturnType,
                       DropTypeListItem<sizeof...(BoundArgs), ParamsList>>;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_BIND_INTERNAL_H_
