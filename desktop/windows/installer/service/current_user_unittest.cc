/*
 * Checks the queries about the current user against each other and against the system's own
 * account lookup. The names vary by machine, so the tests compare two answers rather than expect
 * fixed text.
 */
#include "desktop/windows/installer/service/current_user.h"

#include <windows.h>

#include <sddl.h>

#include "base/files/file_path.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

TEST(CurrentUserTest, LogonNameIsTheAccountOfTheSamName) {
  base::string16 logon_name;
  ASSERT_TRUE(GetCurrentUserLogonName(&logon_name));
  ASSERT_FALSE(logon_name.empty());

  base::string16 sam_name;
  ASSERT_TRUE(GetCurrentUserName(&sam_name, NameSamCompatible));
  size_t separator = sam_name.find(L'\\');
  ASSERT_NE(base::string16::npos, separator);
  EXPECT_TRUE(base::FilePath::CompareEqualIgnoreCase(
      logon_name, sam_name.substr(separator + 1)));
  // find() covers the full length of the string, so a terminator counted into the length would
  // show up here.
  EXPECT_EQ(base::string16::npos, sam_name.find(L'\0'));
}

TEST(CurrentUserTest, DisplayNameIsNonEmptyWhenKnown) {
  base::string16 display_name = L"untouched";
  if (GetCurrentUserDisplayName(&display_name))
    EXPECT_FALSE(display_name.empty());
  else
    EXPECT_EQ(L"untouched", display_name);
}

TEST(CurrentUserTest, SidIsTheAccountsSid) {
  std::vector<uint8_t> sid;
  ASSERT_TRUE(GetCurrentUserSid(&sid));
  ASSERT_TRUE(::IsValidSid(sid.data()));
  EXPECT_EQ(::GetLengthSid(sid.data()), sid.size());

  base::string16 sam_name;
  ASSERT_TRUE(GetCurrentUserName(&sam_name, NameSamCompatible));
  BYTE account[SECURITY_MAX_SID_SIZE];
  DWORD account_size = sizeof(account);
  wchar_t domain[256];
  DWORD domain_size = 256;
  SID_NAME_USE use;
  // Resolves the account name to a SID by a second route, independent of GetCurrentUserSid().
  ASSERT_TRUE(::LookupAccountNameW(nullptr, sam_name.c_str(), account,
                                   &account_size, domain, &domain_size, &use));
  EXPECT_TRUE(::EqualSid(account, sid.data()));
}

}  // namespace
}  // namespace installer
