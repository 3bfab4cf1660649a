// Escaping of text for use inside JSON strings.

#ifndef BASE_JSON_STRING_ESCAPE_H_
#define BASE_JSON_STRING_ESCAPE_H_

#include <stddef.h>

#include <string>

#include "base/strings/string_piece.h"

namespace base {

// Appends the UTF-8 text |str| to |dest| as the contents of a JSON string,
// between quotation marks when |put_in_quotes| is set. Quotation marks,
// backslashes and control characters are escaped; so are '<', U+2028 and
// U+2029, which keeps the text safe inside HTML script blocks and JavaScript.
// Every other character is copied as it is. A malformed sequence, a
// surrogate or a value above U+10FFFF is written as U+FFFD and makes the
// result false; the output is valid JSON either way.
bool EscapeJSONString(StringPiece str, bool put_in_quotes, std::string* dest);

namespace internal {

// The most output bytes that one input byte can become ("\u001F").
const size_t kMaxJSONEscapeExpansion = 6;

// The length of the longest start of |str| of at most |max_length| (> 3)
// bytes that does not end inside a character, so that text can be escaped
// piece by piece with the same result as in one go.
size_t JSONEscapePieceLength(StringPiece str, size_t max_length);

// Writes the escaped form of |str|, without quotation marks, at |out|, which
// must have room for kMaxJSONEscapeExpansion * |str.size()| bytes, and
// returns the end of what was written. Sets |*valid| to false when |str|
// holds bad UTF-8 (and leaves it alone otherwise).
char* EscapeJSONStringInto(StringPiece str, char* out, bool* valid);

}  // namespace internal

}  // namespace base

#endif  // BASE_JSON_STRING_ESCAPE_H_
