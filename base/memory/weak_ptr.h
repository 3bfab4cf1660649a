// Weak pointers: pointers that know when their object is gone.
//
//   class Controller {
//    public:
//     void SpawnWorker() { Worker::StartNew(weak_factory_.GetWeakPtr()); }
//     void WorkComplete(const Result& result);
//    private:
//     // Last member, so that it invalidates the weak pointers before the
//     // other members are destroyed.
//     base::WeakPtrFactory<Controller> weak_factory_{this};
//   };
//
// A WeakPtr<T> tests false and gives null once its factory invalidated it
// (or was destroyed). A method bound with base::Bind to a WeakPtr does
// nothing when run after that, and reports itself cancelled.
//
// Weak pointers may be copied, passed and dropped on any thread. Testing one
// is reliable only on the thread that invalidates it: elsewhere the object
// may die right after the test.

#ifndef BASE_MEMORY_WEAK_PTR_H_
#define BASE_MEMORY_WEAK_PTR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <type_traits>

#include "base/logging.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"

namespace base {

template <typename T>
class SupportsWeakPtr;
template <typename T>
class WeakPtr;

namespace internal {

// A reference to a shared validity flag.
class WeakReference {
 public:
  // The flag that an owner shares with its weak references. It is set at
  // creation and cleared once, by the owner, when the object goes away; other
  // threads read it, hence acquire/release.
  class Flag : public RefCountedThreadSafe<Flag> {
   public:
    Flag();

    void Invalidate() { is_valid_.store(false, std::memory_order_release); }
    bool IsValid() const { return is_valid_.load(std::memory_order_acquire); }

   private:
    friend class RefCountedThreadSafe<Flag>;
    ~Flag();

    std::atomic<bool> is_valid_;

    DISALLOW_COPY_AND_ASSIGN(Flag);
  };

  WeakReference();
  explicit WeakReference(const Flag* flag);
  WeakReference(const WeakReference& other);
  WeakReference(WeakReference&& other) noexcept;
  WeakReference& operator=(const WeakReference& other);
  WeakReference& operator=(WeakReference&& other) noexcept;
  ~WeakReference();

  bool is_valid() const { return flag_ && flag_->IsValid(); }

 private:
  scoped_refptr<const Flag> flag_;
};

// Hands out references to one flag and clears it on invalidation.
class WeakReferenceOwner {
 public:
  WeakReferenceOwner();
  // Invalidates every reference handed out.
  ~WeakReferenceOwner();

  // A reference to the current flag. A fresh flag replaces the current one
  // when there is none or nobody else refers to it any more.
  WeakReference GetRef() const;

  // Whether references to the current flag may exist.
  bool HasRefs() const { return flag_ && !flag_->HasOneRef(); }

  // Clears the flag: references handed out so far become invalid for good;
  // the next GetRef() starts a new flag.
  void Invalidate();

 private:
  mutable scoped_refptr<WeakReference::Flag> flag_;

  DISALLOW_COPY_AND_ASSIGN(WeakReferenceOwner);
};

// The untyped half of WeakPtr<T>, so that conversions between weak pointers
// of related types need no template friends.
class WeakPtrBase {
 public:
  WeakPtrBase();
  ~WeakPtrBase();

  WeakPtrBase(const WeakPtrBase& other) = default;
  WeakPtrBase(WeakPtrBase&& other) noexcept = default;
  WeakPtrBase& operator=(const WeakPtrBase& other) = default;
  WeakPtrBase& operator=(WeakPtrBase&& other) noexcept = default;

 protected:
  WeakPtrBase(const WeakReference& ref, uintptr_t ptr);

  WeakReference ref_;
  // The object's address, kept untyped; meaningful only while |ref_| is
  // valid.
  uintptr_t ptr_;
};

// Non-template base of SupportsWeakPtr, used to find the SupportsWeakPtr<U>
// that a class derives from (see AsWeakPtr below).
class SupportsWeakPtrBase {
 public:
  template <typename Derived>
  static WeakPtr<Derived> StaticAsWeakPtr(Derived* t) {
    static_assert(
        std::is_base_of<internal::SupportsWeakPtrBase, Derived>::value,
        "AsWeakPtr argument must inherit from SupportsWeakPtr");
    return AsWeakPtrImpl<Derived>(t, *t);
  }

 private:
  template <typename Derived, typename Base>
  static WeakPtr<Derived> AsWeakPtrImpl(Derived* t,
                                        const SupportsWeakPtr<Base>&) {
    WeakPtr<Base> ptr = t->Base::AsWeakPtr();
    return WeakPtr<Derived>(ptr.ref_, static_cast<Derived*>(ptr.get()));
  }
};

}  // namespace internal

template <typename T>
class WeakPtrFactory;

template <typename T>
class WeakPtr : public internal::WeakPtrBase {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}

  // Allows conversion from a WeakPtr of a derived class.
  template <typename U,
            typename = typename std::enable_if<
                std::is_convertible<U*, T*>::value>::type>
  WeakPtr(const WeakPtr<U>& other)
      : WeakPtrBase(other.ref_,
                    reinterpret_cast<uintptr_t>(static_cast<T*>(other.get()))) {
  }

  // Null once the object is gone.
  T* get() const {
    return ref_.is_valid() ? reinterpret_cast<T*>(ptr_) : nullptr;
  }

  T& operator*() const {
    T* ptr = get();
    DCHECK(ptr);
    return *ptr;
  }
  T* operator->() const {
    T* ptr = get();
    DCHECK(ptr);
    return ptr;
  }

  explicit operator bool() const { return get() != nullptr; }

  // Makes this weak pointer null, like the object was gone.
  void reset() {
    ref_ = internal::WeakReference();
    ptr_ = 0;
  }

 private:
  friend class internal::SupportsWeakPtrBase;
  template <typename U>
  friend class WeakPtr;
  friend class SupportsWeakPtr<T>;
  friend class WeakPtrFactory<T>;

  WeakPtr(const internal::WeakReference& ref, T* ptr)
      : WeakPtrBase(ref, reinterpret_cast<uintptr_t>(ptr)) {}
};

template <class T>
bool operator!=(const WeakPtr<T>& weak_ptr, std::nullptr_t) {
  return !(weak_ptr == nullptr);
}
template <class T>
bool operator!=(std::nullptr_t, const WeakPtr<T>& weak_ptr) {
  return weak_ptr != nullptr;
}
template <class T>
bool operator==(const WeakPtr<T>& weak_ptr, std::nullptr_t) {
  return weak_ptr.get() == nullptr;
}
template <class T>
bool operator==(std::nullptr_t, const WeakPtr<T>& weak_ptr) {
  return weak_ptr == nullptr;
}

// Hands out weak pointers to one object. Make it the last member of the
// object, so that it invalidates them before the other members go away.
template <class T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr) : ptr_(ptr) {}
  ~WeakPtrFactory() { ptr_ = nullptr; }

  WeakPtr<T> GetWeakPtr() {
    DCHECK(ptr_);
    return WeakPtr<T>(weak_reference_owner_.GetRef(), ptr_);
  }

  // Invalidates every weak pointer handed out so far; later ones are valid.
  void InvalidateWeakPtrs() {
    DCHECK(ptr_);
    weak_reference_owner_.Invalidate();
  }

  // Whether weak pointers handed out may still exist.
  bool HasWeakPtrs() const {
    DCHECK(ptr_);
    return weak_reference_owner_.HasRefs();
  }

 private:
  internal::WeakReferenceOwner weak_reference_owner_;
  T* ptr_;

  DISALLOW_IMPLICIT_CONSTRUCTORS(WeakPtrFactory);
};

// A base for classes that hand out weak pointers to themselves. Prefer a
// WeakPtrFactory member: a base class invalidates only after the derived
// class's members are gone.
template <class T>
class SupportsWeakPtr : public internal::SupportsWeakPtrBase {
 public:
  SupportsWeakPtr() = default;

  WeakPtr<T> AsWeakPtr() {
    return WeakPtr<T>(weak_reference_owner_.GetRef(), static_cast<T*>(this));
  }

 protected:
  ~SupportsWeakPtr() = default;

  void InvalidateWeakPtrs() { weak_reference_owner_.Invalidate(); }
  bool HasWeakPtrs() const { return weak_reference_owner_.HasRefs(); }

 private:
  internal::WeakReferenceOwner weak_reference_owner_;

  DISALLOW_COPY_AND_ASSIGN(SupportsWeakPtr);
};

// A WeakPtr<Derived> for an object whose base class derives from
// SupportsWeakPtr<Base>.
template <typename Derived>
WeakPtr<Derived> AsWeakPtr(Derived* t) {
  return internal::SupportsWeakPtrBase::StaticAsWeakPtr<Derived>(t);
}

}  // namespace base

#endif  // BASE_MEMORY_WEAK_PTR_H_
