#include "base/win/pe_image_header.h"

#include <windows.h>

namespace base {
namespace win {

namespace {

// Where the DOS header keeps the file offset of the PE signature.
const uint64_t kPeOffsetPosition = 0x3C;

}  // namespace

bool ReadPeHeader(const uint8_t* data,
                  size_t length,
                  uint32_t* pe_offset,
                  uint16_t* machine) {
  uint16_t dos_signature = 0;
  if (!ReadImageValue(data, length, 0, &dos_signature) ||
      dos_signature != IMAGE_DOS_SIGNATURE) {
    return false;
  }
  // The field is signed in the header; a negative one points nowhere.
  int32_t signed_offset = 0;
  if (!ReadImageValue(data, length, kPeOffsetPosition, &signed_offset) ||
      signed_offset < 0) {
    return false;
  }
  const uint32_t offset = static_cast<uint32_t>(signed_offset);
  uint32_t pe_signature = 0;
  if (!ReadImageValue(data, length, offset, &pe_signature) ||
      pe_signature != IMAGE_NT_SIGNATURE) {
    return false;
  }
  uint16_t image_machine = 0;
  if (!ReadImageValue(data, length, uint64_t{offset} + sizeof(pe_signature),
                      &image_machine)) {
    return false;
  }
  *pe_offset = offset;
  *machine = image_machine;
  return true;
}

}  // namespace win
}  // namespace base
