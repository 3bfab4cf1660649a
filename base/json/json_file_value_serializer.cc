/*
 * Stores a Value tree in a file as JSON text and loads it again, leaving the conversion itself to
 * the string serializer classes. Both directions pass the whole text through a string in memory.
 * Reading has two stages with separate error sources: ReadFileToString() turns system errors into
 * the file codes, and once the text is in memory the string deserializer reports parse errors
 * itself.
 */
#include "base/json/json_file_value_serializer.h"

#include <windows.h>

#include <limits>

#include "base/files/file_util.h"
#include "base/json/json_string_value_serializer.h"
#include "base/logging.h"
#include "base/values.h"

namespace base {

const char JSONFileValueDeserializer::kAccessDenied[] = "Access denied.";
const char JSONFileValueDeserializer::kCannotReadFile[] = "Can't read file.";
const char JSONFileValueDeserializer::kFileLocked[] = "File locked.";
const char JSONFileValueDeserializer::kNoSuchFile[] = "File doesn't exist.";

JSONFileValueSerializer::JSONFileValueSerializer(const FilePath& json_file_path)
    : json_file_path_(json_file_path) {}

JSONFileValueSerializer::~JSONFileValueSerializer() {}

// The text is complete before the file is opened, so a tree that cannot be converted leaves an
// existing file untouched.
bool JSONFileValueSerializer::Serialize(const Value& root) {
  std::string json_string;
  JSONStringValueSerializer serializer(&json_string);
  serializer.set_pretty_print(true);
  if (!serializer.Serialize(root))
    return false;

  // The file functions count bytes in an int.
  if (json_string.size() >
      static_cast<size_t>(std::numeric_limits<int>::max())) {
    LOG(ERROR) << "JSON text too large to write: " << json_string.size();
    return false;
  }
  const int size = static_cast<int>(json_string.size());
  // A short write counts as a failure too, though the file may then already hold part of the text.
  return WriteFile(json_file_path_, json_string.data(), size) == size;
}

JSONFileValueDeserializer::JSONFileValueDeserializer(
    const FilePath& json_file_path)
    : json_file_path_(json_file_path),
      allow_trailing_comma_(false),
      last_read_size_(0U) {}

JSONFileValueDeserializer::~JSONFileValueDeserializer() {}

int JSONFileValueDeserializer::ReadFileToString(std::string* json_string) {
  DCHECK(json_string);

  // Refuse a file the parser cannot take before reading any of it.
  int64_t file_size = 0;
  // A failed size query is not reported here: the read below runs anyway, and its own error
  // decides the code.
  if (GetFileSize(json_file_path_, &file_size) && file_size >= kMaxFileSize) {
    LOG(ERROR) << "JSON file too large (" << file_size << " bytes)";
    return JSON_CANNOT_READ_FILE;
  }

  // A refusal without a system error (a path that references its parent)
  // must not be classified by some stale error code.
  ::SetLastError(ERROR_SUCCESS);
  // The limit is the largest accepted size, 2^31 - 1 = 2147483647 bytes; a file of 2^31 bytes was
  // already refused above.
  if (!base::ReadFileToStringWithMaxSize(json_file_path_, json_string,
                                         kMaxFileSize - 1)) {
    // Saved at once, because later calls, logging included, may overwrite the thread's last error.
    const DWORD last_error = ::GetLastError();
    if (json_string->size() == static_cast<size_t>(kMaxFileSize - 1)) {
      // The file grew past the limit while it was being read.
      LOG(ERROR) << "JSON file too large";
      json_string->clear();
      return JSON_CANNOT_READ_FILE;
    }
    if (last_error == ERROR_SHARING_VIOLATION ||
        last_error == ERROR_LOCK_VIOLATION) {
      return JSON_FILE_LOCKED;
    }
    if (last_error == ERROR_ACCESS_DENIED)
      return JSON_ACCESS_DENIED;
    // Asking for the attributes covers a missing file and a missing parent folder alike. It comes
    // after the checks for locked and denied files, so those codes take precedence.
    if (::GetFileAttributesW(json_file_path_.value().c_str()) ==
        INVALID_FILE_ATTRIBUTES) {
      return JSON_NO_SUCH_FILE;
    }
    return JSON_CANNOT_READ_FILE;
  }

  // Set before any parsing, so it also holds the size of a file that was read but does not parse.
  // A failed read keeps the earlier value.
  last_read_size_ = json_string->size();
  return JSON_NO_ERROR;
}

// static
const char* JSONFileValueDeserializer::GetErrorMessageForCode(int error_code) {
  switch (error_code) {
    case JSON_NO_ERROR:
      return "";
    case JSON_ACCESS_DENIED:
      return kAccessDenied;
    case JSON_CANNOT_READ_FILE:
      return kCannotReadFile;
    case JSON_FILE_LOCKED:
      return kFileLocked;
    case JSON_NO_SUCH_FILE:
      return kNoSuchFile;
    // Codes of the JSON reader end up here; their messages come from the reader.
    default:
      return "";
  }
}

std::unique_ptr<Value> JSONFileValueDeserializer::Deserialize(
    int* error_code,
    std::string* error_message) {
  std::string json_string;
  const int error = ReadFileToString(&json_string);
  if (error != JSON_NO_ERROR) {
    // Either output pointer may be null when the caller does not want that detail.
    if (error_code)
      *error_code = error;
    if (error_message)
      *error_message = GetErrorMessageForCode(error);
    return nullptr;
  }

  JSONStringValueDeserializer deserializer(json_string);
  deserializer.set_allow_trailing_comma(allow_trailing_comma_);
  return deserializer.Deserialize(error_code, error_message);
}

}  // namespace base
