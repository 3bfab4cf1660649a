/*
 * Keeps the process-wide trace log: it maps category names to enabled bytes, and the bits of a
 * byte decide whether an event goes to the ETW export, the filters, the trace buffer or an event
 * callback. Threads with a message loop normally write into a chunk of their own without a lock;
 * the others share one chunk under lock_. SetEnabled starts a recording with a fresh buffer,
 * disabling adds the closing metadata, and TakeTraceBufferForFlush collects the chunks and gives
 * the buffer away. A generation number, raised with each new buffer, keeps old chunks out of it.
 * Where both locks are needed, lock_ comes before thread_info_lock_.
 */
#include "base/trace_event/trace_log.h"

#include <windows.h>

#include <string.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/single_thread_task_runner.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread_id_name_manager.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/trace_event/event_name_filter.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/heap_profiler_event_filter.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_etw_export_win.h"
#include "base/trace_event/trace_event_filter.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

namespace {

// Buffer sizes in chunks of 64 events, by option bit.
constexpr size_t kTraceEventVectorBigBufferChunks = 8000000;
// At 64 events a chunk, these 4000 chunks hold 256,000 events, the 1000 of the ring buffer 64,000
// and the 256 of the console echo 16,384.
constexpr size_t kTraceEventVectorBufferChunks = 4000;
constexpr size_t kTraceEventRingBufferChunks = 1000;
constexpr size_t kEchoToConsoleTraceEventBufferChunks = 256;

// How long a flush waits for the threads with a message loop to hand their
// chunks back. A thread that does not run its loop meanwhile keeps its
// events; the flush must not hang on it.
constexpr TimeDelta kFlushTimeout = TimeDelta::FromSeconds(30);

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
// One index stands for the same category in the names, the bytes and the bitmaps. The byte tells a
// call site where an event has to go; the bitmap tells which filters see it, bit n standing for
// slot n of the filter list.
unsigned char g_category_group_enabled[TraceLog::MAX_CATEGORY_GROUPS] = {};
uint32_t g_category_group_filters[TraceLog::MAX_CATEGORY_GROUPS] = {};
// These constants follow the order of the initial names above: the third name is slot 2, the
// fourth is slot 3, and slot 4 is the first free one. Reordering or adding a built-in name means
// changing them too.
constexpr size_t kCategoryCategoriesExhausted = 2;
constexpr size_t kCategoryMetadata = 3;
constexpr size_t kNumBuiltinCategories = 4;
// The number of published slots, and so the index that the next new category gets.
std::atomic<size_t> g_category_index{kNumBuiltinCategories};

// 0 before creation, 1 while a thread creates it, else the instance.
std::atomic<uintptr_t> g_trace_log{0};

// The event filters, made from the filter configurations while the list is
// empty and never shrunk; an empty slot is a configuration that made no
// filter.
std::vector<std::unique_ptr<TraceEventFilter>>& GetCategoryGroupFilters() {
  // Made on first use and never deleted, so no destructor takes the filters away at exit while
  // other threads may still be tracing.
  static auto* filters = new std::vector<std::unique_ptr<TraceEventFilter>>();
  return *filters;
}

std::unique_ptr<TraceEventFilter> (*g_filter_factory_for_testing)() = nullptr;

// The value of the blocks-its-message-loop slot of a thread that blocks
// its loop; otherwise the slot holds null, or the loop being destroyed.
void* const kThreadBlocksMessageLoop = reinterpret_cast<void*>(1);

// Turns the address of an enabled byte back into its slot number. The array has one byte per
// category, so the distance from its start is the index: start plus 3 gives 3, the metadata
// category. A pointer from elsewhere would index the parallel arrays out of range, so it ends the
// process instead.
size_t CategoryIndexOf(const unsigned char* category_group_enabled) {
  uintptr_t begin = reinterpret_cast<uintptr_t>(g_category_group_enabled);
  uintptr_t address = reinterpret_cast<uintptr_t>(category_group_enabled);
  CHECK(address >= begin && address < begin + TraceLog::MAX_CATEGORY_GROUPS)
      << "not a category's enabled byte";
  return address - begin;
}

// Calls the function for the filters whose bits are set, lowest slot first. For a bitmap of 5,
// binary 101, it calls slots 0 and 2 and passes over slot 1; the shift leaves 0 after that, which
// ends the loop early. A slot without a filter is skipped even if its bit is set.
template <typename Function>
void ForEachCategoryFilter(const unsigned char* category_group_enabled,
                           Function filter_function) {
  uint32_t bitmap =
      g_category_group_filters[CategoryIndexOf(category_group_enabled)];
  const auto& filters = GetCategoryGroupFilters();
  for (size_t index = 0; bitmap && index < filters.size();
       ++index, bitmap >>= 1) {
    if ((bitmap & 1) && filters[index])
      filter_function(filters[index].get());
  }
}

// A handle lets the end of an event find its beginning without keeping a pointer into a chunk that
// may be gone by then. Sequence number 0 is reserved for "no event", so a real chunk must not
// carry it.
void MakeHandle(uint32_t chunk_seq,
                size_t chunk_index,
                size_t event_index,
                TraceEventHandle* handle) {
  DCHECK(chunk_seq);
  DCHECK(chunk_index <= TraceBufferChunk::kMaxChunkIndex);
  DCHECK(event_index < TraceBufferChunk::kTraceBufferChunkSize);
  handle->chunk_seq = chunk_seq;
  handle->chunk_index = static_cast<unsigned>(chunk_index);
  handle->event_index = static_cast<unsigned>(event_index);
}

// Gives null ticks where the platform has no per-thread clock.
ThreadTicks ThreadNow() {
  return ThreadTicks::IsSupported() ? ThreadTicks::Now() : ThreadTicks();
}

// Fills in a metadata event with a single argument. A null event is accepted, so callers can pass
// on the result of a buffer that had no room without testing it. The times stay null, since such
// an event describes a process or thread and not a moment.
template <typename T>
void InitializeMetadataEvent(TraceEvent* trace_event,
                             int thread_id,
                             const char* metadata_name,
                             const char* arg_name,
                             const T& value) {
  if (!trace_event)
    return;
  unsigned char arg_type;
  unsigned long long arg_value;
  internal::SetTraceValue(value, &arg_type, &arg_value);
  trace_event->Initialize(
      thread_id, TimeTicks(), ThreadTicks(), TRACE_EVENT_PHASE_METADATA,
      &g_category_group_enabled[kCategoryMetadata], metadata_name,
      /*scope=*/nullptr, /*id=*/0, /*bind_id=*/0, 1, &arg_name, &arg_type,
      &arg_value, nullptr, TRACE_EVENT_FLAG_NONE);
}

}  // namespace

// Takes the log's lock only when a path needs it, and releases it at the
// end of the scope.
class TraceLog::OptionalAutoLock {
 public:
  explicit OptionalAutoLock(Lock* lock) : lock_(lock), locked_(false) {}
  ~OptionalAutoLock() {
    if (locked_)
      lock_->Release();
  }
  // May be called repeatedly in one scope: the lock is not recursive, so a second call must not
  // acquire it again.
  void EnsureAcquired() {
    if (!locked_) {
      lock_->Acquire();
      locked_ = true;
    }
  }

 private:
  Lock* const lock_;
  bool locked_;

  DISALLOW_COPY_AND_ASSIGN(OptionalAutoLock);
};

// The chunk a thread with a message loop records into without the lock.
// Lives until the loop goes away, the thread's chunks are flushed, or a new
// buffer makes it stale.
class TraceLog::ThreadLocalEventBuffer
    : public MessageLoop::DestructionObserver,
      public MemoryDumpProvider {
 public:
  explicit ThreadLocalEventBuffer(TraceLog* trace_log);
  ~ThreadLocalEventBuffer() override;

  // The next free event of the thread's chunk (a new chunk when the old
  // one is full), with |handle| filled in; null when the buffer gives no
  // chunk.
  TraceEvent* AddTraceEvent(TraceEventHandle* handle);

  // Looks in the chunk that the thread holds now. Index and sequence number must both match,
  // because a chunk that went back can have its index handed out again under a new number. No lock
  // is needed, as the thread that owns the buffer is the one that asks.
  TraceEvent* GetEventByHandle(TraceEventHandle handle) {
    if (!chunk_ || handle.chunk_seq != chunk_->seq() ||
        handle.chunk_index != chunk_index_) {
      return nullptr;
    }
    return chunk_->GetEventAt(handle.event_index);
  }

  int generation() const { return generation_; }

  // MemoryDumpProvider: the chunk held, as "tracing/thread_<id>".
  bool OnMemoryDump(const MemoryDumpArgs& args,
                    ProcessMemoryDump* pmd) override;

 private:
  // MessageLoop::DestructionObserver:
  void WillDestroyCurrentMessageLoop() override;

  // Gives the chunk back if it belongs to the current buffer. If not, chunk_ stays set and the
  // caller has to drop it.
  void FlushWhileLocked();

  TraceLog* const trace_log_;
  std::unique_ptr<TraceBufferChunk> chunk_;
  // The place of chunk_ in the trace buffer, needed to return it; meaningful while chunk_ is set.
  size_t chunk_index_;
  int event_count_;
  // Fixed for the life of the object. When the log moves on to a new buffer, the thread replaces
  // the whole object rather than updating this number.
  const int generation_;

  DISALLOW_COPY_AND_ASSIGN(ThreadLocalEventBuffer);
};

// Needs a current message loop, which InitializeThreadLocalEventBufferIfSupported has checked.
// Entering the loop in thread_message_loops_ is what lets a flush ask this thread for its chunk.
TraceLog::ThreadLocalEventBuffer::ThreadLocalEventBuffer(TraceLog* trace_log)
    : trace_log_(trace_log),
      chunk_index_(0),
      event_count_(0),
      generation_(trace_log->generation_.load(std::memory_order_relaxed)) {
  MessageLoop* message_loop = MessageLoop::current();
  message_loop->AddDestructionObserver(this);
  // Giving the loop's task runner makes dumps run on this thread, so OnMemoryDump can read chunk_
  // without a lock.
  MemoryDumpManager::GetInstance()->RegisterDumpProvider(
      this, "ThreadLocalEventBuffer", message_loop->task_runner());
  AutoLock lock(trace_log_->lock_);
  trace_log_->thread_message_loops_.insert(message_loop);
}

// Must run on the thread that owns the buffer, since it uses the current loop and clears the slot
// of the calling thread. It takes lock_ itself, so a caller that already holds the lock would
// deadlock.
TraceLog::ThreadLocalEventBuffer::~ThreadLocalEventBuffer() {
  MessageLoop* message_loop = MessageLoop::current();
  message_loop->RemoveDestructionObserver(this);
  MemoryDumpManager::GetInstance()->UnregisterDumpProvider(this);
  {
    // The chunk goes back and the loop leaves the set under one hold of the lock, so a flush that
    // no longer finds the loop can count on the chunk having been handed over.
    AutoLock lock(trace_log_->lock_);
    FlushWhileLocked();
    trace_log_->thread_message_loops_.erase(message_loop);
  }
  trace_log_->thread_local_event_buffer_.Set(nullptr);
  // A chunk still held belongs to an older buffer and is dropped with us.
}

// Takes the lock just to change chunks: with 64 events to a chunk, 63 of 64 calls run without it.
TraceEvent* TraceLog::ThreadLocalEventBuffer::AddTraceEvent(
    TraceEventHandle* handle) {
  if (!chunk_ || chunk_->IsFull()) {
    AutoLock lock(trace_log_->lock_);
    // A full chunk goes back (one of an older buffer is dropped).
    FlushWhileLocked();
    chunk_.reset();
    // The chunk is fetched before the buffer is checked for being full, so the current event keeps
    // its place even if the check then ends the recording.
    chunk_ = trace_log_->logged_events_->GetChunk(&chunk_index_);
    trace_log_->CheckIfBufferIsFullWhileLocked();
  }
  if (!chunk_)
    return nullptr;

  size_t event_index;
  TraceEvent* trace_event = chunk_->AddTraceEvent(&event_index);
  if (trace_event && handle)
    MakeHandle(chunk_->seq(), chunk_index_, event_index, handle);
  ++event_count_;
  return trace_event;
}

void TraceLog::ThreadLocalEventBuffer::WillDestroyCurrentMessageLoop() {
  // Events traced while the loop finishes its destruction go to the shared
  // chunk: a new buffer would observe a loop that is already past telling
  // its observers, and outlive it.
  ThreadLocalPointer<void>& blocks = trace_log_->thread_blocks_message_loop_;
  // A thread already marked as blocking its loop keeps that mark, which is meant to outlast any
  // one loop.
  if (blocks.Get() != kThreadBlocksMessageLoop)
    blocks.Set(MessageLoop::current());
  // The destructor hands the chunk back and clears the slot; no member may be touched after this.
  delete this;
}

bool TraceLog::ThreadLocalEventBuffer::OnMemoryDump(const MemoryDumpArgs& args,
                                                    ProcessMemoryDump* pmd) {
  // Holding no chunk counts as success with nothing to report.
  if (!chunk_)
    return true;
  TraceEventMemoryOverhead overhead;
  chunk_->EstimateTraceMemoryOverhead(&overhead);
  overhead.DumpInto(StringPrintf("tracing/thread_%d",
                                 static_cast<int>(::GetCurrentThreadId()))
                        .c_str(),
                    pmd);
  return true;
}

void TraceLog::ThreadLocalEventBuffer::FlushWhileLocked() {
  if (!chunk_)
    return;
  // The generation changes under this lock alone, so it cannot move between the check below and
  // the return of the chunk.
  trace_log_->lock_.AssertAcquired();
  // A chunk of an older buffer must not go into the current one.
  if (trace_log_->CheckGeneration(generation_)) {
    trace_log_->logged_events_->ReturnChunk(chunk_index_, std::move(chunk_));
  }
}

// static
TraceLog* TraceLog::GetInstance() {
  // The values 0 and 1 are states, so anything larger is the pointer itself. The acquire load
  // pairs with the release store below: a thread that sees the pointer also sees the finished
  // object.
  uintptr_t value = g_trace_log.load(std::memory_order_acquire);
  if (value > 1)
    return reinterpret_cast<TraceLog*>(value);
  // The exchange succeeds for one thread, which then builds the log while the others wait. If the
  // constructor called GetInstance, that same thread would find the value 1 and wait for itself
  // for ever.
  uintptr_t expected = 0;
  if (g_trace_log.compare_exchange_strong(expected, 1,
                                          std::memory_order_acq_rel)) {
    // Never destroyed: call sites may trace until the process ends.
    TraceLog* log = new TraceLog();
    g_trace_log.store(reinterpret_cast<uintptr_t>(log),
                      std::memory_order_release);
    // Comes after the store, so that code reached by the registration can ask for the instance and
    // get it.
    log->RegisterAsDumpProvider();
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
  return g_category_groups[CategoryIndexOf(category_group_enabled)];
}

// Starts disabled but with a buffer in place. Code that holds lock_ can therefore use
// logged_events_ without testing it for null, and the flush keeps this true by making a new buffer
// before it lets go of the lock.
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
      thread_shared_chunk_index_(0),
      generation_(0) {
  // The 64-bit FNV-1a offset basis and prime, applied once to the whole
  // process id rather than per byte.
  process_id_hash_ = (static_cast<uint64_t>(static_cast<int64_t>(process_id_)) ^
                      0xcbf29ce484222325ULL) *
                     0x100000001b3ULL;
  // Keeps the memory of tracing itself from being charged to whatever the heap profiler is
  // following at the time.
  AllocationContextTracker::ScopedIgnore ignore;
  logged_events_ = CreateTraceBuffer();
}

TraceLog::~TraceLog() = default;

void TraceLog::RegisterAsDumpProvider() {
  MemoryDumpManager::GetInstance()->RegisterDumpProvider(this, "TraceLog",
                                                         nullptr);
}

// Returns the byte that belongs to a name, adding the category the first time. A known name is
// found by the first scan, without the lock. After a miss the scan is repeated under the lock,
// because two threads may bring the same new name at once and must get the same byte.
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
  // Once the table is full, further new names share the byte and the name of slot 2, so their call
  // sites still get a valid pointer.
  if (count >= MAX_CATEGORY_GROUPS)
    return &g_category_group_enabled[kCategoryCategoriesExhausted];
  // Never freed: events keep pointing at the name.
  g_category_groups[count] = _strdup(category_group);
  // Works from the current state, so a category first used in the middle of a recording is on from
  // its first event if the configuration includes it. This has to come before the count is raised,
  // which is when other threads start to read the slot.
  UpdateCategoryGroupEnabledFlag(count);
  g_category_index.store(count + 1, std::memory_order_release);
  return &g_category_group_enabled[count];
}

bool TraceLog::IsEnabled() {
  AutoLock lock(lock_);
  return mode_ != DISABLED;
}

// The log does not own the observer, and one that is added twice is told twice.
void TraceLog::AddEnabledStateObserver(EnabledStateObserver* observer) {
  AutoLock lock(lock_);
  enabled_state_observer_list_.push_back(observer);
}

// Takes out one entry, the first that matches. Notifications work on a copy of the list, so an
// observer removed while one is under way can still be called by it.
void TraceLog::RemoveEnabledStateObserver(EnabledStateObserver* observer) {
  AutoLock lock(lock_);
  for (auto it = enabled_state_observer_list_.begin();
       it != enabled_state_observer_list_.end(); ++it) {
    if (*it == observer) {
      enabled_state_observer_list_.erase(it);
      // Erasing has made the iterator invalid, so the loop cannot go on.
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

// Must be called on a thread with a task runner, since notifications are posted back to it. The
// entry is keyed by the raw pointer, so adding the same listener again replaces its task runner.
void TraceLog::AddAsyncEnabledStateObserver(
    WeakPtr<AsyncEnabledStateObserver> listener) {
  AsyncObserverState state;
  state.observer = listener;
  state.task_runner = ThreadTaskRunnerHandle::Get();
  AutoLock lock(lock_);
  async_observers_[listener.get()] = state;
}

void TraceLog::RemoveAsyncEnabledStateObserver(
    AsyncEnabledStateObserver* listener) {
  AutoLock lock(lock_);
  async_observers_.erase(listener);
}

// The first test that applies decides: a size set for testing, then continuous recording, console
// echo, as much as possible, and last the plain vector. With the bits for continuous recording and
// echo both set, for example, the result is the ring buffer of 1000 chunks.
std::unique_ptr<TraceBuffer> TraceLog::CreateTraceBuffer() {
  const int options = trace_options_.load(std::memory_order_relaxed);
  if (buffer_chunks_for_testing_) {
    return options & kRecordContinuously
               ? TraceBuffer::CreateTraceBufferRingBuffer(
                     buffer_chunks_for_testing_)
               : TraceBuffer::CreateTraceBufferVectorOfSize(
                     buffer_chunks_for_testing_);
  }
  if (options & kRecordContinuously)
    return TraceBuffer::CreateTraceBufferRingBuffer(
        kTraceEventRingBufferChunks);
  if (options & kEchoToConsole)
    return TraceBuffer::CreateTraceBufferRingBuffer(
        kEchoToConsoleTraceEventBufferChunks);
  if (options & kRecordAsMuchAsPossible)
    return TraceBuffer::CreateTraceBufferVectorOfSize(
        kTraceEventVectorBigBufferChunks);
  return TraceBuffer::CreateTraceBufferVectorOfSize(
      kTraceEventVectorBufferChunks);
}

// Replaces the buffer and destroys the old one, so a caller that wants its events must move
// logged_events_ out first. Raising the generation makes the chunks still held by threads stale,
// and the shared chunk is dropped because it too came from the old buffer. The options must be
// stored beforehand, as CreateTraceBuffer reads them.
void TraceLog::UseNextTraceBuffer() {
  lock_.AssertAcquired();
  AllocationContextTracker::ScopedIgnore ignore;
  logged_events_ = CreateTraceBuffer();
  generation_.fetch_add(1, std::memory_order_relaxed);
  thread_shared_chunk_.reset();
  thread_shared_chunk_index_ = 0;
  buffer_limit_reached_timestamp_ = TimeTicks();
}

// Works out the byte and the filter bitmap of one slot from scratch, so a bit whose reason has
// gone disappears as well. The caller must hold lock_, which guards the mode, the configurations
// and the filter list used here.
void TraceLog::UpdateCategoryGroupEnabledFlag(size_t category_index) {
  const char* category_group = g_category_groups[category_index];
  unsigned char enabled_flag = 0;
  if (mode_ == RECORDING_MODE &&
      trace_config_.IsCategoryGroupEnabled(category_group)) {
    enabled_flag |= ENABLED_FOR_RECORDING;
  }
  // The callback has a configuration of its own and does not depend on the mode, so a category can
  // be switched on while nothing is recorded.
  if (event_callback_.load(std::memory_order_relaxed) &&
      event_callback_trace_config_.IsCategoryGroupEnabled(category_group)) {
    enabled_flag |= ENABLED_FOR_EVENT_CALLBACK;
  }
  if (TraceEventETWExport::IsCategoryGroupEnabled(category_group))
    enabled_flag |= ENABLED_FOR_ETW_EXPORT;
  // Metadata is written whenever the log records, whatever the
  // configuration says.
  if (mode_ == RECORDING_MODE && strcmp(category_group, "__metadata") == 0)
    enabled_flag |= ENABLED_FOR_RECORDING;

  // Bit n stands for filter configuration n. A category that matches the first and the third gets
  // 1 | 4 = 5, the value that ForEachCategoryFilter later takes apart.
  uint32_t enabled_filters_bitmap = 0;
  size_t index = 0;
  for (const TraceConfig::EventFilterConfig& filter_config : filter_configs_) {
    // One bit per filter: the bitmap has room for no more.
    if (index >= MAX_TRACE_EVENT_FILTERS)
      break;
    if (filter_config.IsCategoryGroupEnabled(category_group)) {
      enabled_flag |= ENABLED_FOR_FILTERING;
      enabled_filters_bitmap |= 1u << index;
    }
    // Configurations that do not match are counted too; otherwise the bits would no longer line up
    // with the slots of the filter list.
    ++index;
  }
  g_category_group_filters[category_index] = enabled_filters_bitmap;
  g_category_group_enabled[category_index] = enabled_flag;
}

// The filters are made first, so that the bits set afterwards have slots to refer to. Slots beyond
// the count are left alone, since a new category gets its flags when it is added.
void TraceLog::UpdateCategoryGroupEnabledFlags() {
  CreateFiltersForTraceConfig();
  size_t category_index = g_category_index.load(std::memory_order_relaxed);
  for (size_t i = 0; i < category_index; ++i)
    UpdateCategoryGroupEnabledFlag(i);
}

void TraceLog::CreateFiltersForTraceConfig() {
  auto& filters = GetCategoryGroupFilters();
  if (!filters.empty())
    return;
  for (const TraceConfig::EventFilterConfig& filter_config : filter_configs_) {
    // The same limit as for the bits of the bitmap, so that no filter is made which no bit could
    // reach.
    if (filters.size() >= MAX_TRACE_EVENT_FILTERS)
      break;
    const std::string& predicate_name = filter_config.predicate_name();
    std::unique_ptr<TraceEventFilter> filter;
    if (predicate_name == EventNameFilter::kName) {
      filter.reset(new EventNameFilter(filter_config.filter_args()));
    } else if (predicate_name == HeapProfilerEventFilter::kName) {
      filter.reset(new HeapProfilerEventFilter());
    } else if (predicate_name == "testing_predicate") {
      // Only a test that installed a factory may ask for it.
      if (g_filter_factory_for_testing)
        filter = g_filter_factory_for_testing();
      else
        LOG(ERROR) << "testing_predicate refused: no testing filter factory";
    }
    // An unknown predicate keeps its slot empty, so that the bit of every
    // later configuration still names its own filter.
    filters.push_back(std::move(filter));
  }
}

// Leaves the calling thread either with a buffer of the current generation or with none, in which
// case its events go to the shared chunk. Must be called without lock_, which both the constructor
// and the destructor of the buffer take.
void TraceLog::InitializeThreadLocalEventBufferIfSupported() {
  // Only a thread that runs a message loop can flush its own chunk, and a
  // thread that blocks its loop could not be asked to.
  MessageLoop* message_loop = MessageLoop::current();
  if (!message_loop)
    return;
  void* blocks = thread_blocks_message_loop_.Get();
  if (blocks == kThreadBlocksMessageLoop || blocks == message_loop)
    return;
  AllocationContextTracker::ScopedIgnore ignore;
  ThreadLocalEventBuffer* buffer = thread_local_event_buffer();
  // A buffer of an older generation is replaced as a whole, and its destructor drops the stale
  // chunk instead of returning it.
  if (buffer && !CheckGeneration(buffer->generation())) {
    delete buffer;  // Clears the slot.
    buffer = nullptr;
  }
  if (!buffer) {
    buffer = new ThreadLocalEventBuffer(this);
    thread_local_event_buffer_.Set(buffer);
  }
}

TraceLog::ThreadLocalEventBuffer* TraceLog::thread_local_event_buffer() const {
  return thread_local_event_buffer_.Get();
}

bool TraceLog::thread_is_in_trace_event() const {
  return thread_is_in_trace_event_.Get();
}

void TraceLog::set_thread_is_in_trace_event(bool value) {
  thread_is_in_trace_event_.Set(value);
}

TimeTicks TraceLog::OffsetNow() const {
  return OffsetTimestamp(TimeTicks::Now());
}

TimeTicks TraceLog::OffsetTimestamp(const TimeTicks& timestamp) const {
  // Saturates at the limits of the microsecond count.
  return timestamp - time_offset_;
}

// Notes the current name of the calling thread for the metadata and the console. Meant for the
// caller's own id, because the last name seen is kept in a slot of the calling thread.
void TraceLog::UpdateThreadNames(int thread_id) {
  const char* new_name = ThreadIdNameManager::GetInstance()->GetName(
      static_cast<PlatformThreadId>(thread_id));
  // Compares pointers and not text, which lets the usual case of an unchanged name return before
  // thread_info_lock_ is taken. Equal text behind a new pointer is caught by the search further
  // down.
  if (!new_name || !*new_name || new_name == current_thread_name_.Get()) {
    return;
  }
  current_thread_name_.Set(new_name);

  AutoLock thread_info_lock(thread_info_lock_);
  auto existing = thread_names_.find(thread_id);
  if (existing == thread_names_.end()) {
    thread_names_[thread_id] = new_name;
    return;
  }
  // A renamed thread keeps every name it had, joined by ",".
  std::string& names = existing->second;
  // Goes through the joined list name by name, so that part of a longer name does not count as a
  // match. In "IO,Worker" it compares "IO" at 0 and "Worker" at 3; start then becomes 10, past the
  // length of 9, and the loop ends.
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string::npos)
      end = names.size();
    if (names.compare(start, end - start, new_name) == 0)
      return;
    start = end + 1;
  }
  names.append(",");
  names.append(new_name);
}

// Sends one event to every destination that the category byte asks for. The handle returned stays
// zero when nothing went into the buffer, and UpdateTraceEventDuration accepts such a handle. The
// order of the steps matters, because the convertable values can be handed over just once.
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
  TraceEventHandle handle = {0, 0, 0};
  // Callers check the byte; one that calls anyway records nothing.
  if (!*category_group_enabled)
    return handle;

  // Observers, filters and the buffer code may trace; those events are
  // dropped rather than recorded into a chunk in the middle of a change.
  if (thread_is_in_trace_event())
    return handle;
  // From here to the end there must be no early return: the flag would stay set, and the thread
  // would drop all its later events.
  set_thread_is_in_trace_event(true);

  // Mixing in the process hash keeps equal ids of two processes apart when their traces are
  // merged: 0x42 becomes 0x42 ^ hash. The binding id is changed as well for flow events, where it
  // links the two ends.
  if (flags & TRACE_EVENT_FLAG_MANGLE_ID) {
    if (flags & (TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_FLOW_OUT))
      bind_id ^= process_id_hash_;
    id ^= process_id_hash_;
  }

  TimeTicks offset_event_timestamp = OffsetTimestamp(timestamp);
  ThreadTicks thread_now = ThreadNow();

  InitializeThreadLocalEventBufferIfSupported();
  ThreadLocalEventBuffer* thread_local_buffer = thread_local_event_buffer();

  // An event may be logged on behalf of another thread, and the name of the caller must not be
  // filed under that thread's id.
  if (thread_id == static_cast<int>(::GetCurrentThreadId()))
    UpdateThreadNames(thread_id);

  // Exported before any event is built, because building one takes over the convertable values.
  if (*category_group_enabled & ENABLED_FOR_ETW_EXPORT) {
    TraceEventETWExport::AddEvent(phase, category_group_enabled, name, id,
                                  num_args, arg_names, arg_types, arg_values,
                                  convertable_values);
  }

  std::string console_message;
  std::unique_ptr<TraceEvent> filtered_trace_event;
  bool disabled_by_filters = false;
  if (*category_group_enabled & ENABLED_FOR_FILTERING) {
    // Filters look at a finished event, so one is built outside the buffer first. If it is
    // rejected, no place in a chunk has been used up.
    std::unique_ptr<TraceEvent> new_trace_event(new TraceEvent());
    new_trace_event->Initialize(thread_id, offset_event_timestamp, thread_now,
                                phase, category_group_enabled, name, scope, id,
                                bind_id, num_args, arg_names, arg_types,
                                arg_values, convertable_values, flags);
    // Starts out as rejected, and a single filter that accepts is enough to keep the event. The
    // other filters still get to see it.
    disabled_by_filters = true;
    ForEachCategoryFilter(category_group_enabled,
                          [&](TraceEventFilter* filter) {
                            if (filter->FilterTraceEvent(*new_trace_event))
                              disabled_by_filters = false;
                          });
    if (!disabled_by_filters)
      filtered_trace_event = std::move(new_trace_event);
  }

  if ((*category_group_enabled & ENABLED_FOR_RECORDING) &&
      !disabled_by_filters) {
    // A thread with its own buffer fills in the event without this lock. For the shared chunk the
    // lock is held until the event is complete and the console text made, since other threads can
    // reach that chunk.
    OptionalAutoLock lock(&lock_);
    TraceEvent* trace_event = nullptr;
    if (thread_local_buffer) {
      trace_event = thread_local_buffer->AddTraceEvent(&handle);
    } else {
      lock.EnsureAcquired();
      trace_event = AddEventToThreadSharedChunkWhileLocked(
          &handle, /*check_buffer_is_full=*/true);
    }
    if (trace_event) {
      // The convertable values already went into the filtered event, so it has to be moved;
      // initializing again from the arguments would lose them.
      if (filtered_trace_event) {
        trace_event->MoveFrom(std::move(filtered_trace_event));
      } else {
        trace_event->Initialize(thread_id, offset_event_timestamp, thread_now,
                                phase, category_group_enabled, name, scope, id,
                                bind_id, num_args, arg_names, arg_types,
                                arg_values, convertable_values, flags);
      }
      // A complete event is echoed as a begin, and UpdateTraceEventDuration writes the matching
      // end line with the time taken.
      if (trace_options_.load(std::memory_order_relaxed) & kEchoToConsole) {
        console_message = EventToConsoleMessage(
            phase == TRACE_EVENT_PHASE_COMPLETE ? TRACE_EVENT_PHASE_BEGIN
                                                : phase,
            timestamp, trace_event);
      }
    }
  }

  // Written after the scope above has released the lock, so that other threads do not wait for
  // console output.
  if (!console_message.empty())
    LOG(ERROR) << console_message;

  // Comparing pointers is enough, as a category has one fixed byte. The watch also fires for
  // events that the filters rejected.
  if (watch_category_.load(std::memory_order_relaxed) ==
      category_group_enabled) {
    bool event_name_matches;
    Closure watch_event_callback_copy;
    {
      // The name and the callback are read under the lock, but the callback runs after it is
      // released, so it can call back into the log, for instance to cancel the watch.
      AutoLock lock(lock_);
      event_name_matches = watch_event_name_ == name;
      watch_event_callback_copy = watch_event_callback_;
    }
    if (event_name_matches && !watch_event_callback_copy.is_null())
      watch_event_callback_copy.Run();
  }

  if (*category_group_enabled & ENABLED_FOR_EVENT_CALLBACK) {
    EventCallback event_callback =
        event_callback_.load(std::memory_order_relaxed);
    // The callback may have been switched off after the byte was read, so null has to be expected
    // here.
    if (event_callback) {
      event_callback(
          offset_event_timestamp,
          phase == TRACE_EVENT_PHASE_COMPLETE ? TRACE_EVENT_PHASE_BEGIN : phase,
          category_group_enabled, name, scope, id, num_args, arg_names,
          arg_types, arg_values, flags);
    }
  }

  set_thread_is_in_trace_event(false);
  return handle;
}

// Keeps the event aside in metadata_events_ until the recording stops, so later events cannot push
// it out of a ring buffer. The enabled byte is not looked at; it merely names the category.
void TraceLog::AddMetadataEvent(
    const unsigned char* category_group_enabled,
    const char* name,
    int num_args,
    const char* const* arg_names,
    const unsigned char* arg_types,
    const unsigned long long* arg_values,
    std::unique_ptr<ConvertableToTraceFormat>* convertable_values,
    unsigned int flags) {
  std::unique_ptr<TraceEvent> trace_event(new TraceEvent());
  int thread_id = static_cast<int>(::GetCurrentThreadId());
  ThreadTicks thread_now = ThreadNow();
  TimeTicks now = OffsetNow();
  AutoLock lock(lock_);
  trace_event->Initialize(
      thread_id, now, thread_now, TRACE_EVENT_PHASE_METADATA,
      category_group_enabled, name, /*scope=*/nullptr, /*id=*/0, /*bind_id=*/0,
      num_args, arg_names, arg_types, arg_values, convertable_values, flags);
  metadata_events_.push_back(std::move(trace_event));
}

// Makes one line of console output: thread name, colour, one bar per enclosing open event, the
// event and, for an end, its duration. It takes thread_info_lock_, sometimes with lock_ already
// held, so nothing called from here may take lock_.
std::string TraceLog::EventToConsoleMessage(unsigned char phase,
                                            const TimeTicks& timestamp,
                                            TraceEvent* trace_event) {
  AllocationContextTracker::ScopedIgnore ignore;
  AutoLock thread_info_lock(thread_info_lock_);

  const int thread_id = trace_event ? trace_event->thread_id()
                                    : static_cast<int>(::GetCurrentThreadId());
  // A stack of the start times of the thread's open events. An end pops before its line is made
  // and a begin pushes afterwards, so both lines get the same indent: an event inside one other
  // shows a single bar each time.
  std::vector<TimeTicks>& start_times = thread_event_start_times_[thread_id];
  TimeDelta duration;
  if (phase == TRACE_EVENT_PHASE_END && !start_times.empty()) {
    duration = timestamp - start_times.back();
    start_times.pop_back();
  }

  std::string thread_name = thread_names_[thread_id];
  if (thread_colors_.find(thread_name) == thread_colors_.end()) {
    // Six colours, handed out in turn, 1 to 6.
    thread_colors_[thread_name] =
        static_cast<int>(thread_colors_.size() % 6) + 1;
  }

  std::ostringstream log;
  log << StringPrintf("%s: \x1b[0;3%dm", thread_name.c_str(),
                      thread_colors_[thread_name]);
  for (size_t i = 0; i < start_times.size(); ++i)
    log << "| ";
  if (trace_event)
    trace_event->AppendPrettyPrinted(&log);
  if (phase == TRACE_EVENT_PHASE_END) {
    // A difference pinned at either limit of TimeDelta is no real length, so it prints as
    // infinity. Otherwise 2500 microseconds come out as 2.500 ms.
    double milliseconds =
        (duration.is_max() || duration == TimeDelta::Min())
            ? std::numeric_limits<double>::infinity()
            : static_cast<double>(duration.InMicroseconds()) / 1000;
    log << StringPrintf(" (%.3f ms)", milliseconds);
  }
  log << "\x1b[0;m";

  if (phase == TRACE_EVENT_PHASE_BEGIN)
    start_times.push_back(timestamp);
  return log.str();
}

// Completes an event that AddTraceEventWithThreadIdAndTimestamp began, and reports the end to the
// same kinds of destination. A handle whose event is gone, or was never recorded, leaves the
// buffer untouched.
void TraceLog::UpdateTraceEventDuration(
    const unsigned char* category_group_enabled,
    const char* name,
    TraceEventHandle handle) {
  // Read once, so that all the steps below act on the same bits even if tracing is switched
  // meanwhile.
  const unsigned char enabled = *category_group_enabled;
  if (!enabled || thread_is_in_trace_event())
    return;
  set_thread_is_in_trace_event(true);

  ThreadTicks thread_now = ThreadNow();
  TimeTicks now = OffsetNow();

  if (enabled & ENABLED_FOR_ETW_EXPORT)
    TraceEventETWExport::AddCompleteEndEvent(name);

  std::string console_message;
  if (enabled & ENABLED_FOR_RECORDING) {
    // Declared outside the lookup so that it covers the write as well: the event found may lie in
    // a chunk that other threads can reach.
    OptionalAutoLock lock(&lock_);
    TraceEvent* trace_event = GetEventByHandleInternal(handle, &lock);
    if (trace_event) {
      DCHECK(trace_event->phase() == TRACE_EVENT_PHASE_COMPLETE);
      trace_event->UpdateDuration(now, thread_now);
    }
    // The echo does not depend on finding the event; without one, the line carries the name of the
    // current thread and the duration.
    if (trace_options_.load(std::memory_order_relaxed) & kEchoToConsole) {
      console_message =
          EventToConsoleMessage(TRACE_EVENT_PHASE_END, now, trace_event);
    }
  }

  if (!console_message.empty())
    LOG(ERROR) << console_message;

  if (enabled & ENABLED_FOR_EVENT_CALLBACK) {
    EventCallback event_callback =
        event_callback_.load(std::memory_order_relaxed);
    if (event_callback) {
      event_callback(now, TRACE_EVENT_PHASE_END, category_group_enabled, name,
                     /*scope=*/nullptr, /*id=*/0, 0, nullptr, nullptr, nullptr,
                     TRACE_EVENT_FLAG_NONE);
    }
  }

  // Filters whose bits are set hear about the end whether or not they accepted the beginning.
  if (enabled & ENABLED_FOR_FILTERING) {
    const char* category_group = GetCategoryGroupName(category_group_enabled);
    ForEachCategoryFilter(category_group_enabled,
                          [&](TraceEventFilter* filter) {
                            filter->EndEvent(category_group, name);
                          });
  }

  set_thread_is_in_trace_event(false);
}

// Searches the chunk of the calling thread first, which needs no lock, then the shared chunk and
// the buffer. A caller that passes a lock object gets lock_ held until that object goes out of
// scope, and must finish with the event before then. With a null object the caller has to hold the
// lock already.
TraceEvent* TraceLog::GetEventByHandleInternal(TraceEventHandle handle,
                                               OptionalAutoLock* lock) {
  if (!handle.chunk_seq)
    return nullptr;

  if (ThreadLocalEventBuffer* buffer = thread_local_event_buffer()) {
    if (TraceEvent* trace_event = buffer->GetEventByHandle(handle))
      return trace_event;
  }

  // The event is in the shared chunk or in a chunk that has gone back to
  // the buffer: both are under the lock.
  if (lock)
    lock->EnsureAcquired();

  // The chunk of that index is out of the buffer and held here, so its sequence number settles the
  // matter: a different one means that the index has been used again and the event is gone.
  if (thread_shared_chunk_ &&
      handle.chunk_index == thread_shared_chunk_index_) {
    return handle.chunk_seq == thread_shared_chunk_->seq()
               ? thread_shared_chunk_->GetEventAt(handle.event_index)
               : nullptr;
  }
  return logged_events_->GetEventByHandle(handle);
}

// Returns null, and leaves the handle as it was, when the buffer gives no chunk. The handle may be
// null for events that nobody will look up again.
TraceEvent* TraceLog::AddEventToThreadSharedChunkWhileLocked(
    TraceEventHandle* handle,
    bool check_buffer_is_full) {
  lock_.AssertAcquired();

  // The move leaves the pointer empty, which makes the next block fetch a new chunk.
  if (thread_shared_chunk_ && thread_shared_chunk_->IsFull()) {
    logged_events_->ReturnChunk(thread_shared_chunk_index_,
                                std::move(thread_shared_chunk_));
  }

  if (!thread_shared_chunk_) {
    thread_shared_chunk_ =
        logged_events_->GetChunk(&thread_shared_chunk_index_);
    if (check_buffer_is_full)
      CheckIfBufferIsFullWhileLocked();
  }
  // Disabling (above) releases the lock while it tells the observers, so
  // another thread may have taken or filled the shared chunk meanwhile.
  if (!thread_shared_chunk_ || thread_shared_chunk_->IsFull())
    return nullptr;

  size_t event_index;
  TraceEvent* trace_event = thread_shared_chunk_->AddTraceEvent(&event_index);
  if (trace_event && handle) {
    MakeHandle(thread_shared_chunk_->seq(), thread_shared_chunk_index_,
               event_index, handle);
  }
  return trace_event;
}

// Ends the recording when the buffer is full and notes the first time this was seen, which is
// later written as the overflow metadata. Disabling releases lock_ for a while, so callers must
// look again at whatever they read before the call.
void TraceLog::CheckIfBufferIsFullWhileLocked() {
  lock_.AssertAcquired();
  if (logged_events_->IsFull()) {
    if (buffer_limit_reached_timestamp_.is_null())
      buffer_limit_reached_timestamp_ = OffsetNow();
    SetDisabledWhileLocked();
  }
}

// Starts a recording, or logs an error and changes nothing if one is running or observers are just
// being told. The order under the lock matters: the options come before the new buffer, whose kind
// they decide, and the mode, configuration and filters come before the flags computed from them.
// Events of the previous recording that were not taken by a flush are lost with the old buffer.
void TraceLog::SetEnabled(const TraceConfig& config, int options) {
  std::vector<EnabledStateObserver*> observer_list;
  std::map<AsyncEnabledStateObserver*, AsyncObserverState> observer_map;
  {
    AutoLock lock(lock_);
    if (dispatching_to_observer_list_) {
      LOG(ERROR) << "Recording cannot be switched from an observer";
      return;
    }
    if (mode_ != DISABLED) {
      LOG(ERROR) << "Recording is already on";
      return;
    }
    trace_options_.store(options, std::memory_order_relaxed);
    trace_config_ = config;
    filter_configs_ = config.event_filters();
    mode_ = RECORDING_MODE;
    UseNextTraceBuffer();
    UpdateCategoryGroupEnabledFlags();

    // Observers are called without the lock, so they may query the log. Until the flag is cleared,
    // attempts to switch recording on or off have no effect.
    dispatching_to_observer_list_ = true;
    observer_list = enabled_state_observer_list_;
    observer_map = async_observers_;
  }
  NotifyEnabledStateObservers(/*enabled=*/true, observer_list, observer_map);
  AutoLock lock(lock_);
  dispatching_to_observer_list_ = false;
}

void TraceLog::SetDisabled() {
  AutoLock lock(lock_);
  SetDisabledWhileLocked();
}

// Called and left with lock_ held, but releases it in between to tell the observers. It does
// nothing when recording is already off or while observers are being told, which lets a flush call
// it without asking first.
void TraceLog::SetDisabledWhileLocked() {
  lock_.AssertAcquired();
  if (mode_ == DISABLED || dispatching_to_observer_list_)
    return;

  mode_ = DISABLED;
  // No sampling thread is ever started in this program, so there is none
  // to stop here.
  trace_config_.Clear();
  // Filters belong to the recording that configured them.
  filter_configs_.clear();
  watch_category_.store(nullptr, std::memory_order_relaxed);
  watch_event_name_.clear();
  // Comes after the mode and the configurations are cleared, so the bits that can remain are those
  // of the event callback and the ETW export.
  UpdateCategoryGroupEnabledFlags();
  AddMetadataEventsWhileLocked();
  metadata_events_.clear();

  dispatching_to_observer_list_ = true;
  // Copied because the lists can change while the lock is released below.
  std::vector<EnabledStateObserver*> observer_list =
      enabled_state_observer_list_;
  std::map<AsyncEnabledStateObserver*, AsyncObserverState> observer_map =
      async_observers_;
  {
    AutoUnlock unlock(lock_);
    NotifyEnabledStateObservers(/*enabled=*/false, observer_list, observer_map);
  }
  dispatching_to_observer_list_ = false;
}

// static
void TraceLog::NotifyEnabledStateObservers(
    bool enabled,
    const std::vector<EnabledStateObserver*>& observers,
    const std::map<AsyncEnabledStateObserver*, AsyncObserverState>&
        async_observers) {
  // These observers run here, on the thread that made the switch, one after another in the order
  // of the list.
  for (EnabledStateObserver* observer : observers) {
    if (enabled)
      observer->OnTraceLogEnabled();
    else
      observer->OnTraceLogDisabled();
  }
  void (AsyncEnabledStateObserver::*async_method)() =
      enabled ? &AsyncEnabledStateObserver::OnTraceLogEnabled
              : &AsyncEnabledStateObserver::OnTraceLogDisabled;
  // These are told later, on the task runner noted when they registered. Binding to the weak
  // pointer turns the task into nothing if the listener has gone by then.
  for (const auto& it : async_observers) {
    it.second.task_runner->PostTask(FROM_HERE,
                                    Bind(async_method, it.second.observer));
  }
}

// Closes a recording: moves the metadata events set aside into the shared chunk, then adds one
// event for each fact known about the process and its threads. Where the buffer has no room left,
// the event is dropped.
void TraceLog::AddMetadataEventsWhileLocked() {
  lock_.AssertAcquired();

  while (!metadata_events_.empty()) {
    TraceEvent* event = AddEventToThreadSharedChunkWhileLocked(
        nullptr, /*check_buffer_is_full=*/false);
    if (event)
      event->MoveFrom(std::move(metadata_events_.back()));
    // Removed even if there was no room for it; otherwise the loop would not end. Working from the
    // back stores the events in reverse order.
    metadata_events_.pop_back();
  }

  // One metadata event with one argument, into the shared chunk. The
  // buffer is not checked for being full: these events close a recording.
  auto add_metadata_event = [this](int thread_id, const char* metadata_name,
                                   const char* arg_name, const auto& value) {
    // Skipping the check has two more effects: lock_ is not released in the middle of this work,
    // and the closing events do not set the overflow time for a recording that had room until
    // then.
    InitializeMetadataEvent(
        AddEventToThreadSharedChunkWhileLocked(
            /*handle=*/nullptr, /*check_buffer_is_full=*/false),
        thread_id, metadata_name, arg_name, value);
  };

  SYSTEM_INFO system_info;
  ::GetSystemInfo(&system_info);
  add_metadata_event(0, "num_cpus", "number",
                     static_cast<int>(system_info.dwNumberOfProcessors));

  const int current_thread_id = static_cast<int>(::GetCurrentThreadId());
  if (process_sort_index_ != 0) {
    add_metadata_event(current_thread_id, "process_sort_index", "sort_index",
                       process_sort_index_);
  }

  if (!process_name_.empty()) {
    add_metadata_event(current_thread_id, "process_name", "name",
                       process_name_);
  }

  if (!process_labels_.empty()) {
    // All labels become one string: "a" and "b" give "a,b".
    std::string labels;
    for (const auto& it : process_labels_) {
      if (!labels.empty())
        labels += ",";
      labels += it.second;
    }
    add_metadata_event(current_thread_id, "process_labels", "labels", labels);
  }

  for (const auto& it : thread_sort_indices_) {
    // An index of 0 counts as not set, as it does for the process above.
    if (it.second == 0)
      continue;
    add_metadata_event(it.first, "thread_sort_index", "sort_index", it.second);
  }

  {
    // Taken while lock_ is held. Taking the two in the opposite order anywhere else could
    // deadlock.
    AutoLock thread_info_lock(thread_info_lock_);
    for (const auto& it : thread_names_) {
      // The console echo creates an empty entry when it looks up a thread without a name, and such
      // an entry has nothing to tell.
      if (it.second.empty())
        continue;
      add_metadata_event(it.first, "thread_name", "name", it.second);
    }
  }

  if (!buffer_limit_reached_timestamp_.is_null()) {
    add_metadata_event(current_thread_id, "trace_buffer_overflowed",
                       "overflowed_at_ts",
                       buffer_limit_reached_timestamp_.ToInternalValue());
  }
}

// Signals its event when the last posted flush task has run, or has been
// dropped with its loop.
class TraceLog::FlushToken : public RefCountedThreadSafe<FlushToken> {
 public:
  explicit FlushToken(std::shared_ptr<WaitableEvent> done)
      : done_(std::move(done)) {}

 private:
  friend class RefCountedThreadSafe<FlushToken>;
  ~FlushToken() { done_->Signal(); }

  // Shared with the waiting flush, so that a task which comes after the wait has timed out still
  // has an event to signal.
  std::shared_ptr<WaitableEvent> done_;
};

// The token is not used in the body. The bound task holds a reference to it, and that alone keeps
// the flush waiting until the task is done.
void TraceLog::FlushCurrentThreadForToken(int generation,
                                          scoped_refptr<FlushToken> token) {
  FlushCurrentThread(generation);
}

// The check matters for a task that runs late: by then the thread may have a buffer of a newer
// generation, whose events must stay where they are.
void TraceLog::FlushCurrentThread(int generation) {
  ThreadLocalEventBuffer* buffer = thread_local_event_buffer();
  // Deleting the buffer hands its chunk back; the thread makes a new one
  // with its next event.
  if (buffer && buffer->generation() == generation)
    delete buffer;
}

// Stops the recording, gathers the chunks of all threads and hands the full buffer to the caller,
// leaving a new empty one. It can block for up to the flush timeout. It must be called without
// lock_, which the other threads need to return their chunks.
std::unique_ptr<TraceBuffer> TraceLog::TakeTraceBufferForFlush() {
  std::vector<scoped_refptr<SingleThreadTaskRunner>> task_runners;
  int generation;
  {
    AutoLock lock(lock_);
    SetDisabledWhileLocked();
    generation = generation_.load(std::memory_order_relaxed);
    // The loop of this thread is left out: the thread is about to block in the wait below and
    // could not run the task.
    for (MessageLoop* message_loop : thread_message_loops_) {
      if (message_loop != MessageLoop::current())
        task_runners.push_back(message_loop->task_runner());
    }
  }

  FlushCurrentThread(generation);

  // The other threads write their chunks without the lock, so each hands
  // its own back, on its own loop.
  auto done = std::make_shared<WaitableEvent>(
      WaitableEvent::ResetPolicy::MANUAL,
      WaitableEvent::InitialState::NOT_SIGNALED);
  {
    // The scope ends the local reference before the wait. Were it still held, the token could not
    // go away and the wait would last its full 30 seconds. If there is no other loop, the event is
    // signalled at the end of this scope and the wait returns at once.
    scoped_refptr<FlushToken> token(new FlushToken(done));
    for (const auto& task_runner : task_runners) {
      task_runner->PostTask(FROM_HERE,
                            Bind(&TraceLog::FlushCurrentThreadForToken,
                                 Unretained(this), generation, token));
    }
  }
  if (!done->TimedWait(kFlushTimeout))
    LOG(ERROR) << "Threads with a message loop did not flush their events";

  AutoLock lock(lock_);
  // The shared chunk holds the closing metadata and the events of threads without a buffer, so it
  // has to go back before the buffer is moved out.
  if (thread_shared_chunk_) {
    logged_events_->ReturnChunk(thread_shared_chunk_index_,
                                std::move(thread_shared_chunk_));
  }
  std::unique_ptr<TraceBuffer> previous_logged_events =
      std::move(logged_events_);
  // A chunk that a late thread returns now goes nowhere.
  UseNextTraceBuffer();
  return previous_logged_events;
}

// Returns a copy made under the lock; after a recording has stopped, this is the cleared
// configuration.
TraceConfig TraceLog::GetCurrentTraceConfig() const {
  AutoLock lock(lock_);
  return trace_config_;
}

// Works with or without a recording. The callback and its configuration are stored before the
// flags are updated, because the update reads both.
void TraceLog::SetEventCallbackEnabled(const TraceConfig& config,
                                       EventCallback callback) {
  AutoLock lock(lock_);
  event_callback_.store(callback, std::memory_order_relaxed);
  event_callback_trace_config_ = config;
  UpdateCategoryGroupEnabledFlags();
}

// A thread that loaded the callback just before this may still call it after this has returned, so
// the function must stay callable.
void TraceLog::SetEventCallbackDisabled() {
  AutoLock lock(lock_);
  event_callback_.store(nullptr, std::memory_order_relaxed);
  event_callback_trace_config_.Clear();
  UpdateCategoryGroupEnabledFlags();
}

void TraceLog::SetWatchEvent(const std::string& category_name,
                             const std::string& event_name,
                             const Closure& callback) {
  // Looked up before the lock is taken, because the lookup may take the same lock to add the
  // category.
  const unsigned char* category =
      GetCategoryGroupEnabledInternal(category_name.c_str());
  AutoLock lock(lock_);
  watch_category_.store(category, std::memory_order_relaxed);
  watch_event_name_ = event_name;
  watch_event_callback_ = callback;
}

void TraceLog::CancelWatchEvent() {
  AutoLock lock(lock_);
  watch_category_.store(nullptr, std::memory_order_relaxed);
  watch_event_name_.clear();
  watch_event_callback_.Reset();
}

// Takes effect with the next buffer that is created; 0 brings back the sizes chosen by the
// options.
void TraceLog::SetBufferChunksForTesting(size_t max_chunks) {
  AutoLock lock(lock_);
  buffer_chunks_for_testing_ = max_chunks;
}

void TraceLog::SetProcessName(const std::string& name) {
  AutoLock lock(lock_);
  process_name_ = name;
}

void TraceLog::SetProcessSortIndex(int sort_index) {
  AutoLock lock(lock_);
  process_sort_index_ = sort_index;
}

// An empty label removes the entry, so the label list in the metadata never gets an empty part.
void TraceLog::UpdateProcessLabel(int label_id, const std::string& label) {
  AutoLock lock(lock_);
  if (label.empty())
    process_labels_.erase(label_id);
  else
    process_labels_[label_id] = label;
}

// Written as metadata when the recording stops, so it may be set at any time before that.
void TraceLog::SetThreadSortIndex(int thread_id, int sort_index) {
  AutoLock lock(lock_);
  thread_sort_indices_[thread_id] = sort_index;
}

void TraceLog::SetCurrentThreadBlocksMessageLoop() {
  // Marked first, so that no new buffer is made for this thread. Deleting the old one then returns
  // its chunk, since later flushes cannot ask a blocked loop for it.
  thread_blocks_message_loop_.Set(kThreadBlocksMessageLoop);
  delete thread_local_event_buffer();
}

bool TraceLog::OnThreadBufferMemoryDumpForTesting(const MemoryDumpArgs& args,
                                                  ProcessMemoryDump* pmd) {
  ThreadLocalEventBuffer* buffer = thread_local_event_buffer();
  // False means that the thread has no buffer; a buffer without a chunk still gives true.
  return buffer && buffer->OnMemoryDump(args, pmd);
}

std::string TraceLog::GetThreadNamesForTesting(int thread_id) {
  AutoLock thread_info_lock(thread_info_lock_);
  auto it = thread_names_.find(thread_id);
  return it == thread_names_.end() ? std::string() : it->second;
}

// static
uint32_t TraceLog::GetCategoryFilterBitmap(const unsigned char* enabled) {
  return g_category_group_filters[CategoryIndexOf(enabled)];
}

// static
size_t TraceLog::GetFilterCountForTesting() {
  AutoLock lock(GetInstance()->lock_);
  return GetCategoryGroupFilters().size();
}

// static
size_t TraceLog::GetCategoryGroupCountForTesting() {
  return g_category_index.load(std::memory_order_acquire);
}

// static
void TraceLog::ResetFiltersForTesting() {
  TraceLog* log = GetInstance();
  AutoLock lock(log->lock_);
  // During a recording the update below would make the filters again from the active
  // configurations.
  DCHECK_EQ(DISABLED, log->mode_);
  GetCategoryGroupFilters().clear();
  // Clears the bits that referred to the removed filters; with the log disabled there are no
  // configurations from which to make new ones.
  log->UpdateCategoryGroupEnabledFlags();
}

// static
void TraceLog::SetFilterFactoryForTesting(FilterFactoryForTesting factory) {
  AutoLock lock(GetInstance()->lock_);
  g_filter_factory_for_testing = factory;
}

// The metadata events and the buffer are measured under the lock, since other threads may add to
// them or replace them. The result is written out after the lock is released.
bool TraceLog::OnMemoryDump(const MemoryDumpArgs& args,
                            ProcessMemoryDump* pmd) {
  TraceEventMemoryOverhead overhead;
  overhead.Add("TraceLog", sizeof(*this));
  {
    AutoLock lock(lock_);
    for (const auto& metadata_event : metadata_events_)
      metadata_event->EstimateTraceMemoryOverhead(&overhead);
    logged_events_->EstimateTraceMemoryOverhead(&overhead);
  }
  overhead.AddSelf();
  overhead.DumpInto("tracing/main_trace_log", pmd);
  return true;
}

}  // namespace trace_event
}  // namespace base
