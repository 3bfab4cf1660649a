/*
 * Lets tests drive the process's shared TraceLog. TraceLogTestingAccess passes calls on to it, and
 * its FlushAsJSON() also turns the recorded events into text. The two scoped classes build on
 * that: one switches recording on in its constructor and off in its destructor, the other does the
 * same with an event callback. They undo nothing else themselves, so a filter factory, a watch or
 * a buffer size set through TraceLogTestingAccess is for the test to reset.
 */
#include "base/test/trace_recording.h"

#include "base/logging.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_filter.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

// static
void TraceLogTestingAccess::SetTestingFilterFactory(FilterFactory factory) {
  TraceLog::SetFilterFactoryForTesting(factory);
}

// static
void TraceLogTestingAccess::SetEventCallbackEnabled(
    const TraceConfig& config,
    TraceLog::EventCallback callback) {
  TraceLog::GetInstance()->SetEventCallbackEnabled(config, callback);
}

// static
void TraceLogTestingAccess::SetEventCallbackDisabled() {
  TraceLog::GetInstance()->SetEventCallbackDisabled();
}

// static
void TraceLogTestingAccess::SetWatchEvent(const std::string& category_name,
                                          const std::string& event_name,
                                          const Closure& callback) {
  TraceLog::GetInstance()->SetWatchEvent(category_name, event_name, callback);
}

// static
void TraceLogTestingAccess::CancelWatchEvent() {
  TraceLog::GetInstance()->CancelWatchEvent();
}

// static
void TraceLogTestingAccess::SetBufferChunks(size_t max_chunks) {
  TraceLog::GetInstance()->SetBufferChunksForTesting(max_chunks);
}

// static
void TraceLogTestingAccess::SetProcessName(const std::string& name) {
  TraceLog::GetInstance()->SetProcessName(name);
}

// static
void TraceLogTestingAccess::SetProcessSortIndex(int sort_index) {
  TraceLog::GetInstance()->SetProcessSortIndex(sort_index);
}

// static
void TraceLogTestingAccess::UpdateProcessLabel(int label_id,
                                               const std::string& label) {
  TraceLog::GetInstance()->UpdateProcessLabel(label_id, label);
}

// static
void TraceLogTestingAccess::SetThreadSortIndex(int thread_id, int sort_index) {
  TraceLog::GetInstance()->SetThreadSortIndex(thread_id, sort_index);
}

// static
std::string TraceLogTestingAccess::GetThreadNames(int thread_id) {
  return TraceLog::GetInstance()->GetThreadNamesForTesting(thread_id);
}

// static
bool TraceLogTestingAccess::DumpCurrentThreadBuffer(const MemoryDumpArgs& args,
                                                    ProcessMemoryDump* pmd) {
  return TraceLog::GetInstance()->OnThreadBufferMemoryDumpForTesting(args, pmd);
}

// static
uint32_t TraceLogTestingAccess::GetCategoryFilterBitmap(
    const unsigned char* enabled) {
  return TraceLog::GetCategoryFilterBitmap(enabled);
}

// static
size_t TraceLogTestingAccess::GetFilterCount() {
  return TraceLog::GetFilterCountForTesting();
}

// static
size_t TraceLogTestingAccess::GetCategoryGroupCount() {
  return TraceLog::GetCategoryGroupCountForTesting();
}

// static
void TraceLogTestingAccess::ResetFilters() {
  TraceLog::ResetFiltersForTesting();
}

// static
void TraceLogTestingAccess::SetEnabled(const TraceConfig& config, int options) {
  TraceLog::GetInstance()->SetEnabled(config, options);
}

// static
std::string TraceLogTestingAccess::FlushAsJSON() {
  // The buffer now belongs to this function, so the chunks and events read below last until it
  // returns.
  std::unique_ptr<TraceBuffer> buffer =
      TraceLog::GetInstance()->TakeTraceBufferForFlush();
  std::string json = "{\"traceEvents\":[";
  bool first = true;
  while (const TraceBufferChunk* chunk = buffer->NextChunk()) {
    for (size_t i = 0; i < chunk->size(); ++i) {
      // The comma goes before each event but the first. The flag lives outside both loops so that
      // events are also separated across chunk borders: a chunk with a and b followed by one with
      // c gives [a,b,c]. With no events the result is the same empty trace that a repeated Flush()
      // returns.
      if (!first)
        json += ",";
      first = false;
      // The predicate is default-constructed, so no argument filter is supplied from here.
      chunk->GetEventAt(i)->AppendAsJSON(&json, ArgumentFilterPredicate());
    }
  }
  json += "]}";
  return json;
}

// static
void TraceLogTestingAccess::SetDisabled() {
  TraceLog::GetInstance()->SetDisabled();
}

ScopedTraceRecordingForTesting::ScopedTraceRecordingForTesting(
    const TraceConfig& config,
    int options)
    : flushed_(false) {
  // Recordings cannot be nested, because the log is shared: the inner destructor would switch it
  // off while the outer recording still counted on it. The check ends the process rather than let
  // a test go on with a mixed trace.
  CHECK(!TraceLog::GetInstance()->IsEnabled()) << "one recording at a time";
  TraceLogTestingAccess::SetEnabled(config, options);
}

ScopedTraceRecordingForTesting::~ScopedTraceRecordingForTesting() {
  // This runs whether or not Flush() was called, so it may reach a log that is already off.
  TraceLogTestingAccess::SetDisabled();
}

std::string ScopedTraceRecordingForTesting::Flush() {
  // Only the first call reaches the log. Without the flag, a second one would take the log's
  // buffer again after this recording had already handed over its events.
  if (flushed_)
    return "{\"traceEvents\":[]}";
  flushed_ = true;
  return TraceLogTestingAccess::FlushAsJSON();
}

ScopedTraceEventCallbackForTesting::ScopedTraceEventCallbackForTesting(
    const TraceConfig& config,
    TraceLog::EventCallback callback) {
  TraceLogTestingAccess::SetEventCallbackEnabled(config, callback);
}

ScopedTraceEventCallbackForTesting::~ScopedTraceEventCallbackForTesting() {
  // The object remembers no earlier callback, so when two of these are nested, the end of the
  // inner one does not bring the outer callback back.
  TraceLogTestingAccess::SetEventCallbackDisabled();
}

}  // namespace trace_event
}  // namespace base
