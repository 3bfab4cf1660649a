/*
 * Builds a headers-only image by patching fields into a zeroed string, which each write lengthens
 * when needed.
 */
#include "base/test/pe_image_builder.h"

#include <windows.h>

#include <string.h>

namespace base {

void PutBytesAt(std::string* image,
                size_t offset,
                const void* data,
                size_t size) {
  if (image->size() < offset + size)
    image->resize(offset + size);
  memcpy(&(*image)[offset], data, size);
}

std::string MakePeImage(uint16_t machine, uint32_t pe_offset, size_t size) {
  std::string image(size, '\0');
  const uint16_t mz = IMAGE_DOS_SIGNATURE;
  PutBytesAt(&image, 0, &mz, sizeof(mz));
  PutBytesAt(&image, 0x3C, &pe_offset, sizeof(pe_offset));
  const uint32_t pe = IMAGE_NT_SIGNATURE;
  PutBytesAt(&image, pe_offset, &pe, sizeof(pe));
  // The machine follows the 4-byte signature: with pe_offset 0x80 it ends at 0x86, so a 0x40-byte
  // image grows to 0x86.
  PutBytesAt(&image, pe_offset + 4, &machine, sizeof(machine));
  return image;
}

}  // namespace base
