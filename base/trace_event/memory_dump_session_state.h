// What one memory-tracing session keeps: the memory-dump part of the trace
// configuration and, when heap profiling is on, the two heap-profiler
// tables that the trace's "stackFrames" and "typeNames" metadata write out.
// Shared: the manager drops it when the session ends, the metadata keep it
// until the trace is written.
//
//   scoped_refptr<MemoryDumpSessionState> state = new MemoryDumpSessionState;
//   state->SetMemoryDumpConfig(trace_config.memory_dump_config());
//   if (state->IsDumpModeAllowed(MemoryDumpLevelOfDetail::LIGHT)) ...

#ifndef BASE_TRACE_EVENT_MEMORY_DUMP_SESSION_STATE_H_
#define BASE_TRACE_EVENT_MEMORY_DUMP_SESSION_STATE_H_

#include <memory>

#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/trace_event/heap_profiler_stack_frame_deduplicator.h"
#include "base/trace_event/heap_profiler_type_name_deduplicator.h"
#include "base/trace_event/memory_dump_request_args.h"
#include "base/trace_event/trace_config.h"

namespace base {
namespace trace_event {

class MemoryDumpSessionState
    : public RefCountedThreadSafe<MemoryDumpSessionState> {
 public:
  MemoryDumpSessionState();

  // Null unless heap profiling was on when the session started.
  StackFrameDeduplicator* stack_frame_deduplicator() const {
    return stack_frame_deduplicator_.get();
  }
  void SetStackFrameDeduplicator(
      std::unique_ptr<StackFrameDeduplicator> stack_frame_deduplicator);

  TypeNameDeduplicator* type_name_deduplicator() const {
    return type_name_deduplicator_.get();
  }
  void SetTypeNameDeduplicator(
      std::unique_ptr<TypeNameDeduplicator> type_name_deduplicator);

  const TraceConfig::MemoryDumpConfig& memory_dump_config() const {
    return memory_dump_config_;
  }
  void SetMemoryDumpConfig(const TraceConfig::MemoryDumpConfig& config);

  // Whether the configuration allows dumps at |level_of_detail|.
  bool IsDumpModeAllowed(MemoryDumpLevelOfDetail level_of_detail) const;

 private:
  friend class RefCountedThreadSafe<MemoryDumpSessionState>;
  ~MemoryDumpSessionState();

  std::unique_ptr<StackFrameDeduplicator> stack_frame_deduplicator_;
  std::unique_ptr<TypeNameDeduplicator> type_name_deduplicator_;
  TraceConfig::MemoryDumpConfig memory_dump_config_;

  DISALLOW_COPY_AND_ASSIGN(MemoryDumpSessionState);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_DUMP_SESSION_STATE_H_
