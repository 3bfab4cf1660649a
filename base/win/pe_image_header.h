// Reading the headers of a PE image held in memory (a mapped file, say),
// every read checked against the bytes at hand: a hostile or truncated image
// makes a read fail, never leave them.
//
//   uint32_t pe_offset;
//   uint16_t machine;
//   if (base::win::ReadPeHeader(data, length, &pe_offset, &machine)) ...

#ifndef BASE_WIN_PE_IMAGE_HEADER_H_
#define BASE_WIN_PE_IMAGE_HEADER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace base {
namespace win {

// Copies the little-endian value of type T at |offset| of the |length| bytes
// at |data|. False, with |*value| untouched, when the value does not lie
// wholly inside them.
template <typename T>
bool ReadImageValue(const uint8_t* data,
                    size_t length,
                    uint64_t offset,
                    T* value) {
  if (offset > length || length - offset < sizeof(T))
    return false;
  memcpy(value, data + offset, sizeof(T));
  return true;
}

// The file offset of the PE signature and the COFF header's machine of the
// image in the |length| bytes at |data|. False, with the outputs untouched,
// when the bytes do not start with "MZ", when the DOS header's PE offset
// (e_lfanew) does not lead to "PE\0\0" inside them, or when the machine
// field does not lie inside them.
bool ReadPeHeader(const uint8_t* data,
                  size_t length,
                  uint32_t* pe_offset,
                  uint16_t* machine);

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_PE_IMAGE_HEADER_H_
