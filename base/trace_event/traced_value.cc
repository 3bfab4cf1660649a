#include "base/trace_event/traced_value.h"

#include <string.h>

#include <utility>
#include <vector>

#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/values.h"

namespace base {
namespace trace_event {

namespace {

// The type code that starts each entry. It is written as raw bytes, which
// the pickle pads to 4, so that the value after it stays aligned.
const char kTypeStartDict = '{';
const char kTypeEndDict = '}';
const char kTypeStartArray = '[';
const char kTypeEndArray = ']';
const char kTypeBool = 'b';
const char kTypeInt = 'i';
const char kTypeDouble = 'd';
const char kTypeString = 's';
// A key given as the address of a string of static lifetime; the address
// means something only inside the process that wrote it.
const char kTypeCStr = '*';

void WriteType(Pickle* pickle, char type) {
  pickle->WriteBytes(&type, 1);
}

bool ReadType(PickleIterator* iter, char* type) {
  const char* data;
  if (!iter->ReadBytes(&data, 1))
    return false;
  *type = *data;
  return true;
}

// The key after an entry of a dictionary; empty when the stream holds no
// key there.
std::string ReadKeyName(PickleIterator* iter) {
  char type;
  if (!ReadType(iter, &type))
    return std::string();
  if (type == kTypeCStr) {
    const char* data;
    if (!iter->ReadBytes(&data, sizeof(const char*)))
      return std::string();
    const char* name;
    memcpy(&name, data, sizeof(name));
    return std::string(name);
  }
  if (type == kTypeString) {
    std::string name;
    if (iter->ReadString(&name))
      return name;
  }
  return std::string();
}

}  // namespace

TracedValue::TracedValue() = default;

TracedValue::~TracedValue() = default;

void TracedValue::WriteKeyName(const char* name) {
  WriteType(&pickle_, kTypeCStr);
  pickle_.WriteBytes(&name, sizeof(name));
}

void TracedValue::WriteKeyName(StringPiece name) {
  WriteType(&pickle_, kTypeString);
  pickle_.WriteString(name);
}

void TracedValue::SetInteger(const char* name, int value) {
  WriteType(&pickle_, kTypeInt);
  pickle_.WriteInt(value);
  WriteKeyName(name);
}

void TracedValue::SetIntegerWithCopiedName(StringPiece name, int value) {
  WriteType(&pickle_, kTypeInt);
  pickle_.WriteInt(value);
  WriteKeyName(name);
}

void TracedValue::SetDouble(const char* name, double value) {
  WriteType(&pickle_, kTypeDouble);
  pickle_.WriteDouble(value);
  WriteKeyName(name);
}

void TracedValue::SetDoubleWithCopiedName(StringPiece name, double value) {
  WriteType(&pickle_, kTypeDouble);
  pickle_.WriteDouble(value);
  WriteKeyName(name);
}

void TracedValue::SetBoolean(const char* name, bool value) {
  WriteType(&pickle_, kTypeBool);
  pickle_.WriteBool(value);
  WriteKeyName(name);
}

void TracedValue::SetBooleanWithCopiedName(StringPiece name, bool value) {
  WriteType(&pickle_, kTypeBool);
  pickle_.WriteBool(value);
  WriteKeyName(name);
}

void TracedValue::SetString(const char* name, StringPiece value) {
  WriteType(&pickle_, kTypeString);
  pickle_.WriteString(value);
  WriteKeyName(name);
}

void TracedValue::SetStringWithCopiedName(StringPiece name, StringPiece value) {
  WriteType(&pickle_, kTypeString);
  pickle_.WriteString(value);
  WriteKeyName(name);
}

void TracedValue::SetValue(const char* name, const TracedValue& value) {
  BeginDictionary(name);
  // The other value's entries are those of its root dictionary, so they
  // make up this dictionary as they are. Every entry is a whole number of
  // 4-byte units, so the copy stays aligned.
  pickle_.WriteBytes(value.pickle_.payload(),
                     static_cast<int>(value.pickle_.payload_size()));
  EndDictionary();
}

void TracedValue::SetValueWithCopiedName(StringPiece name,
                                         const TracedValue& value) {
  BeginDictionaryWithCopiedName(name);
  pickle_.WriteBytes(value.pickle_.payload(),
                     static_cast<int>(value.pickle_.payload_size()));
  EndDictionary();
}

void TracedValue::BeginDictionary(const char* name) {
  WriteType(&pickle_, kTypeStartDict);
  WriteKeyName(name);
}

void TracedValue::BeginDictionaryWithCopiedName(StringPiece name) {
  WriteType(&pickle_, kTypeStartDict);
  WriteKeyName(name);
}

void TracedValue::BeginArray(const char* name) {
  WriteType(&pickle_, kTypeStartArray);
  WriteKeyName(name);
}

void TracedValue::BeginArrayWithCopiedName(StringPiece name) {
  WriteType(&pickle_, kTypeStartArray);
  WriteKeyName(name);
}

void TracedValue::AppendInteger(int value) {
  WriteType(&pickle_, kTypeInt);
  pickle_.WriteInt(value);
}

void TracedValue::AppendDouble(double value) {
  WriteType(&pickle_, kTypeDouble);
  pickle_.WriteDouble(value);
}

void TracedValue::AppendBoolean(bool value) {
  WriteType(&pickle_, kTypeBool);
  pickle_.WriteBool(value);
}

void TracedValue::AppendString(StringPiece value) {
  WriteType(&pickle_, kTypeString);
  pickle_.WriteString(value);
}

void TracedValue::BeginDictionary() {
  WriteType(&pickle_, kTypeStartDict);
}

void TracedValue::BeginArray() {
  WriteType(&pickle_, kTypeStartArray);
}

void TracedValue::EndDictionary() {
  WriteType(&pickle_, kTypeEndDict);
}

void TracedValue::EndArray() {
  WriteType(&pickle_, kTypeEndArray);
}

std::unique_ptr<DictionaryValue> TracedValue::ToBaseValue() const {
  std::unique_ptr<DictionaryValue> root(new DictionaryValue);
  // The open containers, innermost last; each points into the tree.
  std::vector<Value*> stack = {root.get()};

  // Stores |value| in the open container: under the key that follows it in
  // a dictionary, at the end of a list. Returns where it went.
  auto attach = [&stack](PickleIterator* iter,
                         std::unique_ptr<Value> value) -> Value* {
    Value* raw = value.get();
    DictionaryValue* dict;
    ListValue* list;
    if (stack.back()->GetAsDictionary(&dict)) {
      // Names hold '.' (allocator dump names do), so no path expansion.
      dict->SetWithoutPathExpansion(ReadKeyName(iter), std::move(value));
    } else if (stack.back()->GetAsList(&list)) {
      list->Append(std::move(value));
    }
    return raw;
  };

  PickleIterator iter(pickle_);
  char type;
  while (ReadType(&iter, &type)) {
    switch (type) {
      case kTypeStartDict:
        stack.push_back(
            attach(&iter, std::unique_ptr<Value>(new DictionaryValue)));
        break;
      case kTypeStartArray:
        stack.push_back(attach(&iter, std::unique_ptr<Value>(new ListValue)));
        break;
      case kTypeEndDict:
      case kTypeEndArray:
        // The root stays, so that an unpaired end cannot empty the stack.
        if (stack.size() > 1)
          stack.pop_back();
        break;
      case kTypeBool: {
        bool value = false;
        iter.ReadBool(&value);
        attach(&iter, std::unique_ptr<Value>(new FundamentalValue(value)));
        break;
      }
      case kTypeInt: {
        int value = 0;
        iter.ReadInt(&value);
        attach(&iter, std::unique_ptr<Value>(new FundamentalValue(value)));
        break;
      }
      case kTypeDouble: {
        double value = 0;
        iter.ReadDouble(&value);
        attach(&iter, std::unique_ptr<Value>(new FundamentalValue(value)));
        break;
      }
      case kTypeString: {
        std::string value;
        iter.ReadString(&value);
        attach(&iter, std::unique_ptr<Value>(new StringValue(value)));
        break;
      }
      default:
        NOTREACHED() << "unknown entry type " << type;
        return root;
    }
  }
  return root;
}

void TracedValue::AppendAsTraceFormat(std::string* out) const {
  std::string json;
  JSONWriter::Write(*ToBaseValue(), &json);
  out->append(json);
}

void TracedValue::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  overhead->Add("TracedValue",
                pickle_.header_size() + pickle_.capacity_after_header(),
                pickle_.size());
}

}  // namespace trace_event
}  // namespace base
