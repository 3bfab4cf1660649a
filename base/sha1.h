#ifndef BASE_SHA1_H_
#define BASE_SHA1_H_

#include <stddef.h>

#include <string>

#include "base/strings/string_piece.h"

namespace base {

// SHA-1 (FIPS 180-1). Not for security: it derives identifiers.

// The digest length in bytes.
const size_t kSHA1Length = 20;

// Writes the 20-byte digest of |data| to |hash|.
void SHA1HashBytes(const unsigned char* data, size_t len, unsigned char* hash);

// The 20-byte digest of |str| as a binary string.
std::string SHA1HashString(const StringPiece& str);

}  // namespace base

#endif  // BASE_SHA1_H_
