// Test-only recording of trace events: the one way anything switches the
// trace log on. The product never links this library, so it cannot record.
//
//   TraceConfig config;  // every category but "disabled-by-default-*"
//   config.set_included_categories({"toplevel", "base"});  // or some
//   ScopedTraceRecordingForTesting recording(config);
//   RunTheCodeUnderTest();
//   std::string json = recording.Flush();   // {"traceEvents":[...]}
//
// One recording at a time per process. Recording follows the log's own
// rules: the option bits choose the buffer, a full buffer ends recording
// (observers are told, "trace_buffer_overflowed" is written), and Flush()
// writes the events and metadata recorded until then.

#ifndef BASE_TEST_TRACE_RECORDING_H_
#define BASE_TEST_TRACE_RECORDING_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "base/callback.h"
#include "base/macros.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

struct MemoryDumpArgs;
class ProcessMemoryDump;
class TraceConfig;
class TraceEventFilter;

// The trace log's testing hooks. Each forwards to the log's private
// method of the same name.
class TraceLogTestingAccess {
 public:
  // Makes a filter for the "testing_predicate" filter configuration; null
  // (the default) refuses such configurations.
  typedef std::unique_ptr<TraceEventFilter> (*FilterFactory)();
  static void SetTestingFilterFactory(FilterFactory factory);

  // Installs |callback| for the groups that |config| enables; it receives
  // every event of those groups, recording or not.
  static void SetEventCallbackEnabled(const TraceConfig& config,
                                      TraceLog::EventCallback callback);
  static void SetEventCallbackDisabled();

  // Runs |callback| (on the adding thread) whenever an event |event_name|
  // of |category_name| is added.
  static void SetWatchEvent(const std::string& category_name,
                            const std::string& event_name,
                            const Closure& callback);
  static void CancelWatchEvent();

  // The next recording's buffer holds |max_chunks| chunks of 64 events
  // (0: the option bits decide, as in the product).
  static void SetBufferChunks(size_t max_chunks);

  // Process and thread facts written as metadata when recording ends.
  static void SetProcessName(const std::string& name);
  static void SetProcessSortIndex(int sort_index);
  static void UpdateProcessLabel(int label_id, const std::string& label);
  static void SetThreadSortIndex(int thread_id, int sort_index);

  // The names thread |thread_id| had while events were added, joined by
  // ",".
  static std::string GetThreadNames(int thread_id);

  // Dumps the calling thread's own event buffer into |pmd| as the memory
  // dump manager would; false when the thread has none (no message loop,
  // or no event recorded since the last flush).
  static bool DumpCurrentThreadBuffer(const MemoryDumpArgs& args,
                                      ProcessMemoryDump* pmd);

  // The filter bitmap of a category (bit i: filter i applies) and the
  // number of filters made so far. ResetFilters() drops them, so that the
  // next recording makes its own.
  static uint32_t GetCategoryFilterBitmap(const unsigned char* enabled);
  static size_t GetFilterCount();
  // The number of category groups registered so far; their enabled bytes
  // follow that of "toplevel" (slot 0).
  static size_t GetCategoryGroupCount();
  static void ResetFilters();

  // What ScopedTraceRecordingForTesting uses.
  static void SetEnabled(const TraceConfig& config, int options);
  static std::string FlushAsJSON();
  static void SetDisabled();

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(TraceLogTestingAccess);
};

// Records while it exists.
class ScopedTraceRecordingForTesting {
 public:
  // Switches recording on for the groups that |config| enables (and its
  // filters), with the option bits |options| (TraceLog::Options).
  // Enabled-state observers get OnTraceLogEnabled.
  explicit ScopedTraceRecordingForTesting(
      const TraceConfig& config,
      int options = TraceLog::kRecordUntilFull);
  // Ends recording if it is still on.
  ~ScopedTraceRecordingForTesting();

  // Ends recording (observers get OnTraceLogDisabled, metadata are
  // written) and returns the whole trace, every thread's events included,
  // as {"traceEvents":[...]}. Later calls return an empty trace.
  std::string Flush();

 private:
  bool flushed_;

  DISALLOW_COPY_AND_ASSIGN(ScopedTraceRecordingForTesting);
};

// Installs an event callback while it exists.
class ScopedTraceEventCallbackForTesting {
 public:
  ScopedTraceEventCallbackForTesting(const TraceConfig& config,
                                     TraceLog::EventCallback callback);
  ~ScopedTraceEventCallbackForTesting();

 private:
  DISALLOW_COPY_AND_ASSIGN(ScopedTraceEventCallbackForTesting);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TEST_TRACE_RECORDING_H_
