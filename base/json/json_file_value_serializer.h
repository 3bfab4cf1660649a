// Writes a base::Value tree into a file as JSON, and reads one back from a
// JSON file.

#ifndef BASE_JSON_JSON_FILE_VALUE_SERIALIZER_H_
#define BASE_JSON_JSON_FILE_VALUE_SERIALIZER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/value_serializer.h"

namespace base {

class Value;

class JSONFileValueSerializer : public ValueSerializer {
 public:
  explicit JSONFileValueSerializer(const FilePath& json_file_path);
  ~JSONFileValueSerializer() override;

  // Creates or truncates the file and writes |root| as pretty-printed JSON.
  // Not atomic: use base::ImportantFileWriter where a torn file matters.
  bool Serialize(const Value& root) override;

 private:
  const FilePath json_file_path_;

  DISALLOW_IMPLICIT_CONSTRUCTORS(JSONFileValueSerializer);
};

class JSONFileValueDeserializer : public ValueDeserializer {
 public:
  // Codes for a file that could not be read. They lie above the codes of
  // base::JSONReader, which are given for a file that does not parse.
  enum JsonFileError {
    JSON_NO_ERROR = 0,
    JSON_ACCESS_DENIED = 1000,
    JSON_CANNOT_READ_FILE = 1001,
    JSON_FILE_LOCKED = 1002,
    JSON_NO_SUCH_FILE = 1003,
  };

  // The messages of the codes above.
  static const char kAccessDenied[];
  static const char kCannotReadFile[];
  static const char kFileLocked[];
  static const char kNoSuchFile[];

  // Files this large or larger are refused (as JSON_CANNOT_READ_FILE): the
  // parser counts positions in 32 bits.
  static constexpr int64_t kMaxFileSize = int64_t{1} << 31;

  explicit JSONFileValueDeserializer(const FilePath& json_file_path);
  ~JSONFileValueDeserializer() override;

  // Reads the whole file and parses it. On failure returns null with one of
  // the codes above, or with the code and message of base::JSONReader when
  // the file was read but does not parse. On success the code and message
  // are left as they are.
  std::unique_ptr<Value> Deserialize(int* error_code,
                                     std::string* error_message) override;

  // The message of a JsonFileError; empty for other codes.
  static const char* GetErrorMessageForCode(int error_code);

  // Whether a comma may follow the last element of a list or dictionary.
  // Off by default.
  void set_allow_trailing_comma(bool new_value) {
    allow_trailing_comma_ = new_value;
  }

  // The size in bytes of the file that the last successful read took in.
  size_t get_last_read_size() const { return last_read_size_; }

 private:
  // Reads the file into |json_string|; returns JSON_NO_ERROR or the reason
  // of the failure.
  int ReadFileToString(std::string* json_string);

  const FilePath json_file_path_;
  bool allow_trailing_comma_;
  size_t last_read_size_;

  DISALLOW_IMPLICIT_CONSTRUCTORS(JSONFileValueDeserializer);
};

}  // namespace base

#endif  // BASE_JSON_JSON_FILE_VALUE_SERIALIZER_H_
