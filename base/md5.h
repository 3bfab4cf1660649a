#ifndef BASE_MD5_H_
#define BASE_MD5_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/strings/string_piece.h"

namespace base {

// MD5 (RFC 1321). Not for security: it names things, such as histograms.
//
// Incremental use:
//   MD5Context ctx;
//   MD5Init(&ctx);
//   MD5Update(&ctx, data1);
//   MD5Update(&ctx, data2);
//   MD5Digest digest;
//   MD5Final(&digest, &ctx);

struct MD5Digest {
  uint8_t a[16];
};

// The running state; callers keep it and initialise it in place.
struct MD5Context {
  uint32_t buf[4];   // The state words.
  uint32_t bits[2];  // The message length in bits: low word, high word.
  uint8_t in[64];    // The unprocessed tail of the input.
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const StringPiece& data);
// Writes the digest and then wipes |context|.
void MD5Final(MD5Digest* digest, MD5Context* context);

// The digest as 32 lower-case hexadecimal characters.
std::string MD5DigestToBase16(const MD5Digest& digest);

// One-shot digests.
void MD5Sum(const void* data, size_t length, MD5Digest* digest);
std::string MD5String(const StringPiece& str);

}  // namespace base

#endif  // BASE_MD5_H_
