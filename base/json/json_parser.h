// The recursive-descent parser behind base::JSONReader.

#ifndef BASE_JSON_JSON_PARSER_H_
#define BASE_JSON_JSON_PARSER_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/json/json_reader.h"
#include "base/macros.h"
#include "base/strings/string_piece.h"

namespace base {

class DictionaryValue;
class ListValue;
class Value;

namespace internal {

class JSONInputBuffer;

// Parses one JSON text into a Value tree. Every consuming method starts with
// |pos_| on the first byte of its token and leaves |pos_| on the last byte of
// what it consumed (the closing bracket or quote, the last digit, the last
// letter of a literal), so callers step past it before reading on.
//
// Unless JSON_DETACHABLE_CHILDREN is given, the parser copies the input once
// and string values without escapes only point into that copy. The copy is
// shared by reference count between the root and every such string, so a
// string stays valid whatever it is detached from and whenever the root goes
// away.
class JSONParser {
 public:
  explicit JSONParser(int options);
  ~JSONParser();

  // Returns the root value, or null on error (see error_code()).
  std::unique_ptr<Value> Parse(StringPiece input);

  JSONReader::JsonParseError error_code() const { return error_code_; }
  // "Line: L, column: C, " and the message of the error code; only the
  // message when no position was recorded.
  std::string GetErrorMessage() const;
  int error_line() const { return error_line_; }
  int error_column() const { return error_column_; }

 private:
  enum Token {
    T_OBJECT_BEGIN,           // {
    T_OBJECT_END,             // }
    T_ARRAY_BEGIN,            // [
    T_ARRAY_END,              // ]
    T_STRING,                 // "
    T_NUMBER,                 // - or a digit
    T_BOOL_TRUE,              // t
    T_BOOL_FALSE,             // f
    T_NULL,                   // n
    T_LIST_SEPARATOR,         // ,
    T_OBJECT_PAIR_SEPARATOR,  // :
    T_END_OF_INPUT,
    T_INVALID_TOKEN,
  };

  // The text of a string token: a view into the input while no escape was
  // met, an owned copy from the first escape on.
  struct StringBuilder {
    StringBuilder();
    ~StringBuilder();

    StringPiece AsStringPiece() const {
      return owned ? StringPiece(string) : view;
    }

    StringPiece view;
    bool owned;
    std::string string;
  };

  // Skips whitespace and comments, then classifies the byte at |pos_|.
  Token GetNextToken();
  void EatWhitespaceAndComments();
  // At a '/': skips one comment and returns true, or returns false (leaving
  // |pos_| alone) when the '/' does not start one.
  bool EatComment();

  // Parses the value that |token| starts.
  std::unique_ptr<Value> ParseToken(Token token);
  std::unique_ptr<Value> ParseNextToken();

  std::unique_ptr<Value> ConsumeDictionary();
  std::unique_ptr<Value> ConsumeList();
  std::unique_ptr<Value> ConsumeString();
  // Scans the string whose opening quote is at |pos_| into |out|, leaving
  // |pos_| on the closing quote.
  bool ConsumeStringRaw(StringBuilder* out);
  // Decodes the \u escape whose 'u' is at |*p|, leaving |*p| after it.
  // Appends UTF-8 to |dest|. On failure records the error itself.
  bool DecodeUTF16(const char** p, std::string* dest);
  std::unique_ptr<Value> ConsumeNumber();
  // Reads digits from |pos_|; false when there is none, or when
  // |allow_leading_zeros| is false and a '0' is followed by more digits.
  bool ReadInt(bool allow_leading_zeros);
  // Turns the number text [start, start + length) into a value; |is_integer|
  // when it has neither fraction nor exponent.
  std::unique_ptr<Value> ConvertNumber(const char* start,
                                       size_t length,
                                       bool is_integer);
  std::unique_ptr<Value> ConsumeLiteral();

  bool CanConsume(size_t length) const {
    return static_cast<size_t>(end_pos_ - pos_) >= length;
  }
  size_t index() const { return static_cast<size_t>(pos_ - start_pos_); }

  // Records the first error: the current line, and a column made of the byte
  // index minus the index of the last line break, plus |column_adjust|.
  void ReportError(JSONReader::JsonParseError code, int column_adjust);
  void ReportErrorAt(JSONReader::JsonParseError code,
                     size_t index,
                     int column_adjust);

  static std::string FormatErrorMessage(int line,
                                        int column,
                                        const std::string& description);

  const int options_;

  // The shared copy of the input that borrowed strings point into; null with
  // JSON_DETACHABLE_CHILDREN.
  JSONInputBuffer* input_;

  const char* start_pos_;
  const char* pos_;
  const char* end_pos_;

  int stack_depth_;
  int line_number_;
  size_t index_last_line_;

  JSONReader::JsonParseError error_code_;
  int error_line_;
  int error_column_;

  DISALLOW_COPY_AND_ASSIGN(JSONParser);
};

}  // namespace internal
}  // namespace base

#endif  // BASE_JSON_JSON_PARSER_H_
