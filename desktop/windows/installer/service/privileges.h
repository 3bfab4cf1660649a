// Administrator membership and token privileges, and the one interface
// through which the installer asks the questions that decide elevation, so
// that tests can answer them as a standard user would.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_PRIVILEGES_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_PRIVILEGES_H_

#include <windows.h>

#include <accctrl.h>
#include <stdint.h>

#include <vector>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/win/scoped_handle.h"

namespace installer {

// Whether the process token belongs to the built-in Administrators group.
// With |check_linked_token|, an administrator running unelevated under User
// Account Control counts too (the full token linked to the limited one is
// asked); without it only an elevated administrator does.
bool IsUserAdmin(bool check_linked_token);

// The SID of the built-in Administrators group (S-1-5-32-544).
bool GetAdministratorsSid(std::vector<uint8_t>* sid);

// Enables or disables the privilege named |privilege_name| (such as
// SE_TAKE_OWNERSHIP_NAME) in |token|, which needs TOKEN_ADJUST_PRIVILEGES.
// False when the name is unknown or the token does not hold the privilege.
bool EnablePrivilege(const wchar_t* privilege_name, bool enable, HANDLE token);

// Enables the privilege named |privilege_name| in the process token, where
// the token holds it, for the life of the object; then puts back the state
// it had.
class ScopedPrivilege {
 public:
  explicit ScopedPrivilege(const wchar_t* privilege_name);
  ~ScopedPrivilege();

  [[nodiscard]] bool enabled() const { return enabled_; }

 private:
  base::win::ScopedHandle token_;
  TOKEN_PRIVILEGES previous_ = {};
  bool enabled_ = false;

  DISALLOW_COPY_AND_ASSIGN(ScopedPrivilege);
};

// The questions whose answers decide whether the installer must elevate.
class PrivilegeQueries {
 public:
  virtual ~PrivilegeQueries() {}

  // See installer::IsUserAdmin().
  virtual bool IsUserAdmin(bool check_linked_token) = 0;

  // See installer::HasAccess() (security_util.h).
  virtual bool HasAccess(const base::string16& object_name,
                         SE_OBJECT_TYPE object_type,
                         ACCESS_MASK desired_access) = 0;
};

// The process's answers: the token and access-check APIs, unless a test has
// put other answers in place.
PrivilegeQueries* GetPrivilegeQueries();

// Makes GetPrivilegeQueries() return |queries| for the life of the object.
// For tests; not thread-safe against concurrent overrides.
class ScopedPrivilegeQueriesForTesting {
 public:
  explicit ScopedPrivilegeQueriesForTesting(PrivilegeQueries* queries);
  ~ScopedPrivilegeQueriesForTesting();

 private:
  PrivilegeQueries* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedPrivilegeQueriesForTesting);
};

namespace internal {

// IsUserAdmin() for |token|, which needs TOKEN_QUERY | TOKEN_DUPLICATE.
bool IsTokenAdmin(HANDLE token, bool check_linked_token);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_PRIVILEGES_H_
