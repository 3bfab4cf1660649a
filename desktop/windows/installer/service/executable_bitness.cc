#include "desktop/windows/installer/service/executable_bitness.h"

#include <windows.h>

#include <string.h>

#include "base/files/file_path.h"
#include "base/files/memory_mapped_file.h"

namespace installer {

namespace {

// Where the DOS header keeps the file offset of the PE signature.
const size_t kPeOffsetPosition = 0x3C;

// Copies a little-endian value of type T from |data| + |offset|, when the
// whole value lies within the |length| bytes.
template <typename T>
bool ReadAt(const uint8_t* data, size_t length, uint64_t offset, T* value) {
  if (offset > length || length - offset < sizeof(T))
    return false;
  memcpy(value, data + offset, sizeof(T));
  return true;
}

}  // namespace

bool GetExecutableBitness(const base::FilePath& path, uint32_t* not_x86) {
  if (::GetFileAttributesW(path.value().c_str()) == INVALID_FILE_ATTRIBUTES)
    return false;
  base::MemoryMappedFile image;
  if (!image.Initialize(path))
    return false;
  return internal::GetImageBitness(image.data(), image.length(), not_x86);
}

namespace internal {

bool GetImageBitness(const uint8_t* data, size_t length, uint32_t* not_x86) {
  uint16_t dos_signature = 0;
  if (!ReadAt(data, length, 0, &dos_signature) ||
      dos_signature != IMAGE_DOS_SIGNATURE) {
    return false;
  }
  // The offset is signed in the header; a negative one points nowhere.
  int32_t pe_offset = 0;
  if (!ReadAt(data, length, kPeOffsetPosition, &pe_offset) || pe_offset < 0)
    return false;
  uint32_t pe_signature = 0;
  if (!ReadAt(data, length, static_cast<uint64_t>(pe_offset), &pe_signature) ||
      pe_signature != IMAGE_NT_SIGNATURE) {
    return false;
  }
  uint16_t machine = 0;
  if (!ReadAt(data, length,
              static_cast<uint64_t>(pe_offset) + sizeof(pe_signature),
              &machine)) {
    return false;
  }
  *not_x86 = machine != IMAGE_FILE_MACHINE_I386 ? 1 : 0;
  return true;
}

}  // namespace internal

}  // namespace installer
