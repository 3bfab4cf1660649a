#ifndef BASE_WIN_SCOPED_PROPVARIANT_H_
#define BASE_WIN_SCOPED_PROPVARIANT_H_

#include <windows.h>

#include <propidl.h>

#include "base/logging.h"
#include "base/macros.h"

namespace base {
namespace win {

// Owns one PROPVARIANT and clears it with PropVariantClear.
class ScopedPropVariant {
 public:
  ScopedPropVariant() { PropVariantInit(&pv_); }
  ~ScopedPropVariant() { Reset(); }

  // Where a callee may store a new value; the holder must be empty.
  PROPVARIANT* Receive() {
    DCHECK_EQ(pv_.vt, VT_EMPTY);
    return &pv_;
  }

  // Clears the held value; it becomes VT_EMPTY.
  void Reset() {
    if (pv_.vt != VT_EMPTY) {
      HRESULT result = ::PropVariantClear(&pv_);
      DCHECK_EQ(result, S_OK);
    }
  }

  const PROPVARIANT& get() const { return pv_; }
  const PROPVARIANT* ptr() const { return &pv_; }

 private:
  PROPVARIANT pv_;

  DISALLOW_COPY_AND_ASSIGN(ScopedPropVariant);
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_PROPVARIANT_H_
