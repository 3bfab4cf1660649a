#include "base/trace_event/memory_allocator_dump.h"

#include <stddef.h>

#include "base/sha1.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {

const char MemoryAllocatorDump::kNameSize[] = "size";
const char MemoryAllocatorDump::kNameObjectCount[] = "object_count";
const char MemoryAllocatorDump::kTypeScalar[] = "scalar";
const char MemoryAllocatorDump::kUnitsBytes[] = "bytes";
const char MemoryAllocatorDump::kUnitsObjects[] = "objects";

namespace {

// The first 8 bytes of the SHA-1 of "<process id>:<name>", read as a
// little-endian number: stable for the same part of the same process from
// dump to dump, and unlikely to collide across processes.
uint64_t MakeGuid(const std::string& absolute_name) {
  const std::string digest = SHA1HashString(StringPrintf(
      "%d:%s", TraceLog::GetInstance()->process_id(), absolute_name.c_str()));
  uint64_t guid = 0;
  for (size_t i = 0; i < sizeof(guid); ++i)
    guid |= static_cast<uint64_t>(static_cast<unsigned char>(digest[i]))
            << (8 * i);
  return guid;
}

}  // namespace

MemoryAllocatorDump::MemoryAllocatorDump(const std::string& absolute_name,
                                         ProcessMemoryDump* process_memory_dump)
    : absolute_name_(absolute_name),
      process_memory_dump_(process_memory_dump),
      attributes_(new TracedValue),
      guid_(MakeGuid(absolute_name)) {
  // The longest value text: 16 hexadecimal digits.
  conversion_buffer_.reserve(16);
}

MemoryAllocatorDump::~MemoryAllocatorDump() = default;

void MemoryAllocatorDump::AddScalar(const char* name,
                                    const char* units,
                                    uint64_t value) {
  SStringPrintf(&conversion_buffer_, "%llx",
                static_cast<unsigned long long>(value));
  // The attribute name is copied: the attributes are read when the trace
  // is written, long after a caller's own buffer may be gone.
  attributes_->BeginDictionaryWithCopiedName(name);
  attributes_->SetString("type", kTypeScalar);
  attributes_->SetString("units", units);
  attributes_->SetString("value", conversion_buffer_);
  attributes_->EndDictionary();
}

void MemoryAllocatorDump::AsValueInto(TracedValue* value) const {
  value->SetString(
      "guid", StringPrintf("%llx", static_cast<unsigned long long>(guid_)));
  value->SetValue("attrs", *attributes_);
  if (flags_)
    value->SetInteger("flags", flags_);
}

}  // namespace trace_event
}  // namespace base
