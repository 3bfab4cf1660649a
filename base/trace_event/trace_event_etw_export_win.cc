#include "base/trace_event/trace_event_etw_export_win.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#include "base/at_exit.h"
#include "base/logging.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

namespace {

// {D2D578D9-2936-45B6-A09F-30E32715F42D}: the provider that trace events are
// written under; the consumers of the events know it by this id.
const GUID kProviderGuid = {0xD2D578D9,
                            0x2936,
                            0x45B6,
                            {0xA0, 0x9F, 0x30, 0xE3, 0x27, 0x15, 0xF4, 0x2D}};

// The provider's one event. A session enables it with the keyword's high
// bit at level 4 (information) or above.
const ULONGLONG kEventKeyword = 0x8000000000000000ULL;
const UCHAR kEventLevel = 4;
const EVENT_DESCRIPTOR kEventDescriptor = {
    /*Id=*/1,
    /*Version=*/0,
    /*Channel=*/8,
    /*Level=*/kEventLevel,
    /*Opcode=*/0,
    /*Task=*/0,
    /*Keyword=*/kEventKeyword};
const ULONGLONG kEventKeywords[] = {kEventKeyword};
const UCHAR kEventLevels[] = {kEventLevel};

// The control codes of the enable callback.
const ULONG kControlCodeDisableProvider = 0;
const ULONG kControlCodeEnableProvider = 1;

// The category statuses: every known category and the two groups that
// stand for all the others.
const char kOtherEventsGroupName[] = "__OTHER_EVENTS";
const char kDisabledOtherEventsGroupName[] = "__DISABLED_OTHER_EVENTS";
const char* const kFilteredEventGroupNames[] = {
    "benchmark",
    "layout",
    "browser",
    "cc",
    "evdev",
    "gpu",
    "input",
    "netlog",
    "renderer.scheduler",
    "toplevel",
    "jsvm",
    "disabled-by-default-cc.debug",
    "disabled-by-default-cc.debug.picture",
    "disabled-by-default-toplevel.flow",
    "startup",
    kOtherEventsGroupName,
    kDisabledOtherEventsGroupName,
};
// Every other category whose name starts with this reads the status of
// kDisabledOtherEventsGroupName.
const char kDisabledByDefaultPrefix[] = "disabled-by-default";

// The instance word: 0 none, 1 being made, else the instance. The object
// lives in static storage, so that the provider can be registered before
// and after the heap's own shutdown order matters.
const uintptr_t kInstanceBeingCreated = 1;
std::atomic<uintptr_t> g_instance{0};
// Set once the instance has been destroyed at exit; it is never made again.
std::atomic<bool> g_instance_dead{false};
alignas(TraceEventETWExport) unsigned char g_instance_storage[sizeof(
    TraceEventETWExport)];

EtwEventWriter* g_event_writer_for_testing = nullptr;

// Casts a function found by GetProcAddress to its real type.
template <typename Function>
Function GetFunction(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

namespace internal {

void NTAPI EtwEnableCallback(LPCGUID source_id,
                             ULONG control_code,
                             UCHAR level,
                             ULONGLONG match_any_keyword,
                             ULONGLONG match_all_keyword,
                             PEVENT_FILTER_DESCRIPTOR filter_data,
                             PVOID context) {
  EtwProviderContext* provider = static_cast<EtwProviderContext*>(context);
  if (!provider)
    return;
  switch (control_code) {
    case kControlCodeEnableProvider:
      provider->match_any_keyword = match_any_keyword;
      provider->level = level;
      provider->match_all_keyword = match_all_keyword;
      provider->is_enabled = 1;
      for (USHORT i = 0; i < provider->enable_bits_count; ++i) {
        const ULONGLONG keyword = provider->enable_keyword_vector[i];
        // Level 0 asks for every level; an event without keywords is
        // wanted whatever the keywords asked for.
        const bool level_matches =
            provider->enable_level_vector[i] <= level || level == 0;
        const bool keyword_matches =
            keyword == 0 ||
            ((keyword & match_any_keyword) != 0 &&
             (keyword & match_all_keyword) == match_all_keyword);
        const ULONG bit = 1u << (i % 32);
        if (level_matches && keyword_matches)
          provider->enable_bits[i / 32] |= bit;
        else
          provider->enable_bits[i / 32] &= ~bit;
      }
      break;
    case kControlCodeDisableProvider:
      provider->is_enabled = 0;
      provider->level = 0;
      provider->match_any_keyword = 0;
      provider->match_all_keyword = 0;
      if (provider->enable_bits_count) {
        memset(provider->enable_bits, 0,
               ((provider->enable_bits_count - 1) / 32 + 1) * sizeof(ULONG));
      }
      break;
    default:
      // Capture-state requests and the like: there is no state to write.
      break;
  }
}

}  // namespace internal

ScopedEtwEventWriterForTesting::ScopedEtwEventWriterForTesting(
    EtwEventWriter* writer)
    : previous_(g_event_writer_for_testing) {
  g_event_writer_for_testing = writer;
}

ScopedEtwEventWriterForTesting::~ScopedEtwEventWriterForTesting() {
  g_event_writer_for_testing = previous_;
}

TraceEventETWExport::ScopedExportForTesting::ScopedExportForTesting(
    const std::map<std::string, bool>& statuses)
    : instance_(TraceEventETWExport::GetInstance()) {
  CHECK(instance_);
  previous_export_enabled_ = instance_->export_enabled_;
  previous_statuses_ = instance_->categories_status_;
  previous_context_ = instance_->context_;
  previous_enable_bits_ = instance_->enable_bits_;
  instance_->export_enabled_ = true;
  for (const auto& status : statuses) {
    auto it = instance_->categories_status_.find(status.first);
    if (it != instance_->categories_status_.end())
      it->second = status.second;
  }
}

TraceEventETWExport::ScopedExportForTesting::~ScopedExportForTesting() {
  instance_->export_enabled_ = previous_export_enabled_;
  instance_->categories_status_ = previous_statuses_;
  instance_->context_ = previous_context_;
  instance_->enable_bits_ = previous_enable_bits_;
}

void TraceEventETWExport::ScopedExportForTesting::SendNotification(
    ULONG control_code,
    UCHAR level,
    ULONGLONG match_any_keyword,
    ULONGLONG match_all_keyword) {
  internal::EtwEnableCallback(&kProviderGuid, control_code, level,
                              match_any_keyword, match_all_keyword,
                              /*filter_data=*/nullptr, &instance_->context_);
}

const internal::EtwProviderContext&
TraceEventETWExport::ScopedExportForTesting::context() const {
  return instance_->context_;
}

TraceEventETWExport::TraceEventETWExport()
    : export_enabled_(false),
      event_register_(nullptr),
      event_write_(nullptr),
      event_unregister_(nullptr),
      register_result_(ERROR_MOD_NOT_FOUND),
      enable_bits_(0),
      context_() {
  context_.enable_bits_count = 1;
  context_.enable_bits = &enable_bits_;
  context_.enable_keyword_vector = kEventKeywords;
  context_.enable_level_vector = kEventLevels;

  // The module stays loaded for the life of the process: the provider's
  // functions are called until exit.
  HMODULE advapi = ::LoadLibraryW(L"Advapi32.dll");
  if (advapi) {
    event_register_ =
        GetFunction<decltype(&::EventRegister)>(advapi, "EventRegister");
    event_write_ = GetFunction<decltype(&::EventWrite)>(advapi, "EventWrite");
    event_unregister_ =
        GetFunction<decltype(&::EventUnregister)>(advapi, "EventUnregister");
    register_result_ = ERROR_PROC_NOT_FOUND;
    if (!context_.registration_handle && event_register_) {
      register_result_ =
          event_register_(&kProviderGuid, &internal::EtwEnableCallback,
                          &context_, &context_.registration_handle);
      if (register_result_ != ERROR_SUCCESS)
        context_.registration_handle = 0;
    }
  }
  VLOG_IF(1, register_result_ != ERROR_SUCCESS)
      << "The trace event provider is not registered: " << register_result_;

  for (const char* name : kFilteredEventGroupNames)
    categories_status_[name] = false;
}

TraceEventETWExport::~TraceEventETWExport() {
  if (event_unregister_ && context_.registration_handle)
    event_unregister_(context_.registration_handle);
  context_.registration_handle = 0;
}

// static
TraceEventETWExport* TraceEventETWExport::Create() {
  return new (g_instance_storage) TraceEventETWExport();
}

// static
void TraceEventETWExport::DestroyAtExit(void* unused) {
  // Set first, so that no caller makes a new instance while this one goes.
  g_instance_dead.exchange(true, std::memory_order_acq_rel);
  const uintptr_t value = g_instance.load(std::memory_order_acquire);
  if (value > kInstanceBeingCreated)
    reinterpret_cast<TraceEventETWExport*>(value)->~TraceEventETWExport();
  g_instance.store(0, std::memory_order_release);
}

// static
TraceEventETWExport* TraceEventETWExport::GetInstance() {
  uintptr_t value = g_instance.load(std::memory_order_acquire);
  if (value > kInstanceBeingCreated)
    return reinterpret_cast<TraceEventETWExport*>(value);
  if (g_instance_dead.load(std::memory_order_acquire))
    return nullptr;

  uintptr_t expected = 0;
  if (g_instance.compare_exchange_strong(expected, kInstanceBeingCreated,
                                         std::memory_order_acq_rel)) {
    // Exit may have destroyed an instance between the check above and the
    // claim; it must not come back.
    if (g_instance_dead.load(std::memory_order_acquire)) {
      g_instance.store(0, std::memory_order_release);
      return nullptr;
    }
    TraceEventETWExport* instance = Create();
    g_instance.store(reinterpret_cast<uintptr_t>(instance),
                     std::memory_order_release);
    AtExitManager::RegisterCallback(&TraceEventETWExport::DestroyAtExit,
                                    nullptr);
    return instance;
  }

  // Another thread is making it; it takes no lock that this thread could
  // hold, so yielding until it is done cannot deadlock.
  while ((value = g_instance.load(std::memory_order_acquire)) ==
         kInstanceBeingCreated) {
    ::Sleep(0);
  }
  // 0 when it has been destroyed meanwhile.
  return reinterpret_cast<TraceEventETWExport*>(value);
}

// static
bool TraceEventETWExport::IsCategoryGroupEnabled(
    StringPiece category_group_name) {
  TraceEventETWExport* instance = GetInstance();
  if (!instance || !instance->export_enabled_)
    return false;
  StringTokenizer category_group_tokens(category_group_name, ",");
  while (category_group_tokens.GetNext()) {
    if (instance->IsCategoryEnabled(category_group_tokens.token_piece()))
      return true;
  }
  return false;
}

bool TraceEventETWExport::IsCategoryEnabled(StringPiece category_name) const {
  auto it = categories_status_.find(category_name);
  if (it != categories_status_.end())
    return it->second;
  const char* group = category_name.starts_with(kDisabledByDefaultPrefix)
                          ? kDisabledOtherEventsGroupName
                          : kOtherEventsGroupName;
  it = categories_status_.find(group);
  return it != categories_status_.end() && it->second;
}

bool TraceEventETWExport::ShouldWrite() const {
  // Bit 0 is the provider's one event, set while a session wants it.
  return export_enabled_ && (context_.enable_bits[0] & 1);
}

// static
void TraceEventETWExport::AddEvent(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    unsigned long long id,
    int num_args,
    const char* const* arg_names,
    const unsigned char* arg_types,
    const unsigned long long* arg_values,
    const std::unique_ptr<ConvertableToTraceFormat>* convertable_values) {
  TraceEventETWExport* instance = GetInstance();
  if (!instance || !instance->ShouldWrite())
    return;

  const char* phase_string = nullptr;
  // The phase itself when it has no name.
  char phase_buffer[2] = {phase, '\0'};
  switch (phase) {
    case TRACE_EVENT_PHASE_BEGIN:
      phase_string = "Begin";
      break;
    case TRACE_EVENT_PHASE_END:
      phase_string = "End";
      break;
    case TRACE_EVENT_PHASE_COMPLETE:
      phase_string = "Complete";
      break;
    case TRACE_EVENT_PHASE_INSTANT:
      phase_string = "Instant";
      break;
    case TRACE_EVENT_PHASE_ASYNC_BEGIN:
      phase_string = "Async Begin";
      break;
    case TRACE_EVENT_PHASE_ASYNC_STEP_INTO:
      phase_string = "Async Step Into";
      break;
    case TRACE_EVENT_PHASE_ASYNC_STEP_PAST:
      phase_string = "Async Step Past";
      break;
    case TRACE_EVENT_PHASE_ASYNC_END:
      phase_string = "Async End";
      break;
    case TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN:
      phase_string = "Nestable Async Begin";
      break;
    case TRACE_EVENT_PHASE_NESTABLE_ASYNC_END:
      phase_string = "Nestable Async End";
      break;
    case TRACE_EVENT_PHASE_NESTABLE_ASYNC_INSTANT:
      phase_string = "Nestable Async Instant";
      break;
    case TRACE_EVENT_PHASE_FLOW_BEGIN:
      phase_string = "Phase Flow Begin";
      break;
    case TRACE_EVENT_PHASE_FLOW_STEP:
      phase_string = "Phase Flow Step";
      break;
    case TRACE_EVENT_PHASE_FLOW_END:
      phase_string = "Phase Flow End";
      break;
    case TRACE_EVENT_PHASE_METADATA:
      phase_string = "Phase Metadata";
      break;
    case TRACE_EVENT_PHASE_COUNTER:
      phase_string = "Phase Counter";
      break;
    case TRACE_EVENT_PHASE_SAMPLE:
      phase_string = "Phase Sample";
      break;
    case TRACE_EVENT_PHASE_CREATE_OBJECT:
      phase_string = "Phase Create Object";
      break;
    case TRACE_EVENT_PHASE_SNAPSHOT_OBJECT:
      phase_string = "Phase Snapshot Object";
      break;
    case TRACE_EVENT_PHASE_DELETE_OBJECT:
      phase_string = "Phase Delete Object";
      break;
    default:
      phase_string = phase_buffer;
      break;
  }

  // The event has room for three arguments; further ones are dropped.
  const int kMaxEtwArgs = 3;
  const int num_written_args = std::max(0, std::min(num_args, kMaxEtwArgs));
  const char* arg_names_string[kMaxEtwArgs] = {"", "", ""};
  std::string arg_values_string[kMaxEtwArgs];
  for (int i = 0; i < num_written_args; ++i) {
    arg_names_string[i] = arg_names[i];
    // A convertable value can be large and slow to format; it is written
    // empty.
    if (arg_types[i] == TRACE_VALUE_TYPE_CONVERTABLE)
      continue;
    TraceEvent::TraceValue value;
    value.as_uint = arg_values[i];
    TraceEvent::AppendValueAsJSON(arg_types[i], value, &arg_values_string[i]);
  }

  instance->WriteEvent(name, phase_string, arg_names_string[0],
                       arg_values_string[0].c_str(), arg_names_string[1],
                       arg_values_string[1].c_str(), arg_names_string[2],
                       arg_values_string[2].c_str());
}

// static
void TraceEventETWExport::AddCompleteEndEvent(const char* name) {
  TraceEventETWExport* instance = GetInstance();
  if (!instance || !instance->ShouldWrite())
    return;
  instance->WriteEvent(name, "Complete End", "", "", "", "", "", "");
}

void TraceEventETWExport::WriteEvent(const char* name,
                                     const char* phase,
                                     const char* arg_name_1,
                                     const char* arg_value_1,
                                     const char* arg_name_2,
                                     const char* arg_value_2,
                                     const char* arg_name_3,
                                     const char* arg_value_3) {
  const char* const fields[] = {name,        phase,      arg_name_1,
                                arg_value_1, arg_name_2, arg_value_2,
                                arg_name_3,  arg_value_3};
  const ULONG kFieldCount = ARRAYSIZE(fields);
  EVENT_DATA_DESCRIPTOR data[kFieldCount];
  for (ULONG i = 0; i < kFieldCount; ++i) {
    const char* field = fields[i] ? fields[i] : "NULL";
    // Consumers read each field as a NUL-terminated string.
    EventDataDescCreate(&data[i], field, static_cast<ULONG>(strlen(field) + 1));
  }
  // A lost trace event is not worth reporting: the result is not used.
  if (g_event_writer_for_testing) {
    g_event_writer_for_testing->WriteEvent(
        context_.registration_handle, &kEventDescriptor, kFieldCount, data);
  } else if (event_write_) {
    event_write_(context_.registration_handle, &kEventDescriptor, kFieldCount,
                 data);
  }
}

}  // namespace trace_event
}  // namespace base
