/*
 * Stores what a session is given at its start and answers from it whether a dump mode is allowed.
 */
#include "base/trace_event/memory_dump_session_state.h"

#include <utility>

namespace base {
namespace trace_event {

MemoryDumpSessionState::MemoryDumpSessionState() = default;

MemoryDumpSessionState::~MemoryDumpSessionState() = default;

void MemoryDumpSessionState::SetStackFrameDeduplicator(
    std::unique_ptr<StackFrameDeduplicator> stack_frame_deduplicator) {
  // Destroys a table set earlier, so pointers from the getter must not be kept across this call.
  stack_frame_deduplicator_ = std::move(stack_frame_deduplicator);
}

void MemoryDumpSessionState::SetTypeNameDeduplicator(
    std::unique_ptr<TypeNameDeduplicator> type_name_deduplicator) {
  type_name_deduplicator_ = std::move(type_name_deduplicator);
}

void MemoryDumpSessionState::SetMemoryDumpConfig(
    const TraceConfig::MemoryDumpConfig& config) {
  memory_dump_config_ = config;
}

bool MemoryDumpSessionState::IsDumpModeAllowed(
    MemoryDumpLevelOfDetail level_of_detail) const {
  // Modes are matched exactly: allowing DETAILED does not also allow LIGHT.
  return memory_dump_config_.allowed_dump_modes.count(level_of_detail) != 0;
}

}  // namespace trace_event
}  // namespace base
