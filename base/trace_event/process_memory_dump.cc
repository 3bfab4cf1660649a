/*
 * Collects allocator dumps under unique names and writes them out as one dictionary.
 * CreateAllocatorDump goes through AddAllocatorDump, which stores the new dump, finds the one
 * already stored, or diverts the caller to the shared black hole. The returned pointers stay owned
 * by this object and are valid only as long as it lives.
 */
#include "base/trace_event/process_memory_dump.h"

#include <utility>

#include "base/trace_event/memory_infra_background_whitelist.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {

ProcessMemoryDump::ProcessMemoryDump(const MemoryDumpArgs& dump_args)
    : dump_args_(dump_args) {}

ProcessMemoryDump::~ProcessMemoryDump() = default;

MemoryAllocatorDump* ProcessMemoryDump::CreateAllocatorDump(
    const std::string& absolute_name) {
  return AddAllocatorDump(
      std::make_unique<MemoryAllocatorDump>(absolute_name, this));
}

MemoryAllocatorDump* ProcessMemoryDump::AddAllocatorDump(
    std::unique_ptr<MemoryAllocatorDump> mad) {
  // A background dump must not carry names outside the whitelist; the
  // provider still gets a dump to write into, which is thrown away.
  if (dump_args_.level_of_detail == MemoryDumpLevelOfDetail::BACKGROUND &&
      !IsMemoryAllocatorDumpNameWhitelisted(mad->absolute_name())) {
    return GetBlackHoleDump();
  }
  const std::string& name = mad->absolute_name();
  // One lookup serves both cases. If the name is taken, |mad| is not moved and dies on return. If
  // it is new, the null slot must be filled at once, because AsValueInto dereferences each entry.
  auto inserted = allocator_dumps_.emplace(name, nullptr);
  if (inserted.second)
    inserted.first->second = std::move(mad);
  return inserted.first->second.get();
}

MemoryAllocatorDump* ProcessMemoryDump::GetAllocatorDump(
    const std::string& absolute_name) const {
  auto it = allocator_dumps_.find(absolute_name);
  return it == allocator_dumps_.end() ? nullptr : it->second.get();
}

MemoryAllocatorDump* ProcessMemoryDump::GetBlackHoleDump() {
  if (!black_hole_mad_)
    black_hole_mad_.reset(new MemoryAllocatorDump("discarded", this));
  return black_hole_mad_.get();
}

void ProcessMemoryDump::AsValueInto(TracedValue* value) const {
  value->BeginDictionary("allocators");
  // An unordered map, so entries are visited in no particular order.
  for (const auto& name_and_dump : allocator_dumps_) {
    value->BeginDictionaryWithCopiedName(name_and_dump.first);
    name_and_dump.second->AsValueInto(value);
    value->EndDictionary();
  }
  value->EndDictionary();
}

}  // namespace trace_event
}  // namespace base
