// Wildcard matching of UTF-8 text.

#ifndef BASE_STRINGS_PATTERN_H_
#define BASE_STRINGS_PATTERN_H_

#include "base/strings/string_piece.h"

namespace base {

// True when the whole of |text| matches the whole of |pattern|. '*' matches
// any run of characters, '?' one character or none, and '\' makes the next
// pattern character literal. Ill-formed UTF-8 never matches. Patterns whose
// wildcards nest more than 16 levels deep do not match.
bool MatchPattern(StringPiece text, StringPiece pattern);

}  // namespace base

#endif  // BASE_STRINGS_PATTERN_H_
