#ifndef BASE_TRACE_EVENT_TRACE_EVENT_ETW_EXPORT_WIN_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_ETW_EXPORT_WIN_H_

// Forwards trace events to Event Tracing for Windows through one event
// provider. The trace log asks whether a category group is exported and
// hands over each event:
//
//   if (TraceEventETWExport::IsCategoryGroupEnabled("toplevel"))
//     flags |= TraceLog::ENABLED_FOR_ETW_EXPORT;
//   ...
//   TraceEventETWExport::AddEvent(phase, category_group_enabled, name, id,
//                                 num_args, arg_names, arg_types,
//                                 arg_values, convertable_values);
//
// The provider functions are looked up in "Advapi32.dll" at run time; where
// they are missing nothing is registered and nothing is written. Export
// itself is off unless switched on, and nothing in the program switches it
// on, so every category group reads as not exported.

#include <windows.h>

#include <evntprov.h>

#include <map>
#include <memory>
#include <string>

#include "base/macros.h"
#include "base/strings/string_piece.h"

namespace base {
namespace trace_event {

class ConvertableToTraceFormat;

namespace internal {

// What the enable callback keeps about the sessions that listen to the
// provider: the state of the last notification and one enable bit per
// event of the provider.
struct EtwProviderContext {
  REGHANDLE registration_handle;
  ULONGLONG logger;
  ULONGLONG match_any_keyword;
  ULONGLONG match_all_keyword;
  ULONG flags;
  ULONG is_enabled;
  UCHAR level;
  USHORT enable_bits_count;
  // One word per 32 events; bit i is set while event i is wanted.
  ULONG* enable_bits;
  // Per event: the keywords and the level that it is written with.
  const ULONGLONG* enable_keyword_vector;
  const UCHAR* enable_level_vector;
};

// The provider's enable callback (the system's PENABLECALLBACK):
// |control_code| 1 stores the session's level and keywords and recomputes
// the enable bits of |context| (an EtwProviderContext), 0 clears them; other
// codes are ignored.
void NTAPI EtwEnableCallback(LPCGUID source_id,
                             ULONG control_code,
                             UCHAR level,
                             ULONGLONG match_any_keyword,
                             ULONGLONG match_all_keyword,
                             PEVENT_FILTER_DESCRIPTOR filter_data,
                             PVOID context);

}  // namespace internal

// Writes one provider event; the seam between the export and the system's
// EventWrite.
class EtwEventWriter {
 public:
  virtual ~EtwEventWriter() = default;

  // As EventWrite: |data| holds |data_count| fields.
  virtual ULONG WriteEvent(REGHANDLE registration_handle,
                           const EVENT_DESCRIPTOR* descriptor,
                           ULONG data_count,
                           EVENT_DATA_DESCRIPTOR* data) = 0;
};

// Makes the export write through |writer| instead of EventWrite for the life
// of the object. For tests; overrides must not overlap other threads' use.
class ScopedEtwEventWriterForTesting {
 public:
  explicit ScopedEtwEventWriterForTesting(EtwEventWriter* writer);
  ~ScopedEtwEventWriterForTesting();

 private:
  EtwEventWriter* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedEtwEventWriterForTesting);
};

class TraceEventETWExport {
 public:
  // Switches export on for the life of the object, with the given category
  // statuses, and lets a test deliver the notifications that a listening
  // session would. Everything is put back at the end. For tests.
  class ScopedExportForTesting {
   public:
    // |statuses| maps category names (those of the status table, including
    // "__OTHER_EVENTS" and "__DISABLED_OTHER_EVENTS") to whether they are
    // exported; names not in the table are ignored.
    explicit ScopedExportForTesting(
        const std::map<std::string, bool>& statuses);
    ~ScopedExportForTesting();

    // Delivers an enable (|control_code| 1) or disable (0) notification to
    // the provider's callback.
    void SendNotification(ULONG control_code,
                          UCHAR level,
                          ULONGLONG match_any_keyword,
                          ULONGLONG match_all_keyword);

    // The instance's context, as the callback left it.
    const internal::EtwProviderContext& context() const;

   private:
    TraceEventETWExport* const instance_;
    bool previous_export_enabled_;
    std::map<StringPiece, bool> previous_statuses_;
    internal::EtwProviderContext previous_context_;
    ULONG previous_enable_bits_;

    DISALLOW_COPY_AND_ASSIGN(ScopedExportForTesting);
  };

  // The process's export, registered with the system on first use. Null
  // once the at-exit manager has destroyed it: it is not made again.
  static TraceEventETWExport* GetInstance();

  // Whether any ','-separated category of |category_group_name| is
  // exported; false while export is off or after exit.
  static bool IsCategoryGroupEnabled(StringPiece category_group_name);

  // Writes one event, its arguments formatted as in the JSON form (a
  // convertable argument as an empty string). Nothing is written unless
  // export is on and a session has enabled the provider's event.
  static void AddEvent(
      char phase,
      const unsigned char* category_group_enabled,
      const char* name,
      unsigned long long id,
      int num_args,
      const char* const* arg_names,
      const unsigned char* arg_types,
      const unsigned long long* arg_values,
      const std::unique_ptr<ConvertableToTraceFormat>* convertable_values);

  // Writes the end of a complete event |name|, under the same conditions.
  static void AddCompleteEndEvent(const char* name);

  // The registration handle; 0 when the provider is not registered.
  REGHANDLE registration_handle() const { return context_.registration_handle; }
  // The result of EventRegister, or ERROR_PROC_NOT_FOUND /
  // ERROR_MOD_NOT_FOUND when it could not be called.
  ULONG register_result() const { return register_result_; }

 private:
  TraceEventETWExport();
  ~TraceEventETWExport();

  // Creates the instance; run once by GetInstance().
  static TraceEventETWExport* Create();
  // Unregisters and destroys the instance at exit.
  static void DestroyAtExit(void* unused);

  // The status of |category_name|: its own entry, else that of the
  // "__DISABLED_OTHER_EVENTS" or "__OTHER_EVENTS" group.
  bool IsCategoryEnabled(StringPiece category_name) const;

  // Whether an event may be written now.
  bool ShouldWrite() const;

  // Writes the eight fields name, phase and three argument name/value
  // pairs; a null field is written as "NULL".
  void WriteEvent(const char* name,
                  const char* phase,
                  const char* arg_name_1,
                  const char* arg_value_1,
                  const char* arg_name_2,
                  const char* arg_value_2,
                  const char* arg_name_3,
                  const char* arg_value_3);

  bool export_enabled_;
  std::map<StringPiece, bool> categories_status_;

  // Provider functions from "Advapi32.dll"; null when missing.
  decltype(&::EventRegister) event_register_;
  decltype(&::EventWrite) event_write_;
  decltype(&::EventUnregister) event_unregister_;
  ULONG register_result_;

  // The callback's state; |enable_bits_| is its mask (one event).
  ULONG enable_bits_;
  internal::EtwProviderContext context_;

  DISALLOW_COPY_AND_ASSIGN(TraceEventETWExport);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_ETW_EXPORT_WIN_H_
