#ifndef BASE_TRACE_EVENT_TRACE_EVENT_MEMORY_OVERHEAD_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_MEMORY_OVERHEAD_H_

// Counts the memory that the tracing machinery itself uses, by object type,
// for the memory dumps of the trace log.
//
//   TraceEventMemoryOverhead overhead;
//   overhead.Add("TraceLog", sizeof(TraceLog));
//   overhead.Add(kTraceEventTypeName, sizeof(TraceEvent));
//   overhead.AddSelf();
//   overhead.DumpInto("tracing/main_trace_log", pmd);
//   // Dumps "tracing/main_trace_log/TraceLog", ".../TraceEvent", ...
//
// Types are told apart by the address of their name, not by its text: every
// caller passes the same string for one type (two literals with the same
// text may count as two types; the linker need not merge them, so a type
// counted from several files needs one shared name, like
// kTraceEventTypeName). DumpInto() sums types of the same text. The names
// must outlive the record. Not thread-safe.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <unordered_map>

#include "base/macros.h"

namespace base {
namespace trace_event {

class ProcessMemoryDump;

// The type name that events count under (TraceEvent and the buffer chunks
// that cache their estimates must pass the same address).
extern const char kTraceEventTypeName[];

class TraceEventMemoryOverhead {
 public:
  TraceEventMemoryOverhead();
  ~TraceEventMemoryOverhead();

  // Counts one object of |object_type| with |allocated_size_in_bytes| and
  // |resident_size_in_bytes|.
  void Add(const char* object_type,
           size_t allocated_size_in_bytes,
           size_t resident_size_in_bytes);
  // The same, with one size for both.
  void Add(const char* object_type, size_t size_in_bytes);

  // Adds every entry of |other|: counts and sizes.
  void Update(const TraceEventMemoryOverhead& other);

  // Counts this record itself as a "TraceEventMemoryOverhead".
  void AddSelf();

  // The number of objects of |object_type| counted so far (0 for a type
  // never added).
  size_t GetCount(const char* object_type) const;

  // Adds one allocator dump "|base_name|/<type>" per type name to |pmd|,
  // with the scalars "size" and "resident_size" (bytes) and "object_count"
  // (objects).
  void DumpInto(const char* base_name, ProcessMemoryDump* pmd) const;

 private:
  struct ObjectCountAndSize {
    size_t count;
    size_t allocated_size_in_bytes;
    size_t resident_size_in_bytes;
  };
  struct InlineEntry {
    const char* object_type;
    ObjectCountAndSize value;
  };
  typedef std::unordered_map<const char*, ObjectCountAndSize> OverflowMap;

  // Up to this many types are kept in order in |inline_entries_|; the next
  // new type moves them all into |overflow_|. Few records ever need more,
  // and the inline array costs no allocation.
  static const size_t kInlineEntries = 16;
  // The bucket count that |overflow_| starts with.
  static const size_t kOverflowInitialBuckets = 8;

  // Adds |count| objects of |object_type| with the given sizes.
  void AddInternal(const char* object_type,
                   size_t count,
                   size_t allocated_size_in_bytes,
                   size_t resident_size_in_bytes);

  // Calls |visit|(object_type, value) for every entry.
  template <typename Visitor>
  void ForEach(Visitor visit) const;

  InlineEntry inline_entries_[kInlineEntries];
  size_t inline_count_;
  // Null while the entries fit inline.
  std::unique_ptr<OverflowMap> overflow_;

  DISALLOW_COPY_AND_ASSIGN(TraceEventMemoryOverhead);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_MEMORY_OVERHEAD_H_
