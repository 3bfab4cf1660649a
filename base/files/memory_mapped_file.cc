/*
 * Maps an existing file into memory through a Windows file mapping object. Initialize() opens the
 * file, MapFileToMemory() creates the mapping and then the view, and CloseHandles() undoes this
 * after a failed mapping or on destruction. A non-null data_ marks the object as in use, and
 * Initialize() then refuses to run.
 */
#include "base/files/memory_mapped_file.h"

#include <limits>

#include "base/files/file_path.h"

namespace base {

MemoryMappedFile::MemoryMappedFile() : data_(nullptr), length_(0) {}

MemoryMappedFile::~MemoryMappedFile() {
  CloseHandles();
}

bool MemoryMappedFile::Initialize(const FilePath& file_name) {
  return Initialize(file_name, READ_ONLY);
}

bool MemoryMappedFile::Initialize(const FilePath& file_name, Access access) {
  if (IsValid())
    return false;

  uint32_t flags = 0;
  switch (access) {
    case READ_ONLY:
      flags = File::FLAG_OPEN | File::FLAG_READ;
      break;
    case READ_WRITE:
      flags = File::FLAG_OPEN | File::FLAG_READ | File::FLAG_WRITE;
      break;
    case READ_WRITE_EXTEND:
    default:
      return false;
  }

  file_.Initialize(file_name, flags);
  if (!file_.IsValid())
    return false;

  if (!MapFileToMemory(access)) {
    // The file, and perhaps the mapping, is open by now. Closing them leaves the object empty, so
    // Initialize() can be tried again.
    CloseHandles();
    return false;
  }
  return true;
}

bool MemoryMappedFile::IsValid() const {
  return data_ != nullptr;
}

bool MemoryMappedFile::MapFileToMemory(Access access) {
  if (!file_.IsValid())
    return false;

  file_mapping_.Set(::CreateFileMappingW(
      file_.GetPlatformFile(), nullptr,
      access == READ_ONLY ? PAGE_READONLY : PAGE_READWRITE, 0, 0, nullptr));
  if (!file_mapping_.IsValid())
    return false;

  int64_t file_length = file_.GetLength();
  if (file_length <= 0 || file_length > std::numeric_limits<int32_t>::max())
    return false;

  // Offset 0 and size 0 select the whole mapping; FILE_MAP_WRITE grants reading as well.
  data_ = static_cast<uint8_t*>(::MapViewOfFile(
      file_mapping_.Get(), access == READ_ONLY ? FILE_MAP_READ : FILE_MAP_WRITE,
      0, 0, 0));
  if (!data_)
    return false;
  length_ = static_cast<size_t>(file_length);
  return true;
}

void MemoryMappedFile::CloseHandles() {
  if (data_)
    ::UnmapViewOfFile(data_);
  file_mapping_.Close();
  file_.Close();
  data_ = nullptr;
  length_ = 0;
}

}  // namespace base
