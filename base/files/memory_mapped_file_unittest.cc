/*
 * Checks the mapping of real files in a temporary folder that each test gets for itself. The tests
 * write a file, map it, and compare the bytes, the length and the validity flag, for successful
 * calls and for refused ones. Inner scopes end a mapping before the file is read back or deleted,
 * so the destructor is tested along the way.
 */
#include "base/files/memory_mapped_file.h"

#include <windows.h>

#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {

namespace {

class MemoryMappedFileTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  // Uses EXPECT because the ASSERT macros return without a value, which a function returning a
  // path cannot do.
  FilePath MakeFile(const wchar_t* name, const std::string& contents) {
    FilePath path = temp_dir_.GetPath().Append(name);
    EXPECT_EQ(static_cast<int>(contents.size()),
              WriteFile(path, contents.data(), contents.size()));
    return path;
  }

  ScopedTempDir temp_dir_;
};

TEST_F(MemoryMappedFileTest, MapsTheWholeFileReadOnly) {
  std::string contents(100000, '\0');
  // The period of 251 does not divide a 4096-byte page, so a page mapped at the wrong place would
  // show: byte 0 is 0, but byte 4096 is 4096 % 251 = 80.
  for (size_t i = 0; i < contents.size(); ++i)
    contents[i] = static_cast<char>(i % 251);
  FilePath path = MakeFile(L"data.bin", contents);

  MemoryMappedFile map;
  ASSERT_TRUE(map.Initialize(path));
  EXPECT_TRUE(map.IsValid());
  ASSERT_EQ(contents.size(), map.length());
  EXPECT_EQ(contents, std::string(reinterpret_cast<const char*>(map.data()),
                                  map.length()));

  // One mapping per object.
  EXPECT_FALSE(map.Initialize(path));
  // The refused call returns before it touches any member, so the first mapping stays.
  EXPECT_EQ(contents.size(), map.length());
}

TEST_F(MemoryMappedFileTest, LengthLimits) {
  struct Case {
    const char* name;
    std::string contents;
    bool result;
  } const kCases[] = {
      {"empty file cannot be mapped", "", false},
      {"one byte", "x", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FilePath path = MakeFile(L"file", c.contents);
    MemoryMappedFile map;
    EXPECT_EQ(c.result, map.Initialize(path));
    EXPECT_EQ(c.result, map.IsValid());
    // The bool counts as 0 or 1, so a refused file must report length 0 and the one-byte file 1 *
    // 1 = 1.
    EXPECT_EQ(c.contents.size() * c.result, map.length());
    EXPECT_EQ(c.result, map.data() != nullptr);
  }
}

TEST_F(MemoryMappedFileTest, FailuresLeaveItEmpty) {
  FilePath busy = MakeFile(L"busy", "data");
  // Share mode 0 makes other attempts to open the file fail until this handle is closed.
  HANDLE owner = ::CreateFileW(busy.value().c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, owner);

  const FilePath kPaths[] = {temp_dir_.GetPath().Append(L"missing"),
                             temp_dir_.GetPath(), busy};
  for (const FilePath& path : kPaths) {
    SCOPED_TRACE(path.value());
    MemoryMappedFile map;
    EXPECT_FALSE(map.Initialize(path));
    EXPECT_FALSE(map.IsValid());
    EXPECT_EQ(0u, map.length());
  }
  ::CloseHandle(owner);
}

TEST_F(MemoryMappedFileTest, ReadWriteReachesTheFile) {
  FilePath path = MakeFile(L"data", "hello");
  {
    MemoryMappedFile map;
    ASSERT_TRUE(map.Initialize(path, MemoryMappedFile::READ_WRITE));
    // Changes the view alone; the end of the scope unmaps it and closes the file before the
    // contents are read back.
    map.data()[0] = 'j';
  }
  std::string contents;
  ASSERT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ("jello", contents);

  MemoryMappedFile extend;
  EXPECT_FALSE(extend.Initialize(path, MemoryMappedFile::READ_WRITE_EXTEND));
}

TEST_F(MemoryMappedFileTest, UnmappedOnDestruction) {
  FilePath path = MakeFile(L"data", "hello");
  {
    MemoryMappedFile map;
    ASSERT_TRUE(map.Initialize(path));
    // The open file and its mapping keep it from being replaced.
    EXPECT_EQ(-1, WriteFile(path, "x", 1));
  }
  EXPECT_TRUE(DeleteFile(path, false));
}

}  // namespace

}  // namespace base
