// Writes a base::Value tree as JSON text.

#ifndef BASE_JSON_JSON_WRITER_H_
#define BASE_JSON_JSON_WRITER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "base/macros.h"
#include "base/strings/string_piece.h"

namespace base {

class Value;

class JSONWriter {
 public:
  // Bits of the |options| of WriteWithOptions.
  enum Options {
    // Leaves out binary values (and their dictionary keys) instead of
    // failing on them.
    OPTIONS_OMIT_BINARY_VALUES = 1 << 0,

    // Writes a double that holds a whole number inside the 64-bit integer
    // range as an integer ("3" rather than "3.0"). A reader then gives back
    // an integer or a double, depending on the size.
    OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,

    // Indents dictionary entries by three spaces per level, one entry per
    // line, keeps list elements on one line separated by ", ", ends lines
    // with CR LF and ends the text with CR LF.
    OPTIONS_PRETTY_PRINT = 1 << 2,
  };

  // WriteWithOptions with no options: the most compact text.
  static bool Write(const Value& node, std::string* json);

  // Replaces |json| by the text of |node|. Returns false when some part of
  // the tree could not be written (a binary value without
  // OPTIONS_OMIT_BINARY_VALUES); the rest of the tree is written all the
  // same. Strings that are not valid UTF-8 are written with U+FFFD in place
  // of the bad bytes and do not make the result false.
  static bool WriteWithOptions(const Value& node,
                               int options,
                               std::string* json);

 private:
  // Text is gathered in a buffer of this size on the stack and appended to
  // the output in blocks, which is far cheaper than appending every token.
  static const size_t kBufferSize = 8192;

  JSONWriter(int options, std::string* json);

  // A close estimate of the length of the text of |node| at nesting level
  // |depth|, so that the output can be allocated once: a large string that
  // grows step by step is copied and its memory touched again each time.
  // Escapes are not counted; doubles are counted at their longest.
  size_t EstimateLength(const Value& node, size_t depth);

  // Appends |node| at nesting level |depth|; false when some part of it
  // could not be written.
  bool BuildJSONString(const Value& node, size_t depth);

  // The text of a string value: its own string when it is a StringValue,
  // else a copy in |string_buffer_|.
  StringPiece GetStringOf(const Value& node, bool* result);

  void WriteInteger(int64_t value);
  void WriteDouble(double value);
  // A string value or key, quoted and escaped.
  void WriteString(StringPiece value);
  void WriteLineEnding();
  void IndentLine(size_t depth);

  // Room for |length| (at most kBufferSize) more bytes at |position_|.
  char* Reserve(size_t length) {
    if (static_cast<size_t>(buffer_ + kBufferSize - position_) < length)
      Flush();
    return position_;
  }
  void WriteChar(char c) {
    *Reserve(1) = c;
    ++position_;
  }
  void WriteLiteral(const char* text, size_t length) {
    memcpy(Reserve(length), text, length);
    position_ += length;
  }
  // WriteLiteral for the few bytes of a number, where a call to memcpy
  // would cost more than the copy.
  void WriteShort(const char* text, size_t length) {
    char* out = Reserve(length);
    for (size_t i = 0; i < length; ++i)
      out[i] = text[i];
    position_ = out + length;
  }
  // Moves the buffered text to the output.
  void Flush();

  const bool omit_binary_values_;
  const bool omit_double_type_preservation_;
  const bool pretty_print_;

  // Where the text goes; not owned.
  std::string* json_string_;

  // Holds the text of a string value that is not a StringValue (such as
  // those a parse leaves pointing into its input), which only hands out
  // copies.
  std::string string_buffer_;

  char buffer_[kBufferSize];
  // The end of the text in |buffer_|.
  char* position_;

  DISALLOW_COPY_AND_ASSIGN(JSONWriter);
};

}  // namespace base

#endif  // BASE_JSON_JSON_WRITER_H_
