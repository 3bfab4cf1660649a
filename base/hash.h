#ifndef BASE_HASH_H_
#define BASE_HASH_H_

#include <stdint.h>

namespace base {

// Paul Hsieh's SuperFastHash of |length| bytes at |data|. Not a cryptographic
// hash: it spreads keys over hash tables (the handle verifier's table). Null
// data or a length below 1 give 0. The bytes of a 1- or 3-byte tail are
// read as signed chars, as the published code does, so values stay stable.
uint32_t SuperFastHash(const char* data, int length);

}  // namespace base

#endif  // BASE_HASH_H_
