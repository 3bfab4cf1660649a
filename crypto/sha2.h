#ifndef CRYPTO_SHA2_H_
#define CRYPTO_SHA2_H_

#include <stddef.h>

#include <string>

#include "base/strings/string_piece.h"

namespace crypto {

// The length of a SHA-256 digest in bytes.
const size_t kSHA256Length = 32;

// Writes the first min(|len|, 32) bytes of the SHA-256 digest of |str| to
// |output|.
void SHA256HashString(const base::StringPiece& str, void* output, size_t len);

// The 32-byte SHA-256 digest of |str| as a binary string.
std::string SHA256HashString(const base::StringPiece& str);

}  // namespace crypto

#endif  // CRYPTO_SHA2_H_
