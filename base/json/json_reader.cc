/*
 * Each call here builds its own parser on the stack, runs it once over the text and hands the
 * resulting tree to the caller. Error details live in that parser, so they must be copied out
 * before the call returns. A separate switch maps numeric codes to fixed messages and needs no
 * parser.
 */
#include "base/json/json_reader.h"

#include "base/json/json_parser.h"
#include "base/values.h"

namespace base {

const char JSONReader::kInvalidEscape[] = "Invalid escape sequence.";
const char JSONReader::kSyntaxError[] = "Syntax error.";
const char JSONReader::kUnexpectedToken[] = "Unexpected token.";
const char JSONReader::kTrailingComma[] = "Trailing comma not allowed.";
const char JSONReader::kTooMuchNesting[] = "Too much nesting.";
const char JSONReader::kUnexpectedDataAfterRoot[] =
    "Unexpected data after root element.";
const char JSONReader::kUnsupportedEncoding[] =
    "Unsupported encoding. JSON must be UTF-8.";
const char JSONReader::kUnquotedDictionaryKey[] =
    "Dictionary keys must be quoted.";

// static
std::unique_ptr<Value> JSONReader::Read(StringPiece json) {
  return Read(json, JSON_PARSE_RFC);
}

// static
std::unique_ptr<Value> JSONReader::Read(StringPiece json, int options) {
  internal::JSONParser parser(options);
  return parser.Parse(json);
}

// static
std::unique_ptr<Value> JSONReader::ReadAndReturnError(
    StringPiece json,
    int options,
    int* error_code_out,
    std::string* error_msg_out) {
  internal::JSONParser parser(options);
  std::unique_ptr<Value> root = parser.Parse(json);
  // The JSON text "null" still yields a Value object, so a null pointer here means failure alone.
  if (root)
    return root;

  // The two outputs are tested separately, so a caller may ask for just one.
  if (error_code_out)
    *error_code_out = parser.error_code();
  if (error_msg_out)
    *error_msg_out = parser.GetErrorMessage();
  return nullptr;
}

// static
std::string JSONReader::ErrorCodeToString(int error_code) {
  switch (error_code) {
    case JSON_INVALID_ESCAPE:
      return kInvalidEscape;
    case JSON_SYNTAX_ERROR:
      return kSyntaxError;
    case JSON_UNEXPECTED_TOKEN:
      return kUnexpectedToken;
    case JSON_TRAILING_COMMA:
      return kTrailingComma;
    case JSON_TOO_MUCH_NESTING:
      return kTooMuchNesting;
    case JSON_UNEXPECTED_DATA_AFTER_ROOT:
      return kUnexpectedDataAfterRoot;
    case JSON_UNSUPPORTED_ENCODING:
      return kUnsupportedEncoding;
    case JSON_UNQUOTED_DICTIONARY_KEY:
      return kUnquotedDictionaryKey;
    // The switch is on an int, so a new code without a case lands here unnoticed and gets an empty
    // message, as JSON_PARSE_ERROR_COUNT (9) does.
    default:
      return std::string();
  }
}

}  // namespace base
