#include "base/json/json_writer.h"

#include <algorithm>
#include <cmath>

#include "base/json/string_escape.h"
#include "base/logging.h"
#include "base/strings/fpconv.h"
#include "base/values.h"

namespace base {

namespace {

const size_t kIndentSpaces = 3;

// Text is escaped in pieces that fit the buffer whatever they become.
const size_t kMaxEscapePiece = 1024;

}  // namespace

// static
const size_t JSONWriter::kBufferSize;

// static
bool JSONWriter::Write(const Value& node, std::string* json) {
  return WriteWithOptions(node, 0, json);
}

// static
bool JSONWriter::WriteWithOptions(const Value& node,
                                  int options,
                                  std::string* json) {
  json->clear();
  JSONWriter writer(options, json);
  // A little more for escapes and the pretty-printed text's last line
  // ending; at least 1 KB, as small texts are the common case.
  size_t estimate = writer.EstimateLength(node, 0U);
  estimate += estimate / 16 + 2;
  json->reserve(std::max<size_t>(1024U, estimate));

  bool result = writer.BuildJSONString(node, 0U);
  if (options & OPTIONS_PRETTY_PRINT)
    writer.WriteLineEnding();
  writer.Flush();
  return result;
}

JSONWriter::JSONWriter(int options, std::string* json)
    : omit_binary_values_(!!(options & OPTIONS_OMIT_BINARY_VALUES)),
      omit_double_type_preservation_(
          !!(options & OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION)),
      pretty_print_(!!(options & OPTIONS_PRETTY_PRINT)),
      json_string_(json),
      position_(buffer_) {
  static_assert(
      kMaxEscapePiece * internal::kMaxJSONEscapeExpansion + 2 <= kBufferSize,
      "an escaped piece must fit the buffer");
  DCHECK(json);
}

void JSONWriter::Flush() {
  json_string_->append(buffer_, position_ - buffer_);
  position_ = buffer_;
}

size_t JSONWriter::EstimateLength(const Value& node, size_t depth) {
  // The longest text of a double, such as -2.2250738585072014e-308; the
  // exact length would cost as much as writing it.
  const size_t kMaxDoubleLength = 24;
  switch (node.GetType()) {
    case Value::TYPE_NULL:
      return 4;
    case Value::TYPE_BOOLEAN:
      return 5;
    case Value::TYPE_INTEGER: {
      int value = 0;
      node.GetAsInteger(&value);
      size_t length = value < 0 ? 2 : 1;
      for (int rest = value / 10; rest; rest /= 10)
        ++length;
      return length;
    }
    case Value::TYPE_DOUBLE:
      return kMaxDoubleLength;
    case Value::TYPE_STRING: {
      bool result = false;
      return GetStringOf(node, &result).size() + 2;
    }
    case Value::TYPE_DICTIONARY: {
      const DictionaryValue* dict = nullptr;
      if (!node.GetAsDictionary(&dict) || !dict)
        return 2;
      // Braces; pretty: two line endings and the closing indentation.
      size_t length = 2 + (pretty_print_ ? 4 + depth * kIndentSpaces : 0);
      // Per entry: quotes, colon, comma; pretty: indentation, space and
      // line ending.
      const size_t per_entry =
          4 + (pretty_print_ ? (depth + 1) * kIndentSpaces + 3 : 0);
      for (DictionaryValue::Iterator itr(*dict); !itr.IsAtEnd();
           itr.Advance()) {
        length += per_entry + itr.key().size() +
                  EstimateLength(itr.value(), depth + 1);
      }
      return length;
    }
    case Value::TYPE_LIST: {
      const ListValue* list = nullptr;
      if (!node.GetAsList(&list) || !list)
        return 2;
      // Brackets; pretty: a space inside each. Per element: comma; pretty:
      // a space.
      size_t length = pretty_print_ ? 4 : 2;
      for (const auto& value : *list)
        length += (pretty_print_ ? 2 : 1) + EstimateLength(*value, depth);
      return length;
    }
    case Value::TYPE_BINARY:
      return 0;
  }
  return 0;
}

StringPiece JSONWriter::GetStringOf(const Value& node, bool* result) {
  const StringValue* string_value = nullptr;
  if (node.GetAsString(&string_value)) {
    *result = true;
    return string_value->GetString();
  }
  *result = node.GetAsString(&string_buffer_);
  return string_buffer_;
}

bool JSONWriter::BuildJSONString(const Value& node, size_t depth) {
  switch (node.GetType()) {
    case Value::TYPE_NULL:
      WriteLiteral("null", 4);
      return true;

    case Value::TYPE_BOOLEAN: {
      bool value = false;
      bool result = node.GetAsBoolean(&value);
      DCHECK(result);
      if (value)
        WriteLiteral("true", 4);
      else
        WriteLiteral("false", 5);
      return result;
    }

    case Value::TYPE_INTEGER: {
      int value = 0;
      bool result = node.GetAsInteger(&value);
      DCHECK(result);
      WriteInteger(value);
      return result;
    }

    case Value::TYPE_DOUBLE: {
      double value = 0.0;
      bool result = node.GetAsDouble(&value);
      DCHECK(result);
      WriteDouble(value);
      return result;
    }

    case Value::TYPE_STRING: {
      // Bad UTF-8 is replaced and still gives valid JSON; the tree is
      // written, so this is not a failure of the writer.
      bool result = false;
      WriteString(GetStringOf(node, &result));
      DCHECK(result);
      return result;
    }

    case Value::TYPE_DICTIONARY: {
      WriteChar('{');
      if (pretty_print_)
        WriteLineEnding();

      const DictionaryValue* dict = nullptr;
      bool result = node.GetAsDictionary(&dict);
      DCHECK(result);
      bool first_value_has_been_output = false;
      if (dict) {
        for (DictionaryValue::Iterator itr(*dict); !itr.IsAtEnd();
             itr.Advance()) {
          if (omit_binary_values_ &&
              itr.value().GetType() == Value::TYPE_BINARY) {
            continue;
          }

          if (first_value_has_been_output) {
            WriteChar(',');
            if (pretty_print_)
              WriteLineEnding();
          }

          if (pretty_print_)
            IndentLine(depth + 1U);

          WriteString(itr.key());
          WriteChar(':');
          if (pretty_print_)
            WriteChar(' ');

          if (!BuildJSONString(itr.value(), depth + 1U))
            result = false;

          first_value_has_been_output = true;
        }
      }

      if (pretty_print_) {
        WriteLineEnding();
        IndentLine(depth);
      }

      WriteChar('}');
      return result;
    }

    case Value::TYPE_LIST: {
      WriteChar('[');
      if (pretty_print_)
        WriteChar(' ');

      const ListValue* list = nullptr;
      bool result = node.GetAsList(&list);
      DCHECK(result);
      bool first_value_has_been_output = false;
      if (list) {
        for (const auto& value : *list) {
          if (omit_binary_values_ && value->GetType() == Value::TYPE_BINARY)
            continue;

          if (first_value_has_been_output) {
            WriteChar(',');
            if (pretty_print_)
              WriteChar(' ');
          }

          if (!BuildJSONString(*value, depth))
            result = false;

          first_value_has_been_output = true;
        }
      }

      if (pretty_print_)
        WriteChar(' ');
      WriteChar(']');
      return result;
    }

    case Value::TYPE_BINARY:
      // Binary data has no JSON form; it is fine only when left out on
      // purpose.
      DLOG_IF(ERROR, !omit_binary_values_) << "Cannot write binary value";
      return omit_binary_values_;
  }

  NOTREACHED() << "unknown value type " << node.GetType();
  return false;
}

void JSONWriter::WriteInteger(int64_t value) {
  char digits[20];
  char* end = digits + sizeof(digits);
  char* p = end;
  // Work on the magnitude as unsigned so that INT64_MIN has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0)
    WriteChar('-');
  WriteShort(p, end - p);
}

void JSONWriter::WriteDouble(double value) {
  // Values never hold NaN or infinities, which JSON cannot express.
  DCHECK(std::isfinite(value));

  // 2^63: every integral double below it in magnitude fits an int64_t.
  const double kTwoTo63 = 9223372036854775808.0;
  if (omit_double_type_preservation_ && value >= -kTwoTo63 &&
      value < kTwoTo63 &&
      static_cast<double>(static_cast<int64_t>(value)) == value) {
    WriteInteger(static_cast<int64_t>(value));
    return;
  }

  char text[32];
  fpconv::g_fmt(text, value);
  size_t length = strlen(text);

  // The shortest form may look like an integer ("3") or drop the zero before
  // the point (".5", "-.5"). Keep the value a double when read back, and
  // write the forms JSON requires.
  const char* digits = text;
  if (text[0] == '-') {
    WriteChar('-');
    ++digits;
    --length;
  }
  if (digits[0] == '.')
    WriteChar('0');
  WriteShort(digits, length);
  if (!memchr(digits, '.', length) && !memchr(digits, 'e', length) &&
      !memchr(digits, 'E', length)) {
    WriteLiteral(".0", 2);
  }
}

void JSONWriter::WriteString(StringPiece value) {
  // Invalid UTF-8 is replaced; that does not fail the writer.
  bool valid = true;
  if (value.size() <= kMaxEscapePiece) {
    // The common case: room for the whole string at once.
    char* out = Reserve(value.size() * internal::kMaxJSONEscapeExpansion + 2);
    *out++ = '"';
    out = internal::EscapeJSONStringInto(value, out, &valid);
    *out++ = '"';
    position_ = out;
    return;
  }

  WriteChar('"');
  while (!value.empty()) {
    const size_t length =
        internal::JSONEscapePieceLength(value, kMaxEscapePiece);
    char* out = Reserve(length * internal::kMaxJSONEscapeExpansion);
    position_ =
        internal::EscapeJSONStringInto(value.substr(0, length), out, &valid);
    value.remove_prefix(length);
  }
  WriteChar('"');
}

void JSONWriter::WriteLineEnding() {
  WriteLiteral("\r\n", 2);
}

void JSONWriter::IndentLine(size_t depth) {
  size_t spaces = depth * kIndentSpaces;
  while (spaces) {
    const size_t count = std::min(spaces, kBufferSize);
    memset(Reserve(count), ' ', count);
    position_ += count;
    spaces -= count;
  }
}

}  // namespace base
