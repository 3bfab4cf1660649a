/*
 * Connects JSONWriter and JSONReader to the serializer interfaces by turning the stored flags into
 * option bits on each call, so a changed flag counts from the next call on.
 */
#include "base/json/json_string_value_serializer.h"

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/values.h"

namespace base {

JSONStringValueSerializer::JSONStringValueSerializer(std::string* json_string)
    : json_string_(json_string), pretty_print_(false) {}

JSONStringValueSerializer::~JSONStringValueSerializer() {}

bool JSONStringValueSerializer::Serialize(const Value& root) {
  // Checked here because the writer clears the string through this pointer first.
  if (!json_string_)
    return false;
  // Binary values are not omitted, so one in the tree makes the result false although the string
  // has already been replaced.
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
  return JSONReader::ReadAndReturnError(json_string_, options, error_code,
                                        error_message);
}

}  // namespace base
