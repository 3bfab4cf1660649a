/*
 * Computes SHA-1 incrementally: Update() gathers bytes into a 64-byte block, and Process() folds
 * each full block into the five state words. Final() pads the message, processes the last block
 * and turns the state into digest bytes, so hashing another message needs Init() first.
 * SHA1HashBytes() runs the whole sequence on a local object, and SHA1HashString() wraps it.
 */
#include "base/sha1.h"

#include <stdint.h>
#include <string.h>

namespace base {

namespace {

// The worker: the state words, the block being filled and the message
// schedule.
class SecureHashAlgorithm {
 public:
  SecureHashAlgorithm() { Init(); }
  ~SecureHashAlgorithm() { memset(this, 0, sizeof(*this)); }

  void Init();
  void Update(const void* data, size_t nbytes);
  void Final();

  // The digest, valid after Final().
  const unsigned char* Digest() const {
    return reinterpret_cast<const unsigned char*>(H);
  }

 private:
  void Pad();
  void Process();

  uint32_t H[5];
  uint8_t M[64];
  uint32_t cursor;  // Bytes in M.
  uint64_t l;       // Message length in bytes.
  uint32_t W[80];
};

uint32_t RotateLeft(uint32_t x, int n) {
  // |n| must be 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
  return (x << n) | (x >> (32 - n));
}

uint32_t ByteSwap(uint32_t x) {
  return __builtin_bswap32(x);
}

// Rounds 0-19 pick c or d bit by bit according to b, rounds 40-59 take the majority, and the
// others take the parity.
uint32_t F(uint32_t t, uint32_t b, uint32_t c, uint32_t d) {
  if (t < 20)
    return (b & c) | ((~b) & d);
  if (t < 40)
    return b ^ c ^ d;
  if (t < 60)
    return (b & c) | (b & d) | (c & d);
  return b ^ c ^ d;
}

uint32_t K(uint32_t t) {
  if (t < 20)
    return 0x5a827999;
  if (t < 40)
    return 0x6ed9eba1;
  if (t < 60)
    return 0x8f1bbcdc;
  return 0xca62c1d6;
}

void SecureHashAlgorithm::Init() {
  cursor = 0;
  l = 0;
  H[0] = 0x67452301;
  H[1] = 0xefcdab89;
  H[2] = 0x98badcfe;
  H[3] = 0x10325476;
  H[4] = 0xc3d2e1f0;
}

void SecureHashAlgorithm::Final() {
  Pad();
  Process();
  // The digest is the state words in big-endian order.
  for (int t = 0; t < 5; ++t)
    H[t] = ByteSwap(H[t]);
}

void SecureHashAlgorithm::Update(const void* data, size_t nbytes) {
  const uint8_t* d = static_cast<const uint8_t*>(data);
  while (nbytes--) {
    M[cursor++] = *d++;
    // A full block is consumed at once, so |cursor| is below 64 on return and Pad() has room for
    // its marker byte.
    if (cursor >= 64)
      Process();
    l++;
  }
}

void SecureHashAlgorithm::Pad() {
  M[cursor++] = 0x80;

  // With 55 bytes pending the marker makes |cursor| 56 and the length still fits; with 56 it
  // becomes 57, and the length goes into a second block.
  if (cursor > 64 - 8) {
    // No room for the length in this block.
    while (cursor < 64)
      M[cursor++] = 0;
    Process();
  }

  while (cursor < 64 - 8)
    M[cursor++] = 0;

  // Padding is not counted, because only Update() advances |l|: "abc" gives 24 bits, so the last
  // byte is 0x18.
  const uint64_t bits = l * 8;
  for (int i = 0; i < 8; ++i)
    M[cursor++] = static_cast<uint8_t>(bits >> (56 - 8 * i));
}

void SecureHashAlgorithm::Process() {
  uint32_t t;

  // The block as big-endian words.
  for (t = 0; t < 16; ++t) {
    W[t] = (static_cast<uint32_t>(M[4 * t]) << 24) |
           (static_cast<uint32_t>(M[4 * t + 1]) << 16) |
           (static_cast<uint32_t>(M[4 * t + 2]) << 8) |
           static_cast<uint32_t>(M[4 * t + 3]);
  }

  for (t = 16; t < 80; ++t)
    W[t] = RotateLeft(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

  uint32_t A = H[0];
  uint32_t B = H[1];
  uint32_t C = H[2];
  uint32_t D = H[3];
  uint32_t E = H[4];

  for (t = 0; t < 80; ++t) {
    // The unsigned sum wraps modulo 2^32, as SHA-1 requires.
    uint32_t TEMP = RotateLeft(A, 5) + F(t, B, C, D) + E + W[t] + K(t);
    E = D;
    D = C;
    C = RotateLeft(B, 30);
    B = A;
    A = TEMP;
  }

  H[0] += A;
  H[1] += B;
  H[2] += C;
  H[3] += D;
  H[4] += E;

  cursor = 0;
}

}  // namespace

void SHA1HashBytes(const unsigned char* data, size_t len, unsigned char* hash) {
  SecureHashAlgorithm sha;
  sha.Update(data, len);
  sha.Final();
  memcpy(hash, sha.Digest(), kSHA1Length);
}

std::string SHA1HashString(const StringPiece& str) {
  unsigned char hash[kSHA1Length];
  SHA1HashBytes(reinterpret_cast<const unsigned char*>(str.data()),
                str.length(), hash);
  return std::string(reinterpret_cast<const char*>(hash), kSHA1Length);
}

}  // namespace base
