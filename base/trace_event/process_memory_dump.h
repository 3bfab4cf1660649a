// What one process says about its memory in one dump: a set of allocator
// dumps keyed by their absolute names. Providers fill it in their
// OnMemoryDump; one thread at a time.
//
//   ProcessMemoryDump pmd(MemoryDumpArgs{MemoryDumpLevelOfDetail::DETAILED});
//   MemoryAllocatorDump* dump = pmd.CreateAllocatorDump("malloc");
//   dump->AddScalar(MemoryAllocatorDump::kNameSize,
//                   MemoryAllocatorDump::kUnitsBytes, bytes);
//
// A BACKGROUND dump keeps only whitelisted names: any other dump goes into
// one "discarded" black-hole dump, so that providers need not check.

#ifndef BASE_TRACE_EVENT_PROCESS_MEMORY_DUMP_H_
#define BASE_TRACE_EVENT_PROCESS_MEMORY_DUMP_H_

#include <memory>
#include <string>
#include <unordered_map>

#include "base/macros.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_dump_request_args.h"

namespace base {
namespace trace_event {

class TracedValue;

class ProcessMemoryDump {
 public:
  using AllocatorDumpsMap =
      std::unordered_map<std::string, std::unique_ptr<MemoryAllocatorDump>>;

  explicit ProcessMemoryDump(const MemoryDumpArgs& dump_args);
  ~ProcessMemoryDump();

  // A new dump named |absolute_name| added as by AddAllocatorDump.
  MemoryAllocatorDump* CreateAllocatorDump(const std::string& absolute_name);

  // Takes |mad| and returns the dump that stands for its name from now on:
  // |mad| itself; the dump already held under that name (|mad| is
  // destroyed); or, in a BACKGROUND dump when the name is not whitelisted,
  // the black-hole dump (|mad| is destroyed).
  MemoryAllocatorDump* AddAllocatorDump(
      std::unique_ptr<MemoryAllocatorDump> mad);

  // The dump held under |absolute_name|, or null.
  MemoryAllocatorDump* GetAllocatorDump(const std::string& absolute_name) const;

  // The dump named "discarded" that swallows what a BACKGROUND dump does
  // not keep; made on first use. It is not one of allocator_dumps().
  MemoryAllocatorDump* GetBlackHoleDump();

  // Writes {"allocators": {absolute name: dump, ...}} entries into the
  // dictionary that is open in |value| (see MemoryAllocatorDump::AsValueInto).
  void AsValueInto(TracedValue* value) const;

  const AllocatorDumpsMap& allocator_dumps() const { return allocator_dumps_; }
  const MemoryDumpArgs& dump_args() const { return dump_args_; }

 private:
  AllocatorDumpsMap allocator_dumps_;
  const MemoryDumpArgs dump_args_;
  std::unique_ptr<MemoryAllocatorDump> black_hole_mad_;

  DISALLOW_COPY_AND_ASSIGN(ProcessMemoryDump);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_PROCESS_MEMORY_DUMP_H_
