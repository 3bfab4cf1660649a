/*
 * Reads administrator membership from access tokens, switches token privileges, and hands out the
 * object that answers questions about elevation. IsUserAdmin() opens the process token and leaves
 * the decision to internal::IsTokenAdmin(), while EnablePrivilege() and ScopedPrivilege share
 * AdjustPrivilege(). GetPrivilegeQueries() returns the token-based answers unless
 * g_queries_for_testing holds a replacement. A Windows call that fails gives false, so a
 * membership that cannot be determined counts as none.
 */
#include "desktop/windows/installer/service/privileges.h"

#include <atomic>
#include <vector>

#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/security_util.h"

namespace installer {

namespace {

class TokenPrivilegeQueries : public PrivilegeQueries {
 public:
  bool IsUserAdmin(bool check_linked_token) override {
    // The namespace must be named: a plain IsUserAdmin() would find this member and call itself
    // without end. The same holds for HasAccess() below.
    return installer::IsUserAdmin(check_linked_token);
  }

  bool HasAccess(const base::string16& object_name,
                 SE_OBJECT_TYPE object_type,
                 ACCESS_MASK desired_access) override {
    return installer::HasAccess(object_name, object_type, desired_access);
  }
};

// Not owned. Null means that the token-based answers are in use.
std::atomic<PrivilegeQueries*> g_queries_for_testing{nullptr};

}  // namespace

bool IsUserAdmin(bool check_linked_token) {
  HANDLE raw_token = nullptr;
  // IsTokenAdmin() needs both rights: TOKEN_QUERY to read the elevation type, TOKEN_DUPLICATE to
  // make the copy that it checks.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE,
                          &raw_token)) {
    return false;
  }
  base::win::ScopedHandle token(raw_token);
  return internal::IsTokenAdmin(token.Get(), check_linked_token);
}

namespace {

// Sets the one privilege |privilege_name| of |token| on or off; |previous|,
// when given, receives what the call changed. False when the name is
// unknown or the token does not hold the privilege.
bool AdjustPrivilege(const wchar_t* privilege_name,
                     bool enable,
                     HANDLE token,
                     TOKEN_PRIVILEGES* previous) {
  // The structure has room for exactly one entry, which also makes |previous| large enough for
  // whatever this call can change.
  TOKEN_PRIVILEGES privileges = {};
  if (!::LookupPrivilegeValueW(nullptr, privilege_name,
                               &privileges.Privileges[0].Luid)) {
    return false;
  }
  privileges.PrivilegeCount = 1;
  // Zero disables the privilege but leaves it in the token, so it can be enabled again later.
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  // sizeof does not evaluate its operand, so this holds for a null |previous| too.
  DWORD size = sizeof(*previous);
  // AdjustTokenPrivileges succeeds when the token lacks the privilege; only
  // the last error tells.
  if (!::AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges),
                               previous, previous ? &size : nullptr)) {
    return false;
  }
  // Has to come straight after the adjustment, since another call in between could replace the
  // last error.
  return ::GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

}  // namespace

bool EnablePrivilege(const wchar_t* privilege_name, bool enable, HANDLE token) {
  return AdjustPrivilege(privilege_name, enable, token, nullptr);
}

ScopedPrivilege::ScopedPrivilege(const wchar_t* privilege_name) {
  HANDLE raw_token = nullptr;
  // TOKEN_QUERY is needed as well because the adjustment asks for the previous state. If opening
  // fails, enabled_ stays false and the destructor changes nothing.
  if (!::OpenProcessToken(::GetCurrentProcess(),
                          TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw_token)) {
    return;
  }
  token_.Set(raw_token);
  enabled_ = AdjustPrivilege(privilege_name, /*enable=*/true, token_.Get(),
                             &previous_);
}

ScopedPrivilege::~ScopedPrivilege() {
  // |previous_| lists only what the constructor changed: nothing when the
  // privilege was enabled already.
  if (enabled_)
    ::AdjustTokenPrivileges(token_.Get(), FALSE, &previous_, 0, nullptr,
                            nullptr);
}

bool GetAdministratorsSid(std::vector<uint8_t>* sid) {
  // Goes in as the buffer's capacity and comes back as the SID's length. For S-1-5-32-544 that is
  // 8 bytes plus two sub-authorities of 4 bytes, so the buffer shrinks to 16.
  DWORD size = SECURITY_MAX_SID_SIZE;
  std::vector<uint8_t> buffer(size);
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, buffer.data(),
                            &size)) {
    return false;
  }
  buffer.resize(size);
  // Swapped in only after success, so a failure leaves the caller's vector as it was.
  sid->swap(buffer);
  return true;
}

PrivilegeQueries* GetPrivilegeQueries() {
  // Created on first use and never deleted, so the pointer stays valid until the process ends.
  // Callers must not delete it.
  static TokenPrivilegeQueries* const token_queries =
      new TokenPrivilegeQueries();
  PrivilegeQueries* queries = g_queries_for_testing.load();
  return queries ? queries : token_queries;
}

ScopedPrivilegeQueriesForTesting::ScopedPrivilegeQueriesForTesting(
    PrivilegeQueries* queries)
    : previous_(g_queries_for_testing.exchange(queries)) {}

// Puts back what was in force at construction, so nested objects must end innermost first.
// |queries| has to outlive this object.
ScopedPrivilegeQueriesForTesting::~ScopedPrivilegeQueriesForTesting() {
  g_queries_for_testing.store(previous_);
}

namespace internal {

bool IsTokenAdmin(HANDLE token, bool check_linked_token) {
  // Declared outside the block because |token| may borrow its handle until the end of the
  // function.
  base::win::ScopedHandle linked_token;
  // Elevation types exist from Vista on; on older systems the given token is asked as it is.
  if (check_linked_token &&
      base::win::GetVersion() >= base::win::VERSION_VISTA) {
    TOKEN_ELEVATION_TYPE elevation_type = TokenElevationTypeDefault;
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenElevationType, &elevation_type,
                               sizeof(elevation_type), &size)) {
      return false;
    }
    // A limited token of a split administrator: the full token is linked.
    if (elevation_type == TokenElevationTypeLimited) {
      TOKEN_LINKED_TOKEN linked = {};
      if (!::GetTokenInformation(token, TokenLinkedToken, &linked,
                                 sizeof(linked), &size)) {
        return false;
      }
      linked_token.Set(linked.LinkedToken);
      token = linked_token.Get();
    }
  }

  // CheckTokenMembership takes an impersonation token, while a process token is a primary one. The
  // identification level is enough for a membership check.
  HANDLE raw_identification = nullptr;
  if (!::DuplicateToken(token, SecurityIdentification, &raw_identification))
    return false;
  base::win::ScopedHandle identification(raw_identification);

  std::vector<uint8_t> administrators;
  if (!GetAdministratorsSid(&administrators))
    return false;
  BOOL is_member = FALSE;
  // Only enabled groups count. A limited token carries Administrators for denying access only,
  // which is why the linked token has to be asked for such a user.
  return ::CheckTokenMembership(identification.Get(), administrators.data(),
                                &is_member) &&
         is_member;
}

}  // namespace internal

}  // namespace installer
