// Conversions between UTF-8 (std::string), UTF-16 (base::string16) and
// ASCII text. The Unicode converters never fail outright: every ill-formed
// piece of the input becomes one U+FFFD, and the bool forms report whether
// the input was clean.

#ifndef BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSIONS_H_

#include <stddef.h>

#include <string>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

// Append the conversion of |src_len| units to |output|. True when the input
// was well formed.
bool ConvertUnicode(const char16* src, size_t src_len, std::string* output);
bool ConvertUnicode(const char* src, size_t src_len, string16* output);

// Replace |output| with the conversion. True when the input was well formed.
bool UTF16ToUTF8(const char16* src, size_t src_len, std::string* output);
bool UTF8ToUTF16(const char* src, size_t src_len, string16* output);
bool WideToUTF8(const wchar_t* src, size_t src_len, std::string* output);
bool UTF8ToWide(const char* src, size_t src_len, string16* output);

// Whole-string forms; ASCII input is copied without decoding.
std::string UTF16ToUTF8(StringPiece16 utf16);
std::string WideToUTF8(StringPiece16 wide);
string16 UTF8ToUTF16(StringPiece utf8);
string16 UTF8ToWide(StringPiece utf8);

// For ASCII text only. Widening copies each byte (a byte of 0x80 or above
// becomes the unit of the same value, its Latin-1 reading); narrowing keeps
// the low byte of each unit.
string16 ASCIIToUTF16(StringPiece ascii);
std::string UTF16ToASCII(StringPiece16 utf16);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
