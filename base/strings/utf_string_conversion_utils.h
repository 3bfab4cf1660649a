// Reading and writing single code points in UTF-8 and UTF-16 text.

#ifndef BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/strings/icu_utf.h"
#include "base/strings/string16.h"

namespace base {

// True for the code points a conversion may carry: Unicode scalar values,
// 0..0xD7FF and 0xE000..0x10FFFF. Noncharacters such as U+FFFE pass; use
// IsValidCharacter (string_util.h) to refuse them too.
inline bool IsValidCodepoint(base_icu::UChar32 code_point) {
  return (code_point >= 0 && code_point < 0xD800) ||
         (code_point >= 0xE000 && code_point <= 0x10FFFF);
}

// Decodes the code point that starts at src[*char_index] (which must be
// below |src_len|) into |*code_point_out| and leaves |*char_index| on the
// LAST unit consumed, so a loop's ++ moves to the next character. Returns
// false for an ill-formed sequence (the code point is then negative or
// invalid) and for a decoded surrogate or value above U+10FFFF; the index
// has then skipped the units that belong to the bad sequence. Never reads at
// or after |src_len|.
bool ReadUnicodeCharacter(const char* src,
                          int32_t src_len,
                          int32_t* char_index,
                          base_icu::UChar32* code_point_out);
// UTF-16: a lead surrogate followed by a trail surrogate forms one code
// point; any other surrogate is ill-formed and consumes one unit.
bool ReadUnicodeCharacter(const char16* src,
                          int32_t src_len,
                          int32_t* char_index,
                          base_icu::UChar32* code_point_out);

// Appends the encoding of |code_point| and returns the number of units
// written (1-4 bytes, 1-2 UTF-16 units). A value that IsValidCodepoint
// refuses is written as U+FFFD so the output stays well formed.
size_t WriteUnicodeCharacter(base_icu::UChar32 code_point, std::string* output);
size_t WriteUnicodeCharacter(base_icu::UChar32 code_point, string16* output);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
