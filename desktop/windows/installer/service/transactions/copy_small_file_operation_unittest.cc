#include "desktop/windows/installer/service/transactions/copy_small_file_operation.h"

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The names in |folder|.
std::vector<base::string16> Names(const base::FilePath& folder) {
  std::vector<base::string16> names;
  base::FileEnumerator entries(
      folder, /*recursive=*/false,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = entries.Next(); !path.empty();
       path = entries.Next()) {
    names.push_back(path.BaseName().value());
  }
  return names;
}

// The copy over a file, or to a new name, and its rollback: the folder
// holds nothing but the destination meanwhile (no copy set aside beside
// it), and the destination as it was after the rollback. What could not be
// put back (too large, a folder) is never replaced.
TEST(CopySmallFileOperationTest, ReplacesWithNothingAsideAndPutsBack) {
  const size_t kMaxSize = 8;
  const struct {
    const char* what;
    const char* source;
    // Null: no destination; "<folder>": a folder of that name.
    const char* destination;
    bool copied;
  } kCases[] = {
      {"to a new name", "new", nullptr, true},
      {"over a file", "new", "old", true},
      {"over an empty file", "new", "", true},
      {"a source too large", "new text!", "old", false},
      {"over a file too large to put back", "new", "old text!", false},
      {"over a folder", "new", "<folder>", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    base::ScopedTempDir temp;
    ASSERT_TRUE(temp.CreateUniqueTempDir());
    const base::FilePath source = temp.GetPath().Append(L"package\\overrides");
    const base::FilePath folder = temp.GetPath().Append(L"install");
    const base::FilePath destination = folder.Append(L"overrides");
    ASSERT_TRUE(test::CreateTestFile(source, c.source));
    ASSERT_TRUE(base::CreateDirectory(folder));
    if (c.destination && std::string(c.destination) == "<folder>") {
      ASSERT_TRUE(base::CreateDirectory(destination));
    } else if (c.destination) {
      ASSERT_TRUE(test::CreateTestFile(destination, c.destination));
    }
    const std::string before = test::PictureOfFolder(folder);

    OperationList done;
    EXPECT_EQ(c.copied,
              ExecuteOperation(&done, std::make_unique<CopySmallFileOperation>(
                                          source, destination, kMaxSize)));
    if (c.copied) {
      EXPECT_EQ(c.source, test::ReadTestFile(destination));
      EXPECT_EQ(std::vector<base::string16>{L"overrides"}, Names(folder));
    } else {
      EXPECT_EQ(before, test::PictureOfFolder(folder));
    }
    RollbackOperations(&done);
    EXPECT_EQ(before, test::PictureOfFolder(folder));
  }
}

}  // namespace
}  // namespace installer
