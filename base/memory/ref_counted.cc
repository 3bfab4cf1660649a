/*
 * Keeps the counts behind RefCounted and RefCountedThreadSafe. A count starts at zero, and the
 * Release() that brings it back to zero returns true, which tells the template on top to destroy
 * the object. With DCHECKs on, that same call sets in_dtor_, so a destructor reached any other
 * way, or a reference taken or dropped during destruction, is caught.
 */
#include "base/memory/ref_counted.h"

namespace base {
namespace subtle {

RefCountedBase::RefCountedBase()
    : ref_count_(0)
#if DCHECK_IS_ON()
      ,
      in_dtor_(false)
#endif
{
}

RefCountedBase::~RefCountedBase() {
#if DCHECK_IS_ON()
  DCHECK(in_dtor_) << "RefCounted object deleted without calling Release()";
#endif
}

void RefCountedBase::AddRef() const {
#if DCHECK_IS_ON()
  DCHECK(!in_dtor_);
#endif
  ++ref_count_;
}

bool RefCountedBase::Release() const {
#if DCHECK_IS_ON()
  DCHECK(!in_dtor_);
  DCHECK_GT(ref_count_, 0);
#endif
  if (--ref_count_ == 0) {
#if DCHECK_IS_ON()
    in_dtor_ = true;
#endif
    return true;
  }
  return false;
}

RefCountedThreadSafeBase::RefCountedThreadSafeBase()
    : ref_count_(0)
#if DCHECK_IS_ON()
      ,
      in_dtor_(false)
#endif
{
}

RefCountedThreadSafeBase::~RefCountedThreadSafeBase() {
#if DCHECK_IS_ON()
  DCHECK(in_dtor_) << "RefCountedThreadSafe object deleted without calling "
                      "Release()";
#endif
}

bool RefCountedThreadSafeBase::HasOneRef() const {
  // Acquire, so that a caller that sees the only reference also sees every
  // write that other threads made before dropping theirs.
  return ref_count_.load(std::memory_order_acquire) == 1;
}

void RefCountedThreadSafeBase::AddRef() const {
#if DCHECK_IS_ON()
  DCHECK(!in_dtor_);
#endif
  ref_count_.fetch_add(1);
}

bool RefCountedThreadSafeBase::Release() const {
#if DCHECK_IS_ON()
  DCHECK(!in_dtor_);
#endif
  // fetch_sub returns the count before the subtraction, so 1 marks the last reference. Loading the
  // count again instead could let two threads both see zero.
  int64_t previous = ref_count_.fetch_sub(1);
  DCHECK_GT(previous, 0);
  if (previous == 1) {
#if DCHECK_IS_ON()
    in_dtor_ = true;
#endif
    return true;
  }
  return false;
}

}  // namespace subtle
}  // namespace base
