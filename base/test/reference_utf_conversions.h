#ifndef BASE_TEST_REFERENCE_UTF_CONVERSIONS_H_
#define BASE_TEST_REFERENCE_UTF_CONVERSIONS_H_

#include <string>

#include "base/strings/string16.h"

namespace base {

// Conversions straight from the definition, one character at a time through
// ReadUnicodeCharacter and WriteUnicodeCharacter, with U+FFFD for every
// ill-formed sequence. Tests check the fast converters against them. Append
// to |out|; return whether the input was well formed.
bool ReferenceUTF8ToUTF16(const std::string& in, string16* out);
bool ReferenceUTF16ToUTF8(const string16& in, std::string* out);

}  // namespace base

#endif  // BASE_TEST_REFERENCE_UTF_CONVERSIONS_H_
