// Interfaces for writing a base::Value tree somewhere and for reading one
// back, so that callers need not know whether the data lives in a string, a
// file or elsewhere.

#ifndef BASE_VALUE_SERIALIZER_H_
#define BASE_VALUE_SERIALIZER_H_

#include <memory>
#include <string>

namespace base {

class Value;

class ValueSerializer {
 public:
  virtual ~ValueSerializer() {}

  // Writes |root|; false when that failed.
  virtual bool Serialize(const Value& root) = 0;
};

class ValueDeserializer {
 public:
  virtual ~ValueDeserializer() {}

  // Reads a tree and hands it to the caller, or returns null. On failure
  // |error_code| and |error_message|, each when not null, receive a code
  // and a text that say why; on success the code is 0 and the text empty.
  virtual std::unique_ptr<Value> Deserialize(int* error_code,
                                             std::string* error_message) = 0;
};

}  // namespace base

#endif  // BASE_VALUE_SERIALIZER_H_
