/*
 * Asks Windows anew on each call who the user is, and writes the caller's output only after the
 * last step has succeeded, so a false return leaves it unchanged. The names follow the calling
 * thread, even while it impersonates; the SID is the process's.
 */
#include "desktop/windows/installer/service/current_user.h"

#include <memory>

#include "base/win/scoped_handle.h"

namespace installer {

namespace {

// One more than UNLEN: the longest logon name and its terminator.
const DWORD kLogonNameBufferLength = 257;

}  // namespace

bool GetCurrentUserName(base::string16* name, EXTENDED_NAME_FORMAT format) {
  ULONG size = 0;
  if (!::GetUserNameExW(format, nullptr, &size) &&
      ::GetLastError() != ERROR_MORE_DATA) {
    return false;
  }
  // The size query counts the terminator on some systems and not on others.
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[size + 1]);
  // For a six-character name size is 6 or 7 here, so 7 or 8 characters are offered and the
  // terminator fits either way.
  ULONG length = size + 1;
  if (!::GetUserNameExW(format, buffer.get(), &length))
    return false;
  buffer[size] = L'\0';
  name->assign(buffer.get());
  return true;
}

bool GetCurrentUserLogonName(base::string16* name) {
  wchar_t buffer[kLogonNameBufferLength];
  DWORD length = kLogonNameBufferLength;
  if (!::GetUserNameW(buffer, &length))
    return false;
  buffer[kLogonNameBufferLength - 1] = L'\0';
  name->assign(buffer);
  return true;
}

bool GetCurrentUserDisplayName(base::string16* name) {
  return GetCurrentUserName(name, NameDisplay);
}

bool GetCurrentUserSid(std::vector<uint8_t>* sid) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token))
    return false;
  base::win::ScopedHandle token(raw_token);

  // The sizing call is expected to fail, so its result is ignored; a size still at 0 reveals a
  // real failure.
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER))
    return false;
  std::vector<uint8_t> buffer(size);
  if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size,
                             &size)) {
    return false;
  }
  // This pointer leads into buffer, so the SID must be copied out before buffer is destroyed.
  PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(user))
    return false;
  DWORD length = ::GetLengthSid(user);
  std::vector<uint8_t> copy(length);
  if (!::CopySid(length, copy.data(), user))
    return false;
  sid->swap(copy);
  return true;
}

}  // namespace installer
