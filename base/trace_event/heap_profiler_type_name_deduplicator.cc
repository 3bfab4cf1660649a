#include "base/trace_event/heap_profiler_type_name_deduplicator.h"

#include <string.h>

#include "base/json/string_escape.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

StringPiece ExtractCategoryFromTypeName(const char* type_name) {
  StringPiece result(type_name);
  const size_t last_separator = result.find_last_of("\\/");

  // A source path: its directory, without the "../" steps of a path
  // relative to the build directory.
  if (last_separator != StringPiece::npos) {
    result = result.substr(0, last_separator);
    while (result.starts_with(".."))
      result.remove_prefix(result.size() < 3 ? result.size() : 3);
    return result;
  }

  // A list of trace categories: the first one, without the prefix that
  // only says it is off by default.
  const size_t first_comma = result.find(',');
  if (first_comma != StringPiece::npos)
    result = result.substr(0, first_comma);
  const StringPiece kDisabledByDefault("disabled-by-default-");
  if (result.starts_with(kDisabledByDefault))
    result.remove_prefix(kDisabledByDefault.size());
  return result;
}

TypeNameDeduplicator::TypeNameDeduplicator() {
  // Allocations of unknown type are counted under 0.
  type_ids_.insert(std::make_pair(nullptr, 0));
}

TypeNameDeduplicator::~TypeNameDeduplicator() = default;

int TypeNameDeduplicator::Insert(const char* type_name) {
  // The next number is the count of names held, the null one included.
  const int next_id = static_cast<int>(type_ids_.size());
  return type_ids_.insert(std::make_pair(type_name, next_id)).first->second;
}

void TypeNameDeduplicator::AppendAsTraceFormat(std::string* out) const {
  out->append("{\"0\":\"[unknown]\"");
  auto it = type_ids_.begin();
  // The first entry is the null name, written above.
  for (++it; it != type_ids_.end(); ++it) {
    StringAppendF(out, ",\"%d\":", it->second);
    EscapeJSONString(ExtractCategoryFromTypeName(it->first),
                     /*put_in_quotes=*/true, out);
  }
  out->append("}");
}

void TypeNameDeduplicator::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  // An estimate: 16 bytes per entry and 24 for the map itself.
  const size_t size = 16 * type_ids_.size() + 24;
  overhead->Add("TypeNameDeduplicator", size, size);
}

}  // namespace trace_event
}  // namespace base
