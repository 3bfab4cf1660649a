// Images in the PE layout, as small as the code under test allows, for
// tests of code that reads PE headers.
//
//   std::string image = base::MakePeImage(IMAGE_FILE_MACHINE_AMD64,
//                                         /*pe_offset=*/0x80, /*size=*/0x40);
//   base::PutBytesAt(&image, 0x3C, &bad_offset, sizeof(bad_offset));

#ifndef BASE_TEST_PE_IMAGE_BUILDER_H_
#define BASE_TEST_PE_IMAGE_BUILDER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace base {

// Writes the |size| bytes at |data| at |offset| of |image|, which grows with
// zeros as far as they need.
void PutBytesAt(std::string* image,
                size_t offset,
                const void* data,
                size_t size);

// |size| zero bytes holding the headers a reader needs to find the machine:
// "MZ", |pe_offset| at 0x3C, then at |pe_offset| "PE\0\0" and |machine|. The
// image is longer than |size| where the headers do not fit in it.
std::string MakePeImage(uint16_t machine, uint32_t pe_offset, size_t size);

}  // namespace base

#endif  // BASE_TEST_PE_IMAGE_BUILDER_H_
