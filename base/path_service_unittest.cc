/*
 * Checks PathService through its public calls, with the system's real providers and with one test
 * provider whose paths are fixed strings. Overrides, cached answers and registered providers
 * belong to the process, so they outlive the test that made them. For that reason each test that
 * sets an override removes it before it ends, and the provider is registered once and shared.
 * Tests that change the current folder put it back before they assert on what they found.
 */
#include "base/path_service.h"

#include <windows.h>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/windows_version.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// Keys of a test provider, far from every real key.
const int kCountedKey = 90001;
const int kParentKey = 90002;
// The range is half-open: 90000 to 90009 reach TestProvider(). 90101 and 90102 lie outside it, so
// those two keys have no answer once their overrides are removed.
const int kTestKeyStart = 90000;
const int kTestKeyEnd = 90010;
// Keys only ever overridden by these tests.
const int kOverriddenKey = 90101;
const int kOtherOverriddenKey = 90102;

// Never reset, so a test compares it with the value read at its own start.
int g_counted_calls = 0;

// Returning false for other keys lets Get() go on to the next link of the chain.
bool TestProvider(int key, FilePath* path) {
  switch (key) {
    case kCountedKey:
      ++g_counted_calls;
      *path = FilePath(L"C:\\counted");
      return true;
    case kParentKey:
      *path = FilePath(L"C:\\a\\b\\..\\c");
      return true;
    default:
      return false;
  }
}

// A provider cannot be unregistered, and each registration adds another link to the chain; the
// flag keeps it to one however many tests call this or in whatever order. The flag has no lock, so
// call it from the test thread.
void RegisterTestProviderOnce() {
  static bool registered = false;
  if (!registered) {
    PathService::RegisterProvider(&TestProvider, kTestKeyStart, kTestKeyEnd);
    registered = true;
  }
}

TEST(PathServiceTest, ProvidersAnswerWithAbsolutePaths) {
  // DIR_APP_SHORTCUTS is absent because it has no answer before Windows 8; it has its own test.
  const int kKeys[] = {
      DIR_EXE,
      DIR_MODULE,
      DIR_TEMP,
      DIR_HOME,
      FILE_EXE,
      FILE_MODULE,
      DIR_SOURCE_ROOT,
      DIR_USER_DESKTOP,
      DIR_WINDOWS,
      DIR_SYSTEM,
      DIR_PROGRAM_FILES,
      DIR_PROGRAM_FILESX86,
      DIR_PROGRAM_FILES6432,
      DIR_COMMON_START_MENU,
      DIR_START_MENU,
      DIR_APP_DATA,
      DIR_LOCAL_APP_DATA,
      DIR_COMMON_APP_DATA,
      DIR_COMMON_DESKTOP,
      DIR_USER_QUICK_LAUNCH,
      DIR_TASKBAR_PINS,
      DIR_IMPLICIT_APP_SHORTCUTS,
      DIR_WINDOWS_FONTS,
  };
  for (int key : kKeys) {
    // Adds the key to any failure message of this pass; the assertions do not name it.
    SCOPED_TRACE(key);
    FilePath path;
    ASSERT_TRUE(PathService::Get(key, &path));
    EXPECT_TRUE(path.IsAbsolute()) << path.value();
    EXPECT_FALSE(path.ReferencesParent()) << path.value();
  }
}

TEST(PathServiceTest, ExecutableAndItsFolder) {
  FilePath exe, exe_dir, module, module_dir;
  ASSERT_TRUE(PathService::Get(FILE_EXE, &exe));
  ASSERT_TRUE(PathService::Get(DIR_EXE, &exe_dir));
  ASSERT_TRUE(PathService::Get(FILE_MODULE, &module));
  ASSERT_TRUE(PathService::Get(DIR_MODULE, &module_dir));
  EXPECT_TRUE(EndsWith(exe.value(), L"base_unittests.exe",
                       CompareCase::INSENSITIVE_ASCII))
      << exe.value();
  EXPECT_EQ(exe.DirName(), exe_dir);
  // This code is linked into the test executable.
  EXPECT_EQ(exe, module);
  EXPECT_EQ(exe_dir, module_dir);
  EXPECT_TRUE(PathExists(exe));

  FilePath source_root;
  ASSERT_TRUE(PathService::Get(DIR_SOURCE_ROOT, &source_root));
  // Holds only when the executable sits two levels below the source root: for
  // C:\src\out\Release\base_unittests.exe, DIR_EXE is C:\src\out\Release and two DirName() steps
  // give C:\src.
  EXPECT_EQ(exe_dir.DirName().DirName(), source_root);
}

TEST(PathServiceTest, FolderOfAnUnknownFileIsUnknown) {
  FilePath path(L"untouched");
  EXPECT_FALSE(internal::GetFolderOfPathKey(2015, &path));
  EXPECT_EQ(L"untouched", path.value());

  // A bare file name has no folder to offer; "." would be wherever the
  // process happens to be.
  ASSERT_TRUE(PathService::Override(kOverriddenKey, FilePath(L"setup.exe"),
                                    true, false));
  // With |is_absolute| true the bare name was stored as given. Passing false would have turned it
  // into a full path, which does have a folder, and this case would go untested.
  EXPECT_FALSE(internal::GetFolderOfPathKey(kOverriddenKey, &path));
  EXPECT_EQ(L"untouched", path.value());
  EXPECT_TRUE(PathService::RemoveOverride(kOverriddenKey));
}

TEST(PathServiceTest, QuickLaunchAndPinFolders) {
  FilePath app_data, quick_launch, pins, implicit;
  ASSERT_TRUE(PathService::Get(DIR_APP_DATA, &app_data));
  ASSERT_TRUE(PathService::Get(DIR_USER_QUICK_LAUNCH, &quick_launch));
  ASSERT_TRUE(PathService::Get(DIR_TASKBAR_PINS, &pins));
  ASSERT_TRUE(PathService::Get(DIR_IMPLICIT_APP_SHORTCUTS, &implicit));
  // Expected paths are built from the service's own DIR_APP_DATA, so the test fits any user
  // profile; it checks how the folders relate, not where they start.
  EXPECT_EQ(app_data.Append(L"Microsoft")
                .Append(L"Internet Explorer")
                .Append(L"Quick Launch"),
            quick_launch);
  EXPECT_EQ(quick_launch.Append(L"User Pinned").Append(L"TaskBar"), pins);
  EXPECT_EQ(quick_launch.Append(L"User Pinned").Append(L"ImplicitAppShortcuts"),
            implicit);
}

TEST(PathServiceTest, SystemFolders) {
  wchar_t buffer[MAX_PATH];
  ASSERT_TRUE(::GetWindowsDirectoryW(buffer, MAX_PATH));
  FilePath windows;
  ASSERT_TRUE(PathService::Get(DIR_WINDOWS, &windows));
  EXPECT_EQ(FilePath(buffer), windows);

  FilePath temp, expected_temp;
  ASSERT_TRUE(PathService::Get(DIR_TEMP, &temp));
  ASSERT_TRUE(GetTempDir(&expected_temp));
  EXPECT_EQ(expected_temp, temp);

  FilePath home;
  ASSERT_TRUE(PathService::Get(DIR_HOME, &home));
  EXPECT_EQ(GetHomeDir(), home);
}

TEST(PathServiceTest, AppShortcutsOnlyFromWindows8) {
  if (win::GetVersion() >= win::VERSION_WIN8) {
    GTEST_SKIP() << "Before Windows 8 only: from Windows 8 on the answer is "
                    "the known folder's, which this system need not have";
  }
  FilePath path;
  EXPECT_FALSE(PathService::Get(DIR_APP_SHORTCUTS, &path));
  EXPECT_TRUE(path.empty());
}

TEST(PathServiceTest, UnknownKeysAnswerOnlyWhenOverridden) {
  // The element type of the braced list is deduced, so the casts make every element an int.
  for (int key : {1002, 2015, 2016, 2017, static_cast<int>(PATH_END),
                  static_cast<int>(PATH_WIN_END)}) {
    SCOPED_TRACE(key);
    FilePath path(L"untouched");
    EXPECT_FALSE(PathService::Get(key, &path));
    EXPECT_EQ(L"untouched", path.value());
  }
}

TEST(PathServiceTest, CurrentFolderIsNeverCached) {
  ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  wchar_t old_current[MAX_PATH];
  ASSERT_TRUE(::GetCurrentDirectoryW(MAX_PATH, old_current));

  FilePath before;
  ASSERT_TRUE(PathService::Get(DIR_CURRENT, &before));
  ASSERT_TRUE(::SetCurrentDirectoryW(temp_dir.GetPath().value().c_str()));
  FilePath after;
  // Kept in a variable and asserted after the old folder is restored: a failing ASSERT returns at
  // once and would leave the process inside the temporary folder, which Windows cannot delete
  // while it is current.
  bool found = PathService::Get(DIR_CURRENT, &after);
  ASSERT_TRUE(::SetCurrentDirectoryW(old_current));

  ASSERT_TRUE(found);
  EXPECT_TRUE(FilePath::CompareEqualIgnoreCase(temp_dir.GetPath().value(),
                                               after.value()))
      << after.value();
  EXPECT_NE(before, after);
}

TEST(PathServiceTest, AnswersAreCachedUntilAnOverride) {
  RegisterTestProviderOnce();
  int calls = g_counted_calls;
  FilePath path;
  ASSERT_TRUE(PathService::Get(kCountedKey, &path));
  ASSERT_TRUE(PathService::Get(kCountedKey, &path));
  EXPECT_EQ(FilePath(L"C:\\counted"), path);
  // Two Get() calls but one provider call: the second was answered from the cache.
  EXPECT_EQ(calls + 1, g_counted_calls);

  // Any override clears the cache: answers derived from old values go.
  ASSERT_TRUE(PathService::Override(kOtherOverriddenKey, FilePath(L"C:\\x"),
                                    true, false));
  ASSERT_TRUE(PathService::Get(kCountedKey, &path));
  EXPECT_EQ(calls + 2, g_counted_calls);
  // This clears the cache too, so |kCountedKey| is not left cached and the counts also hold if the
  // test is repeated in the same process.
  EXPECT_TRUE(PathService::RemoveOverride(kOtherOverriddenKey));
  EXPECT_FALSE(PathService::RemoveOverride(kOtherOverriddenKey));
}

TEST(PathServiceTest, ProviderPathsLoseParentReferences) {
  RegisterTestProviderOnce();
  FilePath path;
  ASSERT_TRUE(PathService::Get(kParentKey, &path));
  // The ".." cancels "b". The test creates none of these folders, so it relies on
  // MakeAbsoluteFilePath() accepting paths that may not exist.
  EXPECT_EQ(FilePath(L"C:\\a\\c"), path);
}

TEST(PathServiceTest, OverrideCreatesAndMakesAbsolute) {
  ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  wchar_t old_current[MAX_PATH];
  ASSERT_TRUE(::GetCurrentDirectoryW(MAX_PATH, old_current));
  // Override() creates the folder before making the path absolute, so both steps resolve the
  // relative path against this current folder.
  ASSERT_TRUE(::SetCurrentDirectoryW(temp_dir.GetPath().value().c_str()));

  FilePath relative(L"user data\\profile");
  bool overridden =
      PathService::Override(kOverriddenKey, relative, false, true);
  FilePath path;
  bool found = PathService::Get(kOverriddenKey, &path);
  ASSERT_TRUE(::SetCurrentDirectoryW(old_current));

  ASSERT_TRUE(overridden);
  ASSERT_TRUE(found);
  EXPECT_TRUE(path.IsAbsolute());
  EXPECT_TRUE(DirectoryExists(path));
  EXPECT_TRUE(FilePath::CompareEqualIgnoreCase(
      temp_dir.GetPath().Append(L"user data").Append(L"profile").value(),
      path.value()))
      << path.value();

  // A later override replaces the earlier one.
  FilePath other = temp_dir.GetPath().Append(L"other");
  ASSERT_TRUE(PathService::Override(kOverriddenKey, other));
  // The earlier Get() cached the profile folder; the new path comes back only because Override()
  // emptied the cache.
  ASSERT_TRUE(PathService::Get(kOverriddenKey, &path));
  EXPECT_EQ(other, path);
  EXPECT_TRUE(DirectoryExists(other));

  EXPECT_TRUE(PathService::RemoveOverride(kOverriddenKey));
  // Fails only if the removal dropped the cached answer along with the override.
  EXPECT_FALSE(PathService::Get(kOverriddenKey, &path));
}

TEST(PathServiceTest, OverrideFailsWhenTheFolderCannotBeMade) {
  ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  FilePath file = temp_dir.GetPath().Append(L"file");
  // A plain file stands where a parent folder would be needed, so creating "below" under it must
  // fail.
  ASSERT_EQ(1, WriteFile(file, "x", 1));

  EXPECT_FALSE(
      PathService::Override(kOverriddenKey, file.Append(L"below"), true, true));
  FilePath path;
  // The failed Override() returned before storing anything, so the key is still unknown.
  EXPECT_FALSE(PathService::Get(kOverriddenKey, &path));

  // Without |create| nothing is made.
  FilePath missing = temp_dir.GetPath().Append(L"missing");
  ASSERT_TRUE(PathService::Override(kOverriddenKey, missing, true, false));
  EXPECT_FALSE(PathExists(missing));
  EXPECT_TRUE(PathService::RemoveOverride(kOverriddenKey));
}

}  // namespace

}  // namespace base
