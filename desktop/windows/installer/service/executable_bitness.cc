/*
 * Maps a file into memory and derives the flag from the machine field of its PE header, with the
 * parsing split off so that it also works on plain bytes.
 */
#include "desktop/windows/installer/service/executable_bitness.h"

#include <windows.h>

#include "base/files/file_path.h"
#include "base/files/memory_mapped_file.h"
#include "base/win/pe_image_header.h"

namespace installer {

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
  uint32_t pe_offset = 0;
  uint16_t machine = 0;
  // The output is written only after this succeeded, which keeps the caller's value on failure.
  if (!base::win::ReadPeHeader(data, length, &pe_offset, &machine))
    return false;
  *not_x86 = machine != IMAGE_FILE_MACHINE_I386 ? 1 : 0;
  return true;
}

}  // namespace internal

}  // namespace installer
