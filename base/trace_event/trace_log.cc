#include "base/trace_event/trace_log.h"

#include <windows.h>

#include <string.h>

#include "base/logging.h"

namespace base {
namespace trace_event {

namespace {

// The category registry: static storage, never freed, so that the enabled
// bytes handed out stay valid for the life of the process. Slots are
// written only under the log's lock and published by a release store of
// the count; readers load the count with acquire ordering and need no
// lock.
const char* g_category_groups[TraceLog::MAX_CATEGORY_GROUPS] = {
    "toplevel",
    "tracing already shutdown",
    "tracing categories exhausted; must increase MAX_CATEGORY_GROUPS",
    "__metadata",
};
unsigned char g_category_group_enabled[TraceLog::MAX_CATEGORY_GROUPS] = {};
uint32_t g_category_group_filters[TraceLog::MAX_CATEGORY_GROUPS] = {};
constexpr size_t kCategoryAlreadyShutdown = 1;
constexpr size_t kCategoryCategoriesExhausted = 2;
constexpr size_t kCategoryMetadata = 3;
constexpr size_t kNumBuiltinCategories = 4;
std::atomic<size_t> g_category_index{kNumBuiltinCategories};

// 0 before creation, 1 while a thread creates it, else the instance.
std::atomic<uintptr_t> g_trace_log{0};

}  // namespace

// static
TraceLog* TraceLog::GetInstance() {
  uintptr_t value = g_trace_log.load(std::memory_order_acquire);
  if (value > 1)
    return reinterpret_cast<TraceLog*>(value);
  uintptr_t expected = 0;
  if (g_trace_log.compare_exchange_strong(expected, 1,
                                          std::memory_order_acq_rel)) {
    // Never destroyed: call sites may trace until the process ends.
    TraceLog* log = new TraceLog();
    g_trace_log.store(reinterpret_cast<uintptr_t>(log),
                      std::memory_order_release);
    return log;
  }
  // Another thread is creating it.
  while ((value = g_trace_log.load(std::memory_order_acquire)) == 1)
    ::Sleep(0);
  return reinterpret_cast<TraceLog*>(value);
}

// static
const unsigned char* TraceLog::GetCategoryGroupEnabled(
    const char* category_group) {
  return GetInstance()->GetCategoryGroupEnabledInternal(category_group);
}

// static
const char* TraceLog::GetCategoryGroupName(
    const unsigned char* category_group_enabled) {
  uintptr_t begin = reinterpret_cast<uintptr_t>(g_category_group_enabled);
  uintptr_t address = reinterpret_cast<uintptr_t>(category_group_enabled);
  CHECK(address >= begin && address < begin + MAX_CATEGORY_GROUPS)
      << "not a category's enabled byte";
  return g_category_groups[address - begin];
}

TraceLog::TraceLog()
    : mode_(DISABLED),
      event_callback_(nullptr),
      dispatching_to_observer_list_(false),
      process_sort_index_(0),
      process_id_hash_(0),
      process_id_(static_cast<int>(::GetCurrentProcessId())),
      watch_category_(nullptr),
      trace_options_(kRecordUntilFull),
      buffer_chunks_for_testing_(0),
      thread_local_event_buffer_slot_(TLS_OUT_OF_INDEXES),
      thread_blocks_message_loop_slot_(TLS_OUT_OF_INDEXES),
      thread_is_in_trace_event_slot_(TLS_OUT_OF_INDEXES),
      thread_shared_chunk_index_(0),
      generation_(0) {
  // The 64-bit FNV-1a offset basis and prime, applied once to the whole
  // process id rather than per byte.
  process_id_hash_ = (static_cast<uint64_t>(static_cast<int64_t>(process_id_)) ^
                      0xcbf29ce484222325ULL) *
                     0x100000001b3ULL;
}

TraceLog::~TraceLog() = default;

const unsigned char* TraceLog::GetCategoryGroupEnabledInternal(
    const char* category_group) {
  // Lock-free: a slot below the published count is complete.
  size_t count = g_category_index.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i) {
    if (strcmp(g_category_groups[i], category_group) == 0)
      return &g_category_group_enabled[i];
  }

  AutoLock lock(lock_);
  // Another thread may have added it meanwhile.
  count = g_category_index.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i) {
    if (strcmp(g_category_groups[i], category_group) == 0)
      return &g_category_group_enabled[i];
  }
  if (count >= MAX_CATEGORY_GROUPS)
    return &g_category_group_enabled[kCategoryCategoriesExhausted];
  // Never freed: events keep pointing at the name.
  g_category_groups[count] = _strdup(category_group);
  UpdateCategoryGroupEnabledFlag(count);
  g_category_index.store(count + 1, std::memory_order_release);
  return &g_category_group_enabled[count];
}

bool TraceLog::IsEnabled() {
  AutoLock lock(lock_);
  return mode_ != DISABLED;
}

void TraceLog::AddEnabledStateObserver(EnabledStateObserver* observer) {
  AutoLock lock(lock_);
  enabled_state_observer_list_.push_back(observer);
}

void TraceLog::RemoveEnabledStateObserver(EnabledStateObserver* observer) {
  AutoLock lock(lock_);
  for (auto it = enabled_state_observer_list_.begin();
       it != enabled_state_observer_list_.end(); ++it) {
    if (*it == observer) {
      enabled_state_observer_list_.erase(it);
      return;
    }
  }
}

bool TraceLog::HasEnabledStateObserver(EnabledStateObserver* observer) {
  AutoLock lock(lock_);
  for (EnabledStateObserver* o : enabled_state_observer_list_) {
    if (o == observer)
      return true;
  }
  return false;
}

void TraceLog::AddAsyncEnabledStateObserver(
    WeakPtr<AsyncEnabledStateObserver> listener) {}

void TraceLog::RemoveAsyncEnabledStateObserver(
    AsyncEnabledStateObserver* listener) {}

TraceEventHandle TraceLog::AddTraceEventWithThreadIdAndTimestamp(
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
    unsigned int flags) {
  return TraceEventHandle{0, 0, 0};
}

void TraceLog::UpdateTraceEventDuration(
    const unsigned char* category_group_enabled,
    const char* name,
    TraceEventHandle handle) {}

void TraceLog::AddMetadataEvent(
    const unsigned char* category_group_enabled,
    const char* name,
    int num_args,
    const char* const* arg_names,
    const unsigned char* arg_types,
    const unsigned long long* arg_values,
    std::unique_ptr<ConvertableToTraceFormat>* convertable_values,
    unsigned int flags) {}

void TraceLog::InitializeThreadLocalEventBufferIfSupported() {}

bool TraceLog::OnMemoryDump(const MemoryDumpArgs& args,
                            ProcessMemoryDump* pmd) {
  return true;
}

void TraceLog::UpdateCategoryGroupEnabledFlag(size_t category_index) {
  // Nothing records yet.
  g_category_group_enabled[category_index] = 0;
  g_category_group_filters[category_index] = 0;
}

}  // namespace trace_event
}  // namespace base
