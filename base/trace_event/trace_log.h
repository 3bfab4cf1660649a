// The process's trace log: the registry of category groups with their
// enabled-flags bytes, and the sink of the events that call sites add.
//
//   const unsigned char* enabled =
//       TraceLog::GetCategoryGroupEnabled("toplevel");  // cache it
//   if (*enabled & TraceLog::kEnabledForAnyMask) {
//     TraceEventHandle handle =
//         TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
//             TRACE_EVENT_PHASE_COMPLETE, enabled, "Work", nullptr, 0, 0,
//             thread_id, TimeTicks::Now(), 0, nullptr, nullptr, nullptr,
//             nullptr, TRACE_EVENT_FLAG_NONE);
//     ...
//     TraceLog::GetInstance()->UpdateTraceEventDuration(enabled, "Work",
//                                                       handle);
//   }
//
// The product never switches recording on, so every byte stays 0 and a call
// site costs one byte test. Only tests record, through
// base/test/trace_recording.h; the log keeps its enabling, flushing and
// testing hooks private to that library's TraceLogTestingAccess.

#ifndef BASE_TRACE_EVENT_TRACE_LOG_H_
#define BASE_TRACE_EVENT_TRACE_LOG_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/callback.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread_local.h"
#include "base/time/time.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/trace_event/trace_config.h"

namespace base {

class MessageLoop;
class SingleThreadTaskRunner;

namespace trace_event {

class ConvertableToTraceFormat;
class TraceBuffer;
class TraceBufferChunk;
class TraceEvent;
class TraceEventFilter;
class TraceEventMemoryOverhead;
class TraceLogTestingAccess;

// Identifies a recorded event, so that a duration event can be ended later.
// All zeros when nothing was recorded.
struct TraceEventHandle {
  uint32_t chunk_seq;
  unsigned chunk_index : 26;
  unsigned event_index : 6;
};

class TraceLog : public MemoryDumpProvider {
 public:
  // The bits of a category's enabled-flags byte. Bit 2 is never set.
  enum CategoryGroupEnabledFlags {
    ENABLED_FOR_RECORDING = 1 << 0,
    ENABLED_FOR_EVENT_CALLBACK = 1 << 2,
    ENABLED_FOR_ETW_EXPORT = 1 << 3,
    ENABLED_FOR_FILTERING = 1 << 4,
  };
  // Any of these bits makes a call site emit its event.
  static constexpr unsigned char kEnabledForAnyMask =
      ENABLED_FOR_RECORDING | ENABLED_FOR_EVENT_CALLBACK |
      ENABLED_FOR_ETW_EXPORT | ENABLED_FOR_FILTERING;

  // The mode of the log.
  enum Mode { DISABLED = 0, RECORDING_MODE = 1 };

  // Option bits; they choose the buffer (ring of 1000 chunks when recording
  // continuously, ring of 256 when echoing to the console, vector of
  // 8,000,000 when recording as much as possible, else vector of 4000).
  enum Options {
    kRecordUntilFull = 1,
    kRecordContinuously = 2,
    kEchoToConsole = 8,
    kRecordAsMuchAsPossible = 16,
  };

  // Slots of the category registry; later groups share slot 2's byte.
  static constexpr size_t MAX_CATEGORY_GROUPS = 200;
  // Filters considered per category (bits of its filter bitmap).
  static constexpr size_t MAX_TRACE_EVENT_FILTERS = 32;

  // Told when recording starts and stops. Called with the log's lock
  // released, on the thread that switched recording.
  class EnabledStateObserver {
   public:
    virtual ~EnabledStateObserver() = default;
    virtual void OnTraceLogEnabled() = 0;
    virtual void OnTraceLogDisabled() = 0;
  };

  // Like EnabledStateObserver, but told on its own task runner, through a
  // weak reference, so that it may go away at any time.
  class AsyncEnabledStateObserver {
   public:
    virtual ~AsyncEnabledStateObserver() = default;
    virtual void OnTraceLogEnabled() = 0;
    virtual void OnTraceLogDisabled() = 0;
  };

  // Receives every event of a category enabled for the event callback.
  typedef void (*EventCallback)(TimeTicks timestamp,
                                char phase,
                                const unsigned char* category_group_enabled,
                                const char* name,
                                const char* scope,
                                unsigned long long id,
                                int num_args,
                                const char* const arg_names[],
                                const unsigned char arg_types[],
                                const unsigned long long arg_values[],
                                unsigned int flags);

  // Made by the first caller and never destroyed; concurrent first callers
  // wait for it.
  static TraceLog* GetInstance();

  // Shorthand for GetInstance()->GetCategoryGroupEnabledInternal().
  static const unsigned char* GetCategoryGroupEnabled(
      const char* category_group);

  // The name of the category whose enabled byte is |category_group_enabled|
  // (a pointer handed out by GetCategoryGroupEnabled).
  static const char* GetCategoryGroupName(
      const unsigned char* category_group_enabled);

  // The enabled-flags byte of |category_group| ("toplevel", "base", ...),
  // registered on first use. The pointer stays valid for the life of the
  // process, so call sites cache it; the byte is 0 unless recording, the
  // event callback, the event-tracing export or a filter wants the group.
  // After MAX_CATEGORY_GROUPS groups, new groups share the byte of
  // "tracing categories exhausted; must increase MAX_CATEGORY_GROUPS".
  const unsigned char* GetCategoryGroupEnabledInternal(
      const char* category_group);

  // Whether the log is recording.
  bool IsEnabled();

  // |observer| must stay alive until removed.
  void AddEnabledStateObserver(EnabledStateObserver* observer);
  void RemoveEnabledStateObserver(EnabledStateObserver* observer);
  bool HasEnabledStateObserver(EnabledStateObserver* observer);
  // Told on the task runner of the calling thread.
  void AddAsyncEnabledStateObserver(
      WeakPtr<AsyncEnabledStateObserver> listener);
  void RemoveAsyncEnabledStateObserver(AsyncEnabledStateObserver* listener);

  // Records one event on behalf of thread |thread_id| and returns its
  // handle (all zeros when nothing was recorded, or when called from inside
  // the log, e.g. by an observer or a filter). |id| and |bind_id| tie async
  // and flow events together; with TRACE_EVENT_FLAG_MANGLE_ID they are
  // made unique to this process. The arguments are |num_args| (0 to 2)
  // names, value types (TRACE_VALUE_TYPE_*) and values; an argument of type
  // TRACE_VALUE_TYPE_CONVERTABLE takes its value from |convertable_values|
  // (may be null otherwise), whose objects move into the event.
  TraceEventHandle AddTraceEventWithThreadIdAndTimestamp(
      char phase,
      const unsigned char* category_group_enabled,
      const char* name,
      const char* scope,
      unsigned long long id,
      unsigned long long bind_id,
      int thread_id,
      const TimeTicks& timestamp,
      int num_args,
      const char* const* arg_names,
      const unsigned char* arg_types,
      const unsigned long long* arg_values,
      std::unique_ptr<ConvertableToTraceFormat>* convertable_values,
      unsigned int flags);

  // Ends the complete event of |handle|: sets its duration to now.
  void UpdateTraceEventDuration(const unsigned char* category_group_enabled,
                                const char* name,
                                TraceEventHandle handle);

  // Keeps a metadata event (phase 'M', this thread, now) that is written
  // into the trace when recording ends.
  void AddMetadataEvent(
      const unsigned char* category_group_enabled,
      const char* name,
      int num_args,
      const char* const* arg_names,
      const unsigned char* arg_types,
      const unsigned long long* arg_values,
      std::unique_ptr<ConvertableToTraceFormat>* convertable_values,
      unsigned int flags);

  // Gives the calling thread its own chunk of the buffer when it runs a
  // message loop, so that its events are recorded without the lock.
  void InitializeThreadLocalEventBufferIfSupported();

  // The configuration of the current (or last) recording.
  TraceConfig GetCurrentTraceConfig() const;

  int process_id() const { return process_id_; }
  uint64_t process_id_hash() const { return process_id_hash_; }

  // MemoryDumpProvider: the log's own memory as "tracing/main_trace_log".
  bool OnMemoryDump(const MemoryDumpArgs& args,
                    ProcessMemoryDump* pmd) override;

 private:
  friend class TraceLogTestingAccess;
  class ThreadLocalEventBuffer;
  class OptionalAutoLock;
  struct AsyncObserverState {
    WeakPtr<AsyncEnabledStateObserver> observer;
    scoped_refptr<SingleThreadTaskRunner> task_runner;
  };
  typedef std::unique_ptr<TraceEventFilter> (*FilterFactoryForTesting)();

  TraceLog();
  ~TraceLog() override;

  // The hooks of TraceLogTestingAccess (base/test/trace_recording.h), the
  // only way to switch recording on.
  void SetEnabled(const TraceConfig& config, int options);
  void SetDisabled();
  // Ends recording, gathers the chunks of threads with a message loop and
  // hands out the whole buffer; the log continues with a new one.
  std::unique_ptr<TraceBuffer> TakeTraceBufferForFlush();
  void SetEventCallbackEnabled(const TraceConfig& config,
                               EventCallback callback);
  void SetEventCallbackDisabled();
  void SetWatchEvent(const std::string& category_name,
                     const std::string& event_name,
                     const Closure& callback);
  void CancelWatchEvent();
  void SetBufferChunksForTesting(size_t max_chunks);
  void SetProcessName(const std::string& name);
  void SetProcessSortIndex(int sort_index);
  void UpdateProcessLabel(int label_id, const std::string& label);
  void SetThreadSortIndex(int thread_id, int sort_index);
  void SetCurrentThreadBlocksMessageLoop();
  std::string GetThreadNamesForTesting(int thread_id);
  // The dump of the calling thread's own buffer; false when it has none.
  bool OnThreadBufferMemoryDumpForTesting(const MemoryDumpArgs& args,
                                          ProcessMemoryDump* pmd);
  static uint32_t GetCategoryFilterBitmap(const unsigned char* enabled);
  static size_t GetFilterCountForTesting();
  static size_t GetCategoryGroupCountForTesting();
  static void ResetFiltersForTesting();
  static void SetFilterFactoryForTesting(FilterFactoryForTesting factory);

  // Registers the log with the memory-dump manager, once it is published:
  // the manager may ask for the log while it registers.
  void RegisterAsDumpProvider();

  std::unique_ptr<TraceBuffer> CreateTraceBuffer();
  void UseNextTraceBuffer();
  bool CheckGeneration(int generation) const {
    return generation == generation_.load(std::memory_order_relaxed);
  }
  void UpdateCategoryGroupEnabledFlag(size_t category_index);
  void UpdateCategoryGroupEnabledFlags();
  void CreateFiltersForTraceConfig();
  TraceEvent* AddEventToThreadSharedChunkWhileLocked(TraceEventHandle* handle,
                                                     bool check_buffer_is_full);
  void CheckIfBufferIsFullWhileLocked();
  void SetDisabledWhileLocked();
  // Tells |observers| that recording went on (|enabled|) or off at once,
  // and |async_observers| through their task runners. Called without the
  // lock: observers may add events and ask for categories.
  static void NotifyEnabledStateObservers(
      bool enabled,
      const std::vector<EnabledStateObserver*>& observers,
      const std::map<AsyncEnabledStateObserver*, AsyncObserverState>&
          async_observers);
  void AddMetadataEventsWhileLocked();
  TraceEvent* GetEventByHandleInternal(TraceEventHandle handle,
                                       OptionalAutoLock* lock);
  std::string EventToConsoleMessage(unsigned char phase,
                                    const TimeTicks& timestamp,
                                    TraceEvent* trace_event);
  void UpdateThreadNames(int thread_id);
  TimeTicks OffsetNow() const;
  TimeTicks OffsetTimestamp(const TimeTicks& timestamp) const;
  ThreadLocalEventBuffer* thread_local_event_buffer() const;
  bool thread_is_in_trace_event() const;
  void set_thread_is_in_trace_event(bool value);
  class FlushToken;
  void FlushCurrentThread(int generation);
  void FlushCurrentThreadForToken(int generation,
                                  scoped_refptr<FlushToken> token);

  // Guards everything below unless said otherwise.
  mutable Lock lock_;
  // Guards the thread names and the console tables.
  Lock thread_info_lock_;

  int mode_;
  std::unique_ptr<TraceBuffer> logged_events_;
  std::vector<std::unique_ptr<TraceEvent>> metadata_events_;
  // Read without the lock.
  std::atomic<EventCallback> event_callback_;
  bool dispatching_to_observer_list_;
  std::vector<EnabledStateObserver*> enabled_state_observer_list_;
  std::map<AsyncEnabledStateObserver*, AsyncObserverState> async_observers_;

  std::string process_name_;
  std::map<int, std::string> process_labels_;
  int process_sort_index_;
  std::unordered_map<int, int> thread_sort_indices_;
  // Under thread_info_lock_: the names each thread has had, joined by ",",
  // and what console echo keeps per thread.
  std::unordered_map<int, std::string> thread_names_;
  std::unordered_map<int, std::vector<TimeTicks>> thread_event_start_times_;
  std::unordered_map<std::string, int> thread_colors_;

  // Null until the buffer first fills.
  TimeTicks buffer_limit_reached_timestamp_;

  uint64_t process_id_hash_;
  int process_id_;
  TimeDelta time_offset_;

  // Read without the lock.
  std::atomic<const unsigned char*> watch_category_;
  std::string watch_event_name_;
  Closure watch_event_callback_;

  // Read without the lock.
  std::atomic<int> trace_options_;
  size_t buffer_chunks_for_testing_;

  TraceConfig trace_config_;
  TraceConfig event_callback_trace_config_;
  std::vector<TraceConfig::EventFilterConfig> filter_configs_;

  // Per thread: its ThreadLocalEventBuffer; whether it blocks its message
  // loop (kThreadBlocksMessageLoop), or the loop being destroyed, or null;
  // whether it is inside a trace call; the name last reported for it (the
  // thread-name manager interns names, so a changed pointer means a changed
  // name).
  ThreadLocalPointer<ThreadLocalEventBuffer> thread_local_event_buffer_;
  ThreadLocalPointer<void> thread_blocks_message_loop_;
  ThreadLocalBoolean thread_is_in_trace_event_;
  ThreadLocalPointer<const char> current_thread_name_;

  std::unordered_set<MessageLoop*> thread_message_loops_;

  std::unique_ptr<TraceBufferChunk> thread_shared_chunk_;
  size_t thread_shared_chunk_index_;

  // Bumped by every new buffer; a thread's buffer from an older one is
  // dropped, and a chunk it returns is discarded.
  std::atomic<int> generation_;

  DISALLOW_COPY_AND_ASSIGN(TraceLog);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_LOG_H_
