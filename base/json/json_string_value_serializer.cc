#include "base/json/json_string_value_serializer.h"

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/values.h"

namespace base {

JSONStringValueSerializer::JSONStringValueSerializer(std::string* json_string)
    : json_string_(json_string), pretty_print_(false) {}

JSONStringValueSerializer::~JSONStringValueSerializer() {}

bool JSONStringValueSerializer::Serialize(const Value& root) {
  if (!json_string_)
    return false;
  const int options = pretty_print_ ? JSONWriter::OPTIONS_PRETTY_PRINT : 0;
  return JSONWriter::WriteWithOptions(root, options, json_string_);
}

JSONStringValueDeserializer::JSONStringValueDeserializer(
    StringPiece json_string)
    : json_string_(json_string), allow_trailing_comma_(false) {}

JSONStringValueDeserializer::~JSONStringValueDeserializer() {}

std::unique_ptr<Value> JSONStringValueDeserializer::Deserialize(
    int* error_code,
    std::string* error_message) {
  const int options = allow_trailing_comma_ ? JSON_ALLOW_TRAILING_COMMAS : 0;
  std::unique_ptr<Value> value = JSONReader::ReadAndReturnError(
      json_string_, options, error_code, error_message);
  // The reader leaves the outputs alone on success; say plainly that there
  // was no error, so callers need not preset them.
  if (value) {
    if (error_code)
      *error_code = JSONReader::JSON_NO_ERROR;
    if (error_message)
      error_message->clear();
  }
  return value;
}

}  // namespace base
