// Who the current user is: names in the system's formats and the SID of the
// process token.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_CURRENT_USER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_CURRENT_USER_H_

#include <windows.h>

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>

#include <stdint.h>

#include <vector>

#include "base/strings/string16.h"

namespace installer {

// The current user's name in |format|; NameSamCompatible gives
// "DOMAIN\user". False when the system cannot give that format.
bool GetCurrentUserName(base::string16* name, EXTENDED_NAME_FORMAT format);

// The user's logon name (GetUserNameW). Not unique across machines and
// domains: use GetCurrentUserSid() to name the user in an access list.
bool GetCurrentUserLogonName(base::string16* name);

// The user's display name ("First Last"); domain accounts only, as a rule.
bool GetCurrentUserDisplayName(base::string16* name);

// A copy of the SID of the process token's user.
bool GetCurrentUserSid(std::vector<uint8_t>* sid);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_CURRENT_USER_H_
