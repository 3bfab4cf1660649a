/*
 * Computes 16-byte MD5 digests, in one call or piece by piece. A context carries four state words,
 * a 64-bit count of message bits and a 64-byte block buffer from call to call. MD5Init must run
 * first, then MD5Update for each piece of data, then MD5Final, which pads the message, appends its
 * length and writes the digest. Both MD5Update and MD5Final pass full blocks to Transform, which
 * folds them into the state words. MD5Sum and MD5String wrap that sequence for data held in
 * memory.
 */
#include "base/md5.h"

#include <string.h>

namespace base {

namespace {

// Assembling the word byte by byte makes the result independent of host byte order and alignment:
// 01 02 03 04 gives 0x04030201.
uint32_t LoadLittleEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void StoreLittleEndian(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// n must be 1 to 31, since 0 would shift right by the full 32 bits, which is undefined. Transform
// passes 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Selects bit by bit: y where x is 1, z where x is 0. With x=1100, y=1010, z=0110 the result is
// 1010.
uint32_t F1(uint32_t x, uint32_t y, uint32_t z) {
  return z ^ (x & (y ^ z));
}
// The same selection with z as the selector: x where z is 1, y where it is 0.
uint32_t F2(uint32_t x, uint32_t y, uint32_t z) {
  return F1(z, x, y);
}
uint32_t F3(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}
uint32_t F4(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}

// Only w changes; the unsigned additions wrap modulo 2^32, as MD5 requires.
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t)>
void Step(uint32_t& w,
          uint32_t x,
          uint32_t y,
          uint32_t z,
          uint32_t data,
          int s) {
  w = RotateLeft(w + F(x, y, z) + data, s) + x;
}

// The block transform of RFC 1321 on one 64-byte block.
void Transform(uint32_t buf[4], const uint8_t block[64]) {
  uint32_t in[16];
  for (int i = 0; i < 16; ++i)
    in[i] = LoadLittleEndian(block + 4 * i);

  // Work on copies, because the incoming state is needed again for the final additions.
  uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];

  // The roles of a, b, c and d rotate so that each step takes the word just written as its x. The
  // steps therefore depend on each other and can't be reordered.
  Step<F1>(a, b, c, d, in[0] + 0xd76aa478, 7);
  Step<F1>(d, a, b, c, in[1] + 0xe8c7b756, 12);
  Step<F1>(c, d, a, b, in[2] + 0x242070db, 17);
  Step<F1>(b, c, d, a, in[3] + 0xc1bdceee, 22);
  Step<F1>(a, b, c, d, in[4] + 0xf57c0faf, 7);
  Step<F1>(d, a, b, c, in[5] + 0x4787c62a, 12);
  Step<F1>(c, d, a, b, in[6] + 0xa8304613, 17);
  Step<F1>(b, c, d, a, in[7] + 0xfd469501, 22);
  Step<F1>(a, b, c, d, in[8] + 0x698098d8, 7);
  Step<F1>(d, a, b, c, in[9] + 0x8b44f7af, 12);
  Step<F1>(c, d, a, b, in[10] + 0xffff5bb1, 17);
  Step<F1>(b, c, d, a, in[11] + 0x895cd7be, 22);
  Step<F1>(a, b, c, d, in[12] + 0x6b901122, 7);
  Step<F1>(d, a, b, c, in[13] + 0xfd987193, 12);
  Step<F1>(c, d, a, b, in[14] + 0xa679438e, 17);
  Step<F1>(b, c, d, a, in[15] + 0x49b40821, 22);

  // Each later round reads all 16 words in a new order. Here the index advances by 5 modulo 16: 1,
  // 6, 11, 0.
  Step<F2>(a, b, c, d, in[1] + 0xf61e2562, 5);
  Step<F2>(d, a, b, c, in[6] + 0xc040b340, 9);
  Step<F2>(c, d, a, b, in[11] + 0x265e5a51, 14);
  Step<F2>(b, c, d, a, in[0] + 0xe9b6c7aa, 20);
  Step<F2>(a, b, c, d, in[5] + 0xd62f105d, 5);
  Step<F2>(d, a, b, c, in[10] + 0x02441453, 9);
  Step<F2>(c, d, a, b, in[15] + 0xd8a1e681, 14);
  Step<F2>(b, c, d, a, in[4] + 0xe7d3fbc8, 20);
  Step<F2>(a, b, c, d, in[9] + 0x21e1cde6, 5);
  Step<F2>(d, a, b, c, in[14] + 0xc33707d6, 9);
  Step<F2>(c, d, a, b, in[3] + 0xf4d50d87, 14);
  Step<F2>(b, c, d, a, in[8] + 0x455a14ed, 20);
  Step<F2>(a, b, c, d, in[13] + 0xa9e3e905, 5);
  Step<F2>(d, a, b, c, in[2] + 0xfcefa3f8, 9);
  Step<F2>(c, d, a, b, in[7] + 0x676f02d9, 14);
  Step<F2>(b, c, d, a, in[12] + 0x8d2a4c8a, 20);

  // The index now advances by 3 modulo 16, starting at 5.
  Step<F3>(a, b, c, d, in[5] + 0xfffa3942, 4);
  Step<F3>(d, a, b, c, in[8] + 0x8771f681, 11);
  Step<F3>(c, d, a, b, in[11] + 0x6d9d6122, 16);
  Step<F3>(b, c, d, a, in[14] + 0xfde5380c, 23);
  Step<F3>(a, b, c, d, in[1] + 0xa4beea44, 4);
  Step<F3>(d, a, b, c, in[4] + 0x4bdecfa9, 11);
  Step<F3>(c, d, a, b, in[7] + 0xf6bb4b60, 16);
  Step<F3>(b, c, d, a, in[10] + 0xbebfbc70, 23);
  Step<F3>(a, b, c, d, in[13] + 0x289b7ec6, 4);
  Step<F3>(d, a, b, c, in[0] + 0xeaa127fa, 11);
  Step<F3>(c, d, a, b, in[3] + 0xd4ef3085, 16);
  Step<F3>(b, c, d, a, in[6] + 0x04881d05, 23);
  Step<F3>(a, b, c, d, in[9] + 0xd9d4d039, 4);
  Step<F3>(d, a, b, c, in[12] + 0xe6db99e5, 11);
  Step<F3>(c, d, a, b, in[15] + 0x1fa27cf8, 16);
  Step<F3>(b, c, d, a, in[2] + 0xc4ac5665, 23);

  // The index now advances by 7 modulo 16, starting at 0.
  Step<F4>(a, b, c, d, in[0] + 0xf4292244, 6);
  Step<F4>(d, a, b, c, in[7] + 0x432aff97, 10);
  Step<F4>(c, d, a, b, in[14] + 0xab9423a7, 15);
  Step<F4>(b, c, d, a, in[5] + 0xfc93a039, 21);
  Step<F4>(a, b, c, d, in[12] + 0x655b59c3, 6);
  Step<F4>(d, a, b, c, in[3] + 0x8f0ccc92, 10);
  Step<F4>(c, d, a, b, in[10] + 0xffeff47d, 15);
  Step<F4>(b, c, d, a, in[1] + 0x85845dd1, 21);
  Step<F4>(a, b, c, d, in[8] + 0x6fa87e4f, 6);
  Step<F4>(d, a, b, c, in[15] + 0xfe2ce6e0, 10);
  Step<F4>(c, d, a, b, in[6] + 0xa3014314, 15);
  Step<F4>(b, c, d, a, in[13] + 0x4e0811a1, 21);
  Step<F4>(a, b, c, d, in[4] + 0xf7537e82, 6);
  Step<F4>(d, a, b, c, in[11] + 0xbd3af235, 10);
  Step<F4>(c, d, a, b, in[2] + 0x2ad7d2bb, 15);
  Step<F4>(b, c, d, a, in[9] + 0xeb86d391, 21);

  // Adding the old state chains the blocks and keeps the otherwise invertible steps from simply
  // being run backwards.
  buf[0] += a;
  buf[1] += b;
  buf[2] += c;
  buf[3] += d;
}

}  // namespace

void MD5Init(MD5Context* context) {
  context->buf[0] = 0x67452301;
  context->buf[1] = 0xefcdab89;
  context->buf[2] = 0x98badcfe;
  context->buf[3] = 0x10325476;
  context->bits[0] = 0;
  context->bits[1] = 0;
}

// Splitting the input differently doesn't change the digest, as leftover bytes wait in the context
// for the next call.
void MD5Update(MD5Context* context, const StringPiece& data) {
  const uint8_t* buf = reinterpret_cast<const uint8_t*>(data.data());
  size_t len = data.size();

  // Bytes already waiting in the buffer.
  uint32_t t = context->bits[0];
  context->bits[0] = t + (static_cast<uint32_t>(len) << 3);
  if (context->bits[0] < t)
    context->bits[1]++;  // Carry from the low word.
  // These are the length bits that the shift by 3 pushed out of the low word: 2^29 bytes are 2^32
  // bits, so 1 is added here.
  context->bits[1] += static_cast<uint32_t>(static_cast<uint64_t>(len) >> 29);
  // t still holds the count from before this call. After 70 bytes it is 560, giving 6 buffered
  // bytes.
  t = (t >> 3) & 0x3f;

  // Fill a partly filled block first.
  if (t) {
    uint8_t* p = context->in + t;
    t = 64 - t;
    // The block stays incomplete, so nothing is transformed; the bit count already includes these
    // bytes.
    if (len < t) {
      memcpy(p, buf, len);
      return;
    }
    memcpy(p, buf, t);
    Transform(context->buf, context->in);
    buf += t;
    len -= t;
  }

  // Then whole blocks.
  while (len >= 64) {
    memcpy(context->in, buf, 64);
    Transform(context->buf, context->in);
    buf += 64;
    len -= 64;
  }

  // Keep the tail.
  memcpy(context->in, buf, len);
}

// Ends the message and consumes the context.
void MD5Final(MD5Digest* digest, MD5Context* context) {
  // Bytes in the buffer.
  uint32_t count = (context->bits[0] >> 3) & 0x3F;

  // The first padding byte always fits: the buffer is never full here.
  uint8_t* p = context->in + count;
  *p++ = 0x80;

  // Bytes of padding available in this block.
  count = 64 - 1 - count;

  // The length takes the last 8 bytes. With 55 buffered bytes count is 8 and it just fits; with 56
  // count is 7 and a second block is needed.
  if (count < 8) {
    // No room for the length: pad this block and start another.
    memset(p, 0, count);
    Transform(context->buf, context->in);
    memset(context->in, 0, 56);
  } else {
    memset(p, 0, count - 8);
  }

  // Padding never touched the bit count, so this is the length of the message alone, low word
  // first.
  StoreLittleEndian(context->bits[0], context->in + 56);
  StoreLittleEndian(context->bits[1], context->in + 60);
  Transform(context->buf, context->in);

  for (int i = 0; i < 4; ++i)
    StoreLittleEndian(context->buf[i], digest->a + 4 * i);
  // Zeros are not the MD5 starting state, so the context needs MD5Init before it is used again.
  memset(context, 0, sizeof(*context));
}

std::string MD5DigestToBase16(const MD5Digest& digest) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string ret(32, '\0');
  for (int i = 0; i < 16; ++i) {
    // The high half of the byte comes first, so 0x0a becomes "0a" and the text is always 32
    // characters.
    ret[2 * i] = kHexDigits[digest.a[i] >> 4];
    ret[2 * i + 1] = kHexDigits[digest.a[i] & 0x0f];
  }
  return ret;
}

void MD5Sum(const void* data, size_t length, MD5Digest* digest) {
  MD5Context ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, StringPiece(static_cast<const char*>(data), length));
  MD5Final(digest, &ctx);
}

std::string MD5String(const StringPiece& str) {
  MD5Digest digest;
  MD5Sum(str.data(), str.length(), &digest);
  return MD5DigestToBase16(digest);
}

}  // namespace base
