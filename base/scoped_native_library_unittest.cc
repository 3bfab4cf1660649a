/*
 * Exercises ScopedNativeLibrary and LoadNativeLibrary() against real DLLs: version.dll from the
 * system directory, and a test library that must exist under the executable's folder. The tests
 * cover loading by absolute path, bare name and relative path, the error for a missing file, and
 * the passing of ownership. One test changes the process's current directory and puts it back.
 */
#include "base/scoped_native_library.h"

#include <windows.h>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "gtest/gtest.h"

namespace base {
namespace {

FilePath SystemLibrary(const wchar_t* name) {
  wchar_t system[MAX_PATH];
  // On success the returned length leaves out the terminating null, so it is the exact string
  // length.
  UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  return FilePath(string16(system, length)).Append(name);
}

string16 CurrentDirectory() {
  wchar_t buffer[MAX_PATH];
  DWORD length = ::GetCurrentDirectoryW(MAX_PATH, buffer);
  return string16(buffer, length);
}

TEST(ScopedNativeLibraryTest, LoadsByAbsolutePathAndFindsExports) {
  const string16 directory_before = CurrentDirectory();
  ScopedNativeLibrary library(SystemLibrary(L"version.dll"));
  ASSERT_TRUE(library.is_valid());
  // Loading leaves the process's current directory alone.
  EXPECT_EQ(directory_before, CurrentDirectory());
  EXPECT_TRUE(library.GetFunctionPointer("GetFileVersionInfoSizeW"));
  EXPECT_FALSE(library.GetFunctionPointer("NoSuchExportAnywhere"));
  // GetModuleHandleW() adds no reference, so there is nothing to free here.
  EXPECT_EQ(::GetModuleHandleW(L"version.dll"), library.get());
}

TEST(ScopedNativeLibraryTest, LoadsByNameThroughTheSearchPath) {
  ScopedNativeLibrary library(FilePath(L"version.dll"));
  EXPECT_TRUE(library.is_valid());
}

// A relative path with a folder part names a file against the current
// directory, and the library's own dependencies are found beside it, as for
// an absolute path.
TEST(ScopedNativeLibraryTest, RelativePathFindsDependenciesBesideTheLibrary) {
  FilePath exe_folder;
  ASSERT_TRUE(PathService::Get(DIR_EXE, &exe_folder));
  const FilePath relative(
      L"native_library_test\\native_library_test_library.dll");
  ASSERT_TRUE(PathExists(exe_folder.Append(relative)));
  // The dependency is in no folder of the search path.
  ASSERT_FALSE(
      PathExists(exe_folder.Append(L"native_library_test_dependency.dll")));

  const string16 directory_before = CurrentDirectory();
  ASSERT_TRUE(::SetCurrentDirectoryW(exe_folder.value().c_str()));
  NativeLibraryLoadError error;
  // Called directly because the path constructor passes no error object, and the message below
  // needs one.
  ScopedNativeLibrary library(LoadNativeLibrary(relative, &error));
  // Restored before the next ASSERT, which on failure would return from the test and leave later
  // tests in the changed directory.
  EXPECT_TRUE(::SetCurrentDirectoryW(directory_before.c_str()));

  ASSERT_TRUE(library.is_valid()) << error.ToString();
  auto library_value =
      reinterpret_cast<int (*)()>(library.GetFunctionPointer("LibraryValue"));
  ASSERT_TRUE(library_value);
  EXPECT_EQ(42, library_value());
}

TEST(ScopedNativeLibraryTest, MissingLibrary) {
  const FilePath missing = SystemLibrary(L"zorvi_no_such_library.dll");
  NativeLibraryLoadError error;
  EXPECT_EQ(nullptr, LoadNativeLibrary(missing, &error));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), error.code);
  EXPECT_EQ("126", error.ToString());

  ScopedNativeLibrary library(missing);
  EXPECT_FALSE(library.is_valid());
  // With a null handle the lookup returns null before it reaches the system.
  EXPECT_FALSE(library.GetFunctionPointer("GetFileVersionInfoSizeW"));
}

TEST(ScopedNativeLibraryTest, ResetAndReleaseHandOwnership) {
  HMODULE module = LoadNativeLibrary(SystemLibrary(L"version.dll"), nullptr);
  ASSERT_TRUE(module);
  ScopedNativeLibrary library(module);
  // Release() leaves the module loaded, so the same handle can go back in through Reset() below.
  EXPECT_EQ(module, library.Release());
  EXPECT_FALSE(library.is_valid());
  library.Reset(module);
  EXPECT_EQ(module, library.get());
  // Unloads the module; the destructor then finds a null handle and has nothing to unload.
  library.Reset(nullptr);
  EXPECT_FALSE(library.is_valid());
}

}  // namespace
}  // namespace base
