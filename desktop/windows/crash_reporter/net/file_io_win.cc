#include "desktop/windows/crash_reporter/net/file_io_win.h"

#include <algorithm>
#include <limits>

#include "base/logging.h"

namespace crashnet {

base::win::ScopedHandle OpenFileForRead(const base::FilePath& path) {
  base::win::ScopedHandle file(::CreateFileW(
      path.value().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.IsValid()) {
    const DWORD error = ::GetLastError();
    LOG(ERROR) << "CreateFile " << path.AsUTF8Unsafe() << ": "
               << logging::SystemErrorCodeToString(error);
  }
  return file;
}

FileOperationResult ReadFile(HANDLE file, void* buffer, size_t size) {
  // A pipe's writer may not have written yet: an empty read there is not the
  // end of the data, only the writer closing its end is.
  const bool is_pipe = ::GetFileType(file) == FILE_TYPE_PIPE;
  uint8_t* const bytes = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  while (total < size) {
    // One call reads at most a DWORD's worth.
    const DWORD chunk = static_cast<DWORD>(
        std::min<size_t>(size - total, std::numeric_limits<DWORD>::max()));
    DWORD read = 0;
    if (!::ReadFile(file, bytes + total, chunk, &read, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE)
        break;
      // Any other error stays the thread's last error for the caller, who
      // logs it.
      if (error != ERROR_MORE_DATA)
        return -1;
    }
    total += read;
    if (read == 0 && !is_pipe)
      break;
  }
  return static_cast<FileOperationResult>(total);
}

void CheckedCloseFile(HANDLE file) {
  if (!::CloseHandle(file)) {
    const DWORD error = ::GetLastError();
    LOG(ERROR) << "CloseHandle: " << logging::SystemErrorCodeToString(error);
  }
}

}  // namespace crashnet
