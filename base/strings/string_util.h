// Free functions over narrow (UTF-8 by convention) and wide (UTF-16) text:
// whitespace sets, trimming, ASCII tests and case mapping, comparison,
// replacement, joining and $1..$9 placeholder substitution. None of them
// consults the locale: case mapping touches only the 26 ASCII letters.

#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

// Formats into |buffer| of |size| units (terminated when |size| > 0). Returns
// the length of the complete formatted text, which may exceed |size| - 1, or
// a negative value when the format is rejected. Microsoft printf semantics:
// in the wide form "%s" takes a wide string.
int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments)
    __attribute__((format(ms_printf, 3, 0)));
int vswprintf(wchar_t* buffer,
              size_t size,
              const wchar_t* format,
              va_list arguments);

// Case mapping and character classes of single ASCII units. Units outside
// ASCII (including narrow bytes 0x80-0xFF) are never changed or matched.
inline char ToLowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline char16 ToLowerASCII(char16 c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char16>(c + ('a' - 'A')) : c;
}
inline char ToUpperASCII(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
inline char16 ToUpperASCII(char16 c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char16>(c - ('a' - 'A')) : c;
}

// Plain comparisons: any unit, a negative char included, is a valid argument.
template <typename Char>
inline bool IsAsciiWhitespace(Char c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\v' ||
         c == '\f';
}
template <typename Char>
inline bool IsAsciiAlpha(Char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
template <typename Char>
inline bool IsAsciiDigit(Char c) {
  return c >= '0' && c <= '9';
}
template <typename Char>
inline bool IsHexDigit(Char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}
// The value of a hexadecimal digit; 0 for any other unit.
template <typename Char>
inline int HexDigitToInt(Char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return 0;
}

// New strings with 'A'-'Z' lowered (resp. 'a'-'z' raised); nothing else
// changes.
std::string ToLowerASCII(StringPiece str);
string16 ToLowerASCII(StringPiece16 str);
std::string ToUpperASCII(StringPiece str);
string16 ToUpperASCII(StringPiece16 str);

// Compares with 'A'-'Z' lowered on both sides: negative, 0 or positive as in
// strcmp. Units compare as unsigned values.
int CompareCaseInsensitiveASCII(StringPiece a, StringPiece b);
int CompareCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b);
bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b);
bool EqualsCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b);

// Empty strings for functions that return references.
const std::string& EmptyString();
const string16& EmptyString16();

// The whitespace sets, NUL-terminated. The wide set is the Unicode White_Space
// property without U+200B/U+200C; the narrow set is its ASCII part.
extern const char16 kWhitespaceWide[];
extern const char kWhitespaceASCII[];

// True when |c| is one of the units of kWhitespaceWide. A narrow byte is
// tested as its own value only when it is ASCII, so bytes 0x80-0xFF are never
// whitespace.
bool IsUnicodeWhitespace(char16 c);
inline bool IsUnicodeWhitespace(char c) {
  return static_cast<unsigned char>(c) < 0x80 &&
         IsUnicodeWhitespace(static_cast<char16>(c));
}

// Which ends of a text to trim, and which ends were trimmed.
enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// Cuts the units of |trim_chars| from the chosen ends of |input| into
// |output| (which may be |input| itself). Returns the ends that were trimmed;
// a text made only of set members gives an empty output and |positions|.
TrimPositions TrimString(StringPiece16 input,
                         StringPiece16 trim_chars,
                         TrimPositions positions,
                         string16* output);
TrimPositions TrimString(StringPiece input,
                         StringPiece trim_chars,
                         TrimPositions positions,
                         std::string* output);
// The same, returning a piece of |input|.
StringPiece16 TrimString(StringPiece16 input,
                         StringPiece16 trim_chars,
                         TrimPositions positions);
StringPiece TrimString(StringPiece input,
                       StringPiece trim_chars,
                       TrimPositions positions);

// TrimString with kWhitespaceWide (resp. kWhitespaceASCII).
TrimPositions TrimWhitespace(StringPiece16 input,
                             TrimPositions positions,
                             string16* output);
StringPiece16 TrimWhitespace(StringPiece16 input, TrimPositions positions);
TrimPositions TrimWhitespaceASCII(StringPiece input,
                                  TrimPositions positions,
                                  std::string* output);
StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions);

// Removes leading and trailing whitespace and turns every inner run into one
// space. With |trim_sequences_with_line_breaks|, a run that contains CR or LF
// disappears entirely.
std::string CollapseWhitespaceASCII(const std::string& text,
                                    bool trim_sequences_with_line_breaks);
string16 CollapseWhitespace(const string16& text,
                            bool trim_sequences_with_line_breaks);

// True when no byte has bit 7 set (resp. no unit exceeds 0x7F).
bool IsStringASCII(const char* data, size_t length);
bool IsStringASCII(StringPiece str);
bool IsStringASCII(const char16* data, size_t length);
bool IsStringASCII(StringPiece16 str);

// True for code points that may appear in interchanged text: Unicode scalar
// values other than the noncharacters U+FDD0..U+FDEF and U+xxFFFE/U+xxFFFF.
inline bool IsValidCharacter(int32_t code_point) {
  return (code_point >= 0 && code_point < 0xD800) ||
         (code_point >= 0xE000 && code_point < 0xFDD0) ||
         (code_point > 0xFDEF && code_point <= 0x10FFFF &&
          (code_point & 0xFFFE) != 0xFFFE);
}

// True when |str| has the length of |lowercase_ascii| and equals it once
// 'A'-'Z' of |str| are lowered. |lowercase_ascii| itself is not lowered.
bool LowerCaseEqualsASCII(StringPiece str, StringPiece lowercase_ascii);
bool LowerCaseEqualsASCII(StringPiece16 str, StringPiece lowercase_ascii);

// True when each unit of |str| equals the ASCII byte at the same position.
bool EqualsASCII(StringPiece16 str, StringPiece ascii);

enum class CompareCase {
  SENSITIVE = 0,
  INSENSITIVE_ASCII = 1,
};

// An empty |search_for| is found in every text. An unknown |case_sensitivity|
// finds nothing.
bool StartsWith(StringPiece str,
                StringPiece search_for,
                CompareCase case_sensitivity);
bool StartsWith(StringPiece16 str,
                StringPiece16 search_for,
                CompareCase case_sensitivity);
bool EndsWith(StringPiece str,
              StringPiece search_for,
              CompareCase case_sensitivity);
bool EndsWith(StringPiece16 str,
              StringPiece16 search_for,
              CompareCase case_sensitivity);

// Copies |input| to |output| with every unit of |replace_chars| replaced by
// the whole |replace_with|. Returns true when at least one was replaced.
bool ReplaceChars(const std::string& input,
                  StringPiece replace_chars,
                  const std::string& replace_with,
                  std::string* output);
bool ReplaceChars(const string16& input,
                  StringPiece16 replace_chars,
                  const string16& replace_with,
                  string16* output);

// Replaces, in place, the first (resp. every) occurrence of the non-empty
// |find_this| that starts at or after |start_offset|. Matches do not overlap
// and replacement text is never searched again.
void ReplaceFirstSubstringAfterOffset(std::string* str,
                                      size_t start_offset,
                                      StringPiece find_this,
                                      StringPiece replace_with);
void ReplaceFirstSubstringAfterOffset(string16* str,
                                      size_t start_offset,
                                      StringPiece16 find_this,
                                      StringPiece16 replace_with);
void ReplaceSubstringsAfterOffset(std::string* str,
                                  size_t start_offset,
                                  StringPiece find_this,
                                  StringPiece replace_with);
void ReplaceSubstringsAfterOffset(string16* str,
                                  size_t start_offset,
                                  StringPiece16 find_this,
                                  StringPiece16 replace_with);

// Resizes |str| to |length_with_null| - 1 units and returns its buffer, for
// APIs that write a NUL-terminated result. |length_with_null| must be > 1.
template <class StringType>
inline typename StringType::value_type* WriteInto(StringType* str,
                                                  size_t length_with_null) {
  str->reserve(length_with_null);
  str->resize(length_with_null - 1);
  return &((*str)[0]);
}

// The parts with |separator| between them.
std::string JoinString(const std::vector<std::string>& parts,
                       StringPiece separator);
string16 JoinString(const std::vector<string16>& parts,
                    StringPiece16 separator);

// Replaces "$1".."$9" by the matching element of |subst|; "$$" writes "$"
// and "$" followed by anything else is dropped together with that unit. When
// |offsets| is given, the output offsets of the placeholders are appended to
// it, ordered by placeholder number.
string16 ReplaceStringPlaceholders(const string16& format_string,
                                   const std::vector<string16>& subst,
                                   std::vector<size_t>* offsets);
std::string ReplaceStringPlaceholders(StringPiece format_string,
                                      const std::vector<std::string>& subst,
                                      std::vector<size_t>* offsets);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
