#ifndef BASE_MEMORY_REF_COUNTED_H_
#define BASE_MEMORY_REF_COUNTED_H_

#include <stdint.h>

#include <atomic>
#include <utility>

#include "base/logging.h"
#include "base/macros.h"
#include "base/memory/scoped_refptr.h"

namespace base {

namespace subtle {

// The count of an object used on one thread only.
class RefCountedBase {
 public:
  bool HasOneRef() const { return ref_count_ == 1; }

 protected:
  RefCountedBase();
  ~RefCountedBase();

  void AddRef() const;
  // True when the last reference went and the object must be destroyed.
  bool Release() const;

 private:
  mutable intptr_t ref_count_;
#if DCHECK_IS_ON()
  mutable bool in_dtor_;
#endif

  DISALLOW_COPY_AND_ASSIGN(RefCountedBase);
};

// The count of an object shared between threads: every change is atomic, so
// the last Release() on any thread destroys the object exactly once.
class RefCountedThreadSafeBase {
 public:
  bool HasOneRef() const;

 protected:
  RefCountedThreadSafeBase();
  ~RefCountedThreadSafeBase();

  void AddRef() const;
  // True when the last reference went and the object must be destroyed.
  bool Release() const;

 private:
  mutable std::atomic<int64_t> ref_count_;
#if DCHECK_IS_ON()
  mutable bool in_dtor_;
#endif

  DISALLOW_COPY_AND_ASSIGN(RefCountedThreadSafeBase);
};

}  // namespace subtle

// A base for classes with a reference count, used on one thread:
//
//   class MyFoo : public base::RefCounted<MyFoo> {
//    private:
//     friend class base::RefCounted<MyFoo>;
//     ~MyFoo();
//   };
//
// Keep the destructor private or protected, so that only Release() can
// delete the object.
template <class T>
class RefCounted : public subtle::RefCountedBase {
 public:
  RefCounted() = default;

  void AddRef() const { subtle::RefCountedBase::AddRef(); }

  void Release() const {
    if (subtle::RefCountedBase::Release())
      delete static_cast<const T*>(this);
  }

 protected:
  ~RefCounted() = default;

 private:
  DISALLOW_COPY_AND_ASSIGN(RefCounted);
};

template <class T, typename Traits>
class RefCountedThreadSafe;

// Destroys the object with delete when its last reference goes. A class may
// pass its own traits to destroy itself differently, for example on the
// thread that owns it.
template <typename T>
struct DefaultRefCountedThreadSafeTraits {
  static void Destruct(const T* x) {
    RefCountedThreadSafe<T, DefaultRefCountedThreadSafeTraits>::DeleteInternal(
        x);
  }
};

// A base for classes whose references are taken and dropped on several
// threads:
//
//   class MyFoo : public base::RefCountedThreadSafe<MyFoo> {
//    private:
//     friend class base::RefCountedThreadSafe<MyFoo>;
//     ~MyFoo();
//   };
template <class T, typename Traits = DefaultRefCountedThreadSafeTraits<T>>
class RefCountedThreadSafe : public subtle::RefCountedThreadSafeBase {
 public:
  RefCountedThreadSafe() = default;

  void AddRef() const { subtle::RefCountedThreadSafeBase::AddRef(); }

  void Release() const {
    if (subtle::RefCountedThreadSafeBase::Release())
      Traits::Destruct(static_cast<const T*>(this));
  }

 protected:
  ~RefCountedThreadSafe() = default;

 private:
  friend struct DefaultRefCountedThreadSafeTraits<T>;
  static void DeleteInternal(const T* x) { delete x; }

  DISALLOW_COPY_AND_ASSIGN(RefCountedThreadSafe);
};

// A thread-safe reference-counted holder of a value of a type that is not
// reference counted itself, e.g. to share one result between two tasks.
template <typename T>
class RefCountedData
    : public base::RefCountedThreadSafe<base::RefCountedData<T>> {
 public:
  RefCountedData() : data() {}
  explicit RefCountedData(const T& in_value) : data(in_value) {}
  explicit RefCountedData(T&& in_value) : data(std::move(in_value)) {}

  T data;

 private:
  friend class base::RefCountedThreadSafe<base::RefCountedData<T>>;
  ~RefCountedData() = default;
};

}  // namespace base

#endif  // BASE_MEMORY_REF_COUNTED_H_
