#include "base/hash.h"

namespace base {

namespace {

// The next two bytes as a little-endian 16-bit value.
inline uint32_t Get16Bits(const char* data) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  return static_cast<uint32_t>(bytes[0]) |
         (static_cast<uint32_t>(bytes[1]) << 8);
}

// A byte read as a signed char and widened with its sign, as the published
// code does in its tail steps.
inline uint32_t SignedByte(char c) {
  return static_cast<uint32_t>(
      static_cast<int32_t>(static_cast<signed char>(c)));
}

}  // namespace

uint32_t SuperFastHash(const char* data, int length) {
  if (!data || length < 1)
    return 0;

  uint32_t hash = static_cast<uint32_t>(length);
  int remainder = length & 3;
  for (int groups = length >> 2; groups > 0; --groups) {
    hash += Get16Bits(data);
    uint32_t tmp = (Get16Bits(data + 2) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    data += 4;
    hash += hash >> 11;
  }

  switch (remainder) {
    case 3:
      hash += Get16Bits(data);
      hash ^= hash << 16;
      hash ^= SignedByte(data[2]) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += Get16Bits(data);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += SignedByte(data[0]);
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
  }

  // Final avalanche.
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

}  // namespace base
