#ifndef BASE_WIN_SCOPED_BSTR_H_
#define BASE_WIN_SCOPED_BSTR_H_

#include <windows.h>

#include <oleauto.h>
#include <stddef.h>

#include "base/macros.h"

namespace base {
namespace win {

// Owns one BSTR and frees it with SysFreeString.
class ScopedBstr {
 public:
  ScopedBstr() : bstr_(nullptr) {}
  // Copies a NUL-terminated wide string into a new BSTR; null stays null.
  explicit ScopedBstr(const wchar_t* non_bstr);
  ~ScopedBstr();

  // Frees the held string and takes |bstr|.
  void Reset(BSTR bstr = nullptr);
  // Gives up ownership.
  BSTR Release();
  // Frees the held string and returns where a callee may store a new one.
  BSTR* Receive();

  // The length in characters, without the terminator.
  size_t Length() const;

  BSTR Get() const { return bstr_; }
  operator BSTR() const { return bstr_; }

 private:
  BSTR bstr_;

  DISALLOW_COPY_AND_ASSIGN(ScopedBstr);
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_BSTR_H_
