#include "base/tracked_objects.h"

#include <windows.h>

#include <stdint.h>

#include <limits>

#include "base/command_line.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/threading/thread_local_storage.h"
#include "base/threading/worker_pool.h"

// True once the process has begun to end (ExitProcess): ntdll exports it,
// the SDK headers do not declare it.
extern "C" __declspec(dllimport) BOOLEAN NTAPI RtlDllShutdownInProgress();

namespace tracked_objects {

namespace {

constexpr int kMaxCount = std::numeric_limits<int32_t>::max();

const char kProfilerTimingSwitch[] = "profiler-timing";
const char kProfilerTimingDisabledValue[] = "0";

// What IsProfilerTimingEnabled() has read: not yet, enabled, disabled.
enum ProfilerTimingCache : int {
  kTimingUndefined = 0,
  kTimingEnabled = 1,
  kTimingDisabled = 2,
};
std::atomic<int> g_profiler_timing_cache{kTimingUndefined};

std::atomic<ThreadData::NowFunction*> g_now_function_for_testing{nullptr};

std::atomic<int> g_status{ThreadData::UNINITIALIZED};

std::atomic<bool> g_process_ending_for_testing{false};

bool ProcessIsEnding() {
  return g_process_ending_for_testing.load() || RtlDllShutdownInProgress();
}

// Holds each thread's record; its destructor keeps the record of an ending
// thread for reuse.
base::ThreadLocalStorage::StaticSlot g_tls = TLS_INITIALIZER;

// The process-wide lists and counters below are guarded by this lock,
// made on first use.
base::LazyInstance<base::Lock>::Leaky g_list_lock = LAZY_INSTANCE_INITIALIZER;
// Started again only by a new initialisation: a record of an older
// incarnation is not reused when its thread ends.
int g_incarnation_counter = 0;
int g_worker_thread_data_creation_count = 0;
int g_cleanup_count = 0;
ThreadData* g_all_thread_data_list_head = nullptr;
ThreadData* g_first_retired_worker = nullptr;
ThreadData* g_first_retired_named = nullptr;

// |a| + |b| within the int32 range, instead of overflowing.
int32_t SaturatedAdd(int32_t a, int32_t b) {
  int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

}  // namespace

Births::Births(const Location& location, const ThreadData* birth_thread)
    : location_(location), birth_thread_(birth_thread), birth_count_(1) {}

void Births::RecordBirth() {
  if (birth_count_ < kMaxCount)
    ++birth_count_;
}

DeathData::DeathData()
    : count_(0),
      sample_probability_count_(0),
      run_duration_sum_(0),
      queue_duration_sum_(0),
      run_duration_max_(0),
      queue_duration_max_(0),
      run_duration_sample_(0),
      queue_duration_sample_(0) {}

void DeathData::RecordDeath(int32_t queue_duration,
                            int32_t run_duration,
                            uint32_t random_number) {
  if (count_ < kMaxCount)
    ++count_;
  // Once it saturates, every further death keeps the same chance, which is
  // the best a fixed-width count allows.
  if (sample_probability_count_ < kMaxCount)
    ++sample_probability_count_;
  CHECK_GT(sample_probability_count_, 0);

  queue_duration_sum_ = SaturatedAdd(queue_duration_sum_, queue_duration);
  run_duration_sum_ = SaturatedAdd(run_duration_sum_, run_duration);
  if (queue_duration_max_ < queue_duration)
    queue_duration_max_ = queue_duration;
  if (run_duration_max_ < run_duration)
    run_duration_max_ = run_duration;

  // Reservoir sampling of one: the n-th death replaces the sample with
  // probability 1/n, which leaves every death equally likely to be kept.
  if (random_number % static_cast<uint32_t>(sample_probability_count_) == 0) {
    queue_duration_sample_ = queue_duration;
    run_duration_sample_ = run_duration;
  }
}

size_t ThreadData::LocationKeyHash::operator()(const LocationKey& key) const {
  return std::hash<const void*>()(key.file_name) * 31 +
         static_cast<size_t>(key.line_number);
}

ThreadData::ThreadData(const std::string& suggested_name)
    : next_(nullptr),
      next_retired_thread_data_(nullptr),
      thread_name_(suggested_name),
      worker_thread_number_(0),
      random_number_(0),
      incarnation_count_(0),
      current_stopwatch_(nullptr) {
  Initialize();
}

ThreadData::ThreadData(int thread_number)
    : next_(nullptr),
      next_retired_thread_data_(nullptr),
      worker_thread_number_(thread_number),
      random_number_(0),
      incarnation_count_(0),
      current_stopwatch_(nullptr) {
  CHECK_GT(thread_number, 0);
  thread_name_ = base::StringPrintf("WorkerThread-%d", thread_number);
  Initialize();
}

ThreadData::~ThreadData() = default;

void ThreadData::Initialize() {
  // Seeds differ between records (addresses) and runs (the clock).
  random_number_ += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) /
                                          sizeof(ThreadData));
  random_number_ ^= static_cast<uint32_t>(Now().ToInternalValue());

  base::AutoLock lock(g_list_lock.Get());
  incarnation_count_ = g_incarnation_counter;
  next_ = g_all_thread_data_list_head;
  g_all_thread_data_list_head = this;
}

// static
void ThreadData::EnsureTlsInitialization() {
  if (g_status.load(std::memory_order_acquire) >= DEACTIVATED)
    return;
  base::AutoLock lock(g_list_lock.Get());
  if (g_status.load(std::memory_order_relaxed) >= DEACTIVATED)
    return;
  if (!g_tls.initialized())
    g_tls.Initialize(&ThreadData::OnThreadTermination);
  ++g_incarnation_counter;
  // Released after the slot exists: whoever sees the status may use it.
  g_status.store(PROFILING_ACTIVE, std::memory_order_release);
}

// static
void ThreadData::InitializeThreadContext(const std::string& suggested_name) {
  // A pool thread runs tasks of any origin; its name says nothing of them.
  if (base::WorkerPool::RunsTasksOnCurrentThread())
    return;
  EnsureTlsInitialization();
  if (g_tls.Get())
    return;
  g_tls.Set(GetRetiredOrCreateNamedThreadData(suggested_name));
}

// static
ThreadData* ThreadData::Get() {
  if (!g_tls.initialized())
    return nullptr;
  ThreadData* registered = static_cast<ThreadData*>(g_tls.Get());
  if (registered)
    return registered;
  ThreadData* worker = GetRetiredOrCreateWorkerThreadData();
  g_tls.Set(worker);
  return worker;
}

// static
ThreadData* ThreadData::GetRetiredOrCreateWorkerThreadData() {
  int thread_number;
  {
    base::AutoLock lock(g_list_lock.Get());
    ThreadData* retired = TakeRetired(&g_first_retired_worker, nullptr);
    if (retired)
      return retired;
    thread_number = ++g_worker_thread_data_creation_count;
  }
  // Made outside the lock, which its set-up takes.
  return new ThreadData(thread_number);
}

// static
ThreadData* ThreadData::GetRetiredOrCreateNamedThreadData(
    const std::string& name) {
  {
    base::AutoLock lock(g_list_lock.Get());
    ThreadData* retired = TakeRetired(&g_first_retired_named, &name);
    if (retired)
      return retired;
  }
  return new ThreadData(name);
}

// static
ThreadData* ThreadData::TakeRetired(ThreadData** list,
                                    const std::string* name) {
  g_list_lock.Get().AssertAcquired();
  for (ThreadData** link = list; *link;
       link = &(*link)->next_retired_thread_data_) {
    ThreadData* retired = *link;
    if (name && retired->thread_name_ != *name)
      continue;
    *link = retired->next_retired_thread_data_;
    retired->next_retired_thread_data_ = nullptr;
    retired->current_stopwatch_ = nullptr;
    return retired;
  }
  return nullptr;
}

// static
void ThreadData::OnThreadTermination(void* thread_data) {
  // When the process ends, its other threads were stopped wherever they
  // were, one of them perhaps holding the list lock: waiting for it would
  // keep the process from ending, and no thread will need the record again.
  if (ProcessIsEnding())
    return;
  ThreadData* data = static_cast<ThreadData*>(thread_data);
  base::AutoLock lock(g_list_lock.Get());
  if (data->incarnation_count_ != g_incarnation_counter)
    return;
  ++g_cleanup_count;
  // The thread is gone, so nothing writes the record any more; the next
  // thread of its kind continues it rather than making another, so that
  // threads coming and going do not grow the memory.
  if (data->worker_thread_number_) {
    data->next_retired_thread_data_ = g_first_retired_worker;
    g_first_retired_worker = data;
  } else {
    data->next_retired_thread_data_ = g_first_retired_named;
    g_first_retired_named = data;
  }
}

// static
ThreadData::Status ThreadData::status() {
  return static_cast<Status>(g_status.load(std::memory_order_acquire));
}

// static
bool ThreadData::TrackingStatus() {
  return status() > DEACTIVATED;
}

// static
int ThreadData::worker_thread_count() {
  base::AutoLock lock(g_list_lock.Get());
  return g_worker_thread_data_creation_count;
}

Births* ThreadData::TallyABirth(const Location& location) {
  const LocationKey key{location.file_name(), location.line_number()};
  BirthMap::iterator it = birth_map_.find(key);
  if (it != birth_map_.end()) {
    it->second->RecordBirth();
    return it->second;
  }
  Births* births = new Births(location, this);
  // Inserting may rehash: readers of another thread hold the lock.
  base::AutoLock lock(map_lock_);
  birth_map_[key] = births;
  return births;
}

// static
Births* ThreadData::TallyABirthIfActive(const Location& location) {
  if (!TrackingStatus())
    return nullptr;
  ThreadData* current = Get();
  if (!current)
    return nullptr;
  return current->TallyABirth(location);
}

// static
void ThreadData::TallyADeath(const Births& births,
                             int32_t queue_duration,
                             const TaskStopwatch& stopwatch) {
  // Only the thread that timed the task has the record to write into.
  ThreadData* current = stopwatch.GetThreadData();
  if (!current)
    return;
  current->TallyADeathImpl(births, queue_duration, stopwatch);
}

void ThreadData::TallyADeathImpl(const Births& births,
                                 int32_t queue_duration,
                                 const TaskStopwatch& stopwatch) {
  const int32_t run_duration =
      stopwatch.RunDurationMs() - stopwatch.ExcludedDurationMs();

  // Unsigned arithmetic: the mixing is meant to wrap.
  random_number_ += static_cast<uint32_t>(queue_duration) +
                    static_cast<uint32_t>(run_duration) + 0x7FFFFFFFu;
  random_number_ ^= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&births) /
                                          sizeof(Births));

  DeathMap::iterator it = death_map_.find(&births);
  DeathData* death_data;
  if (it != death_map_.end()) {
    death_data = &it->second;
  } else {
    base::AutoLock lock(map_lock_);
    death_data = &death_map_[&births];
  }
  death_data->RecordDeath(queue_duration, run_duration, random_number_);
}

const Births* ThreadData::FindBirthForTesting(const Location& location) const {
  BirthMap::const_iterator it = birth_map_.find(
      LocationKey{location.file_name(), location.line_number()});
  return it == birth_map_.end() ? nullptr : it->second;
}

const DeathData* ThreadData::FindDeathForTesting(const Births* births) const {
  DeathMap::const_iterator it = death_map_.find(births);
  return it == death_map_.end() ? nullptr : &it->second;
}

// static
TrackedTime ThreadData::Now() {
  if (NowFunction* now = g_now_function_for_testing.load())
    return TrackedTime::FromMilliseconds(static_cast<int32_t>(now()));
  if (IsProfilerTimingEnabled() && TrackingStatus())
    return TrackedTime::Now();
  return TrackedTime();
}

// static
void ThreadData::SetNowFunctionForTesting(NowFunction* now_function) {
  g_now_function_for_testing.store(now_function);
}

namespace internal {

bool IsProfilerTimingEnabledFor(const base::CommandLine* command_line) {
  return !command_line ||
         command_line->GetSwitchValueASCII(kProfilerTimingSwitch) !=
             kProfilerTimingDisabledValue;
}

}  // namespace internal

bool IsProfilerTimingEnabled() {
  int cached = g_profiler_timing_cache.load(std::memory_order_relaxed);
  if (cached != kTimingUndefined)
    return cached == kTimingEnabled;
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  // Asked before the command line exists: time, and read it again later.
  if (!command_line)
    return true;
  const bool enabled = internal::IsProfilerTimingEnabledFor(command_line);
  g_profiler_timing_cache.store(enabled ? kTimingEnabled : kTimingDisabled,
                                std::memory_order_relaxed);
  return enabled;
}

ScopedProfilerTimingForTesting::ScopedProfilerTimingForTesting(bool enabled) {
  g_profiler_timing_cache.store(enabled ? kTimingEnabled : kTimingDisabled);
}

ScopedProfilerTimingForTesting::~ScopedProfilerTimingForTesting() {
  g_profiler_timing_cache.store(kTimingUndefined);
}

ScopedProcessEndingForTesting::ScopedProcessEndingForTesting() {
  g_process_ending_for_testing.store(true);
}

ScopedProcessEndingForTesting::~ScopedProcessEndingForTesting() {
  g_process_ending_for_testing.store(false);
}

TaskStopwatch::TaskStopwatch()
    : wall_duration_ms_(0),
      current_thread_data_(nullptr),
      excluded_duration_ms_(0),
      parent_(nullptr) {}

TaskStopwatch::~TaskStopwatch() = default;

void TaskStopwatch::Start() {
  start_time_ = ThreadData::Now();
  current_thread_data_ = ThreadData::Get();
  if (!current_thread_data_)
    return;
  parent_ = current_thread_data_->current_stopwatch_;
  current_thread_data_->current_stopwatch_ = this;
}

void TaskStopwatch::Stop() {
  const TrackedTime end_time = ThreadData::Now();
  // A clock that read nothing (timing off) gives no duration.
  if (!start_time_.is_null() && !end_time.is_null())
    wall_duration_ms_ = end_time.MillisecondsSince(start_time_);

  if (!current_thread_data_)
    return;
  current_thread_data_->current_stopwatch_ = parent_;
  if (!parent_)
    return;
  parent_->excluded_duration_ms_ =
      SaturatedAdd(parent_->excluded_duration_ms_, wall_duration_ms_);
  parent_ = nullptr;
}

}  // namespace tracked_objects
