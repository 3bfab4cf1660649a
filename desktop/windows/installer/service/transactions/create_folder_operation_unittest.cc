/*
 * Checks which folder levels get created and which ones a rollback takes away again. Some tests
 * call Do() and Rollback() directly to look at the operation between the two; the others go
 * through ExecuteOperation() and its list, as a transaction does.
 */
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"

#include <memory>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class CreateFolderOperationTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  base::FilePath Path(const wchar_t* relative) const {
    return temp_dir_.GetPath().Append(relative);
  }

  base::ScopedTempDir temp_dir_;
};

TEST_F(CreateFolderOperationTest, ExistingFolderIsNothingToDo) {
  CreateFolderOperation operation(temp_dir_.GetPath());
  OperationList sub_ops;
  EXPECT_TRUE(operation.Do(&sub_ops));
  // The empty ancestor is what makes Rollback() return at once, so a folder that was already there
  // is not removed.
  EXPECT_TRUE(operation.existing_ancestor().empty());
  EXPECT_TRUE(sub_ops.empty());

  operation.Rollback();
  EXPECT_TRUE(base::DirectoryExists(temp_dir_.GetPath()));
}

TEST_F(CreateFolderOperationTest, CreatesEveryLevelAndRollsBackToTheAncestor) {
  ASSERT_TRUE(base::CreateDirectory(Path(L"a")));
  // The search climbs from "a\b\c" past the missing "a\b" to "a", which exists; the rollback then
  // removes "c" and "b" and stops there.
  CreateFolderOperation operation(Path(L"a\\b\\c"));
  OperationList sub_ops;
  ASSERT_TRUE(operation.Do(&sub_ops));
  EXPECT_TRUE(base::DirectoryExists(Path(L"a\\b\\c")));
  EXPECT_EQ(Path(L"a"), operation.existing_ancestor());

  operation.Rollback();
  EXPECT_FALSE(base::PathExists(Path(L"a\\b")));
  EXPECT_TRUE(base::DirectoryExists(Path(L"a")));
}

TEST_F(CreateFolderOperationTest, RollbackKeepsFoldersThatHoldAnything) {
  CreateFolderOperation operation(Path(L"a\\b\\c"));
  OperationList sub_ops;
  ASSERT_TRUE(operation.Do(&sub_ops));
  // Put in the middle level: the rollback can remove the empty "c", then fails on "b" and stops,
  // so "a" stays as well.
  ASSERT_TRUE(test::CreateTestFile(Path(L"a\\b\\other.txt"), "x"));

  operation.Rollback();
  EXPECT_FALSE(base::PathExists(Path(L"a\\b\\c")));
  EXPECT_EQ("x", test::ReadTestFile(Path(L"a\\b\\other.txt")));
}

TEST_F(CreateFolderOperationTest, FileInTheWayFailsAndLeavesNothing) {
  // The file is once the requested folder itself and once a level above it. Neither counts as an
  // existing folder, so in both cases the search ends at "a" and the creation fails.
  for (const wchar_t* blocked : {L"a\\file", L"a\\file\\b"}) {
    SCOPED_TRACE(blocked);
    ASSERT_TRUE(test::CreateTestFile(Path(L"a\\file"), "data"));
    const std::string before = test::PictureOfFolder(temp_dir_.GetPath());

    OperationList done;
    EXPECT_FALSE(ExecuteOperation(
        &done, std::make_unique<CreateFolderOperation>(Path(blocked))));
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(before, test::PictureOfFolder(temp_dir_.GetPath()));
  }
}

TEST_F(CreateFolderOperationTest, CommitKeepsTheFolders) {
  {
    // The list goes out of scope without a rollback, and the folders must outlive it.
    OperationList done;
    ASSERT_TRUE(ExecuteOperation(
        &done, std::make_unique<CreateFolderOperation>(Path(L"x\\y"))));
  }
  EXPECT_TRUE(base::DirectoryExists(Path(L"x\\y")));
}

}  // namespace
}  // namespace installer
