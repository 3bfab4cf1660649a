#include "base/memory/weak_ptr.h"

#include <utility>

namespace base {
namespace internal {

WeakReference::Flag::Flag() : is_valid_(true) {}

WeakReference::Flag::~Flag() = default;

WeakReference::WeakReference() = default;

WeakReference::WeakReference(const Flag* flag) : flag_(flag) {}

WeakReference::WeakReference(const WeakReference& other) = default;

WeakReference::WeakReference(WeakReference&& other) noexcept = default;

WeakReference& WeakReference::operator=(const WeakReference& other) = default;

WeakReference& WeakReference::operator=(WeakReference&& other) noexcept =
    default;

WeakReference::~WeakReference() = default;

WeakReferenceOwner::WeakReferenceOwner() = default;

WeakReferenceOwner::~WeakReferenceOwner() {
  Invalidate();
}

WeakReference WeakReferenceOwner::GetRef() const {
  // A flag that only the owner holds may have been seen by threads that
  // dropped their pointers long ago; a fresh one carries no such history.
  if (!flag_ || flag_->HasOneRef())
    flag_ = new WeakReference::Flag();
  return WeakReference(flag_.get());
}

void WeakReferenceOwner::Invalidate() {
  if (flag_) {
    flag_->Invalidate();
    flag_ = nullptr;
  }
}

WeakPtrBase::WeakPtrBase() : ptr_(0) {}

WeakPtrBase::~WeakPtrBase() = default;

WeakPtrBase::WeakPtrBase(const WeakReference& ref, uintptr_t ptr)
    : ref_(ref), ptr_(ptr) {}

}  // namespace internal
}  // namespace base
