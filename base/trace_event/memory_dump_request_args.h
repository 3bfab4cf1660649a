// The arguments of a memory dump: what kind of dump is asked for and how
// much detail the providers are to give.
//
//   MemoryDumpManager::GetInstance()->RequestGlobalDump(
//       MemoryDumpType::EXPLICITLY_TRIGGERED, MemoryDumpLevelOfDetail::LIGHT,
//       base::Bind(&OnDumpDone));  // OnDumpDone(uint64_t dump_guid, bool ok)

#ifndef BASE_TRACE_EVENT_MEMORY_DUMP_REQUEST_ARGS_H_
#define BASE_TRACE_EVENT_MEMORY_DUMP_REQUEST_ARGS_H_

#include <stdint.h>

#include "base/callback.h"

namespace base {
namespace trace_event {

// Why a dump is taken. The numbers appear in traces.
enum class MemoryDumpType : uint32_t {
  TASK_BEGIN = 0,
  TASK_END = 1,
  // Requested by the periodic timer of a memory-tracing session.
  PERIODIC_INTERVAL = 2,
  // Requested by a caller of RequestGlobalDump.
  EXPLICITLY_TRIGGERED = 3,
};

// How much a provider is to describe. BACKGROUND dumps keep only the
// allocator dumps whose names are whitelisted (see
// memory_infra_background_whitelist.h), as they run while tracing for other
// purposes.
enum class MemoryDumpLevelOfDetail : uint32_t {
  BACKGROUND = 0,
  LIGHT = 1,
  DETAILED = 2,
};

// What a provider is told when asked for its dump.
struct MemoryDumpArgs {
  MemoryDumpLevelOfDetail level_of_detail;
};

// A global dump request as handed to the delegate that performs it.
struct MemoryDumpRequestArgs {
  // Unique within a trace: the manager's sequence number exclusive-ored with
  // the trace log's process-id hash, so that dumps of different processes
  // do not collide.
  uint64_t dump_guid;
  MemoryDumpType dump_type;
  MemoryDumpLevelOfDetail level_of_detail;
};

// Told the identifier of a finished global dump and whether it worked; a
// request that could not start gets (0, false).
using MemoryDumpCallback = Callback<void(uint64_t dump_guid, bool success)>;

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_DUMP_REQUEST_ARGS_H_
