#ifndef BASE_WIN_REGISTRY_H_
#define BASE_WIN_REGISTRY_H_

#include <windows.h>

#include "base/macros.h"
#include "base/strings/string16.h"

namespace base {
namespace win {

// Owns one open registry key and reads and writes its values. Every
// operation returns a Windows error code (ERROR_SUCCESS on success); a failed
// open or create leaves the object as it was.
class RegKey {
 public:
  RegKey();
  // Creates the key when |access| asks for writing (KEY_SET_VALUE,
  // KEY_CREATE_SUB_KEY or KEY_CREATE_LINK), else opens it; see Valid(). With
  // a null |rootkey| nothing is opened and only the WOW64 bits are kept.
  RegKey(HKEY rootkey, const wchar_t* subkey, REGSAM access);
  ~RegKey();

  // Creates the key or opens it when it exists; on success the key held
  // before is closed and replaced.
  LONG Create(HKEY rootkey, const wchar_t* subkey, REGSAM access);

  // Opens an existing key; on success the key held before is closed and
  // replaced, on failure it is kept.
  LONG Open(HKEY rootkey, const wchar_t* subkey, REGSAM access);

  void Close();

  bool Valid() const { return key_ != nullptr; }
  HKEY Handle() const { return key_; }
  // The KEY_WOW64_64KEY / KEY_WOW64_32KEY bits of the last open or create.
  REGSAM wow64access() const { return wow64access_; }

  bool HasValue(const wchar_t* value_name) const;

  // Reads a 4-byte REG_DWORD or REG_BINARY value; anything else (another
  // type or size) gives ERROR_CANTREAD. |out_value| is written only on
  // success.
  LONG ReadValueDW(const wchar_t* name, DWORD* out_value) const;

  // Reads a REG_SZ or REG_EXPAND_SZ value of at most 1024 characters; an
  // REG_EXPAND_SZ value is returned with its environment variables expanded.
  // The text ends at its first NUL or at the end of the stored bytes, so a
  // value written without a terminator reads back whole. Other types give
  // ERROR_CANTREAD, longer values ERROR_MORE_DATA.
  LONG ReadValue(const wchar_t* name, string16* out_value) const;

  LONG WriteValue(const wchar_t* name, DWORD in_value);
  // Writes a REG_SZ value with its terminator.
  LONG WriteValue(const wchar_t* name, const wchar_t* in_value);
  LONG WriteValue(const wchar_t* name,
                  const void* data,
                  DWORD data_size,
                  DWORD data_type);

  LONG DeleteValue(const wchar_t* name);

 private:
  HKEY key_;
  REGSAM wow64access_;

  DISALLOW_COPY_AND_ASSIGN(RegKey);
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_REGISTRY_H_
