// A nested dictionary (or list) recorded as a trace-event argument. It is
// written cheaply, as a flat byte stream, while the event is made, and only
// turned into a value tree and JSON when the trace is written out:
//
//   std::unique_ptr<TracedValue> value(new TracedValue);
//   value->SetString("name", "cache");
//   value->BeginDictionary("size");
//   value->SetInteger("bytes", 4096);
//   value->EndDictionary();
//   value->BeginArray("ids");
//   value->AppendInteger(1);
//   value->EndArray();
//   // {"ids":[1],"name":"cache","size":{"bytes":4096}}
//
// Keys given as `const char*` must be strings of static lifetime (literals):
// only the pointer is stored. Keys that do not live that long go through
// the ...WithCopiedName forms, which store a copy. Beginnings and ends must
// pair up; the writer does not check it.

#ifndef BASE_TRACE_EVENT_TRACED_VALUE_H_
#define BASE_TRACE_EVENT_TRACED_VALUE_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/macros.h"
#include "base/pickle.h"
#include "base/strings/string_piece.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {

class DictionaryValue;

namespace trace_event {

class TraceEventMemoryOverhead;

class TracedValue : public ConvertableToTraceFormat {
 public:
  // Room for 64 bytes of entries before the buffer grows.
  TracedValue();
  ~TracedValue() override;

  // Entries of the dictionary that is open (the root one to begin with).
  void SetInteger(const char* name, int value);
  void SetDouble(const char* name, double value);
  void SetBoolean(const char* name, bool value);
  void SetString(const char* name, StringPiece value);
  // Writes |value|'s entries as a dictionary under |name|.
  void SetValue(const char* name, const TracedValue& value);
  void BeginDictionary(const char* name);
  void BeginArray(const char* name);

  void SetIntegerWithCopiedName(StringPiece name, int value);
  void SetDoubleWithCopiedName(StringPiece name, double value);
  void SetBooleanWithCopiedName(StringPiece name, bool value);
  void SetStringWithCopiedName(StringPiece name, StringPiece value);
  void SetValueWithCopiedName(StringPiece name, const TracedValue& value);
  void BeginDictionaryWithCopiedName(StringPiece name);
  void BeginArrayWithCopiedName(StringPiece name);

  // Entries of the list that is open.
  void AppendInteger(int value);
  void AppendDouble(double value);
  void AppendBoolean(bool value);
  void AppendString(StringPiece value);
  void BeginDictionary();
  void BeginArray();

  void EndDictionary();
  void EndArray();

  // The recorded entries as a value tree, whose root is the dictionary.
  std::unique_ptr<DictionaryValue> ToBaseValue() const;

  // ConvertableToTraceFormat:
  // Appends the compact JSON of ToBaseValue().
  void AppendAsTraceFormat(std::string* out) const override;
  // Adds "TracedValue": the buffer allocated and the bytes used.
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

 private:
  void WriteKeyName(const char* name);
  void WriteKeyName(StringPiece name);

  Pickle pickle_;

  DISALLOW_COPY_AND_ASSIGN(TracedValue);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACED_VALUE_H_
