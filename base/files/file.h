// An owned handle to an open file, with positioned reads and writes.

#ifndef BASE_FILES_FILE_H_
#define BASE_FILES_FILE_H_

#include <stdint.h>
#include <windows.h>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace base {

class File {
 public:
  // How the file is opened. Exactly one of the first five (the disposition)
  // must be given; the others add access, sharing restrictions and
  // attributes.
  enum Flags {
    FLAG_OPEN = 1 << 0,            // Opens an existing file.
    FLAG_CREATE = 1 << 1,          // Creates a new file; fails if it exists.
    FLAG_OPEN_ALWAYS = 1 << 2,     // Opens, creating the file if needed.
    FLAG_CREATE_ALWAYS = 1 << 3,   // Creates, truncating an existing file.
    FLAG_OPEN_TRUNCATED = 1 << 4,  // Opens an existing file and truncates it.
    FLAG_READ = 1 << 5,
    FLAG_WRITE = 1 << 6,
    FLAG_APPEND = 1 << 7,          // Writes go to the end; replaces FLAG_WRITE.
    FLAG_EXCLUSIVE_READ = 1 << 8,  // Others may not read while it is open.
    FLAG_EXCLUSIVE_WRITE = 1 << 9,  // Others may not write while it is open.
    FLAG_ASYNC = 1 << 10,           // Overlapped I/O.
    FLAG_TEMPORARY = 1 << 11,
    FLAG_HIDDEN = 1 << 12,
    FLAG_DELETE_ON_CLOSE = 1 << 13,
    FLAG_WRITE_ATTRIBUTES = 1 << 14,
    FLAG_SHARE_DELETE = 1 << 15,      // Others may delete or rename it.
    FLAG_BACKUP_SEMANTICS = 1 << 17,  // Needed to open a directory.
    FLAG_EXECUTE = 1 << 18,
    FLAG_SEQUENTIAL_SCAN = 1 << 19,
  };

  // The outcome of an open, or of another file operation.
  enum Error {
    FILE_OK = 0,
    FILE_ERROR_FAILED = -1,
    FILE_ERROR_IN_USE = -2,
    FILE_ERROR_EXISTS = -3,
    FILE_ERROR_NOT_FOUND = -4,
    FILE_ERROR_ACCESS_DENIED = -5,
    FILE_ERROR_TOO_MANY_OPENED = -6,
    FILE_ERROR_NO_MEMORY = -7,
    FILE_ERROR_NO_SPACE = -8,
    FILE_ERROR_NOT_A_DIRECTORY = -9,
    FILE_ERROR_INVALID_OPERATION = -10,
    FILE_ERROR_IO = -16,
  };

  // Where Seek() counts from; the values are those of SetFilePointerEx.
  enum Whence {
    FROM_BEGIN = 0,
    FROM_CURRENT = 1,
    FROM_END = 2,
  };

  // What GetInfo() and base::GetFileInfo() report about a file.
  struct Info {
    Info();
    ~Info();

    int64_t size = 0;
    bool is_directory = false;
    bool is_symbolic_link = false;  // Never set on this platform.
    Time last_modified;
    Time last_accessed;
    Time creation_time;
  };

  // A closed file whose error is FILE_ERROR_FAILED.
  File();

  // Opens |path| at once; see Initialize().
  File(const FilePath& path, uint32_t flags);

  // Takes ownership of an open handle.
  explicit File(HANDLE handle);

  // A closed file that reports |error_details|.
  explicit File(Error error_details);

  File(File&& other);
  File& operator=(File&& other);

  // Closes the file.
  ~File();

  // Opens |path| with |flags|, closing any file held before. A path that
  // references its parent ("..") is refused with FILE_ERROR_ACCESS_DENIED
  // without touching the file system; flags without a disposition give
  // FILE_ERROR_INVALID_OPERATION. error_details() tells the outcome.
  void Initialize(const FilePath& path, uint32_t flags);

  bool IsValid() const;

  // Whether the last open created the file.
  bool created() const { return created_; }

  // Whether the file was opened for overlapped I/O.
  bool async() const { return async_; }

  Error error_details() const { return error_details_; }

  HANDLE GetPlatformFile() const;

  // Gives up ownership of the handle; the File is closed afterwards.
  HANDLE TakePlatformFile();

  void Close();

  // Moves the file position; returns the new position or -1.
  int64_t Seek(Whence whence, int64_t offset);

  // Reads up to |size| bytes at the current position. Returns the count
  // read, 0 at the end of the file, -1 on failure.
  int ReadAtCurrentPos(char* data, int size);

  // Writes |size| bytes at |offset| from the start (the current position is
  // not used). Returns the count written or -1.
  int Write(int64_t offset, const char* data, int size);

  // The file's size in bytes, or -1.
  int64_t GetLength();

  // Truncates or extends the file to |length| bytes; the file position is
  // kept.
  bool SetLength(int64_t length);

  // Writes the system's buffers of the file to the disk.
  bool Flush();

  bool GetInfo(Info* info);

  // Maps a Windows error code to an Error. Codes without a mapping are
  // counted in the sparse histogram "PlatformFile.UnknownErrors.Windows".
  static Error OSErrorToFileError(DWORD last_error);

 private:
  win::ScopedHandle file_;
  Error error_details_;
  bool created_;
  bool async_;

  DISALLOW_COPY_AND_ASSIGN(File);
};

}  // namespace base

#endif  // BASE_FILES_FILE_H_
