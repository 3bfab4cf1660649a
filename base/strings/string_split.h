// Splitting text into fields and into key-value pairs.

#ifndef BASE_STRINGS_STRING_SPLIT_H_
#define BASE_STRINGS_STRING_SPLIT_H_

#include <string>
#include <utility>
#include <vector>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

enum WhitespaceHandling {
  KEEP_WHITESPACE = 0,
  // Cuts kWhitespaceASCII (narrow) or kWhitespaceWide (wide) from both ends
  // of every field.
  TRIM_WHITESPACE = 1,
};

enum SplitResult {
  // Every field, empty ones included: "a,,b," gives a, "", b, "".
  SPLIT_WANT_ALL = 0,
  // Fields that are empty after trimming are dropped.
  SPLIT_WANT_NONEMPTY = 1,
};

// Splits |input| at every unit of |separators|. An empty input gives no
// fields at all.
std::vector<std::string> SplitString(StringPiece input,
                                     StringPiece separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type);
std::vector<string16> SplitString(StringPiece16 input,
                                  StringPiece16 separators,
                                  WhitespaceHandling whitespace,
                                  SplitResult result_type);

// The same, returning pieces of |input|, which must outlive them.
std::vector<StringPiece> SplitStringPiece(StringPiece input,
                                          StringPiece separators,
                                          WhitespaceHandling whitespace,
                                          SplitResult result_type);
std::vector<StringPiece16> SplitStringPiece(StringPiece16 input,
                                            StringPiece16 separators,
                                            WhitespaceHandling whitespace,
                                            SplitResult result_type);
std::vector<StringPiece> SplitStringPiece(StringPiece input,
                                          char separator,
                                          WhitespaceHandling whitespace,
                                          SplitResult result_type);

typedef std::vector<std::pair<std::string, std::string>> StringPairs;

// Reads "key=value" fields separated by ',' (each field trimmed, empty fields
// skipped) into |key_value_pairs|, which is cleared first. A field without
// '=' or without a value still adds a pair and makes the result false; every
// field is processed.
bool SplitStringIntoKeyValuePairs(StringPiece input,
                                  StringPairs* key_value_pairs);

}  // namespace base

#endif  // BASE_STRINGS_STRING_SPLIT_H_
