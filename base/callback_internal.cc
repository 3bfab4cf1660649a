#include "base/callback_internal.h"

#include <utility>

#include "base/logging.h"

namespace base {
namespace internal {

namespace {

bool ReturnFalse(const BindStateBase*) {
  return false;
}

}  // namespace

BindStateBase::BindStateBase(InvokeFuncStorage polymorphic_invoke,
                             void (*destructor)(const BindStateBase*))
    : BindStateBase(polymorphic_invoke, destructor, &ReturnFalse) {}

BindStateBase::BindStateBase(InvokeFuncStorage polymorphic_invoke,
                             void (*destructor)(const BindStateBase*),
                             bool (*is_cancelled)(const BindStateBase*))
    : polymorphic_invoke_(polymorphic_invoke),
      ref_count_(0),
      destructor_(destructor),
      is_cancelled_(is_cancelled) {}

void BindStateBase::AddRef() const {
  ref_count_.fetch_add(1, std::memory_order_relaxed);
}

void BindStateBase::Release() const {
  // Release ordering publishes this thread's use of the bound values before
  // the thread that drops the last reference frees them.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    destructor_(this);
}

CallbackBase::CallbackBase(BindStateBase* bind_state)
    : bind_state_(bind_state) {
  if (bind_state_) {
    DCHECK_EQ(0, bind_state_->ref_count_.load(std::memory_order_relaxed));
    bind_state_->AddRef();
  }
}

CallbackBase::CallbackBase(const CallbackBase& other)
    : bind_state_(other.bind_state_) {
  if (bind_state_)
    bind_state_->AddRef();
}

CallbackBase::CallbackBase(CallbackBase&& other) noexcept
    : bind_state_(other.bind_state_) {
  other.bind_state_ = nullptr;
}

CallbackBase& CallbackBase::operator=(const CallbackBase& other) {
  // Reference the new state before releasing the old one: both may be the
  // same, or the old one may own |other|.
  BindStateBase* old_state = bind_state_;
  bind_state_ = other.bind_state_;
  if (bind_state_)
    bind_state_->AddRef();
  if (old_state)
    old_state->Release();
  return *this;
}

CallbackBase& CallbackBase::operator=(CallbackBase&& other) noexcept {
  if (this == &other)
    return *this;
  BindStateBase* old_state = bind_state_;
  bind_state_ = other.bind_state_;
  other.bind_state_ = nullptr;
  if (old_state)
    old_state->Release();
  return *this;
}

CallbackBase::~CallbackBase() {
  Reset();
}

bool CallbackBase::IsCancelled() const {
  return bind_state_ && bind_state_->IsCancelled();
}

void CallbackBase::Reset() {
  // Cleared before the release, so that destructors of bound values that
  // look at this callback see it empty.
  BindStateBase* old_state = bind_state_;
  bind_state_ = nullptr;
  if (old_state)
    old_state->Release();
}

}  // namespace internal
}  // namespace base
