// Safe UTF-8 and UTF-16 decoding and encoding primitives in the style of
// ICU's utf8.h / utf16.h macros, kept in their own namespace so the library
// needs no ICU. The "safe" forms never read outside [0, length) and report
// an ill-formed sequence as CBU_SENTINEL (-1).

#ifndef BASE_STRINGS_ICU_UTF_H_
#define BASE_STRINGS_ICU_UTF_H_

#include <stdint.h>

namespace base_icu {

// A code point; negative values signal errors.
typedef int32_t UChar32;
// One UTF-16 code unit.
typedef uint16_t UChar;

// The value the safe macros return for an ill-formed sequence.
#define CBU_SENTINEL (-1)

// True for the 66 noncharacters: U+FDD0..U+FDEF and U+xxFFFE/U+xxFFFF.
#define CBU_IS_UNICODE_NONCHAR(c)                                          \
  ((c) >= 0xfdd0 && ((uint32_t)(c) <= 0xfdef || ((c)&0xfffe) == 0xfffe) && \
   (uint32_t)(c) <= 0x10ffff)

// True for Unicode scalar values that are not noncharacters.
#define CBU_IS_UNICODE_CHAR(c)                             \
  ((uint32_t)(c) < 0xd800 ||                               \
   ((uint32_t)(c) > 0xdfff && (uint32_t)(c) <= 0x10ffff && \
    !CBU_IS_UNICODE_NONCHAR(c)))

// True for any surrogate code point or unit, U+D800..U+DFFF.
#define CBU_IS_SURROGATE(c) (((c)&0xfffff800) == 0xd800)

// True for a lead surrogate when |c| is known to be a surrogate.
#define CBU_IS_SURROGATE_LEAD(c) (((c)&0x400) == 0)

// ---------------------------------------------------------------------------
// UTF-8

// Number of trail bytes that follow each lead byte; 0 for single bytes,
// trail bytes and 0xFE/0xFF.
extern const uint8_t utf8_countTrailBytes[256];

// Decodes the rest of a multi-byte sequence whose lead byte |c| was read just
// before |*pi|. |length| is the end of the input. Advances |*pi| past the
// bytes that belong to the sequence and returns the code point, or
// CBU_SENTINEL for an ill-formed sequence (then |*pi| has skipped the lead's
// trail bytes, at most as many as the lead announces). |strict| < 0 keeps
// noncharacters legal; -2 would also accept encoded surrogates.
UChar32 utf8_nextCharSafeBody(const uint8_t* s,
                              int32_t* pi,
                              int32_t length,
                              UChar32 c,
                              UChar32 strict);

// The number of trail bytes a lead byte announces.
#define CBU8_COUNT_TRAIL_BYTES(leadByte) \
  (base_icu::utf8_countTrailBytes[(uint8_t)(leadByte)])

// Keeps only the payload bits of a lead byte with |countTrailBytes| trails.
#define CBU8_MASK_LEAD_BYTE(leadByte, countTrailBytes) \
  ((leadByte) &= (1 << (6 - (countTrailBytes))) - 1)

// One byte that is a whole code point (ASCII).
#define CBU8_IS_SINGLE(c) (((c)&0x80) == 0)
// A lead byte, 0xC0..0xFD.
#define CBU8_IS_LEAD(c) ((uint8_t)((c)-0xc0) < 0x3e)
// A trail (continuation) byte, 10xxxxxx.
#define CBU8_IS_TRAIL(c) (((c)&0xc0) == 0x80)

// The number of bytes the UTF-8 form of the valid code point |c| takes.
#define CBU8_LENGTH(c)                                                      \
  ((uint32_t)(c) <= 0x7f                                                    \
       ? 1                                                                  \
       : ((uint32_t)(c) <= 0x7ff                                            \
              ? 2                                                           \
              : ((uint32_t)(c) <= 0xd7ff                                    \
                     ? 3                                                    \
                     : ((uint32_t)(c) <= 0xdfff || (uint32_t)(c) > 0x10ffff \
                            ? 0                                             \
                            : ((uint32_t)(c) <= 0xffff ? 3 : 4)))))

// The longest UTF-8 form of a code point.
#define CBU8_MAX_LENGTH 4

// Reads the code point that starts at s[i], advancing i past it. An
// ill-formed sequence gives CBU_SENTINEL in |c|. Needs i < length.
#define CBU8_NEXT(s, i, length, c)                                       \
  {                                                                      \
    (c) = (uint8_t)(s)[(i)++];                                           \
    if ((c) >= 0x80) {                                                   \
      if (CBU8_IS_LEAD(c)) {                                             \
        (c) = base_icu::utf8_nextCharSafeBody((const uint8_t*)(s), &(i), \
                                              (int32_t)(length), c, -1); \
      } else {                                                           \
        (c) = CBU_SENTINEL;                                              \
      }                                                                  \
    }                                                                    \
  }

// Writes the valid code point |c| at s[i], advancing i. The caller provides
// room for CBU8_LENGTH(c) bytes.
#define CBU8_APPEND_UNSAFE(s, i, c)                            \
  {                                                            \
    if ((uint32_t)(c) <= 0x7f) {                               \
      (s)[(i)++] = (uint8_t)(c);                               \
    } else {                                                   \
      if ((uint32_t)(c) <= 0x7ff) {                            \
        (s)[(i)++] = (uint8_t)(((c) >> 6) | 0xc0);             \
      } else {                                                 \
        if ((uint32_t)(c) <= 0xffff) {                         \
          (s)[(i)++] = (uint8_t)(((c) >> 12) | 0xe0);          \
        } else {                                               \
          (s)[(i)++] = (uint8_t)(((c) >> 18) | 0xf0);          \
          (s)[(i)++] = (uint8_t)((((c) >> 12) & 0x3f) | 0x80); \
        }                                                      \
        (s)[(i)++] = (uint8_t)((((c) >> 6) & 0x3f) | 0x80);    \
      }                                                        \
      (s)[(i)++] = (uint8_t)(((c)&0x3f) | 0x80);               \
    }                                                          \
  }

// ---------------------------------------------------------------------------
// UTF-16

// One unit that is a whole code point (not a surrogate).
#define CBU16_IS_SINGLE(c) !CBU_IS_SURROGATE(c)
// A lead (high) surrogate, 0xD800..0xDBFF.
#define CBU16_IS_LEAD(c) (((c)&0xfffffc00) == 0xd800)
// A trail (low) surrogate, 0xDC00..0xDFFF.
#define CBU16_IS_TRAIL(c) (((c)&0xfffffc00) == 0xdc00)
// Any surrogate unit.
#define CBU16_IS_SURROGATE(c) CBU_IS_SURROGATE(c)
// A lead surrogate when |c| is known to be a surrogate.
#define CBU16_IS_SURROGATE_LEAD(c) (((c)&0x400) == 0)

// (lead << 10) + trail - CBU16_SURROGATE_OFFSET is the supplementary code
// point of a surrogate pair.
#define CBU16_SURROGATE_OFFSET ((0xd800 << 10UL) + 0xdc00 - 0x10000)
#define CBU16_GET_SUPPLEMENTARY(lead, trail) \
  (((base_icu::UChar32)(lead) << 10UL) +     \
   (base_icu::UChar32)(trail)-CBU16_SURROGATE_OFFSET)

// The surrogates of a supplementary code point.
#define CBU16_LEAD(supplementary) \
  (base_icu::UChar)(((supplementary) >> 10) + 0xd7c0)
#define CBU16_TRAIL(supplementary) \
  (base_icu::UChar)(((supplementary)&0x3ff) | 0xdc00)

// The number of units the UTF-16 form of a valid code point takes.
#define CBU16_LENGTH(c) ((uint32_t)(c) <= 0xffff ? 1 : 2)
// The longest UTF-16 form of a code point.
#define CBU16_MAX_LENGTH 2

// Reads the code point that starts at s[i], advancing i past it. A lead
// surrogate followed by a trail inside |length| forms one code point; an
// unpaired surrogate is returned as itself (callers reject surrogates).
#define CBU16_NEXT(s, i, length, c)                                   \
  {                                                                   \
    (c) = (uint16_t)(s)[(i)++];                                       \
    if (CBU16_IS_LEAD(c)) {                                           \
      uint16_t cbu16_trail;                                           \
      if ((i) < (length) && CBU16_IS_TRAIL(cbu16_trail = (s)[(i)])) { \
        ++(i);                                                        \
        (c) = CBU16_GET_SUPPLEMENTARY((c), cbu16_trail);              \
      }                                                               \
    }                                                                 \
  }

// Writes the valid code point |c| at s[i], advancing i. The caller provides
// room for CBU16_LENGTH(c) units.
#define CBU16_APPEND_UNSAFE(s, i, c)                 \
  {                                                  \
    if ((uint32_t)(c) <= 0xffff) {                   \
      (s)[(i)++] = (uint16_t)(c);                    \
    } else {                                         \
      (s)[(i)++] = (uint16_t)(((c) >> 10) + 0xd7c0); \
      (s)[(i)++] = (uint16_t)(((c)&0x3ff) | 0xdc00); \
    }                                                \
  }

}  // namespace base_icu

#endif  // BASE_STRINGS_ICU_UTF_H_
