/*
 * Stores a response body in a file, in a string or nowhere. Each writer appends chunks in the
 * order they come, and Reset drops what is stored so that a body sent again starts from the
 * beginning. The file writer needs a successful Open before Write or Reset can work, and both fail
 * again after Close.
 */
#include "desktop/windows/installer/wininet/response_writer.h"

#include <windows.h>

#include "base/logging.h"

namespace installer {

bool ResponseWriter::Write(const char* data, size_t size) {
  return true;
}

bool ResponseWriter::Reset() {
  return true;
}

FileResponseWriter::FileResponseWriter() {}

FileResponseWriter::~FileResponseWriter() {
  Close();
}

bool FileResponseWriter::Open(const base::FilePath& path) {
  file_.Set(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_.IsValid()) {
    PLOG(ERROR) << "Could not open download file for writing";
    return false;
  }
  return true;
}

bool FileResponseWriter::Write(const char* data, size_t size) {
  // One call per chunk; the downloader's chunks are far below 4 GB.
  DWORD size32 = static_cast<DWORD>(size);
  DWORD written = 0;
  // The size check comes first: on a 64-bit build, 4 GiB + 5 bytes would narrow to 5 and is
  // refused before anything is written. A short write counts as a failure too.
  if (size32 != size ||
      !::WriteFile(file_.Get(), data, size32, &written, nullptr) ||
      written != size32) {
    PLOG(ERROR) << "Failed writing response to downloading file";
    return false;
  }
  return true;
}

void FileResponseWriter::Close() {
  file_.Close();
}

bool FileResponseWriter::Reset() {
  LARGE_INTEGER start = {};
  // SetEndOfFile cuts at the current position, so the pointer has to move to the start first.
  if (!::SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(file_.Get())) {
    PLOG(ERROR) << "Could not truncate the downloading file";
    return false;
  }
  return true;
}

StringResponseWriter::StringResponseWriter(std::string* target)
    : target_(target) {
  CHECK(target_);
  target_->clear();
}

bool StringResponseWriter::Write(const char* data, size_t size) {
  target_->append(data, size);
  return true;
}

bool StringResponseWriter::Reset() {
  target_->clear();
  return true;
}

}  // namespace installer
