#include "base/json/string_escape.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/strings/icu_utf.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

// How a byte of the input is written.
enum ByteClass : uint8_t {
  kCopy = 0,       // As it is.
  kEscape = 1,     // An ASCII character that needs an escape.
  kMultiByte = 2,  // The first byte of a non-ASCII sequence (or a stray one).
};

struct ByteClassTable {
  uint8_t classes[256];
};

constexpr ByteClassTable MakeByteClassTable() {
  ByteClassTable table = {};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\' || c == '<')
      table.classes[c] = kEscape;
    else if (c >= 0x80)
      table.classes[c] = kMultiByte;
    else
      table.classes[c] = kCopy;
  }
  return table;
}

constexpr ByteClassTable kByteClasses = MakeByteClassTable();

const char kHexDigits[] = "0123456789ABCDEF";

// Input pieces of the string variant; its buffer lives on the stack.
const size_t kPieceLength = 512;

char* WriteEscapedAscii(unsigned char c, char* out) {
  char second;
  switch (c) {
    case '\b':
      second = 'b';
      break;
    case '\f':
      second = 'f';
      break;
    case '\n':
      second = 'n';
      break;
    case '\r':
      second = 'r';
      break;
    case '\t':
      second = 't';
      break;
    case '"':
      second = '"';
      break;
    case '\\':
      second = '\\';
      break;
    default:
      // Other control characters, and '<' so that "</script>" never appears
      // in the output.
      out[0] = '\\';
      out[1] = 'u';
      out[2] = '0';
      out[3] = '0';
      out[4] = kHexDigits[c >> 4];
      out[5] = kHexDigits[c & 0xF];
      return out + 6;
  }
  out[0] = '\\';
  out[1] = second;
  return out + 2;
}

// Whether any of the eight bytes of |word| is not copied as it is: below
// 0x20, '"', '\\', '<' or non-ASCII. Each test is the classic "some byte is
// below n" bit trick, exact for the question whether any byte is.
bool NeedsCare(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  auto has_below = [](uint64_t x, uint64_t n) {
    return (x - kOnes * n) & ~x & kHighBits;
  };
  auto has_byte = [&has_below](uint64_t x, uint64_t b) {
    return has_below(x ^ (kOnes * b), 1);
  };
  return (word & kHighBits) || has_below(word, 0x20) || has_byte(word, '"') ||
         has_byte(word, '\\') || has_byte(word, '<');
}

char* WriteLiteral(const char* text, size_t length, char* out) {
  memcpy(out, text, length);
  return out + length;
}

bool IsTrailByte(unsigned char c) {
  return c >= 0x80 && c <= 0xBF;
}

// The number of bytes of the well-formed UTF-8 sequence of a non-ASCII
// character at |p|, or 0 when the bytes there are not one.
size_t WellFormedSequenceLength(const unsigned char* p,
                                const unsigned char* end) {
  const size_t available = static_cast<size_t>(end - p);
  const unsigned char lead = p[0];
  if (lead >= 0xC2 && lead <= 0xDF)
    return available >= 2 && IsTrailByte(p[1]) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (available < 3)
      return 0;
    // E0 would be overlong below A0; ED at A0 and above is a surrogate.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && IsTrailByte(p[2]) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (available < 4)
      return 0;
    // F0 would be overlong below 90; F4 at 90 and above is past U+10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && IsTrailByte(p[2]) && IsTrailByte(p[3])
               ? 4
               : 0;
  }
  return 0;
}

// The number of bytes that a sequence starting with |lead| claims.
size_t ClaimedSequenceLength(unsigned char lead) {
  if (lead >= 0xF0)
    return 4;
  if (lead >= 0xE0)
    return 3;
  if (lead >= 0xC0)
    return 2;
  return 1;
}

// Writes a decoded code point, escaping the two line separators that
// JavaScript does not accept inside string literals.
char* WriteCodePoint(base_icu::UChar32 code_point, char* out) {
  if (code_point == 0x2028)
    return WriteLiteral("\\u2028", 6, out);
  if (code_point == 0x2029)
    return WriteLiteral("\\u2029", 6, out);
  if (code_point < 0x80) {
    if (kByteClasses.classes[code_point] == kEscape)
      return WriteEscapedAscii(static_cast<unsigned char>(code_point), out);
    *out = static_cast<char>(code_point);
    return out + 1;
  }
  std::string encoded;
  WriteUnicodeCharacter(code_point, &encoded);
  return WriteLiteral(encoded.data(), encoded.size(), out);
}

}  // namespace

namespace internal {

size_t JSONEscapePieceLength(StringPiece str, size_t max_length) {
  if (str.size() <= max_length)
    return str.size();
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(str.data());
  // Find the start of the sequence that the byte after the cut belongs to;
  // cut before it when it reaches past the cut.
  for (size_t back = 0; back < 4 && back < max_length; ++back) {
    const unsigned char c = bytes[max_length - back];
    if ((c & 0xC0) != 0x80) {
      // A lead byte or ASCII: the sequence starts here.
      return back && ClaimedSequenceLength(c) > back ? max_length - back
                                                     : max_length;
    }
  }
  // Only stray continuation bytes around the cut; any cut will do.
  return max_length;
}

char* EscapeJSONStringInto(StringPiece str, char* out, bool* valid) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(str.data());
  const unsigned char* const end = p + str.size();
  while (p < end) {
    // Most text needs no care: move it eight bytes at a time while it lasts.
    while (end - p >= 8) {
      uint64_t word;
      memcpy(&word, p, 8);
      if (NeedsCare(word))
        break;
      memcpy(out, &word, 8);
      out += 8;
      p += 8;
    }
    if (p == end)
      break;

    const unsigned char c = *p;
    const uint8_t byte_class = kByteClasses.classes[c];
    if (byte_class == kCopy) {
      *out++ = static_cast<char>(c);
      ++p;
      continue;
    }
    if (byte_class == kEscape) {
      out = WriteEscapedAscii(c, out);
      ++p;
      continue;
    }

    const size_t length = WellFormedSequenceLength(p, end);
    if (length == 3 && c == 0xE2 && p[1] == 0x80 &&
        (p[2] == 0xA8 || p[2] == 0xA9)) {
      out = WriteLiteral(p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6, out);
      p += 3;
      continue;
    }
    if (length) {
      for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<char>(p[i]);
      out += length;
      p += length;
      continue;
    }

    // A bad sequence. The shared decoder decides how many bytes it spans, so
    // that the replacement matches the other UTF-8 conversions. A sequence
    // never spans more than a few bytes, so a short window is enough and
    // keeps the decoder's 32-bit lengths safe for any size of text.
    const int32_t window =
        static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(end - p), 8));
    int32_t index = 0;
    base_icu::UChar32 code_point = 0;
    if (ReadUnicodeCharacter(reinterpret_cast<const char*>(p), window, &index,
                             &code_point)) {
      out = WriteCodePoint(code_point, out);
    } else {
      // U+FFFD REPLACEMENT CHARACTER.
      out = WriteLiteral("\xEF\xBF\xBD", 3, out);
      *valid = false;
    }
    p += index + 1;
  }
  return out;
}

}  // namespace internal

bool EscapeJSONString(StringPiece str, bool put_in_quotes, std::string* dest) {
  if (put_in_quotes)
    dest->push_back('"');

  bool valid = true;
  char buffer[kPieceLength * internal::kMaxJSONEscapeExpansion];
  while (!str.empty()) {
    const size_t length = internal::JSONEscapePieceLength(str, kPieceLength);
    char* end =
        internal::EscapeJSONStringInto(str.substr(0, length), buffer, &valid);
    dest->append(buffer, end - buffer);
    str.remove_prefix(length);
  }

  if (put_in_quotes)
    dest->push_back('"');
  return valid;
}

}  // namespace base
