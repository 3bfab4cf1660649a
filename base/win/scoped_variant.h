#ifndef BASE_WIN_SCOPED_VARIANT_H_
#define BASE_WIN_SCOPED_VARIANT_H_

#include <windows.h>

#include <oleauto.h>

#include "base/macros.h"

namespace base {
namespace win {

// Owns one VARIANT and clears it with VariantClear.
class ScopedVariant {
 public:
  // VT_EMPTY.
  ScopedVariant();
  // A VT_BSTR holding a new copy of the NUL-terminated |str|.
  explicit ScopedVariant(const wchar_t* str);
  ~ScopedVariant();

  VARTYPE type() const { return var_.vt; }

  // Clears the held value and takes ownership of |var|.
  void Reset(const VARIANT& var);
  // Clears the held value.
  void Reset();
  // Gives up ownership; the held value becomes VT_EMPTY.
  VARIANT Release();
  // Clears the held value and returns where a callee may store a new one.
  VARIANT* Receive();

  const VARIANT* ptr() const { return &var_; }

 private:
  VARIANT var_;

  DISALLOW_COPY_AND_ASSIGN(ScopedVariant);
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_VARIANT_H_
