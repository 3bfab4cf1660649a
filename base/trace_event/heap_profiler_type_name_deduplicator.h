// The table of type names of a heap-profiling session: each type name
// (a string of static lifetime, told apart by its address) gets a small
// number, and the table is written into the trace as the "typeNames"
// metadata, where a number maps to the category of its type name.
//
//   TypeNameDeduplicator types;
//   int id = types.Insert("../../base/strings/string_util.h");  // 1
//   std::string json;
//   types.AppendAsTraceFormat(&json);
//   // {"0":"[unknown]","1":"base/strings"}

#ifndef BASE_TRACE_EVENT_HEAP_PROFILER_TYPE_NAME_DEDUPLICATOR_H_
#define BASE_TRACE_EVENT_HEAP_PROFILER_TYPE_NAME_DEDUPLICATOR_H_

#include <map>
#include <string>

#include "base/macros.h"
#include "base/strings/string_piece.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;

// The category of a type name: for a source path ("../../base/x/y.h") its
// directory without the leading "../" steps ("base/x"); for a trace
// category list ("disabled-by-default-memory-infra,toplevel") its first
// category without "disabled-by-default-" ("memory-infra"); otherwise the
// name itself ("int"). The result points into |type_name|.
StringPiece ExtractCategoryFromTypeName(const char* type_name);

class TypeNameDeduplicator : public ConvertableToTraceFormat {
 public:
  // Holds the unknown type: null is number 0.
  TypeNameDeduplicator();
  ~TypeNameDeduplicator() override;

  // The number of |type_name|, given the next one when it is new. Null is
  // the unknown type (0). Two copies of one text at different addresses
  // are two types.
  int Insert(const char* type_name);

  // ConvertableToTraceFormat:
  // {"0":"[unknown]","<id>":"<category>",...}, in the order of the names'
  // addresses.
  void AppendAsTraceFormat(std::string* out) const override;
  // Adds one "TypeNameDeduplicator".
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

 private:
  std::map<const char*, int> type_ids_;

  DISALLOW_COPY_AND_ASSIGN(TypeNameDeduplicator);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_HEAP_PROFILER_TYPE_NAME_DEDUPLICATOR_H_
