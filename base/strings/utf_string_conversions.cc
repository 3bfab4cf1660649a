#include "base/strings/utf_string_conversions.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

// SSE2 is part of x86-64, the only target.
#include <emmintrin.h>

#include "base/strings/icu_utf.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

// UTF-8 is decoded into a stack buffer that is appended to the output block
// by block: the output's memory is then written once, and only as far as the
// text needs, while the inner loop writes without bounds checks.
const size_t kChunkUnits = 4096;
// Bytes one decoding step may consume past its block's end: at most a
// sixteen-byte ASCII block.
const size_t kMaxOvershoot = 16;

inline bool IsTrailByte(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// True when the 16 bytes at |p| are all ASCII; then widens them into |out|.
inline bool WidenAscii16(const uint8_t* p, char16* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (_mm_movemask_epi8(bytes) != 0)
    return false;
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                   _mm_unpackhi_epi8(bytes, zero));
  return true;
}

// True when the 16 units at |p| are all ASCII; then narrows them into |out|.
inline bool NarrowAscii16(const uint16_t* p, uint8_t* out) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i bits = _mm_and_si128(_mm_or_si128(low, high), non_ascii);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xFFFF)
    return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(low, high));
  return true;
}

// The number of UTF-16 units well-formed UTF-8 of |length| bytes converts
// to: one per byte that is not a trail byte, one more per four-byte lead.
// Ill-formed input may need more; the output then grows as usual.
size_t UTF16LengthEstimate(const uint8_t* src, size_t length) {
  size_t trails = 0;
  size_t four_byte_leads = 0;
  size_t i = 0;
  const __m128i trail_mask = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i trail_bits = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i four_lead = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i zero = _mm_setzero_si128();
  while (length - i >= 16) {
    // Byte counters, emptied before they can overflow.
    __m128i trail_count = zero;
    __m128i lead_count = zero;
    for (int round = 0; round < 255 && length - i >= 16; ++round, i += 16) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      // Each comparison gives 0xFF (-1) where it holds.
      trail_count = _mm_sub_epi8(
          trail_count,
          _mm_cmpeq_epi8(_mm_and_si128(v, trail_mask), trail_bits));
      lead_count = _mm_sub_epi8(lead_count,
                                _mm_cmpeq_epi8(_mm_max_epu8(v, four_lead), v));
    }
    const __m128i trail_sums = _mm_sad_epu8(trail_count, zero);
    const __m128i lead_sums = _mm_sad_epu8(lead_count, zero);
    trails +=
        static_cast<size_t>(_mm_cvtsi128_si32(trail_sums)) +
        static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(trail_sums, 8)));
    four_byte_leads +=
        static_cast<size_t>(_mm_cvtsi128_si32(lead_sums)) +
        static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(lead_sums, 8)));
  }
  for (; i < length; ++i) {
    trails += (src[i] & 0xC0) == 0x80;
    four_byte_leads += src[i] >= 0xF0;
  }
  return length - trails + four_byte_leads;
}

// Decodes UTF-8 from src[*pos] on into |out| (|out_room| units, more than
// kMaxOvershoot) until the input ends or the block is full. Returns the units
// written; clears |*well_formed| on any ill-formed piece. Every step writes
// no more units than it consumes bytes, so a block of out_room -
// kMaxOvershoot input bytes always fits.
size_t DecodeUTF8Block(const uint8_t* src,
                       size_t length,
                       size_t* pos,
                       char16* out,
                       size_t out_room,
                       bool* well_formed) {
  size_t i = *pos;
  const size_t stop = i + std::min(length - i, out_room - kMaxOvershoot);
  char16* const out_start = out;
  while (i < stop) {
    const uint8_t lead = src[i];
    if (lead < 0x80) {
      if (length - i >= 16 && WidenAscii16(src + i, out)) {
        i += 16;
        out += 16;
        continue;
      }
      do {
        *out++ = src[i];
        ++i;
      } while (i < stop && src[i] < 0x80);
      continue;
    }

    // Well-formed two-, three- and four-byte forms. Whatever fails here
    // goes to the safe decoder below, which alone decides how many bytes an
    // ill-formed piece takes.
    const size_t left = length - i;
    if (lead >= 0xC2 && lead < 0xE0) {
      if (left >= 2 && IsTrailByte(src[i + 1])) {
        *out++ =
            static_cast<char16>(((lead & 0x1F) << 6) | (src[i + 1] & 0x3F));
        i += 2;
        continue;
      }
    } else if (lead >= 0xE0 && lead < 0xF0) {
      if (left >= 3 && IsTrailByte(src[i + 1]) && IsTrailByte(src[i + 2])) {
        const uint32_t cp = ((lead & 0x0F) << 12) | ((src[i + 1] & 0x3F) << 6) |
                            (src[i + 2] & 0x3F);
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
          *out++ = static_cast<char16>(cp);
          i += 3;
          continue;
        }
      }
    } else if (lead >= 0xF0 && lead < 0xF5) {
      if (left >= 4 && IsTrailByte(src[i + 1]) && IsTrailByte(src[i + 2]) &&
          IsTrailByte(src[i + 3])) {
        const uint32_t cp = ((lead & 0x07) << 18) |
                            ((src[i + 1] & 0x3F) << 12) |
                            ((src[i + 2] & 0x3F) << 6) | (src[i + 3] & 0x3F);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
          *out++ = static_cast<char16>(CBU16_LEAD(cp));
          *out++ = static_cast<char16>(CBU16_TRAIL(cp));
          i += 4;
          continue;
        }
      }
    }

    if (!CBU8_IS_LEAD(lead)) {
      // A stray trail byte, 0xFE or 0xFF.
      *out++ = 0xFFFD;
      *well_formed = false;
      ++i;
      continue;
    }
    // The decoder looks at most five bytes past the lead, so a short window
    // gives the same answer and keeps the 32-bit index in range for any
    // input length.
    int32_t consumed = 1;
    const int32_t window = static_cast<int32_t>(std::min<size_t>(left, 8));
    const base_icu::UChar32 cp =
        base_icu::utf8_nextCharSafeBody(src + i, &consumed, window, lead, -1);
    i += consumed;
    if (IsValidCodepoint(cp)) {
      if (cp < 0x10000) {
        *out++ = static_cast<char16>(cp);
      } else {
        *out++ = static_cast<char16>(CBU16_LEAD(cp));
        *out++ = static_cast<char16>(CBU16_TRAIL(cp));
      }
    } else {
      *out++ = 0xFFFD;
      *well_formed = false;
    }
  }
  *pos = i;
  return static_cast<size_t>(out - out_start);
}

// The exact length of the UTF-8 form of |length| units, U+FFFD (three
// bytes) counted for each unpaired surrogate.
size_t UTF8LengthOf(const uint16_t* src, size_t length) {
  // Three bytes per surrogate unit; a lead followed by a trail takes four
  // bytes for the pair, not six.
  size_t bytes = 0;
  size_t i = 0;
  const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i above_two = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  while (length - i >= 8) {
    // Per 32-bit lane, minus the units below 0x80 and below 0x800; emptied
    // long before a lane could overflow.
    __m128i below = zero;
    size_t vector_units = 0;
    const size_t round_end = i + std::min<size_t>(length - i, 1 << 24);
    for (; round_end - i >= 8; i += 8) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i high_bits = _mm_and_si128(v, above_two);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high_bits, surrogate)) != 0) {
        // Surrogates need the pairing rule below.
        for (size_t k = i; k < i + 8; ++k) {
          const uint32_t c = src[k];
          bytes += 1 + (c >= 0x80) + (c >= 0x800);
          if (CBU16_IS_LEAD(c) && k + 1 < length &&
              CBU16_IS_TRAIL(src[k + 1])) {
            bytes -= 2;
          }
        }
        continue;
      }
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, non_ascii), zero);
      const __m128i two_or_less = _mm_cmpeq_epi16(high_bits, zero);
      below = _mm_add_epi32(
          below, _mm_madd_epi16(_mm_add_epi16(ascii, two_or_less), ones));
      vector_units += 8;
    }
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), below);
    bytes += 3 * vector_units;
    for (int32_t lane : lanes)
      bytes -= static_cast<size_t>(-static_cast<int64_t>(lane));
  }
  for (; i < length; ++i) {
    const uint32_t c = src[i];
    bytes += 1 + (c >= 0x80) + (c >= 0x800);
    if (CBU16_IS_LEAD(c) && i + 1 < length && CBU16_IS_TRAIL(src[i + 1]))
      bytes -= 2;
  }
  return bytes;
}

// Encodes |length| units as UTF-8 into |out|, which has room for exactly
// UTF8LengthOf(src, length) bytes. Returns false on any unpaired surrogate.
bool EncodeUTF8(const uint16_t* src, size_t length, uint8_t* out) {
  bool well_formed = true;
  size_t i = 0;
  while (i < length) {
    const uint32_t c = src[i];
    if (c < 0x80) {
      // A long ASCII run goes sixteen units at a time; a short one (common
      // between words of other scripts) one at a time.
      if (length - i >= 16 && src[i + 1] < 0x80 &&
          NarrowAscii16(src + i, out)) {
        i += 16;
        out += 16;
        continue;
      }
      do {
        *out++ = static_cast<uint8_t>(src[i]);
        ++i;
      } while (i < length && src[i] < 0x80);
    } else if (c < 0x800) {
      out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      out += 2;
      ++i;
    } else if (!CBU16_IS_SURROGATE(c)) {
      out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      out += 3;
      ++i;
    } else if (CBU16_IS_SURROGATE_LEAD(c) && i + 1 < length &&
               CBU16_IS_TRAIL(src[i + 1])) {
      const uint32_t cp = CBU16_GET_SUPPLEMENTARY(c, src[i + 1]);
      out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
      out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      out += 4;
      i += 2;
    } else {
      // An unpaired surrogate: U+FFFD for this one unit.
      out[0] = 0xEF;
      out[1] = 0xBF;
      out[2] = 0xBD;
      out += 3;
      well_formed = false;
      ++i;
    }
  }
  return well_formed;
}

}  // namespace

bool ConvertUnicode(const char16* src, size_t src_len, std::string* output) {
  // Counting first lets the output grow once, to its exact size, and be
  // written in place.
  const uint16_t* units = reinterpret_cast<const uint16_t*>(src);
  const size_t start = output->size();
  output->resize(start + UTF8LengthOf(units, src_len));
  return EncodeUTF8(units, src_len,
                    reinterpret_cast<uint8_t*>(&(*output)[0]) + start);
}

bool ConvertUnicode(const char* src, size_t src_len, string16* output) {
  bool well_formed = true;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(src);
  // Reserving the expected size lets the output be allocated once and its
  // memory written once, by the appends below.
  output->reserve(output->size() + UTF16LengthEstimate(bytes, src_len));
  char16 buffer[kChunkUnits];
  size_t pos = 0;
  while (pos < src_len) {
    const size_t n = DecodeUTF8Block(bytes, src_len, &pos, buffer, kChunkUnits,
                                     &well_formed);
    output->append(buffer, n);
  }
  return well_formed;
}

bool UTF16ToUTF8(const char16* src, size_t src_len, std::string* output) {
  if (IsStringASCII(src, src_len)) {
    // One exact allocation, filled in one pass.
    *output = std::string(src, src + src_len);
    return true;
  }
  output->clear();
  return ConvertUnicode(src, src_len, output);
}

bool UTF8ToUTF16(const char* src, size_t src_len, string16* output) {
  if (IsStringASCII(src, src_len)) {
    *output = string16(src, src + src_len);
    return true;
  }
  output->clear();
  return ConvertUnicode(src, src_len, output);
}

bool WideToUTF8(const wchar_t* src, size_t src_len, std::string* output) {
  return UTF16ToUTF8(src, src_len, output);
}

bool UTF8ToWide(const char* src, size_t src_len, string16* output) {
  return UTF8ToUTF16(src, src_len, output);
}

std::string UTF16ToUTF8(StringPiece16 utf16) {
  std::string result;
  UTF16ToUTF8(utf16.data(), utf16.size(), &result);
  return result;
}

std::string WideToUTF8(StringPiece16 wide) {
  return UTF16ToUTF8(wide);
}

string16 UTF8ToUTF16(StringPiece utf8) {
  string16 result;
  UTF8ToUTF16(utf8.data(), utf8.size(), &result);
  return result;
}

string16 UTF8ToWide(StringPiece utf8) {
  return UTF8ToUTF16(utf8);
}

string16 ASCIIToUTF16(StringPiece ascii) {
  string16 result(ascii.size(), 0);
  for (size_t i = 0; i < ascii.size(); ++i)
    result[i] = static_cast<unsigned char>(ascii[i]);
  return result;
}

std::string UTF16ToASCII(StringPiece16 utf16) {
  std::string result(utf16.size(), '\0');
  for (size_t i = 0; i < utf16.size(); ++i)
    result[i] = static_cast<char>(utf16[i] & 0xFF);
  return result;
}

}  // namespace base
