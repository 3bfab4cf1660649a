/*
 * Manages the one BSTR held, relying on SysFreeString and SysStringLen to accept null, so that an
 * empty holder needs no case of its own.
 */
#include "base/win/scoped_bstr.h"

namespace base {
namespace win {

ScopedBstr::ScopedBstr(const wchar_t* non_bstr)
    : bstr_(non_bstr ? ::SysAllocString(non_bstr) : nullptr) {}

ScopedBstr::~ScopedBstr() {
  ::SysFreeString(bstr_);
}

void ScopedBstr::Reset(BSTR bstr) {
  if (bstr != bstr_) {
    ::SysFreeString(bstr_);
    bstr_ = bstr;
  }
}

BSTR ScopedBstr::Release() {
  BSTR bstr = bstr_;
  bstr_ = nullptr;
  return bstr;
}

BSTR* ScopedBstr::Receive() {
  // Without this the callee's store would leak the held string.
  Reset();
  return &bstr_;
}

size_t ScopedBstr::Length() const {
  return ::SysStringLen(bstr_);
}

}  // namespace win
}  // namespace base
