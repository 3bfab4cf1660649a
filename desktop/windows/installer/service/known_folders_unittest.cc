/*
 * Checks GetKnownFolderPath() on the running system, taking the expected paths from direct
 * SHGetFolderPathW calls instead of fixed strings. An invented folder id drives the lookup into
 * its CSIDL fallback, and scoped overrides give answers that do not depend on the machine. The
 * tests create no folders of their own.
 */
#include "desktop/windows/installer/service/known_folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "base/files/file_path.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// No system knows this folder.
const KNOWNFOLDERID kUnknownFolder = {
    0x5a0f9c11,
    0x4d2e,
    0x4b7a,
    {0x9e, 0x51, 0x3c, 0x7d, 0x0a, 0x21, 0x66, 0x08}};

base::FilePath CsidlPath(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  EXPECT_EQ(S_OK, ::SHGetFolderPathW(nullptr, csidl, nullptr,
                                     SHGFP_TYPE_CURRENT, buffer));
  return base::FilePath(buffer);
}

// Paths that come from two different shell calls may differ in case and still name the same
// folder.
bool SamePath(const base::FilePath& a, const base::FilePath& b) {
  return base::FilePath::CompareEqualIgnoreCase(a.value(), b.value());
}

TEST(KnownFoldersTest, KnownFolder) {
  base::FilePath path;
  ASSERT_TRUE(GetKnownFolderPath(FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA,
                                 &path, false));
  EXPECT_TRUE(SamePath(CsidlPath(CSIDL_LOCAL_APPDATA), path)) << path.value();
}

TEST(KnownFoldersTest, FolderTheSystemCannotGiveFallsBackToItsCsidl) {
  // The two values take different ways: with false the unknown id is asked for once, with true a
  // second time with the creation flags. Both must end at the CSIDL folder.
  for (bool create : {false, true}) {
    base::FilePath path;
    ASSERT_TRUE(
        GetKnownFolderPath(kUnknownFolder, CSIDL_LOCAL_APPDATA, &path, create));
    EXPECT_TRUE(SamePath(CsidlPath(CSIDL_LOCAL_APPDATA), path)) << path.value();
  }
}

TEST(KnownFoldersTest, FolderWithoutAnyPathFails) {
  // Starts with a value of its own, so that a write to |path| on failure would show in the last
  // check.
  base::FilePath path(L"untouched");
  EXPECT_FALSE(GetKnownFolderPath(kUnknownFolder, kNoCsidl, &path, true));
  // Unlike kNoCsidl, this number is passed on to SHGetFolderPathW, so here the failure has to come
  // from the system.
  EXPECT_FALSE(GetKnownFolderPath(kUnknownFolder, 0x7F, &path, false));
  EXPECT_EQ(L"untouched", path.value());
}

TEST(KnownFoldersTest, PerUserProgramFilesIsAlwaysAvailable) {
  // Systems without the per-user Program Files give the local application
  // data folder instead.
  base::FilePath path;
  ASSERT_TRUE(GetKnownFolderPath(FOLDERID_UserProgramFiles, CSIDL_LOCAL_APPDATA,
                                 &path, false));
  // Either answer is right: a folder below the local application data, or, through the fallback,
  // that folder itself.
  EXPECT_TRUE(CsidlPath(CSIDL_LOCAL_APPDATA).IsParent(path) ||
              SamePath(CsidlPath(CSIDL_LOCAL_APPDATA), path))
      << path.value();
}

TEST(KnownFoldersTest, ScopedOverrideAnswersForItsFolderUntilItEnds) {
  const base::FilePath local_app_data = CsidlPath(CSIDL_LOCAL_APPDATA);
  base::FilePath path;
  {
    // The folder need not exist, as an override's path is returned without asking the file system.
    ScopedKnownFolderPathForTesting fixed(FOLDERID_UserProgramFiles,
                                          base::FilePath(L"C:\\Fixed"));
    ASSERT_TRUE(GetKnownFolderPath(FOLDERID_UserProgramFiles,
                                   CSIDL_LOCAL_APPDATA, &path, false));
    EXPECT_EQ(L"C:\\Fixed", path.value());
    {
      // A system that does not know the folder: its CSIDL answers.
      ScopedKnownFolderPathForTesting unknown(FOLDERID_UserProgramFiles,
                                              base::FilePath());
      ASSERT_TRUE(GetKnownFolderPath(FOLDERID_UserProgramFiles,
                                     CSIDL_LOCAL_APPDATA, &path, false));
      EXPECT_TRUE(SamePath(local_app_data, path)) << path.value();
      // With the API passed over and no CSIDL given, nothing is left to answer, even on a system
      // that does know this folder.
      EXPECT_FALSE(GetKnownFolderPath(FOLDERID_UserProgramFiles, kNoCsidl,
                                      &path, false));
    }
    // The inner override has ended, so the outer one is the head of the stack again.
    ASSERT_TRUE(GetKnownFolderPath(FOLDERID_UserProgramFiles,
                                   CSIDL_LOCAL_APPDATA, &path, false));
    EXPECT_EQ(L"C:\\Fixed", path.value());
    // Other folders stay the system's.
    ASSERT_TRUE(GetKnownFolderPath(FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA,
                                   &path, false));
    EXPECT_TRUE(SamePath(local_app_data, path)) << path.value();
  }
  ASSERT_TRUE(GetKnownFolderPath(FOLDERID_UserProgramFiles, CSIDL_LOCAL_APPDATA,
                                 &path, false));
  // What the system answers differs between machines, so the test only rules out that the override
  // is still in force.
  EXPECT_NE(L"C:\\Fixed", path.value());
}

}  // namespace
}  // namespace installer
