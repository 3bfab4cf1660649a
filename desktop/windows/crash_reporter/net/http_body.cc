/*
 * Implements the pull-style body streams. A caller repeats GetBytesBuffer until it gives 0 or a
 * negative result, and each stream keeps its own position between calls. The composite forwards
 * pulls to its current part and moves on when that part gives 0, so a file in the chain is opened
 * only when its turn comes.
 */
#include "desktop/windows/crash_reporter/net/http_body.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/logging.h"
#include "desktop/windows/crash_reporter/net/file_io_win.h"

namespace crashnet {

StringHTTPBodyStream::StringHTTPBodyStream(const std::string& string)
    : string_(string) {}

StringHTTPBodyStream::~StringHTTPBodyStream() {}

FileOperationResult StringHTTPBodyStream::GetBytesBuffer(uint8_t* buffer,
                                                         size_t max_len) {
  // offset_ never passes the size, so the subtraction cannot wrap. With 8 bytes and a buffer of 3
  // the counts are 3, 3, 2 and then 0.
  const size_t count = std::min(max_len, string_.size() - offset_);
  memcpy(buffer, string_.data() + offset_, count);
  offset_ += count;
  return static_cast<FileOperationResult>(count);
}

FileHTTPBodyStream::FileHTTPBodyStream(const base::FilePath& path)
    : path_(path) {}

FileHTTPBodyStream::~FileHTTPBodyStream() {}

FileOperationResult FileHTTPBodyStream::GetBytesBuffer(uint8_t* buffer,
                                                       size_t max_len) {
  switch (state_) {
    case State::kError:
      return -1;
    case State::kAtEnd:
      return 0;
    case State::kUnopened:
      file_ = OpenFileForRead(path_);
      if (!file_.IsValid()) {
        // The failure is remembered: later pulls return -1 without trying to open the file again.
        state_ = State::kError;
        return -1;
      }
      state_ = State::kReading;
      break;
    case State::kReading:
      break;
  }
  // An empty read means the end of the file, so an empty buffer must not
  // reach it.
  if (max_len == 0)
    return 0;

  // A larger buffer is filled in part; the caller asks again.
  const size_t len =
      std::min<size_t>(max_len, std::numeric_limits<DWORD>::max());
  const FileOperationResult got = ReadFile(file_.Get(), buffer, len);
  if (got < 0) {
    // Read before logging, since other system calls may overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    LOG(ERROR) << "read: " << logging::SystemErrorCodeToString(error);
    state_ = State::kError;
    return got;
  }
  if (got == 0) {
    // Releases the file as soon as it is read out, not when the stream is destroyed; kAtEnd keeps
    // later pulls away from the closed handle.
    CheckedCloseFile(file_.Take());
    state_ = State::kAtEnd;
  }
  return got;
}

CompositeHTTPBodyStream::CompositeHTTPBodyStream(PartsList parts)
    : parts_(std::move(parts)) {}

CompositeHTTPBodyStream::~CompositeHTTPBodyStream() {}

FileOperationResult CompositeHTTPBodyStream::GetBytesBuffer(uint8_t* buffer,
                                                            size_t max_len) {
  size_t filled = 0;
  while (filled < max_len && current_part_ < parts_.size()) {
    const FileOperationResult got = parts_[current_part_]->GetBytesBuffer(
        buffer + filled, max_len - filled);
    // Bytes already placed by earlier parts are not reported. current_part_ stays on the failing
    // part, so the next pull asks it again and later parts are not reached.
    if (got < 0)
      return got;
    // The loop condition guarantees room in the buffer, so a 0 here means the end of the part, not
    // an empty buffer.
    if (got == 0)
      ++current_part_;
    else
      filled += static_cast<size_t>(got);
  }
  return static_cast<FileOperationResult>(filled);
}

}  // namespace crashnet
