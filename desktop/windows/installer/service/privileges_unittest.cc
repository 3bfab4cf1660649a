/*
 * Tests the token functions on the process's own token, so how much is checked depends on the
 * account: what needs an elevated administrator is skipped elsewhere. The replacement of the
 * queries is tested with mocks and works under any account. Helpers open the token and read a
 * privilege's state through PrivilegeCheck, apart from the code under test.
 */
#include "desktop/windows/installer/service/privileges.h"

#include <windows.h>

#include <shlobj.h>

#include "base/win/scoped_handle.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

using testing::_;
using testing::Return;

class MockPrivilegeQueries : public PrivilegeQueries {
 public:
  MOCK_METHOD(bool, IsUserAdmin, (bool check_linked_token), (override));
  MOCK_METHOD(bool,
              HasAccess,
              (const base::string16& object_name,
               SE_OBJECT_TYPE object_type,
               ACCESS_MASK desired_access),
              (override));
};

// A failure is recorded without ending the test, which then goes on with an empty handle.
base::win::ScopedHandle OpenOwnToken(DWORD access) {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), access, &token));
  return base::win::ScopedHandle(token);
}

// Tells enabled from merely held: a privilege that the token holds but has switched off gives
// false.
bool IsPrivilegeEnabled(HANDLE token, const wchar_t* name) {
  PRIVILEGE_SET set = {};
  set.PrivilegeCount = 1;
  set.Control = PRIVILEGE_SET_ALL_NECESSARY;
  EXPECT_TRUE(::LookupPrivilegeValueW(nullptr, name, &set.Privilege[0].Luid));
  BOOL enabled = FALSE;
  EXPECT_TRUE(::PrivilegeCheck(token, &set, &enabled));
  return enabled != FALSE;
}

TEST(PrivilegesTest, IsUserAdminAgreesWithTheShell) {
  EXPECT_EQ(::IsUserAnAdmin() != FALSE, IsUserAdmin(false));
  // The linked token can only add membership.
  if (IsUserAdmin(false)) {
    // Checked in this direction only: for an administrator running unelevated, the answer is false
    // without the linked token and true with it.
    EXPECT_TRUE(IsUserAdmin(true));
  }
}

TEST(PrivilegesTest, LimitedTokenOfAnAdministratorCountsWithLinkedToken) {
  base::win::ScopedHandle token = OpenOwnToken(TOKEN_QUERY | TOKEN_DUPLICATE);
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token.Get(), TokenElevationType, &type,
                                    sizeof(type), &size));
  // Only a split token has the full type. With the default type there is no limited counterpart to
  // fetch below.
  if (type != TokenElevationTypeFull)
    GTEST_SKIP() << "Needs an elevated administrator with a split token.";

  // The linked token of a full token is the limited one of the same user.
  TOKEN_LINKED_TOKEN linked = {};
  ASSERT_TRUE(::GetTokenInformation(token.Get(), TokenLinkedToken, &linked,
                                    sizeof(linked), &size));
  // The query hands over a handle that the caller must close.
  base::win::ScopedHandle limited(linked.LinkedToken);
  ASSERT_TRUE(::GetTokenInformation(limited.Get(), TokenElevationType, &type,
                                    sizeof(type), &size));
  // Makes sure that the next check really takes the way through the linked token.
  ASSERT_EQ(TokenElevationTypeLimited, type);

  // Without the linked token Windows says no here; Wine keeps the
  // Administrators group enabled in the limited token, so that side is left
  // to the PrivilegeQueries fakes.
  EXPECT_TRUE(internal::IsTokenAdmin(limited.Get(), true));
  // A full token is not exchanged for its linked one, so both values of the flag ask this same
  // token.
  EXPECT_TRUE(internal::IsTokenAdmin(token.Get(), true));
  EXPECT_TRUE(internal::IsTokenAdmin(token.Get(), false));
}

TEST(PrivilegesTest, EnablePrivilege) {
  base::win::ScopedHandle token =
      OpenOwnToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
  if (!IsUserAdmin(false))
    GTEST_SKIP() << "Needs a token that holds SeTakeOwnershipPrivilege.";

  // The handle refers to the process's token itself, so the change holds for the whole process
  // until the second call disables the privilege again.
  EXPECT_TRUE(EnablePrivilege(SE_TAKE_OWNERSHIP_NAME, true, token.Get()));
  EXPECT_TRUE(IsPrivilegeEnabled(token.Get(), SE_TAKE_OWNERSHIP_NAME));
  EXPECT_TRUE(EnablePrivilege(SE_TAKE_OWNERSHIP_NAME, false, token.Get()));
  EXPECT_FALSE(IsPrivilegeEnabled(token.Get(), SE_TAKE_OWNERSHIP_NAME));

  // Unknown names, and privileges that the token does not hold, fail.
  EXPECT_FALSE(EnablePrivilege(L"SeNoSuchPrivilege", true, token.Get()));
  // This name is known, so the lookup succeeds and the adjustment itself reports success. The
  // false comes from the last error alone.
  EXPECT_FALSE(EnablePrivilege(SE_CREATE_TOKEN_NAME, true, token.Get()));
}

TEST(PrivilegesTest, AdministratorsSid) {
  std::vector<uint8_t> sid;
  ASSERT_TRUE(GetAdministratorsSid(&sid));
  // Comes first, and ends the test on failure, because GetLengthSid is only defined for a valid
  // SID.
  ASSERT_TRUE(::IsValidSid(sid.data()));
  // Shows that the vector was cut from the largest SID size down to the length in use.
  EXPECT_EQ(::GetLengthSid(sid.data()), sid.size());
  EXPECT_TRUE(::IsWellKnownSid(sid.data(), WinBuiltinAdministratorsSid));
}

TEST(PrivilegesTest, QueriesCanBeReplacedForTests) {
  // Taken before any override, to be compared with what is in place once all of them have ended.
  PrivilegeQueries* real = GetPrivilegeQueries();
  ASSERT_TRUE(real);
  EXPECT_EQ(IsUserAdmin(true), real->IsUserAdmin(true));

  MockPrivilegeQueries standard_user;
  EXPECT_CALL(standard_user, IsUserAdmin(_)).WillRepeatedly(Return(false));
  // Expects exactly one call with exactly these arguments; a second call or another access mask
  // would fail the test.
  EXPECT_CALL(standard_user, HasAccess(base::string16(L"C:\\Program Files"),
                                       SE_FILE_OBJECT, 0x1201BF))
      .WillOnce(Return(false));
  {
    // Declared after the mock, so the override ends before the mock is destroyed.
    ScopedPrivilegeQueriesForTesting scoped(&standard_user);
    EXPECT_EQ(&standard_user, GetPrivilegeQueries());
    EXPECT_FALSE(GetPrivilegeQueries()->IsUserAdmin(true));
    EXPECT_FALSE(GetPrivilegeQueries()->HasAccess(L"C:\\Program Files",
                                                  SE_FILE_OBJECT, 0x1201BF));
    // Needs no expectations, as only its address is compared.
    MockPrivilegeQueries inner;
    {
      ScopedPrivilegeQueriesForTesting nested(&inner);
      EXPECT_EQ(&inner, GetPrivilegeQueries());
    }
    // The nested override brings back the one that it replaced, not the token-based answers.
    EXPECT_EQ(&standard_user, GetPrivilegeQueries());
  }
  EXPECT_EQ(real, GetPrivilegeQueries());
}

}  // namespace
}  // namespace installer
