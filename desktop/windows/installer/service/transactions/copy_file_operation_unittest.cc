/*
 * Runs file copies inside a scratch folder and checks the result, the undo, the commit and the
 * failures. Tests that undo or fail first take a text picture of the whole folder, attributes and
 * contents included, and compare it afterwards, so a leftover folder or a lost attribute shows up
 * just like wrong contents. ExecuteOperation() puts what it carried out into a list, preparatory
 * steps ahead of the copy, and RollbackOperations() or DeleteOperations() then ends the
 * transaction.
 */
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"

#include <windows.h>

#include <memory>
#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class CopyFileOperationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    source_ = Path(L"package\\app.dll");
    ASSERT_TRUE(test::CreateTestFile(source_, "new"));
  }

  base::FilePath Path(const wchar_t* relative) const {
    return temp_dir_.GetPath().Append(relative);
  }
  std::string Picture() const {
    return test::PictureOfFolder(temp_dir_.GetPath());
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath source_;
};

TEST_F(CopyFileOperationTest, IntoNewFoldersAndBack) {
  ASSERT_TRUE(base::CreateDirectory(Path(L"install")));
  const std::string before = Picture();
  const base::FilePath destination = Path(L"install\\a\\b\\app.dll");

  OperationList done;
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<CopyFileOperation>(source_, destination)));
  // The folder creation comes first and the copy second; the cast below relies on that order.
  ASSERT_EQ(2u, done.size());
  auto* folder = static_cast<CreateFolderOperation*>(done[0]);
  EXPECT_EQ(Path(L"install\\a\\b"), folder->path());
  // "install" was there before, so the rollback may remove "b" and "a" but must stop at it.
  EXPECT_EQ(Path(L"install"), folder->existing_ancestor());
  EXPECT_EQ("new", test::ReadTestFile(destination));

  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

TEST_F(CopyFileOperationTest, OverAnExistingFileAndBack) {
  const base::FilePath destination = Path(L"install\\app.dll");
  // The picture records attributes, so the rollback has to bring these two back along with the
  // text.
  ASSERT_TRUE(test::CreateTestFile(
      destination, "old", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const std::string before = Picture();

  OperationList done;
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<CopyFileOperation>(source_, destination)));
  ASSERT_EQ(2u, done.size());
  auto* deletion = static_cast<DeleteFileOperation*>(done[0]);
  EXPECT_EQ(destination, deletion->path());
  // Until the transaction ends, the old file lives on under another path, with its text intact.
  EXPECT_EQ("old", test::ReadTestFile(deletion->moved_path()));
  EXPECT_EQ("new", test::ReadTestFile(destination));

  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

TEST_F(CopyFileOperationTest, CommitLeavesOnlyTheCopy) {
  const base::FilePath destination = Path(L"install\\app.dll");
  ASSERT_TRUE(test::CreateTestFile(destination, "old"));
  {
    OperationList done;
    ASSERT_TRUE(ExecuteOperation(
        &done, std::make_unique<CopyFileOperation>(source_, destination)));
    DeleteOperations(&done);
  }
  // Without the source folder, the picture holds just what the commit left, so a set-aside old
  // file would show as an extra line. 16 is FILE_ATTRIBUTE_DIRECTORY and 32 is
  // FILE_ATTRIBUTE_ARCHIVE.
  ASSERT_TRUE(base::DeleteFile(Path(L"package"), true));
  EXPECT_EQ(
      "install attributes=16\ninstall\\app.dll attributes=32 "
      "contents=new\n",
      Picture());
}

TEST_F(CopyFileOperationTest, ReadOnlySourceGivesWritableCopy) {
  ASSERT_TRUE(
      ::SetFileAttributesW(source_.value().c_str(), FILE_ATTRIBUTE_READONLY));
  // Taken after the attribute is set, so that the final comparison covers it.
  const std::string before = Picture();
  const base::FilePath destination = Path(L"install\\app.dll");

  OperationList done;
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<CopyFileOperation>(source_, destination)));
  // A missing copy fails here too: INVALID_FILE_ATTRIBUTES has every bit set, the read-only one
  // included.
  EXPECT_FALSE(::GetFileAttributesW(destination.value().c_str()) &
               FILE_ATTRIBUTE_READONLY);

  // The rollback gives the source its attribute back.
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

// Failures leave the destination and its folders as they were.
TEST_F(CopyFileOperationTest, Failures) {
  const base::FilePath destination = Path(L"install\\sub\\app.dll");
  for (bool destination_exists : {false, true}) {
    for (bool destination_locked : {false, true}) {
      // A file that does not exist cannot be held open, which leaves three passes: "0 0", "1 0"
      // and "1 1".
      if (destination_locked && !destination_exists)
        continue;
      SCOPED_TRACE(testing::Message()
                   << destination_exists << " " << destination_locked);
      // Clears what the pass before set up. When no destination is made, "install" itself is
      // missing, and the failed copy must not leave it behind.
      ASSERT_TRUE(base::DeleteFile(Path(L"install"), true));
      if (destination_exists) {
        ASSERT_TRUE(test::CreateTestFile(destination, "old"));
      }
      // A missing source, or a destination held open without
      // FILE_SHARE_DELETE.
      const base::FilePath source =
          destination_locked ? source_ : Path(L"package\\missing.dll");
      const std::string before = Picture();
      {
        // Lives in an inner scope so that the handle is closed before the picture is taken and
        // before the next pass deletes the folder.
        base::win::ScopedHandle holder;
        if (destination_locked) {
          holder.Set(::CreateFileW(destination.value().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
          ASSERT_TRUE(holder.IsValid());
        }
        OperationList done;
        EXPECT_FALSE(ExecuteOperation(
            &done, std::make_unique<CopyFileOperation>(source, destination)));
        EXPECT_TRUE(done.empty());
      }
      EXPECT_EQ(before, Picture());
    }
  }
}

}  // namespace
}  // namespace installer
