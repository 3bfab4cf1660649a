/*
 * Wraps a Windows file handle: opening turns the portable flags into CreateFileW arguments, and
 * the other methods call the system on the handle held in file_. Whether the file is open is
 * decided by file_ alone; error_details_, created_ and async_ describe the last open and stay as
 * they are when the handle is closed or taken. Reads and writes report failure by -1 and don't
 * touch error_details_, so a caller who wants the cause must ask the system at once and can map it
 * with OSErrorToFileError.
 */
#include "base/files/file.h"

#include <utility>

#include "base/logging.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/sparse_histogram.h"

namespace base {

namespace {

// Missing from some SDK headers.
const DWORD kErrorDiskResourcesExhausted = 314;

// Turns the disposition flags into a CreateFileW disposition; 0 when none is
// given. When several are given the strongest wins.
DWORD DispositionFromFlags(uint32_t flags) {
  // The order of the tests is the ranking. FLAG_CREATE | FLAG_OPEN, for example, passes the first
  // three and gives CREATE_NEW, so an existing file makes the open fail.
  if (flags & File::FLAG_OPEN_TRUNCATED)
    return TRUNCATE_EXISTING;
  if (flags & File::FLAG_CREATE_ALWAYS)
    return CREATE_ALWAYS;
  if (flags & File::FLAG_OPEN_ALWAYS)
    return OPEN_ALWAYS;
  if (flags & File::FLAG_CREATE)
    return CREATE_NEW;
  if (flags & File::FLAG_OPEN)
    return OPEN_EXISTING;
  // Free to mean "none", because the Windows dispositions start at 1 (CREATE_NEW).
  return 0;
}

}  // namespace

File::Info::Info() = default;

File::Info::~Info() = default;

// Starts with an error rather than FILE_OK, so a File that was never opened isn't mistaken for a
// successful open.
File::File()
    : error_details_(FILE_ERROR_FAILED), created_(false), async_(false) {}

File::File(const FilePath& path, uint32_t flags)
    : error_details_(FILE_OK), created_(false), async_(false) {
  Initialize(path, flags);
}

// The handle isn't queried: async_ starts false however it was opened, and FILE_OK is recorded
// even for an invalid handle.
File::File(HANDLE handle)
    : file_(handle), error_details_(FILE_OK), created_(false), async_(false) {}

File::File(Error error_details)
    : error_details_(error_details), created_(false), async_(false) {}

// Taking the handle leaves the source closed, so only one of the two will close it. The source
// keeps its error and its two markers.
File::File(File&& other)
    : file_(other.TakePlatformFile()),
      error_details_(other.error_details_),
      created_(other.created_),
      async_(other.async_) {}

File& File::operator=(File&& other) {
  if (this != &other) {
    file_.Set(other.TakePlatformFile());
    error_details_ = other.error_details_;
    created_ = other.created_;
    async_ = other.async_;
  }
  return *this;
}

File::~File() {
  Close();
}

void File::Initialize(const FilePath& path, uint32_t flags) {
  // Done before any check, so a refused open also leaves the File closed. It also keeps a handle
  // held on the same path from causing a sharing violation with the new open.
  Close();
  created_ = false;
  async_ = false;

  // Checked before CreateFileW so that a path with ".." never reaches the system.
  if (path.ReferencesParent()) {
    error_details_ = FILE_ERROR_ACCESS_DENIED;
    return;
  }

  DWORD disposition = DispositionFromFlags(flags);
  if (!disposition) {
    // Nothing says whether to open or create: a caller's mistake, reported
    // rather than leaving a closed file that claims no error.
    error_details_ = FILE_ERROR_INVALID_OPERATION;
    return;
  }

  // FLAG_APPEND has to win over FLAG_WRITE. With FILE_APPEND_DATA alone the system puts every
  // write at the end of the file, whatever offset Write() passes; GENERIC_WRITE also holds the
  // right to write anywhere and would undo that.
  DWORD access = 0;
  if (flags & FLAG_APPEND)
    access = FILE_APPEND_DATA;
  else if (flags & FLAG_WRITE)
    access = GENERIC_WRITE;
  if (flags & FLAG_READ)
    access |= GENERIC_READ;
  if (flags & FLAG_WRITE_ATTRIBUTES)
    access |= FILE_WRITE_ATTRIBUTES;
  if (flags & FLAG_EXECUTE)
    access |= GENERIC_EXECUTE;

  // Reading and writing by others are shared unless excluded, while deleting is shared only on
  // request. FLAG_OPEN | FLAG_READ thus gives FILE_SHARE_READ | FILE_SHARE_WRITE.
  DWORD sharing = 0;
  if (!(flags & FLAG_EXCLUSIVE_READ))
    sharing |= FILE_SHARE_READ;
  if (!(flags & FLAG_EXCLUSIVE_WRITE))
    sharing |= FILE_SHARE_WRITE;
  if (flags & FLAG_SHARE_DELETE)
    sharing |= FILE_SHARE_DELETE;

  // The temporary and hidden attributes count when the file is created; the system ignores them
  // when it opens an existing one. The FILE_FLAG values apply either way.
  DWORD create_flags = 0;
  if (flags & FLAG_ASYNC)
    create_flags |= FILE_FLAG_OVERLAPPED;
  if (flags & FLAG_TEMPORARY)
    create_flags |= FILE_ATTRIBUTE_TEMPORARY;
  if (flags & FLAG_HIDDEN)
    create_flags |= FILE_ATTRIBUTE_HIDDEN;
  if (flags & FLAG_DELETE_ON_CLOSE)
    create_flags |= FILE_FLAG_DELETE_ON_CLOSE;
  if (flags & FLAG_BACKUP_SEMANTICS)
    create_flags |= FILE_FLAG_BACKUP_SEMANTICS;
  if (flags & FLAG_SEQUENTIAL_SCAN)
    create_flags |= FILE_FLAG_SEQUENTIAL_SCAN;

  // The last error is read only after Set() has stored the handle, so nothing between CreateFileW
  // and the GetLastError calls below may change it.
  file_.Set(::CreateFileW(path.value().c_str(), access, sharing, nullptr,
                          disposition, create_flags, nullptr));

  if (file_.IsValid()) {
    error_details_ = FILE_OK;
    async_ = (flags & FLAG_ASYNC) != 0;
    if (flags & FLAG_OPEN_ALWAYS) {
      // OPEN_ALWAYS succeeds whether or not the file was there; the last error is the only sign of
      // which it was.
      if (::GetLastError() != ERROR_ALREADY_EXISTS)
        created_ = true;
    } else if (flags & (FLAG_CREATE_ALWAYS | FLAG_CREATE)) {
      created_ = true;
    }
  } else {
    error_details_ = OSErrorToFileError(::GetLastError());
  }
}

bool File::IsValid() const {
  return file_.IsValid();
}

HANDLE File::GetPlatformFile() const {
  return file_.Get();
}

HANDLE File::TakePlatformFile() {
  return file_.Take();
}

void File::Close() {
  if (file_.IsValid())
    file_.Close();
}

int64_t File::Seek(Whence whence, int64_t offset) {
  if (!IsValid())
    return -1;
  // The offset is signed: FROM_END with -10 on a file of 100 bytes moves to 90.
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(file_.Get(), distance, &position,
                          static_cast<DWORD>(whence))) {
    return -1;
  }
  return position.QuadPart;
}

int File::ReadAtCurrentPos(char* data, int size) {
  if (!IsValid() || size < 0)
    return -1;
  // At the end of the file a synchronous ReadFile succeeds with a count of 0, while other reads
  // may fail with ERROR_HANDLE_EOF. Both come out as 0, which keeps -1 for real failures.
  DWORD bytes_read = 0;
  if (::ReadFile(file_.Get(), data, static_cast<DWORD>(size), &bytes_read,
                 nullptr)) {
    return static_cast<int>(bytes_read);
  }
  if (::GetLastError() == ERROR_HANDLE_EOF)
    return 0;
  return -1;
}

int File::Write(int64_t offset, const char* data, int size) {
  if (!IsValid() || size < 0)
    return -1;
  // The call must finish before it returns: for an overlapped handle the system could still be
  // using the local OVERLAPPED afterwards.
  DCHECK(!async_);
  OVERLAPPED overlapped = {};
  // The offset is split into two halves: 0x100000005 gives Offset 5 and OffsetHigh 1. On a
  // synchronous handle the system then leaves the file position just after the written bytes, so a
  // later ReadAtCurrentPos() goes on from there.
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD bytes_written = 0;
  if (!::WriteFile(file_.Get(), data, static_cast<DWORD>(size), &bytes_written,
                   &overlapped)) {
    return -1;
  }
  return static_cast<int>(bytes_written);
}

int64_t File::GetLength() {
  if (!IsValid())
    return -1;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file_.Get(), &size))
    return -1;
  return size.QuadPart;
}

bool File::SetLength(int64_t length) {
  if (!IsValid() || length < 0)
    return false;

  // SetEndOfFile works at the file position: go there and come back.
  LARGE_INTEGER zero = {};
  // Moving by zero from the current position changes nothing and reports where it is.
  LARGE_INTEGER old_position;
  if (!::SetFilePointerEx(file_.Get(), zero, &old_position, FILE_CURRENT))
    return false;

  LARGE_INTEGER new_length;
  new_length.QuadPart = length;
  if (!::SetFilePointerEx(file_.Get(), new_length, nullptr, FILE_BEGIN))
    return false;

  // The result is held back so that the position is restored even when this fails. With position
  // 100 and a new length of 40, the position returns to 100, beyond the end. False can also mean
  // that the length was changed but the position could not be restored.
  bool result = !!::SetEndOfFile(file_.Get());
  if (!::SetFilePointerEx(file_.Get(), old_position, nullptr, FILE_BEGIN))
    return false;
  return result;
}

bool File::Flush() {
  return IsValid() && ::FlushFileBuffers(file_.Get());
}

bool File::GetInfo(Info* info) {
  if (!IsValid())
    return false;
  // Filled first, so |info| stays untouched when the query fails.
  BY_HANDLE_FILE_INFORMATION file_info;
  if (!::GetFileInformationByHandle(file_.Get(), &file_info))
    return false;

  ULARGE_INTEGER size;
  size.HighPart = file_info.nFileSizeHigh;
  size.LowPart = file_info.nFileSizeLow;
  info->size = static_cast<int64_t>(size.QuadPart);
  info->is_directory =
      (file_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->is_symbolic_link = false;
  info->last_modified = Time::FromFileTime(file_info.ftLastWriteTime);
  info->last_accessed = Time::FromFileTime(file_info.ftLastAccessTime);
  info->creation_time = Time::FromFileTime(file_info.ftCreationTime);
  return true;
}

// static
File::Error File::OSErrorToFileError(DWORD last_error) {
  // Meant for the code of a call that failed: ERROR_SUCCESS has no case, so it would be counted as
  // unknown and returned as FILE_ERROR_FAILED.
  switch (last_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FILE_ERROR_NOT_FOUND;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FILE_ERROR_TOO_MANY_OPENED;
    case ERROR_ACCESS_DENIED:
      return FILE_ERROR_ACCESS_DENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FILE_ERROR_NO_MEMORY;
    case ERROR_NOT_READY:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_IO_DEVICE:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      return FILE_ERROR_IO;
    case ERROR_SHARING_VIOLATION:
      return FILE_ERROR_IN_USE;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kErrorDiskResourcesExhausted:
      return FILE_ERROR_NO_SPACE;
    case ERROR_FILE_EXISTS:
      return FILE_ERROR_EXISTS;
    case ERROR_USER_MAPPED_FILE:
      return FILE_ERROR_INVALID_OPERATION;
    default: {
      // Counted so that frequent unknown codes can be given a mapping. Got
      // once: each get makes a new histogram unless a registry is in place.
      static HistogramBase* const unknown_errors =
          SparseHistogram::FactoryGet("PlatformFile.UnknownErrors.Windows",
                                      HistogramBase::kUmaTargetedHistogramFlag);
      unknown_errors->Add(static_cast<HistogramBase::Sample>(last_error));
      return FILE_ERROR_FAILED;
    }
  }
}

}  // namespace base
