// One node of a process memory dump: a named part of the process's memory
// (an allocator, a cache) with scalar attributes. Slash-separated names
// ("malloc/allocated_objects") make the dumps a tree.
//
//   MemoryAllocatorDump* dump = pmd->CreateAllocatorDump("winheap");
//   dump->AddScalar(MemoryAllocatorDump::kNameSize,
//                   MemoryAllocatorDump::kUnitsBytes, 1048576);
//   // attributes: {"size":{"type":"scalar","units":"bytes","value":"100000"}}

#ifndef BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_H_
#define BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/macros.h"

namespace base {
namespace trace_event {

class ProcessMemoryDump;
class TracedValue;

class MemoryAllocatorDump {
 public:
  // Attribute names and units shared by the providers.
  static const char kNameSize[];         // "size"
  static const char kNameObjectCount[];  // "object_count"
  static const char kTypeScalar[];       // "scalar"
  static const char kUnitsBytes[];       // "bytes"
  static const char kUnitsObjects[];     // "objects"

  // |absolute_name| is unique within |process_memory_dump|, which will own
  // the dump. The guid is derived from the process id and the name, so
  // that the same part of the same process has the same guid in every dump.
  MemoryAllocatorDump(const std::string& absolute_name,
                      ProcessMemoryDump* process_memory_dump);
  ~MemoryAllocatorDump();

  // Adds the attribute |name| = {"type": "scalar", "units": |units|,
  // "value": |value| as lowercase hexadecimal text}. Both strings are
  // copied.
  void AddScalar(const char* name, const char* units, uint64_t value);

  // Writes {"guid": hexadecimal text, "attrs": the attributes} (and "flags"
  // when not 0) into the dictionary that is open in |value|.
  void AsValueInto(TracedValue* value) const;

  const std::string& absolute_name() const { return absolute_name_; }
  ProcessMemoryDump* process_memory_dump() const {
    return process_memory_dump_;
  }
  const TracedValue* attributes() const { return attributes_.get(); }
  uint64_t guid() const { return guid_; }
  int flags() const { return flags_; }

 private:
  const std::string absolute_name_;
  ProcessMemoryDump* const process_memory_dump_;  // Not owned.
  std::unique_ptr<TracedValue> attributes_;
  const uint64_t guid_;
  int flags_ = 0;
  // Scratch text for the hexadecimal values.
  std::string conversion_buffer_;

  DISALLOW_COPY_AND_ASSIGN(MemoryAllocatorDump);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_H_
