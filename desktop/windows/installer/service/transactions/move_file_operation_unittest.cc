/*
 * Runs real moves in a temporary folder and judges them by text pictures of the whole tree. A
 * picture taken before the move must match the one taken after a rollback or a failure. Moves go
 * through ExecuteOperation(), so the folders made and the old file set aside on the way are
 * checked as well.
 */
#include "desktop/windows/installer/service/transactions/move_file_operation.h"

#include <windows.h>

#include <memory>
#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class MoveFileOperationTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  base::FilePath Path(const wchar_t* relative) const {
    return temp_dir_.GetPath().Append(relative);
  }
  std::string Picture() const {
    return test::PictureOfFolder(temp_dir_.GetPath());
  }

  base::ScopedTempDir temp_dir_;
};

// Into a new folder or over an existing file, from a plain or a read-only
// source: the move lands, a rollback restores everything, a commit keeps
// only the moved file.
TEST_F(MoveFileOperationTest, MoveRollbackAndCommit) {
  for (bool over_existing : {false, true}) {
    for (DWORD source_attributes : {DWORD{0}, DWORD{FILE_ATTRIBUTE_READONLY}}) {
      SCOPED_TRACE(testing::Message()
                   << over_existing << " " << source_attributes);
      // The previous pass ended in a commit and left its file in "to"; without this, the
      // new-folder case would find the folder already there.
      ASSERT_TRUE(base::DeleteFile(Path(L"from"), true));
      ASSERT_TRUE(base::DeleteFile(Path(L"to"), true));
      const base::FilePath source = Path(L"from\\status.xml");
      const base::FilePath destination = Path(L"to\\old\\status.xml");
      ASSERT_TRUE(test::CreateTestFile(source, "moved", source_attributes));
      if (over_existing) {
        ASSERT_TRUE(test::CreateTestFile(destination, "replaced"));
      }
      const std::string before = Picture();

      OperationList done;
      ASSERT_TRUE(ExecuteOperation(
          &done, std::make_unique<MoveFileOperation>(source, destination)));
      EXPECT_FALSE(base::PathExists(source));
      EXPECT_EQ("moved", test::ReadTestFile(destination));
      RollbackOperations(&done);
      EXPECT_EQ(before, Picture());

      // The rollback put the source back and emptied the list, so both serve again for the commit
      // half.
      ASSERT_TRUE(ExecuteOperation(
          &done, std::make_unique<MoveFileOperation>(source, destination)));
      DeleteOperations(&done);
      // The same text is expected for a read-only source: 32 lacks the read-only bit (1).
      EXPECT_EQ(
          "from attributes=16\nto attributes=16\n"
          "to\\old attributes=16\n"
          "to\\old\\status.xml attributes=32 contents=moved\n",
          Picture());
    }
  }
}

TEST_F(MoveFileOperationTest, MissingSourceFailsAndLeavesNothing) {
  ASSERT_TRUE(base::CreateDirectory(Path(L"to")));
  const std::string before = Picture();
  OperationList done;
  // "to\new" does not exist yet, so a folder made for it before the failure must be gone again.
  EXPECT_FALSE(
      ExecuteOperation(&done, std::make_unique<MoveFileOperation>(
                                  Path(L"missing"), Path(L"to\\new\\file"))));
  EXPECT_EQ(before, Picture());
}

}  // namespace
}  // namespace installer
