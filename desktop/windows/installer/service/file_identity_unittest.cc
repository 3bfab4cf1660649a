/*
 * Checks file identity on real files and on records filled by hand. The real files show that a
 * hard link or a change of case leads to the same identity, while equal contents do not. The
 * hand-made records vary one field at a time.
 */
#include "desktop/windows/installer/service/file_identity.h"

#include <windows.h>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

TEST(FileIdentityTest, SameFileUnderOtherNames) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  base::FilePath file = temp_dir.GetPath().Append(L"zorvi.exe");
  base::FilePath other = temp_dir.GetPath().Append(L"other.exe");
  base::FilePath link = temp_dir.GetPath().Append(L"link.exe");
  // Both files get the same single byte, so size and contents cannot tell them apart.
  ASSERT_EQ(1, base::WriteFile(file, "a", 1));
  ASSERT_EQ(1, base::WriteFile(other, "a", 1));
  // A hard link is a second directory entry for the same file, so it shares the volume and index
  // of |file|.
  ASSERT_TRUE(
      ::CreateHardLinkW(link.value().c_str(), file.value().c_str(), nullptr));

  BY_HANDLE_FILE_INFORMATION file_info, other_info, link_info, upper_info;
  ASSERT_TRUE(GetFileInformation(file, &file_info));
  ASSERT_TRUE(GetFileInformation(other, &other_info));
  ASSERT_TRUE(GetFileInformation(link, &link_info));
  // Relies on Windows looking up paths without regard to case.
  ASSERT_TRUE(GetFileInformation(
      base::FilePath(base::ToUpperASCII(file.value())), &upper_info));
  EXPECT_TRUE(IsSameFileIdentity(file_info, link_info));
  EXPECT_TRUE(IsSameFileIdentity(file_info, upper_info));
  EXPECT_FALSE(IsSameFileIdentity(file_info, other_info));
}

TEST(FileIdentityTest, MissingFileFails) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  BY_HANDLE_FILE_INFORMATION info;
  EXPECT_FALSE(
      GetFileInformation(temp_dir.GetPath().Append(L"missing.exe"), &info));
  EXPECT_FALSE(GetFileInformation(base::FilePath(), &info));
}

TEST(FileIdentityTest, EveryFieldOfTheIdentityCounts) {
  BY_HANDLE_FILE_INFORMATION a = {};
  a.dwVolumeSerialNumber = 1;
  a.nFileIndexHigh = 2;
  a.nFileIndexLow = 3;
  BY_HANDLE_FILE_INFORMATION b = a;
  b.nFileSizeLow = 99;  // Not part of the identity.
  EXPECT_TRUE(IsSameFileIdentity(a, b));
  // Each round starts again from a full copy, so that exactly one field differs and a comparison
  // that skipped it would fail the test.
  b = a;
  b.dwVolumeSerialNumber = 4;
  EXPECT_FALSE(IsSameFileIdentity(a, b));
  b = a;
  b.nFileIndexHigh = 4;
  EXPECT_FALSE(IsSameFileIdentity(a, b));
  b = a;
  b.nFileIndexLow = 4;
  EXPECT_FALSE(IsSameFileIdentity(a, b));
}

}  // namespace
}  // namespace installer
