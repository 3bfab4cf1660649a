// Tests of base/test/scoped_temp_dir.h; they live here because the files
// under base/test/ form the test support library, not a test executable.

#include "base/test/scoped_temp_dir.h"

#include "base/files/file_util.h"
#include "gtest/gtest.h"

namespace base {

namespace {

TEST(ScopedTempDirTest, CreatesUniqueFoldersAndDeletesThem) {
  // Declared outside the scope so that the paths can still be checked after both objects are
  // destroyed.
  FilePath first_path, second_path;
  {
    ScopedTempDir first, second;
    EXPECT_FALSE(first.IsValid());
    ASSERT_TRUE(first.CreateUniqueTempDir());
    ASSERT_TRUE(second.CreateUniqueTempDir());
    first_path = first.GetPath();
    // Uses path() where the line above uses GetPath(), so both accessors are exercised.
    second_path = second.path();
    EXPECT_NE(first_path, second_path);
    EXPECT_TRUE(DirectoryExists(first_path));

    FilePath temp;
    ASSERT_TRUE(GetTempDir(&temp));
    EXPECT_EQ(temp, first_path.DirName());

    // Only one folder per object.
    EXPECT_FALSE(first.CreateUniqueTempDir());

    // Contents go too, read-only files included.
    FilePath file = first_path.Append(L"sub").Append(L"file.txt");
    ASSERT_TRUE(CreateDirectory(file.DirName()));
    ASSERT_EQ(1, WriteFile(file, "x", 1));
    // Windows refuses to delete a file with this attribute, so the folder can go only if the
    // cleanup deals with it first.
    ASSERT_TRUE(
        ::SetFileAttributesW(file.value().c_str(), FILE_ATTRIBUTE_READONLY));
  }
  EXPECT_FALSE(PathExists(first_path));
  EXPECT_FALSE(PathExists(second_path));
}

TEST(ScopedTempDirTest, UnderPathSetTakeAndDelete) {
  // Declared first and so destroyed last: it removes whatever the steps below leave behind, such
  // as the base folder.
  ScopedTempDir outer;
  ASSERT_TRUE(outer.CreateUniqueTempDir());

  FilePath base = outer.GetPath().Append(L"base");
  FilePath taken;
  {
    ScopedTempDir inner;
    // Nothing has created base yet, so this call has to create the parent as well.
    ASSERT_TRUE(inner.CreateUniqueTempDirUnderPath(base));
    EXPECT_EQ(base, inner.GetPath().DirName());
    // Take() hands the folder over to the caller: the object becomes invalid and its destructor
    // leaves the folder in place.
    taken = inner.Take();
    EXPECT_FALSE(inner.IsValid());
  }
  EXPECT_TRUE(DirectoryExists(taken));

  {
    ScopedTempDir adopted;
    ASSERT_TRUE(adopted.Set(taken));
    // Refused because a folder is already held. That folder stays the held one, as Delete() on the
    // next line removes taken.
    EXPECT_FALSE(adopted.Set(base));
    EXPECT_TRUE(adopted.Delete());
    EXPECT_FALSE(adopted.IsValid());
    // Nothing is held any more, so a second Delete() reports failure.
    EXPECT_FALSE(adopted.Delete());
  }
  EXPECT_FALSE(PathExists(taken));

  // Set() creates a missing folder.
  FilePath fresh = outer.GetPath().Append(L"fresh");
  {
    ScopedTempDir created;
    ASSERT_TRUE(created.Set(fresh));
    EXPECT_TRUE(DirectoryExists(fresh));
  }
  EXPECT_FALSE(PathExists(fresh));
}

}  // namespace

}  // namespace base
