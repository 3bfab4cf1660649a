// An object that can describe its memory use into a process memory dump.
// It registers with the memory dump manager and is called while memory
// tracing is on:
//
//   class CacheDumpProvider : public MemoryDumpProvider {
//     bool OnMemoryDump(const MemoryDumpArgs& args,
//                       ProcessMemoryDump* pmd) override {
//       MemoryAllocatorDump* dump = pmd->CreateAllocatorDump("cache");
//       dump->AddScalar(MemoryAllocatorDump::kNameSize,
//                       MemoryAllocatorDump::kUnitsBytes, bytes_held_);
//       return true;
//     }
//   };
//   MemoryDumpManager::GetInstance()->RegisterDumpProvider(
//       &provider, "Cache", nullptr);  // Callable on any thread.
//   ...
//   MemoryDumpManager::GetInstance()->UnregisterDumpProvider(&provider);

#ifndef BASE_TRACE_EVENT_MEMORY_DUMP_PROVIDER_H_
#define BASE_TRACE_EVENT_MEMORY_DUMP_PROVIDER_H_

#include "base/trace_event/memory_dump_request_args.h"

namespace base {
namespace trace_event {

class ProcessMemoryDump;

class MemoryDumpProvider {
 public:
  // How the manager is to call a provider. Nothing in this program asks
  // for more than the default; the registration keeps a copy.
  struct Options {};

  virtual ~MemoryDumpProvider() = default;

  // Describes the provider's memory at |args|' level of detail into |pmd|.
  // Returns false when it could not.
  virtual bool OnMemoryDump(const MemoryDumpArgs& args,
                            ProcessMemoryDump* pmd) = 0;

  // Told right after registration when heap profiling is on (and when it
  // is switched on later), so that the provider can start recording
  // allocation contexts.
  virtual void OnHeapProfilingEnabled(bool enabled) {}
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_DUMP_PROVIDER_H_
