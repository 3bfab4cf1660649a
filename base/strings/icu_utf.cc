#include "base/strings/icu_utf.h"

namespace base_icu {

// clang-format off
const uint8_t utf8_countTrailBytes[256] = {
    // 0x00-0x7F: single bytes.
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x80-0xBF: trail bytes, never leads.
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xC0-0xDF: one trail byte.
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0xE0-0xEF: two.
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // 0xF0-0xF7: three; 0xF8-0xFB: four; 0xFC-0xFD: five; 0xFE-0xFF: none.
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 0, 0,
};
// clang-format on

namespace {

// The smallest code point each trail count may encode; anything below is an
// overlong form. Four and five trail bytes are never legal.
const UChar32 kMinLegal[6] = {0, 0x80, 0x800, 0x10000, 0x7fffffff, 0x7fffffff};

}  // namespace

UChar32 utf8_nextCharSafeBody(const uint8_t* s,
                              int32_t* pi,
                              int32_t length,
                              UChar32 c,
                              UChar32 strict) {
  int32_t i = *pi;
  uint8_t count = CBU8_COUNT_TRAIL_BYTES(c);
  // Compared in 64 bits so a length near INT32_MAX cannot overflow.
  if (static_cast<int64_t>(i) + count <= length) {
    uint8_t trail;
    uint8_t illegal = 0;

    CBU8_MASK_LEAD_BYTE(c, count);
    // Each case falls through to the next: the trail bytes are assembled
    // most significant first.
    switch (count) {
      case 5:
      case 4:
        // Unicode's UTF-8 has at most three trail bytes.
        illegal = 1;
        break;
      case 3:
        trail = s[i++];
        c = (c << 6) | (trail & 0x3f);
        if (c < 0x110) {
          illegal |= (trail & 0xc0) ^ 0x80;
        } else {
          // Above U+10FFFF.
          illegal = 1;
          break;
        }
        [[fallthrough]];
      case 2:
        trail = s[i++];
        c = (c << 6) | (trail & 0x3f);
        illegal |= (trail & 0xc0) ^ 0x80;
        [[fallthrough]];
      case 1:
        trail = s[i++];
        c = (c << 6) | (trail & 0x3f);
        illegal |= (trail & 0xc0) ^ 0x80;
        break;
      case 0:
        // Not a lead byte at all; nothing is consumed.
        return CBU_SENTINEL;
    }

    if (illegal || c < kMinLegal[count] ||
        (CBU_IS_SURROGATE(c) && strict != -2)) {
      // Restart just after the lead and skip only the trail bytes that
      // belong to it, so the next sequence is not swallowed.
      i = *pi;
      while (count > 0 && CBU8_IS_TRAIL(s[i])) {
        ++i;
        --count;
      }
      c = CBU_SENTINEL;
    } else if (strict > 0 && CBU_IS_UNICODE_NONCHAR(c)) {
      // Well formed but refused in strict mode: the sequence is consumed.
      c = CBU_SENTINEL;
    }
  } else {
    // Too few bytes left: consume the trail bytes up to the end.
    while (i < length && CBU8_IS_TRAIL(s[i]))
      ++i;
    c = CBU_SENTINEL;
  }
  *pi = i;
  return c;
}

}  // namespace base_icu
