/*
 * Checks each response writer through the calls a download makes: write, reset, write again,
 * close. The string tests look at the target directly, while the file tests read the file back
 * from a temporary folder once the writer has let go of it.
 */
#include "desktop/windows/installer/wininet/response_writer.h"

#include <windows.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

TEST(ResponseWriterTest, TheBaseTakesEverything) {
  ResponseWriter writer;
  EXPECT_TRUE(writer.Write("abc", 3));
  EXPECT_TRUE(writer.Reset());
  writer.Close();
}

TEST(StringResponseWriterTest, EmptiesAppendsAndResets) {
  std::string target = "left over";
  StringResponseWriter writer(&target);
  EXPECT_EQ("", target);
  EXPECT_TRUE(writer.Write("abc", 3));
  // The explicit size carries the zero byte inside the literal: 3 bytes and then 4 make the 7
  // compared below.
  EXPECT_TRUE(writer.Write("de\0f", 4));
  EXPECT_EQ(std::string("abcde\0f", 7), target);
  EXPECT_TRUE(writer.Reset());
  EXPECT_EQ("", target);
  EXPECT_TRUE(writer.Write("g", 1));
  writer.Close();
  EXPECT_EQ("g", target);
}

class FileResponseWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    file_ = temp_dir_.GetPath().Append(L"download.bin");
  }

  std::string Content() {
    std::string content;
    EXPECT_TRUE(base::ReadFileToString(file_, &content));
    return content;
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath file_;
};

TEST_F(FileResponseWriterTest, WritesTruncatesAndCloses) {
  ASSERT_EQ(3, base::WriteFile(file_, "old", 3));
  FileResponseWriter writer;
  ASSERT_TRUE(writer.Open(file_));
  // Open truncates, and nobody else may open the file meanwhile.
  base::win::ScopedHandle other(
      ::CreateFileW(file_.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // The writer opened the file with share mode 0, so even a reader is turned away.
  EXPECT_FALSE(other.IsValid());
  EXPECT_TRUE(writer.Write("abcdef", 6));
  EXPECT_TRUE(writer.Reset());
  EXPECT_TRUE(writer.Write("xy", 2));
  writer.Close();
  // Had Reset only moved the pointer, the file would hold "xycdef".
  EXPECT_EQ("xy", Content());
  // Writing to a closed writer fails.
  EXPECT_FALSE(writer.Write("z", 1));
  EXPECT_FALSE(writer.Reset());
}

TEST_F(FileResponseWriterTest, ReportsFilesThatCannotBeCreated) {
  FileResponseWriter writer;
  EXPECT_FALSE(
      writer.Open(temp_dir_.GetPath().Append(L"missing").Append(L"x.bin")));
  // After a failed Open there is no valid handle, so the write must report failure.
  EXPECT_FALSE(writer.Write("a", 1));
}

TEST_F(FileResponseWriterTest, TheDestructorCloses) {
  {
    // The inner scope destroys the writer before the file is read; while its handle is open, the
    // read would be refused.
    FileResponseWriter writer;
    ASSERT_TRUE(writer.Open(file_));
    EXPECT_TRUE(writer.Write("abc", 3));
  }
  EXPECT_EQ("abc", Content());
}

}  // namespace
}  // namespace installer
