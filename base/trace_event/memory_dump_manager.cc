#include "base/trace_event/memory_dump_manager.h"

#include <windows.h>

#include <stdint.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/sequenced_task_runner.h"
#include "base/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/heap_profiler_stack_frame_deduplicator.h"
#include "base/trace_event/heap_profiler_type_name_deduplicator.h"
#include "base/trace_event/memory_dump_session_state.h"
#include "base/trace_event/memory_infra_background_whitelist.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

namespace {

const char kEnableHeapProfiling[] = "enable-heap-profiling";
const char kEnableMemoryBenchmarking[] = "enable-memory-benchmarking";
const char kGlobalDumpEventName[] = "GlobalMemoryDump";

// The manager's state word: 0 before creation, 1 while one thread creates
// it, then its address.
std::atomic<intptr_t> g_instance_state{0};

// Dump identifiers. The first manager draws 0, so no dump gets it.
std::atomic<int> g_next_guid{0};

int GetNextGuid() {
  return g_next_guid.fetch_add(1, std::memory_order_relaxed);
}

const unsigned char* GetMemoryInfraCategoryEnabled() {
  return TraceLog::GetCategoryGroupEnabled(MemoryDumpManager::kTraceCategory);
}

bool IsMemoryInfraCategoryEnabled() {
  return (*GetMemoryInfraCategoryEnabled() & TraceLog::kEnabledForAnyMask) != 0;
}

// Adds a nestable async event of the global dump |dump_guid| when the
// category is recorded. The identifier is already unique to this process,
// so it is not mangled again.
void AddGlobalDumpEvent(char phase,
                        uint64_t dump_guid,
                        int num_args,
                        const char* const* arg_names,
                        const unsigned char* arg_types,
                        const unsigned long long* arg_values) {
  const unsigned char* enabled = GetMemoryInfraCategoryEnabled();
  if (!(*enabled & TraceLog::kEnabledForAnyMask))
    return;
  TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
      phase, enabled, kGlobalDumpEventName, /*scope=*/nullptr, dump_guid,
      /*bind_id=*/0, static_cast<int>(PlatformThread::CurrentId()),
      TimeTicks::Now(), num_args, arg_names, arg_types, arg_values,
      /*convertable_values=*/nullptr, TRACE_EVENT_FLAG_HAS_ID);
}

// The wrapper of a global dump's callback. The end event carries the
// identifier of the request, not the one reported, so that it always
// matches its begin event, also when the dump fails with identifier 0.
void OnGlobalDumpDone(uint64_t request_guid,
                      const MemoryDumpCallback& callback,
                      uint64_t dump_guid,
                      bool success) {
  const char* const arg_names[] = {"success"};
  const unsigned char arg_types[] = {TRACE_VALUE_TYPE_BOOL};
  const unsigned long long arg_values[] = {success ? 1ull : 0ull};
  AddGlobalDumpEvent(TRACE_EVENT_PHASE_NESTABLE_ASYNC_END, request_guid, 1,
                     arg_names, arg_types, arg_values);
  if (!callback.is_null())
    callback.Run(dump_guid, success);
}

}  // namespace

// A metadata argument that writes one of a session's deduplicators when
// the trace is written. It holds the session, so the deduplicator outlives
// the session's end.
template <typename T>
class SessionStateConvertableProxy : public ConvertableToTraceFormat {
 public:
  using GetterFunction = T* (MemoryDumpSessionState::*)() const;

  SessionStateConvertableProxy(
      scoped_refptr<MemoryDumpSessionState> session_state,
      GetterFunction getter_function)
      : session_state_(std::move(session_state)),
        getter_function_(getter_function) {}

  void AppendAsTraceFormat(std::string* out) const override {
    (session_state_.get()->*getter_function_)()->AppendAsTraceFormat(out);
  }

  void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) override {
    (session_state_.get()->*getter_function_)()->EstimateTraceMemoryOverhead(
        overhead);
  }

 private:
  const scoped_refptr<MemoryDumpSessionState> session_state_;
  const GetterFunction getter_function_;

  DISALLOW_COPY_AND_ASSIGN(SessionStateConvertableProxy);
};

// static
const char MemoryDumpManager::kTraceCategory[] =
    "disabled-by-default-memory-infra";

bool MemoryDumpProviderInfo::Comparator::operator()(
    const scoped_refptr<MemoryDumpProviderInfo>& a,
    const scoped_refptr<MemoryDumpProviderInfo>& b) const {
  if (!a || !b)
    return reinterpret_cast<uintptr_t>(a.get()) <
           reinterpret_cast<uintptr_t>(b.get());
  // Larger pairs first: a null task runner is the smallest, so those
  // providers come last.
  const auto key = [](const MemoryDumpProviderInfo& info) {
    return std::make_pair(reinterpret_cast<uintptr_t>(info.task_runner.get()),
                          reinterpret_cast<uintptr_t>(info.dump_provider));
  };
  return key(*a) > key(*b);
}

MemoryDumpProviderInfo::MemoryDumpProviderInfo(
    MemoryDumpProvider* dump_provider,
    const char* name,
    scoped_refptr<SequencedTaskRunner> task_runner,
    const MemoryDumpProvider::Options& options,
    bool whitelisted_for_background_mode)
    : dump_provider(dump_provider),
      name(name),
      task_runner(std::move(task_runner)),
      options(options),
      whitelisted_for_background_mode(whitelisted_for_background_mode) {}

MemoryDumpProviderInfo::~MemoryDumpProviderInfo() = default;

MemoryDumpManager::PeriodicGlobalDumpTimer::PeriodicGlobalDumpTimer(
    MemoryDumpManager* manager)
    : manager_(manager) {}

MemoryDumpManager::PeriodicGlobalDumpTimer::~PeriodicGlobalDumpTimer() =
    default;

void MemoryDumpManager::PeriodicGlobalDumpTimer::Start(
    const std::vector<TraceConfig::MemoryDumpConfig::Trigger>& triggers_list) {
  if (triggers_list.empty())
    return;

  uint32_t min_timer_period_ms = std::numeric_limits<uint32_t>::max();
  uint32_t light_dump_period_ms = 0;
  uint32_t heavy_dump_period_ms = 0;
  for (const TraceConfig::MemoryDumpConfig::Trigger& trigger : triggers_list) {
    if (trigger.level_of_detail == MemoryDumpLevelOfDetail::LIGHT)
      light_dump_period_ms = trigger.periodic_interval_ms;
    else if (trigger.level_of_detail == MemoryDumpLevelOfDetail::DETAILED)
      heavy_dump_period_ms = trigger.periodic_interval_ms;
    min_timer_period_ms =
        std::min(min_timer_period_ms, trigger.periodic_interval_ms);
  }
  // A period of 0 would tick without pause (and divide by zero below).
  if (min_timer_period_ms == 0)
    return;

  periodic_dumps_count_ = 0;
  light_dump_rate_ = light_dump_period_ms / min_timer_period_ms;
  heavy_dump_rate_ = heavy_dump_period_ms / min_timer_period_ms;
  tick_period_ = TimeDelta::FromMilliseconds(min_timer_period_ms);
  timer_.Start(FROM_HERE, tick_period_,
               Bind(&PeriodicGlobalDumpTimer::RequestPeriodicGlobalDump,
                    Unretained(this)));
}

void MemoryDumpManager::PeriodicGlobalDumpTimer::Stop() {
  if (timer_.IsRunning())
    timer_.Stop();
}

bool MemoryDumpManager::PeriodicGlobalDumpTimer::IsRunning() const {
  return timer_.IsRunning();
}

// static
MemoryDumpLevelOfDetail
MemoryDumpManager::PeriodicGlobalDumpTimer::LevelOfDetailForTick(
    uint32_t dump_count,
    uint32_t light_dump_rate,
    uint32_t heavy_dump_rate) {
  if (heavy_dump_rate > 0 && dump_count % heavy_dump_rate == 0)
    return MemoryDumpLevelOfDetail::DETAILED;
  if (light_dump_rate > 0 && dump_count % light_dump_rate == 0)
    return MemoryDumpLevelOfDetail::LIGHT;
  return MemoryDumpLevelOfDetail::BACKGROUND;
}

void MemoryDumpManager::PeriodicGlobalDumpTimer::RequestPeriodicGlobalDump() {
  const MemoryDumpLevelOfDetail level_of_detail = LevelOfDetailForTick(
      periodic_dumps_count_, light_dump_rate_, heavy_dump_rate_);
  ++periodic_dumps_count_;
  manager_->RequestGlobalDump(MemoryDumpType::PERIODIC_INTERVAL,
                              level_of_detail);
}

MemoryDumpManager::ScopedDelegateForTesting::ScopedDelegateForTesting(
    MemoryDumpManager* manager,
    MemoryDumpManagerDelegate* delegate,
    bool is_coordinator)
    : manager_(manager) {
  AutoLock lock(manager_->lock_);
  manager_->delegate_ = delegate;
  manager_->is_coordinator_ = is_coordinator;
}

MemoryDumpManager::ScopedDelegateForTesting::~ScopedDelegateForTesting() {
  AutoLock lock(manager_->lock_);
  manager_->delegate_ = nullptr;
  manager_->is_coordinator_ = false;
}

MemoryDumpManager::ScopedRegistrationsIgnoredForTesting::
    ScopedRegistrationsIgnoredForTesting(MemoryDumpManager* manager)
    : manager_(manager) {
  AutoLock lock(manager_->lock_);
  manager_->dumper_registrations_ignored_for_testing_ = true;
}

MemoryDumpManager::ScopedRegistrationsIgnoredForTesting::
    ~ScopedRegistrationsIgnoredForTesting() {
  AutoLock lock(manager_->lock_);
  manager_->dumper_registrations_ignored_for_testing_ = false;
}

// static
MemoryDumpManager* MemoryDumpManager::GetInstance() {
  intptr_t state = g_instance_state.load(std::memory_order_acquire);
  if (state > 1)
    return reinterpret_cast<MemoryDumpManager*>(state);

  intptr_t expected = 0;
  if (g_instance_state.compare_exchange_strong(expected, 1,
                                               std::memory_order_acq_rel)) {
    MemoryDumpManager* instance = new MemoryDumpManager();
    g_instance_state.store(reinterpret_cast<intptr_t>(instance),
                           std::memory_order_release);
    return instance;
  }

  // Another thread is making it; its constructor is short and never waits
  // for this thread, so yielding the rest of the time slice is enough.
  while ((state = g_instance_state.load(std::memory_order_acquire)) == 1)
    ::Sleep(0);
  return reinterpret_cast<MemoryDumpManager*>(state);
}

// static
std::unique_ptr<MemoryDumpManager> MemoryDumpManager::CreateForTesting() {
  return std::unique_ptr<MemoryDumpManager>(new MemoryDumpManager());
}

MemoryDumpManager::MemoryDumpManager() : periodic_dump_timer_(this) {
  // Draws an identifier, so that no dump gets 0, the identifier of a
  // request that failed.
  GetNextGuid();
  // The trace log is not touched here: its own construction registers with
  // this manager, and the two would wait for each other.
  EnableHeapProfilingIfNeeded();
}

MemoryDumpManager::~MemoryDumpManager() {
  periodic_dump_timer_.Stop();
  std::unique_ptr<Thread> dump_thread;
  {
    AutoLock lock(lock_);
    dump_thread = std::move(dump_thread_);
    session_state_ = nullptr;
  }
  if (dump_thread)
    dump_thread->Stop();
}

void MemoryDumpManager::EnableHeapProfilingIfNeeded() {
  if (heap_profiling_enabled_)
    return;
  const CommandLine* command_line = CommandLine::ForCurrentProcess();
  if (!command_line || !command_line->HasSwitch(kEnableHeapProfiling))
    return;

  // Only the pseudo-stack mode (the switch without a value) exists here. A
  // value such as "native" asks for unwinding native stacks, which this
  // program cannot do: heap profiling stays off rather than recording
  // something else than was asked for.
  const std::string mode =
      command_line->GetSwitchValueASCII(kEnableHeapProfiling);
  if (!mode.empty()) {
    LOG(WARNING) << "Heap profiling mode \"" << mode
                 << "\" is not supported; heap profiling stays off.";
    return;
  }

  AllocationContextTracker::SetCaptureEnabled(true);
  std::vector<MemoryDumpProvider*> providers;
  {
    AutoLock lock(lock_);
    for (const scoped_refptr<MemoryDumpProviderInfo>& info : dump_providers_)
      providers.push_back(info->dump_provider);
  }
  for (MemoryDumpProvider* provider : providers)
    provider->OnHeapProfilingEnabled(true);
  heap_profiling_enabled_ = true;
}

void MemoryDumpManager::RegisterDumpProvider(
    MemoryDumpProvider* mdp,
    const char* name,
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  RegisterDumpProvider(mdp, name, std::move(task_runner),
                       MemoryDumpProvider::Options());
}

void MemoryDumpManager::RegisterDumpProvider(
    MemoryDumpProvider* mdp,
    const char* name,
    scoped_refptr<SingleThreadTaskRunner> task_runner,
    const MemoryDumpProvider::Options& options) {
  RegisterDumpProviderInternal(mdp, name, std::move(task_runner), options);
}

void MemoryDumpManager::RegisterDumpProviderInternal(
    MemoryDumpProvider* mdp,
    const char* name,
    scoped_refptr<SequencedTaskRunner> task_runner,
    const MemoryDumpProvider::Options& options) {
  scoped_refptr<MemoryDumpProviderInfo> mdpinfo =
      new MemoryDumpProviderInfo(mdp, name, std::move(task_runner), options,
                                 IsMemoryDumpProviderWhitelisted(name));
  {
    AutoLock lock(lock_);
    if (dumper_registrations_ignored_for_testing_)
      return;
    // An equal (task runner, provider) pair is the same registration.
    if (!dump_providers_.insert(mdpinfo).second)
      return;
  }
  // Outside the lock: the provider may register or dump in return.
  if (heap_profiling_enabled_)
    mdp->OnHeapProfilingEnabled(true);
}

void MemoryDumpManager::UnregisterDumpProvider(MemoryDumpProvider* mdp) {
  UnregisterDumpProviderInternal(mdp);
}

void MemoryDumpManager::UnregisterDumpProviderInternal(
    MemoryDumpProvider* mdp) {
  AutoLock lock(lock_);
  // Every registration goes, also those with other task runners: the
  // caller may destroy the provider as soon as this returns. A dump under
  // way holds the info and skips it once disabled.
  for (auto it = dump_providers_.begin(); it != dump_providers_.end();) {
    if ((*it)->dump_provider == mdp) {
      (*it)->disabled = true;
      it = dump_providers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool MemoryDumpManager::IsDumpModeAllowed(
    MemoryDumpLevelOfDetail level_of_detail) {
  AutoLock lock(lock_);
  if (!session_state_)
    return false;
  return session_state_->IsDumpModeAllowed(level_of_detail);
}

void MemoryDumpManager::RequestGlobalDump(
    MemoryDumpType dump_type,
    MemoryDumpLevelOfDetail level_of_detail,
    const MemoryDumpCallback& callback) {
  if (!memory_tracing_enabled_.load(std::memory_order_relaxed) ||
      !IsDumpModeAllowed(level_of_detail)) {
    VLOG(1) << "Memory-infra dump"
            << " failed because " << kTraceCategory
            << " tracing category is not enabled or the requested dump mode "
               "is not allowed by trace config.";
    if (!callback.is_null())
      callback.Run(0u, false);
    return;
  }

  const uint64_t guid =
      static_cast<uint64_t>(static_cast<int64_t>(GetNextGuid())) ^
      TraceLog::GetInstance()->process_id_hash();

  AddGlobalDumpEvent(TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN, guid, 0, nullptr,
                     nullptr, nullptr);
  const MemoryDumpCallback wrapped_callback =
      Bind(&OnGlobalDumpDone, guid, callback);

  MemoryDumpManagerDelegate* delegate;
  {
    AutoLock lock(lock_);
    delegate = delegate_;
  }
  // Nothing in this program performs global dumps. The request fails at
  // once, through the wrapper, so that the end event is written too.
  if (!delegate) {
    wrapped_callback.Run(0u, false);
    return;
  }
  delegate->RequestGlobalMemoryDump({guid, dump_type, level_of_detail},
                                    wrapped_callback);
}

void MemoryDumpManager::RequestGlobalDump(
    MemoryDumpType dump_type,
    MemoryDumpLevelOfDetail level_of_detail) {
  RequestGlobalDump(dump_type, level_of_detail, MemoryDumpCallback());
}

void MemoryDumpManager::OnTraceLogEnabled() {
  if (!IsMemoryInfraCategoryEnabled())
    return;

  // The dumps' events are added from this thread too.
  TraceLog::GetInstance()->InitializeThreadLocalEventBufferIfSupported();

  std::unique_ptr<Thread> dump_thread(new Thread("MemoryInfra"));
  if (!dump_thread->Start()) {
    LOG(ERROR) << "Failed to start the memory-infra thread for tracing";
    return;
  }

  const TraceConfig trace_config =
      TraceLog::GetInstance()->GetCurrentTraceConfig();
  scoped_refptr<MemoryDumpSessionState> session_state =
      new MemoryDumpSessionState;
  session_state->SetMemoryDumpConfig(trace_config.memory_dump_config());

  if (heap_profiling_enabled_) {
    session_state->SetStackFrameDeduplicator(
        std::make_unique<StackFrameDeduplicator>());
    session_state->SetTypeNameDeduplicator(
        std::make_unique<TypeNameDeduplicator>());

    const unsigned char* metadata_enabled =
        TraceLog::GetCategoryGroupEnabled("__metadata");
    const unsigned char arg_types[] = {TRACE_VALUE_TYPE_CONVERTABLE};
    const unsigned long long arg_values[] = {0};

    const char* const stack_frames_names[] = {"stackFrames"};
    std::unique_ptr<ConvertableToTraceFormat> stack_frames[] = {
        std::make_unique<SessionStateConvertableProxy<StackFrameDeduplicator>>(
            session_state, &MemoryDumpSessionState::stack_frame_deduplicator)};
    TraceLog::GetInstance()->AddMetadataEvent(
        metadata_enabled, "stackFrames", 1, stack_frames_names, arg_types,
        arg_values, stack_frames, TRACE_EVENT_FLAG_NONE);

    const char* const type_names_names[] = {"typeNames"};
    std::unique_ptr<ConvertableToTraceFormat> type_names[] = {
        std::make_unique<SessionStateConvertableProxy<TypeNameDeduplicator>>(
            session_state, &MemoryDumpSessionState::type_name_deduplicator)};
    TraceLog::GetInstance()->AddMetadataEvent(
        metadata_enabled, "typeNames", 1, type_names_names, arg_types,
        arg_values, type_names, TRACE_EVENT_FLAG_NONE);
  }

  std::unique_ptr<Thread> previous_dump_thread;
  bool is_coordinator;
  {
    AutoLock lock(lock_);
    session_state_ = session_state;
    previous_dump_thread = std::move(dump_thread_);
    dump_thread_ = std::move(dump_thread);
    memory_tracing_enabled_.store(1, std::memory_order_relaxed);
    is_coordinator = is_coordinator_;
  }
  // Joined outside the lock: its tasks may take the lock.
  if (previous_dump_thread)
    previous_dump_thread->Stop();

  // Under the benchmarking switch the benchmark asks for its dumps itself.
  if (is_coordinator && !(CommandLine::ForCurrentProcess() &&
                          CommandLine::ForCurrentProcess()->HasSwitch(
                              kEnableMemoryBenchmarking))) {
    periodic_dump_timer_.Start(trace_config.memory_dump_config().triggers);
  }
}

void MemoryDumpManager::OnTraceLogDisabled() {
  memory_tracing_enabled_.store(0, std::memory_order_relaxed);
  std::unique_ptr<Thread> dump_thread;
  {
    AutoLock lock(lock_);
    dump_thread = std::move(dump_thread_);
    session_state_ = nullptr;
  }
  periodic_dump_timer_.Stop();
  // Joined outside the lock: its tasks may take the lock.
  if (dump_thread)
    dump_thread->Stop();
}

std::vector<scoped_refptr<MemoryDumpProviderInfo>>
MemoryDumpManager::GetDumpProvidersForTesting() const {
  AutoLock lock(lock_);
  return std::vector<scoped_refptr<MemoryDumpProviderInfo>>(
      dump_providers_.begin(), dump_providers_.end());
}

scoped_refptr<MemoryDumpSessionState>
MemoryDumpManager::session_state_for_testing() const {
  AutoLock lock(lock_);
  return session_state_;
}

}  // namespace trace_event
}  // namespace base
