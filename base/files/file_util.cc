// The parts of the file utilities that are built on the others rather than
// on the system.

#include "base/files/file_util.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace base {

namespace {

// Read size of ReadFileToStringWithMaxSize().
const size_t kReadBlockSize = 1 << 16;

}  // namespace

bool Move(const FilePath& from_path, const FilePath& to_path) {
  if (from_path.ReferencesParent() || to_path.ReferencesParent())
    return false;
  return internal::MoveUnsafe(from_path, to_path);
}

bool ReadFileToStringWithMaxSize(const FilePath& path,
                                 std::string* contents,
                                 size_t max_size) {
  // Cleared before the first check, so a refused or failed open leaves an empty string, not old
  // contents.
  if (contents)
    contents->clear();
  if (path.ReferencesParent())
    return false;
  FILE* file = OpenFile(path, "rb");
  if (!file)
    return false;

  std::unique_ptr<char[]> buffer(new char[kReadBlockSize]);
  size_t total_read = 0;
  bool read_status = true;
  size_t len;
  while ((len = fread(buffer.get(), 1, kReadBlockSize, file)) > 0) {
    // Cannot wrap: total_read grows only by reads that fit. With a limit of 100,000 and a longer
    // file, the first block of 65,536 leaves room for 34,464, and the second is cut to that. A
    // file of exactly max_size bytes succeeds, as the next read gives 0.
    size_t room = max_size - total_read;
    if (contents)
      contents->append(buffer.get(), std::min(len, room));
    if (len > room) {
      // Too long: keep exactly the first |max_size| bytes and fail.
      read_status = false;
      break;
    }
    total_read += len;
  }
  // fread() gives 0 both at the end and on an error; only ferror() tells them apart, and it must
  // be asked before the stream is closed.
  read_status = read_status && !ferror(file);
  CloseFile(file);
  return read_status;
}

bool ReadFileToString(const FilePath& path, std::string* contents) {
  return ReadFileToStringWithMaxSize(path, contents,
                                     std::numeric_limits<size_t>::max());
}

bool CreateDirectory(const FilePath& full_path) {
  return CreateDirectoryAndGetError(full_path, nullptr);
}

bool GetFileSize(const FilePath& file_path, int64_t* file_size) {
  File::Info info;
  // On failure file_size is left untouched.
  if (!GetFileInfo(file_path, &info))
    return false;
  *file_size = info.size;
  return true;
}

bool CloseFile(FILE* file) {
  if (!file)
    return true;
  // Closing flushes buffered output, so a late write error can first show up here.
  return fclose(file) == 0;
}

}  // namespace base
