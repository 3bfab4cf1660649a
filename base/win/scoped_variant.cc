/*
 * Keeps var_ initialised from construction on, so VariantClear can run before a new value and at
 * destruction.
 */
#include "base/win/scoped_variant.h"

namespace base {
namespace win {

ScopedVariant::ScopedVariant() {
  ::VariantInit(&var_);
}

ScopedVariant::ScopedVariant(const wchar_t* str) {
  ::VariantInit(&var_);
  var_.vt = VT_BSTR;
  var_.bstrVal = ::SysAllocString(str);
}

ScopedVariant::~ScopedVariant() {
  ::VariantClear(&var_);
}

void ScopedVariant::Reset(const VARIANT& var) {
  // Clearing first would free the very contents about to be copied.
  if (&var != &var_) {
    ::VariantClear(&var_);
    var_ = var;
  }
}

void ScopedVariant::Reset() {
  ::VariantClear(&var_);
}

VARIANT ScopedVariant::Release() {
  VARIANT var = var_;
  // Only the tag changes; the returned bitwise copy now owns the contents.
  var_.vt = VT_EMPTY;
  return var;
}

VARIANT* ScopedVariant::Receive() {
  ::VariantClear(&var_);
  return &var_;
}

}  // namespace win
}  // namespace base
