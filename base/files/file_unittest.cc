/*
 * Drives File against real files on disk and checks handles, results, lengths and error codes. A
 * FileTest runs in a fresh temporary folder, so tests reuse names such as "data" without meeting
 * each other's files; PathOf() builds a path there and MakeFile() fills it before the File under
 * test opens it. The FileErrorTest cases need no disk: they pass system codes to
 * OSErrorToFileError() and compare UnknownErrorCount() before and after, since that count belongs
 * to the whole process.
 */
#include "base/files/file.h"

#include <windows.h>

#include <memory>
#include <string>

#include "base/files/file_util.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// How often |code| was counted as an unknown Windows error.
int UnknownErrorCount(DWORD code) {
  HistogramBase* histogram =
      StatisticsRecorder::FindHistogram("PlatformFile.UnknownErrors.Windows");
  // The histogram can be absent, as when nothing has been recorded in it yet; that reads as a
  // count of zero.
  if (!histogram)
    return 0;
  return histogram->SnapshotSamples()->GetCount(
      static_cast<HistogramBase::Sample>(code));
}

class FileTest : public testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so tests can rely on the
  // folder.
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  FilePath PathOf(const wchar_t* name) const {
    return temp_dir_.GetPath().Append(name);
  }

  // Returns void because the ASSERT macros need it. A failed assertion leaves only this helper:
  // the calling test is marked failed but goes on.
  void MakeFile(const FilePath& path, const std::string& contents) {
    ASSERT_EQ(static_cast<int>(contents.size()),
              WriteFile(path, contents.data(), contents.size()));
  }

  // Removed with the fixture, after the File objects local to a test body are gone; a handle still
  // open could keep the folder from being deleted.
  ScopedTempDir temp_dir_;
};

TEST_F(FileTest, DefaultIsClosedWithFailedError) {
  File file;
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(File::FILE_ERROR_FAILED, file.error_details());
  EXPECT_EQ(-1, file.GetLength());
  EXPECT_EQ(-1, file.Seek(File::FROM_BEGIN, 0));
}

TEST_F(FileTest, DispositionsAndResults) {
  struct Case {
    const char* name;
    bool exists_before;
    uint32_t flags;
    File::Error error;
    // Expected created(). Replacing an existing file with FLAG_CREATE_ALWAYS counts as creating
    // it; emptying one with FLAG_OPEN_TRUNCATED does not.
    bool created;
  } const kCases[] = {
      {"open missing", false, File::FLAG_OPEN | File::FLAG_READ,
       File::FILE_ERROR_NOT_FOUND, false},
      {"open existing", true, File::FLAG_OPEN | File::FLAG_READ, File::FILE_OK,
       false},
      {"create missing", false, File::FLAG_CREATE | File::FLAG_WRITE,
       File::FILE_OK, true},
      {"create existing", true, File::FLAG_CREATE | File::FLAG_WRITE,
       File::FILE_ERROR_EXISTS, false},
      {"open always missing", false, File::FLAG_OPEN_ALWAYS | File::FLAG_WRITE,
       File::FILE_OK, true},
      {"open always existing", true, File::FLAG_OPEN_ALWAYS | File::FLAG_WRITE,
       File::FILE_OK, false},
      {"create always existing", true,
       File::FLAG_CREATE_ALWAYS | File::FLAG_WRITE, File::FILE_OK, true},
      {"truncate missing", false, File::FLAG_OPEN_TRUNCATED | File::FLAG_WRITE,
       File::FILE_ERROR_NOT_FOUND, false},
      {"truncate existing", true, File::FLAG_OPEN_TRUNCATED | File::FLAG_WRITE,
       File::FILE_OK, false},
  };
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new name for every case (file0, file1, ...), so that a file left by one case cannot turn a
    // later "missing" case into an "existing" one.
    FilePath path = PathOf((L"file" + std::to_wstring(index++)).c_str());
    if (c.exists_before)
      MakeFile(path, "12345");
    File file(path, c.flags);
    EXPECT_EQ(c.error, file.error_details());
    EXPECT_EQ(c.error == File::FILE_OK, file.IsValid());
    EXPECT_EQ(c.created, file.created());
    if (file.IsValid()) {
      // The file is empty if the open made it or emptied it; otherwise the 5 bytes of "12345" must
      // survive. "open always existing" expects 5, "create always existing" expects 0.
      bool truncated =
          !c.exists_before ||
          (c.flags & (File::FLAG_CREATE_ALWAYS | File::FLAG_OPEN_TRUNCATED));
      EXPECT_EQ(truncated ? 0 : 5, file.GetLength());
    }
  }
}

TEST_F(FileTest, StrongestDispositionWins) {
  FilePath path = PathOf(L"data");
  MakeFile(path, "abc");
  // Truncation outranks a plain open.
  File file(path,
            File::FLAG_OPEN | File::FLAG_OPEN_TRUNCATED | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  // A plain open would have left the 3 bytes of "abc".
  EXPECT_EQ(0, file.GetLength());
}

TEST_F(FileTest, ParentReferenceIsRefusedWithoutTouchingTheDisk) {
  FilePath path =
      temp_dir_.GetPath().Append(L"sub").Append(L"..").Append(L"file");
  ::SetLastError(12345);
  // Without the refusal this open could succeed: Windows resolves sub\..\file by its text, so the
  // missing folder "sub" would not stop it.
  File file(path, File::FLAG_CREATE_ALWAYS | File::FLAG_WRITE);
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(File::FILE_ERROR_ACCESS_DENIED, file.error_details());
  // The marker set above must survive. An open that reached the system would replace it, even on
  // success, because a create-always open sets the last error either way.
  EXPECT_EQ(12345u, ::GetLastError());
  // This is the place the path would have resolved to.
  EXPECT_FALSE(PathExists(PathOf(L"file")));
}

TEST_F(FileTest, MissingDispositionIsAnInvalidOperation) {
  FilePath path = PathOf(L"data");
  MakeFile(path, "abc");
  // The file exists and the access flags are valid, so the missing disposition is the only reason
  // left to fail.
  File file(path, File::FLAG_READ | File::FLAG_WRITE);
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(File::FILE_ERROR_INVALID_OPERATION, file.error_details());
}

TEST_F(FileTest, ExclusiveOpenMakesOthersFailInUse) {
  FilePath path = PathOf(L"data");
  File owner(path, File::FLAG_CREATE | File::FLAG_WRITE |
                       File::FLAG_EXCLUSIVE_READ | File::FLAG_EXCLUSIVE_WRITE);
  ASSERT_TRUE(owner.IsValid());
  // The owner shares neither reading nor writing, so even a read-only open is a sharing violation
  // while its handle is open.
  File other(path, File::FLAG_OPEN | File::FLAG_READ);
  EXPECT_FALSE(other.IsValid());
  EXPECT_EQ(File::FILE_ERROR_IN_USE, other.error_details());

  // Shared opens coexist.
  owner.Close();
  File reader1(path, File::FLAG_OPEN | File::FLAG_READ);
  File reader2(path, File::FLAG_OPEN | File::FLAG_READ);
  EXPECT_TRUE(reader1.IsValid());
  EXPECT_TRUE(reader2.IsValid());
}

TEST_F(FileTest, DirectoryNeedsBackupSemantics) {
  // Windows hands out a folder handle only when backup semantics are asked for; otherwise it
  // reports access denied, although the folder exists and is readable.
  File plain(temp_dir_.GetPath(), File::FLAG_OPEN | File::FLAG_READ);
  EXPECT_FALSE(plain.IsValid());
  EXPECT_EQ(File::FILE_ERROR_ACCESS_DENIED, plain.error_details());

  File dir(temp_dir_.GetPath(),
           File::FLAG_OPEN | File::FLAG_READ | File::FLAG_BACKUP_SEMANTICS);
  ASSERT_TRUE(dir.IsValid());
  File::Info info;
  ASSERT_TRUE(dir.GetInfo(&info));
  EXPECT_TRUE(info.is_directory);
}

TEST_F(FileTest, ReadWriteSeek) {
  File file(PathOf(L"data"),
            File::FLAG_CREATE | File::FLAG_READ | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());

  EXPECT_EQ(5, file.Write(0, "hello", 5));
  // Writing past the end extends the file; the gap reads as zeros.
  EXPECT_EQ(3, file.Write(8, "xyz", 3));
  // 8 + 3 = 11: "hello" fills offsets 0 to 4, the gap is 5 to 7 and "xyz" starts at 8.
  EXPECT_EQ(11, file.GetLength());

  // The read below starts at the current position, so it is put back to the start first.
  EXPECT_EQ(0, file.Seek(File::FROM_BEGIN, 0));
  char buffer[32] = {};
  EXPECT_EQ(11, file.ReadAtCurrentPos(buffer, sizeof(buffer)));
  // Both strings are given their length of 11, as a string built from the pointer alone would stop
  // at the first zero of the gap.
  EXPECT_EQ(std::string("hello\0\0\0xyz", 11), std::string(buffer, 11));

  // At the end a read gives 0, not an error.
  EXPECT_EQ(0, file.ReadAtCurrentPos(buffer, sizeof(buffer)));
  EXPECT_EQ(-1, file.ReadAtCurrentPos(buffer, -1));

  // Seek returns the new offset from the start: 11 - 2 = 9, then 9 + 1 = 10, which leaves one byte
  // to read, the final 'z'.
  EXPECT_EQ(9, file.Seek(File::FROM_END, -2));
  EXPECT_EQ(10, file.Seek(File::FROM_CURRENT, 1));
  EXPECT_EQ(1, file.ReadAtCurrentPos(buffer, sizeof(buffer)));
  EXPECT_EQ('z', buffer[0]);
  EXPECT_EQ(-1, file.Seek(File::FROM_BEGIN, -1));
  EXPECT_TRUE(file.Flush());
}

TEST_F(FileTest, WriteWithoutWriteAccessFails) {
  FilePath path = PathOf(L"data");
  MakeFile(path, "abc");
  File file(path, File::FLAG_OPEN | File::FLAG_READ);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(-1, file.Write(0, "x", 1));
  // A failed write is reported by its result alone; the handle stays open.
  EXPECT_TRUE(file.IsValid());
}

TEST_F(FileTest, SetLengthKeepsThePosition) {
  File file(PathOf(L"data"),
            File::FLAG_CREATE | File::FLAG_READ | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  ASSERT_EQ(10, file.Write(0, "0123456789", 10));
  ASSERT_EQ(3, file.Seek(File::FROM_BEGIN, 3));

  ASSERT_TRUE(file.SetLength(5));
  EXPECT_EQ(5, file.GetLength());
  // Moving by 0 from the current position reports the position without changing it.
  EXPECT_EQ(3, file.Seek(File::FROM_CURRENT, 0));

  ASSERT_TRUE(file.SetLength(20));
  EXPECT_EQ(20, file.GetLength());
  EXPECT_EQ(3, file.Seek(File::FROM_CURRENT, 0));
  char buffer[32];
  // 20 - 3 = 17 bytes remain: "34", which the cut to 5 left in place, then 15 zeros. The digits
  // cut off earlier must not come back when the file grows.
  EXPECT_EQ(17, file.ReadAtCurrentPos(buffer, sizeof(buffer)));
  EXPECT_EQ(std::string("34") + std::string(15, '\0'), std::string(buffer, 17));

  EXPECT_FALSE(file.SetLength(-1));
}

TEST_F(FileTest, AppendWritesAtTheEnd) {
  FilePath path = PathOf(L"data");
  MakeFile(path, "abc");
  File file(path, File::FLAG_OPEN | File::FLAG_APPEND);
  ASSERT_TRUE(file.IsValid());
  // In append mode the offset 0 is ignored: the bytes land after "abc" instead of overwriting it.
  EXPECT_EQ(2, file.Write(0, "de", 2));
  file.Close();
  std::string contents;
  ASSERT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ("abcde", contents);
}

TEST_F(FileTest, GetInfo) {
  FilePath path = PathOf(L"data");
  MakeFile(path, "0123456789");
  File file(path, File::FLAG_OPEN | File::FLAG_READ);
  ASSERT_TRUE(file.IsValid());
  File::Info info;
  ASSERT_TRUE(file.GetInfo(&info));
  EXPECT_EQ(10, info.size);
  EXPECT_FALSE(info.is_directory);
  EXPECT_FALSE(info.is_symbolic_link);
  // Only checks that the times are filled in; how exact they are depends on the volume.
  EXPECT_FALSE(info.last_modified.is_null());
  EXPECT_FALSE(info.creation_time.is_null());
  EXPECT_FALSE(info.last_accessed.is_null());
}

TEST_F(FileTest, DeleteOnCloseRemovesTheFile) {
  FilePath path = PathOf(L"scratch");
  File file(path, File::FLAG_CREATE | File::FLAG_WRITE |
                      File::FLAG_DELETE_ON_CLOSE | File::FLAG_TEMPORARY);
  ASSERT_TRUE(file.IsValid());
  // The file has a visible name while the handle is open; closing that last handle is what removes
  // it.
  EXPECT_TRUE(PathExists(path));
  file.Close();
  EXPECT_FALSE(file.IsValid());
  EXPECT_FALSE(PathExists(path));
}

TEST_F(FileTest, MoveTransfersTheHandle) {
  File file(PathOf(L"data"), File::FLAG_CREATE | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  HANDLE handle = file.GetPlatformFile();

  File moved(std::move(file));
  // Reading the moved-from object is intended here: it must have given up the handle, or two
  // objects would close the same one.
  EXPECT_FALSE(file.IsValid());
  EXPECT_TRUE(moved.IsValid());
  EXPECT_EQ(handle, moved.GetPlatformFile());
  // The created state travels along with the handle.
  EXPECT_TRUE(moved.created());

  File assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(moved.IsValid());
  EXPECT_EQ(handle, assigned.GetPlatformFile());
  // The write shows that the handle is still open after two moves, not merely equal in value.
  EXPECT_EQ(1, assigned.Write(0, "x", 1));
}

TEST_F(FileTest, TakePlatformFileLeavesTheFileClosed) {
  File file(PathOf(L"data"), File::FLAG_CREATE | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  // From here the test owns the handle, until the next File adopts it. Had taking it also closed
  // it, the adopter would hold a dead value.
  HANDLE handle = file.TakePlatformFile();
  EXPECT_FALSE(file.IsValid());
  File adopted(handle);
  EXPECT_TRUE(adopted.IsValid());
  EXPECT_EQ(File::FILE_OK, adopted.error_details());
}

TEST(FileErrorTest, OSErrorToFileError) {
  struct Case {
    DWORD code;
    File::Error error;
  } const kCases[] = {
      {ERROR_FILE_NOT_FOUND, File::FILE_ERROR_NOT_FOUND},
      {ERROR_PATH_NOT_FOUND, File::FILE_ERROR_NOT_FOUND},
      {ERROR_TOO_MANY_OPEN_FILES, File::FILE_ERROR_TOO_MANY_OPENED},
      {ERROR_ACCESS_DENIED, File::FILE_ERROR_ACCESS_DENIED},
      {ERROR_NOT_ENOUGH_MEMORY, File::FILE_ERROR_NO_MEMORY},
      {ERROR_OUTOFMEMORY, File::FILE_ERROR_NO_MEMORY},
      {ERROR_NOT_READY, File::FILE_ERROR_IO},
      {ERROR_SECTOR_NOT_FOUND, File::FILE_ERROR_IO},
      {ERROR_DEV_NOT_EXIST, File::FILE_ERROR_IO},
      {ERROR_IO_DEVICE, File::FILE_ERROR_IO},
      {ERROR_FILE_CORRUPT, File::FILE_ERROR_IO},
      {ERROR_DISK_CORRUPT, File::FILE_ERROR_IO},
      {ERROR_SHARING_VIOLATION, File::FILE_ERROR_IN_USE},
      {ERROR_HANDLE_DISK_FULL, File::FILE_ERROR_NO_SPACE},
      {ERROR_DISK_FULL, File::FILE_ERROR_NO_SPACE},
      {314, File::FILE_ERROR_NO_SPACE},
      {ERROR_FILE_EXISTS, File::FILE_ERROR_EXISTS},
      {ERROR_USER_MAPPED_FILE, File::FILE_ERROR_INVALID_OPERATION},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    // Taken before the call, because earlier conversions in the process may have been counted
    // already. A code with its own mapping must leave the count as it was.
    int unknown_before = UnknownErrorCount(c.code);
    EXPECT_EQ(c.error, File::OSErrorToFileError(c.code));
    EXPECT_EQ(unknown_before, UnknownErrorCount(c.code));
  }
}

TEST(FileErrorTest, UnknownErrorsAreCounted) {
  // This code has no entry in the table above, unlike the similar ERROR_FILE_EXISTS, so it becomes
  // the general failure and adds exactly one to its own count.
  int before = UnknownErrorCount(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(File::FILE_ERROR_FAILED,
            File::OSErrorToFileError(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(before + 1, UnknownErrorCount(ERROR_ALREADY_EXISTS));
}

}  // namespace

}  // namespace base
