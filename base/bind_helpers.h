// Wrappers that change how base::Bind keeps a bound argument and how it is
// handed to the function:
//
//   base::Unretained(p)  binds a raw pointer without taking a reference to a
//                        reference-counted object; the caller keeps |p| alive
//                        while the callback may run.
//   base::RetainedRef(p) keeps a reference to |p| and passes the raw pointer.
//   base::Owned(p)       the callback owns |p| (deleted with the callback) and
//                        passes the raw pointer.
//   base::Passed(&x) / base::Passed(std::move(x))
//                        moves a move-only value into the callback and, when
//                        run, moves it on into the function: such a callback
//                        runs once.
//   base::ConstRef(x)    passes a reference to |x| instead of a copy; |x| must
//                        outlive the callback.
//   base::IgnoreResult(f) binds |f| but drops its result (for callbacks that
//                        must return void, such as posted tasks).
//
// Without a wrapper a bound value is copied (or moved, when given as an
// rvalue) into the callback and passed as a const reference. A raw pointer
// to a reference-counted object bound as the receiver of a method is kept
// alive by a reference; as any other argument it must be wrapped.

#ifndef BASE_BIND_HELPERS_H_
#define BASE_BIND_HELPERS_H_

#include <memory>
#include <type_traits>
#include <utility>

#include "base/logging.h"
#include "base/memory/scoped_refptr.h"

namespace base {
namespace internal {

template <typename T>
class UnretainedWrapper {
 public:
  explicit UnretainedWrapper(T* o) : ptr_(o) {}
  T* get() const { return ptr_; }

 private:
  T* ptr_;
};

template <typename T>
class ConstRefWrapper {
 public:
  explicit ConstRefWrapper(const T& o) : ptr_(&o) {}
  const T& get() const { return *ptr_; }

 private:
  const T* ptr_;
};

template <typename T>
class RetainedRefWrapper {
 public:
  explicit RetainedRefWrapper(T* o) : ptr_(o) {}
  explicit RetainedRefWrapper(scoped_refptr<T> o) : ptr_(std::move(o)) {}
  T* get() const { return ptr_.get(); }

 private:
  scoped_refptr<T> ptr_;
};

template <typename T>
class OwnedWrapper {
 public:
  explicit OwnedWrapper(T* o) : ptr_(o) {}
  OwnedWrapper(OwnedWrapper&& other) noexcept = default;
  T* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

// Holds a move-only value until the first run moves it out. A second run
// would pass an emptied value, so it stops the process instead.
template <typename T>
class PassedWrapper {
 public:
  explicit PassedWrapper(T&& scoper)
      : is_valid_(true), scoper_(std::move(scoper)) {}
  PassedWrapper(PassedWrapper&& other) noexcept
      : is_valid_(other.is_valid_), scoper_(std::move(other.scoper_)) {
    other.is_valid_ = false;
  }

  T Take() const {
    CHECK(is_valid_) << "a callback with a Passed() argument ran twice";
    is_valid_ = false;
    return std::move(scoper_);
  }

 private:
  mutable bool is_valid_;
  mutable T scoper_;
};

template <typename T>
struct IgnoreResultHelper {
  explicit IgnoreResultHelper(T functor) : functor_(std::move(functor)) {}

  T functor_;
};

// How a stored bound value reaches the function.
template <typename T>
const T& Unwrap(const T& o) {
  return o;
}
template <typename T>
T* Unwrap(const UnretainedWrapper<T>& unretained) {
  return unretained.get();
}
template <typename T>
const T& Unwrap(const ConstRefWrapper<T>& const_ref) {
  return const_ref.get();
}
template <typename T>
T* Unwrap(const RetainedRefWrapper<T>& retained) {
  return retained.get();
}
template <typename T>
T* Unwrap(const OwnedWrapper<T>& owned) {
  return owned.get();
}
template <typename T>
T Unwrap(const PassedWrapper<T>& passed) {
  return passed.Take();
}

}  // namespace internal

template <typename T>
internal::UnretainedWrapper<T> Unretained(T* o) {
  return internal::UnretainedWrapper<T>(o);
}

template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(T* o) {
  return internal::RetainedRefWrapper<T>(o);
}

template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(scoped_refptr<T> o) {
  return internal::RetainedRefWrapper<T>(std::move(o));
}

template <typename T>
internal::ConstRefWrapper<T> ConstRef(const T& o) {
  return internal::ConstRefWrapper<T>(o);
}

template <typename T>
internal::OwnedWrapper<T> Owned(T* o) {
  return internal::OwnedWrapper<T>(o);
}

// For an rvalue: base::Passed(std::move(x)).
template <typename T,
          typename std::enable_if<!std::is_lvalue_reference<T>::value>::type* =
              nullptr>
internal::PassedWrapper<T> Passed(T&& scoper) {
  return internal::PassedWrapper<T>(std::move(scoper));
}

// For a pointer to the value: base::Passed(&x) empties |x|.
template <typename T>
internal::PassedWrapper<T> Passed(T* scoper) {
  return internal::PassedWrapper<T>(std::move(*scoper));
}

template <typename T>
internal::IgnoreResultHelper<T> IgnoreResult(T data) {
  return internal::IgnoreResultHelper<T>(std::move(data));
}

// A task that does nothing, e.g. a reply that only releases what the task
// had bound.
void DoNothing();

template <typename T>
void DeletePointer(T* obj) {
  delete obj;
}

}  // namespace base

#endif  // BASE_BIND_HELPERS_H_
