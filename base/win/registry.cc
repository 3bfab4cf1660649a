#include "base/win/registry.h"

#include <wchar.h>

namespace base {
namespace win {

namespace {

// Any of these in an access mask means the caller wants to write, so the
// constructor creates the key instead of opening it.
const REGSAM kWriteAccess =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK;

// The longest text value ReadValue reads, in characters.
const DWORD kMaxStringLength = 1024;

}  // namespace

RegKey::RegKey() : key_(nullptr), wow64access_(0) {}

RegKey::RegKey(HKEY rootkey, const wchar_t* subkey, REGSAM access)
    : key_(nullptr), wow64access_(0) {
  if (!rootkey) {
    wow64access_ = access & KEY_WOW64_RES;
    return;
  }
  if (access & kWriteAccess)
    Create(rootkey, subkey, access);
  else
    Open(rootkey, subkey, access);
}

RegKey::~RegKey() {
  Close();
}

LONG RegKey::Create(HKEY rootkey, const wchar_t* subkey, REGSAM access) {
  HKEY subhkey = nullptr;
  DWORD disposition = 0;
  LONG result =
      ::RegCreateKeyExW(rootkey, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        access, nullptr, &subhkey, &disposition);
  if (result == ERROR_SUCCESS) {
    Close();
    key_ = subhkey;
    wow64access_ = access & KEY_WOW64_RES;
  }
  return result;
}

LONG RegKey::Open(HKEY rootkey, const wchar_t* subkey, REGSAM access) {
  HKEY subhkey = nullptr;
  LONG result = ::RegOpenKeyExW(rootkey, subkey, 0, access, &subhkey);
  if (result == ERROR_SUCCESS) {
    Close();
    key_ = subhkey;
    wow64access_ = access & KEY_WOW64_RES;
  }
  return result;
}

void RegKey::Close() {
  if (key_) {
    ::RegCloseKey(key_);
    key_ = nullptr;
  }
  wow64access_ = 0;
}

bool RegKey::HasValue(const wchar_t* value_name) const {
  return ::RegQueryValueExW(key_, value_name, nullptr, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

LONG RegKey::ReadValueDW(const wchar_t* name, DWORD* out_value) const {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  LONG result = ::RegQueryValueExW(key_, name, nullptr, &type,
                                   reinterpret_cast<BYTE*>(&value), &size);
  // A longer value does not fit the buffer; it is not a DWORD either.
  if (result == ERROR_MORE_DATA)
    return ERROR_CANTREAD;
  if (result != ERROR_SUCCESS)
    return result;
  if ((type != REG_DWORD && type != REG_BINARY) || size != sizeof(value))
    return ERROR_CANTREAD;
  *out_value = value;
  return ERROR_SUCCESS;
}

LONG RegKey::ReadValue(const wchar_t* name, string16* out_value) const {
  // One character more than the registry may fill, so that a value stored
  // without its terminator can be terminated here.
  wchar_t raw[kMaxStringLength + 1];
  DWORD type = 0;
  DWORD size = kMaxStringLength * sizeof(wchar_t);
  LONG result = ::RegQueryValueExW(key_, name, nullptr, &type,
                                   reinterpret_cast<BYTE*>(raw), &size);
  if (result != ERROR_SUCCESS)
    return result;
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    return ERROR_CANTREAD;

  // Only the bytes the registry returned are text; an odd last byte is not
  // a whole character.
  const size_t stored_chars = size / sizeof(wchar_t);
  raw[stored_chars] = L'\0';
  const size_t length = wcsnlen(raw, stored_chars);

  if (type == REG_SZ) {
    out_value->assign(raw, length);
    return ERROR_SUCCESS;
  }

  wchar_t expanded[kMaxStringLength];
  DWORD needed = ::ExpandEnvironmentStringsW(raw, expanded, kMaxStringLength);
  if (needed == 0 || needed > kMaxStringLength)
    return ERROR_MORE_DATA;
  out_value->assign(expanded, wcsnlen(expanded, needed));
  return ERROR_SUCCESS;
}

LONG RegKey::WriteValue(const wchar_t* name, DWORD in_value) {
  return WriteValue(name, &in_value, sizeof(in_value), REG_DWORD);
}

LONG RegKey::WriteValue(const wchar_t* name, const wchar_t* in_value) {
  const size_t bytes = (wcslen(in_value) + 1) * sizeof(wchar_t);
  if (bytes > MAXDWORD)
    return ERROR_INVALID_PARAMETER;
  return WriteValue(name, in_value, static_cast<DWORD>(bytes), REG_SZ);
}

LONG RegKey::WriteValue(const wchar_t* name,
                        const void* data,
                        DWORD data_size,
                        DWORD data_type) {
  return ::RegSetValueExW(key_, name, 0, data_type,
                          static_cast<const BYTE*>(data), data_size);
}

LONG RegKey::DeleteValue(const wchar_t* name) {
  return ::RegDeleteValueW(key_, name);
}

}  // namespace win
}  // namespace base
