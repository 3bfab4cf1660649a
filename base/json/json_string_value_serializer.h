// Writes a base::Value tree into a string as JSON, and reads one back from
// JSON text.

#ifndef BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_
#define BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_

#include <memory>
#include <string>

#include "base/macros.h"
#include "base/strings/string_piece.h"
#include "base/value_serializer.h"

namespace base {

class Value;

class JSONStringValueSerializer : public ValueSerializer {
 public:
  // |json_string| receives the text; it is not owned and must outlive the
  // serializer. A null string makes every Serialize fail.
  explicit JSONStringValueSerializer(std::string* json_string);
  ~JSONStringValueSerializer() override;

  // Replaces the string's contents by the JSON text of |root|, compact
  // unless pretty printing is set.
  bool Serialize(const Value& root) override;

  void set_pretty_print(bool new_value) { pretty_print_ = new_value; }
  bool pretty_print() const { return pretty_print_; }

 private:
  std::string* json_string_;
  bool pretty_print_;

  DISALLOW_COPY_AND_ASSIGN(JSONStringValueSerializer);
};

class JSONStringValueDeserializer : public ValueDeserializer {
 public:
  // |json_string| is not copied and must outlive the deserializer.
  explicit JSONStringValueDeserializer(StringPiece json_string);
  ~JSONStringValueDeserializer() override;

  // Parses the text. On failure the code and message are those of
  // base::JSONReader; on success they are left as they are.
  std::unique_ptr<Value> Deserialize(int* error_code,
                                     std::string* error_message) override;

  // Whether a comma may follow the last element of a list or dictionary.
  // Off by default.
  void set_allow_trailing_comma(bool new_value) {
    allow_trailing_comma_ = new_value;
  }

 private:
  StringPiece json_string_;
  bool allow_trailing_comma_;

  DISALLOW_COPY_AND_ASSIGN(JSONStringValueDeserializer);
};

}  // namespace base

#endif  // BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_
