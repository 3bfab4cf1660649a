#include "base/strings/string_number_conversions.h"

#include <errno.h>
#include <stdint.h>

#include <limits>
#include <type_traits>

#include "base/strings/fpconv.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

// Integer to decimal text: digits least significant first into a buffer wide
// enough for any value, then the sign. The magnitude is taken in unsigned
// arithmetic, so the most negative value prints correctly.
template <typename Int, typename Str>
Str IntToStringT(Int value) {
  typedef typename std::make_unsigned<Int>::type UInt;
  typedef typename Str::value_type Char;
  // 3 digits per byte are enough, plus room for the sign.
  const size_t kOutputBufSize = 3 * sizeof(Int) + 1;
  Char outbuf[kOutputBufSize];

  const bool is_negative = value < Int();
  UInt magnitude = static_cast<UInt>(value);
  if (is_negative)
    magnitude = static_cast<UInt>(UInt() - magnitude);

  Char* end = outbuf + kOutputBufSize;
  Char* i = end;
  do {
    --i;
    *i = static_cast<Char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (is_negative) {
    --i;
    *i = static_cast<Char>('-');
  }
  return Str(i, end);
}

// Leading whitespace of a number: the six ASCII whitespace units for narrow
// text (never a byte above 0x7F), the wide whitespace set for wide text.
inline bool IsNumberWhitespace(char c) {
  return IsAsciiWhitespace(c);
}
inline bool IsNumberWhitespace(char16 c) {
  return IsUnicodeWhitespace(c);
}

template <int kBase, typename Char>
bool CharToDigit(Char c, uint8_t* digit) {
  if (kBase <= 10) {
    if (c >= '0' && c < '0' + kBase) {
      *digit = static_cast<uint8_t>(c - '0');
      return true;
    }
    return false;
  }
  if (c >= '0' && c <= '9') {
    *digit = static_cast<uint8_t>(c - '0');
  } else if (c >= 'a' && c < 'a' + kBase - 10) {
    *digit = static_cast<uint8_t>(c - 'a' + 10);
  } else if (c >= 'A' && c < 'A' + kBase - 10) {
    *digit = static_cast<uint8_t>(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

// Accumulates the digits of [begin, end) into |*output|, upwards for a
// positive number and downwards for a negative one, so that the type's full
// range is reachable. On overflow |*output| saturates and the result is false;
// at a character that is not a digit |*output| keeps the digits before it.
template <typename Number, int kBase, bool kNegative, typename Char>
bool AccumulateDigits(const Char* begin, const Char* end, Number* output) {
  typedef std::numeric_limits<Number> Limits;
  *output = 0;
  if (begin == end)
    return false;

  // A "0x" prefix is skipped only when digits may follow it.
  if (kBase == 16 && end - begin > 2 && begin[0] == '0' &&
      (begin[1] == 'x' || begin[1] == 'X')) {
    begin += 2;
  }

  for (const Char* current = begin; current != end; ++current) {
    uint8_t new_digit = 0;
    if (!CharToDigit<kBase>(*current, &new_digit))
      return false;

    if (current != begin) {
      if (!kNegative) {
        const Number max_base = Limits::max() / kBase;
        const uint8_t max_digit = static_cast<uint8_t>(Limits::max() % kBase);
        if (*output > max_base ||
            (*output == max_base && new_digit > max_digit)) {
          *output = Limits::max();
          return false;
        }
      } else {
        const Number min_base = Limits::min() / kBase;
        const uint8_t min_digit =
            static_cast<uint8_t>(0 - (Limits::min() % kBase));
        if (*output < min_base ||
            (*output == min_base && new_digit > min_digit)) {
          *output = Limits::min();
          return false;
        }
      }
      *output = static_cast<Number>(*output * kBase);
    }
    if (!kNegative)
      *output = static_cast<Number>(*output + new_digit);
    else
      *output = static_cast<Number>(*output - new_digit);
  }
  return true;
}

template <typename Number, int kBase, typename Char>
bool StringToNumberT(const Char* begin, const Char* end, Number* output) {
  bool valid = true;

  // Leading whitespace is skipped but makes the result false.
  while (begin != end && IsNumberWhitespace(*begin)) {
    valid = false;
    ++begin;
  }

  if (begin != end && *begin == '-') {
    if constexpr (!std::numeric_limits<Number>::is_signed) {
      *output = 0;
      return false;
    } else {
      if (!AccumulateDigits<Number, kBase, true>(begin + 1, end, output))
        valid = false;
    }
  } else {
    if (begin != end && *begin == '+')
      ++begin;
    if (!AccumulateDigits<Number, kBase, false>(begin, end, output))
      valid = false;
  }
  return valid;
}

template <typename Number, int kBase, typename Str>
bool StringToNumber(BasicStringPiece<Str> input, Number* output) {
  return StringToNumberT<Number, kBase>(input.data(),
                                        input.data() + input.size(), output);
}

}  // namespace

std::string IntToString(int value) {
  return IntToStringT<int, std::string>(value);
}

string16 IntToString16(int value) {
  return IntToStringT<int, string16>(value);
}

std::string UintToString(unsigned value) {
  return IntToStringT<unsigned, std::string>(value);
}

string16 UintToString16(unsigned value) {
  return IntToStringT<unsigned, string16>(value);
}

std::string Int64ToString(int64_t value) {
  return IntToStringT<int64_t, std::string>(value);
}

string16 Int64ToString16(int64_t value) {
  return IntToStringT<int64_t, string16>(value);
}

std::string Uint64ToString(uint64_t value) {
  return IntToStringT<uint64_t, std::string>(value);
}

string16 Uint64ToString16(uint64_t value) {
  return IntToStringT<uint64_t, string16>(value);
}

std::string SizeTToString(size_t value) {
  return IntToStringT<size_t, std::string>(value);
}

string16 SizeTToString16(size_t value) {
  return IntToStringT<size_t, string16>(value);
}

bool StringToInt(StringPiece input, int* output) {
  return StringToNumber<int, 10>(input, output);
}

bool StringToInt(StringPiece16 input, int* output) {
  return StringToNumber<int, 10>(input, output);
}

bool StringToUint(StringPiece input, unsigned* output) {
  return StringToNumber<unsigned, 10>(input, output);
}

bool StringToUint(StringPiece16 input, unsigned* output) {
  return StringToNumber<unsigned, 10>(input, output);
}

bool StringToInt64(StringPiece input, int64_t* output) {
  return StringToNumber<int64_t, 10>(input, output);
}

bool StringToInt64(StringPiece16 input, int64_t* output) {
  return StringToNumber<int64_t, 10>(input, output);
}

bool StringToUint64(StringPiece input, uint64_t* output) {
  return StringToNumber<uint64_t, 10>(input, output);
}

bool StringToUint64(StringPiece16 input, uint64_t* output) {
  return StringToNumber<uint64_t, 10>(input, output);
}

bool StringToSizeT(StringPiece input, size_t* output) {
  return StringToNumber<size_t, 10>(input, output);
}

bool StringToSizeT(StringPiece16 input, size_t* output) {
  return StringToNumber<size_t, 10>(input, output);
}

bool StringToDouble(const std::string& input, double* output) {
  // errno reports overflow and underflow; keep the caller's value otherwise.
  const int saved_errno = errno;
  errno = 0;
  char* endptr = nullptr;
  *output = fpconv::strtod(input.c_str(), &endptr);

  // Whitespace and trailing characters (an embedded NUL included) fail.
  const bool valid = errno == 0 && !input.empty() &&
                     input.c_str() + input.length() == endptr &&
                     !IsAsciiWhitespace(input[0]);
  if (errno == 0)
    errno = saved_errno;
  return valid;
}

std::string HexEncode(const void* bytes, size_t size) {
  static const char kHexChars[] = "0123456789ABCDEF";

  // Each byte gives two characters.
  std::string ret(size * 2, '\0');
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    ret[i * 2] = kHexChars[(data[i] >> 4) & 0xF];
    ret[i * 2 + 1] = kHexChars[data[i] & 0xF];
  }
  return ret;
}

bool HexStringToInt(StringPiece input, int* output) {
  return StringToNumber<int, 16>(input, output);
}

bool HexStringToUInt(StringPiece input, uint32_t* output) {
  return StringToNumber<uint32_t, 16>(input, output);
}

bool HexStringToInt64(StringPiece input, int64_t* output) {
  return StringToNumber<int64_t, 16>(input, output);
}

bool HexStringToUInt64(StringPiece input, uint64_t* output) {
  return StringToNumber<uint64_t, 16>(input, output);
}

bool HexStringToBytes(const std::string& input, std::vector<uint8_t>* output) {
  const size_t count = input.size();
  if (count == 0 || (count % 2) != 0)
    return false;
  for (size_t i = 0; i < count / 2; ++i) {
    uint8_t msb = 0;
    uint8_t lsb = 0;
    if (!CharToDigit<16>(input[i * 2], &msb) ||
        !CharToDigit<16>(input[i * 2 + 1], &lsb)) {
      return false;
    }
    output->push_back(static_cast<uint8_t>((msb << 4) | lsb));
  }
  return true;
}

}  // namespace base
