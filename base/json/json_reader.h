// Reads JSON text into a tree of base::Value.
//
// The reader is lenient where old files of the product need it and strict
// where broken input would otherwise slip through:
//   - "//" and "/* */" comments are accepted wherever whitespace is;
//   - control characters inside strings are accepted unescaped;
//   - the escapes \v and \xHH are accepted besides the standard ones;
//   - the text must be valid UTF-8 (non-characters such as U+FFFE are
//     accepted: they are scalar values, and the writer writes them);
//   - at most 99 containers may be open at once;
//   - nothing but whitespace and comments may follow the root value.
// Integers that fit in 32 bits become integer values; every other number
// becomes a double.

#ifndef BASE_JSON_JSON_READER_H_
#define BASE_JSON_JSON_READER_H_

#include <memory>
#include <string>

#include "base/macros.h"
#include "base/strings/string_piece.h"

namespace base {

class Value;

enum JSONParserOptions {
  // Standard JSON.
  JSON_PARSE_RFC = 0,
  // Accepts a comma after the last element of a list or dictionary.
  JSON_ALLOW_TRAILING_COMMAS = 1 << 0,
  // Parses the caller's text in place and gives every string value its own
  // copy. Without it the reader keeps one copy of the text and lets string
  // values point into it, which saves copying while parsing.
  JSON_DETACHABLE_CHILDREN = 1 << 1,
};

class JSONReader {
 public:
  // Error codes; their numbers are part of the reader's contract.
  enum JsonParseError {
    JSON_NO_ERROR = 0,
    JSON_INVALID_ESCAPE = 1,
    JSON_SYNTAX_ERROR = 2,
    JSON_UNEXPECTED_TOKEN = 3,
    JSON_TRAILING_COMMA = 4,
    JSON_TOO_MUCH_NESTING = 5,
    JSON_UNEXPECTED_DATA_AFTER_ROOT = 6,
    JSON_UNSUPPORTED_ENCODING = 7,
    JSON_UNQUOTED_DICTIONARY_KEY = 8,
    JSON_PARSE_ERROR_COUNT
  };

  // The messages of the error codes.
  static const char kInvalidEscape[];
  static const char kSyntaxError[];
  static const char kUnexpectedToken[];
  static const char kTrailingComma[];
  static const char kTooMuchNesting[];
  static const char kUnexpectedDataAfterRoot[];
  static const char kUnsupportedEncoding[];
  static const char kUnquotedDictionaryKey[];

  // Parses |json| with JSON_PARSE_RFC. Returns null when it is not valid.
  static std::unique_ptr<Value> Read(StringPiece json);
  // Parses |json| with |options|, a set of JSONParserOptions.
  static std::unique_ptr<Value> Read(StringPiece json, int options);

  // Like Read. On failure, stores the error code in |error_code_out| and a
  // message in |error_msg_out| (each when not null): "Line: L, column: C, "
  // followed by the code's message. On success neither is touched.
  static std::unique_ptr<Value> ReadAndReturnError(StringPiece json,
                                                   int options,
                                                   int* error_code_out,
                                                   std::string* error_msg_out);

  // The message of |error_code|; empty for JSON_NO_ERROR and unknown codes.
  static std::string ErrorCodeToString(int error_code);

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(JSONReader);
};

}  // namespace base

#endif  // BASE_JSON_JSON_READER_H_
