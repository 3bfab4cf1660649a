#include "base/debug/activity_tracker.h"

#include <windows.h>

#include <string.h>

#include <limits>
#include <string>

#include "base/logging.h"
#include "base/metrics/histogram.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {
namespace debug {

namespace {

// The process's tracker. Only the test override sets it.
std::atomic<GlobalActivityTracker*> g_global_tracker{nullptr};

// A reader copies the stack while the owner may push and pop; it retries
// this often when the change count moved under it.
constexpr int kMaxSnapshotAttempts = 10;

}  // namespace

struct ThreadActivityTracker::Header {
  std::atomic<uint32_t> cookie;
  uint32_t reserved;
  int64_t process_id;
  int64_t thread_id;
  int64_t start_time;
  int64_t start_ticks;
  uint32_t stack_slots;
  std::atomic<uint32_t> current_depth;
  std::atomic<uint32_t> change_count;
  char thread_name[kMaxThreadNameLength + 1];
  char padding[4];
};

struct ThreadActivityTracker::ActivitySlot {
  int64_t time_internal;
  uint64_t origin_address;
  uint64_t data;
  uint8_t activity_type;
  uint8_t reserved[87];
};

namespace {

// The slot count of |size| bytes, or 0 when they make an invalid tracker.
uint32_t SlotsForSize(const void* base, size_t size) {
  if (!base || size < ThreadActivityTracker::kMinMemorySize)
    return 0;
  size_t slots = (size - ThreadActivityTracker::kHeaderSize) /
                 ThreadActivityTracker::kActivitySlotSize;
  if (slots > std::numeric_limits<uint32_t>::max())
    return 0;
  return static_cast<uint32_t>(slots);
}

}  // namespace

ThreadActivityTracker::ThreadActivityTracker(void* base, size_t size)
    : header_(SlotsForSize(base, size) ? static_cast<Header*>(base) : nullptr),
      stack_(header_ ? reinterpret_cast<ActivitySlot*>(
                           static_cast<char*>(base) + kHeaderSize)
                     : nullptr),
      stack_slots_(SlotsForSize(base, size)),
      valid_(false) {
  // The layout is read by other processes: it must not depend on the
  // compiler.
  static_assert(sizeof(std::atomic<uint32_t>) == 4,
                "atomic u32 is not 4 bytes");
  static_assert(offsetof(Header, process_id) == 8, "");
  static_assert(offsetof(Header, thread_id) == 16, "");
  static_assert(offsetof(Header, start_time) == 24, "");
  static_assert(offsetof(Header, start_ticks) == 32, "");
  static_assert(offsetof(Header, stack_slots) == 40, "");
  static_assert(offsetof(Header, current_depth) == 44, "");
  static_assert(offsetof(Header, thread_name) == 52, "");
  static_assert(sizeof(Header) == kHeaderSize, "header size");
  static_assert(offsetof(ActivitySlot, activity_type) == 24, "");
  static_assert(sizeof(ActivitySlot) == kActivitySlotSize, "slot size");

  if (!header_)
    return;

  if (header_->cookie.load(std::memory_order_acquire) != 0) {
    // Another tracker (maybe in another process) made this memory: adopt
    // it, as far as it looks sound.
    valid_ = true;
    valid_ = IsValid();
    return;
  }

  header_->reserved = 0;
  header_->process_id = ::GetCurrentProcessId();
  header_->thread_id = PlatformThread::CurrentId();
  header_->start_time = Time::Now().ToInternalValue();
  header_->start_ticks = TimeTicks::Now().ToInternalValue();
  header_->stack_slots = stack_slots_;
  header_->current_depth.store(0, std::memory_order_relaxed);
  header_->change_count.store(0, std::memory_order_relaxed);
  memset(header_->thread_name, 0, sizeof(header_->thread_name));
  const char* name = PlatformThread::GetName();
  if (name)
    strncpy(header_->thread_name, name, kMaxThreadNameLength);
  memset(header_->padding, 0, sizeof(header_->padding));
  memset(stack_, 0, stack_slots_ * kActivitySlotSize);
  // Last, and released: a reader that sees the cookie sees the rest.
  header_->cookie.store(kHeaderCookie, std::memory_order_release);
  valid_ = true;
}

ThreadActivityTracker::~ThreadActivityTracker() = default;

void ThreadActivityTracker::PushActivity(const void* origin,
                                         Activity::Type type,
                                         uint64_t data) {
  if (!valid_)
    return;
  const uint32_t depth = header_->current_depth.load(std::memory_order_relaxed);
  if (depth < stack_slots_) {
    ActivitySlot& slot = stack_[depth];
    slot.time_internal = TimeTicks::Now().ToInternalValue();
    slot.origin_address = reinterpret_cast<uintptr_t>(origin);
    slot.data = data;
    slot.activity_type = type;
  }
  // Published after the entry, for a reader on another thread or process.
  header_->current_depth.store(depth + 1, std::memory_order_release);
  header_->change_count.fetch_add(1, std::memory_order_release);
}

void ThreadActivityTracker::PopActivity() {
  if (!valid_)
    return;
  const uint32_t depth = header_->current_depth.load(std::memory_order_relaxed);
  if (depth == 0)
    return;
  header_->current_depth.store(depth - 1, std::memory_order_release);
  header_->change_count.fetch_add(1, std::memory_order_release);
}

bool ThreadActivityTracker::IsValid() const {
  return valid_ && header_ &&
         header_->cookie.load(std::memory_order_acquire) == kHeaderCookie &&
         header_->process_id != 0 && header_->thread_id != 0 &&
         header_->start_time != 0 && header_->start_ticks != 0 &&
         header_->stack_slots == stack_slots_ &&
         header_->thread_name[kMaxThreadNameLength] == '\0';
}

size_t ThreadActivityTracker::depth() const {
  if (!valid_)
    return 0;
  return header_->current_depth.load(std::memory_order_acquire);
}

std::vector<Activity> ThreadActivityTracker::Snapshot() const {
  std::vector<Activity> activities;
  if (!valid_)
    return activities;
  for (int attempt = 0; attempt < kMaxSnapshotAttempts; ++attempt) {
    const uint32_t before =
        header_->change_count.load(std::memory_order_acquire);
    size_t depth = header_->current_depth.load(std::memory_order_acquire);
    if (depth > stack_slots_)
      depth = stack_slots_;
    activities.resize(depth);
    for (size_t i = 0; i < depth; ++i) {
      activities[i].time_internal = stack_[i].time_internal;
      activities[i].origin_address = stack_[i].origin_address;
      activities[i].activity_type = stack_[i].activity_type;
      activities[i].data = stack_[i].data;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (header_->change_count.load(std::memory_order_relaxed) == before)
      return activities;
  }
  // The owner keeps changing its stack; what was copied last may mix
  // entries, which a report shows rather than nothing.
  return activities;
}

int64_t ThreadActivityTracker::process_id() const {
  return header_ ? header_->process_id : 0;
}

int64_t ThreadActivityTracker::thread_id() const {
  return header_ ? header_->thread_id : 0;
}

std::string ThreadActivityTracker::thread_name() const {
  if (!header_)
    return std::string();
  // Copied once, then measured in the copy: the field cannot change
  // between the two.
  char name[kMaxThreadNameLength];
  memcpy(name, header_->thread_name, sizeof(name));
  return std::string(name, strnlen(name, sizeof(name)));
}

ManagedActivityTracker::ManagedActivityTracker(
    GlobalActivityTracker* global,
    PersistentMemoryAllocator::Reference mem_reference,
    void* base,
    size_t size)
    : ThreadActivityTracker(base, size),
      global_(global),
      mem_reference_(mem_reference),
      mem_base_(base) {}

ManagedActivityTracker::~ManagedActivityTracker() {
  // Zeroed before it is marked free, so that whoever takes the block next,
  // in any process, finds it as new.
  memset(mem_base_, 0, global_->stack_memory_size());
  global_->ReturnTrackerMemory(mem_reference_);
}

GlobalActivityTracker::GlobalActivityTracker(
    std::unique_ptr<PersistentMemoryAllocator> allocator,
    size_t stack_depth)
    : allocator_(std::move(allocator)),
      stack_memory_size_(ThreadActivityTracker::SizeForStackDepth(stack_depth)),
      thread_tracker_count_(0) {
  CHECK(allocator_);
  this_thread_tracker_.Initialize(&OnTLSDestroy);
  // Reserved now, so that a thread's end never allocates under the lock.
  available_memories_.reserve(kMaxFreeListSize);
}

GlobalActivityTracker::~GlobalActivityTracker() {
  DCHECK_NE(this, g_global_tracker.load()) << "still the process's tracker";
  ReleaseTrackerForCurrentThreadForTesting();
  this_thread_tracker_.Free();
}

// static
GlobalActivityTracker* GlobalActivityTracker::Get() {
  return g_global_tracker.load(std::memory_order_acquire);
}

ThreadActivityTracker* GlobalActivityTracker::GetTrackerForCurrentThread()
    const {
  return static_cast<ThreadActivityTracker*>(this_thread_tracker_.Get());
}

ThreadActivityTracker*
GlobalActivityTracker::GetOrCreateTrackerForCurrentThread() {
  ThreadActivityTracker* tracker = GetTrackerForCurrentThread();
  return tracker ? tracker : CreateTrackerForCurrentThread();
}

ThreadActivityTracker* GlobalActivityTracker::CreateTrackerForCurrentThread() {
  DCHECK(!GetTrackerForCurrentThread());

  PersistentMemoryAllocator::Reference mem_reference =
      PersistentMemoryAllocator::kReferenceNull;
  {
    AutoLock auto_lock(lock_);
    // A block on the list may have been taken by another process's walk
    // since; the type change tells.
    while (!available_memories_.empty()) {
      PersistentMemoryAllocator::Reference candidate =
          available_memories_.back();
      available_memories_.pop_back();
      if (allocator_->ChangeType(candidate, kTypeIdActivityTracker,
                                 kTypeIdActivityTrackerFree)) {
        mem_reference = candidate;
        break;
      }
    }
  }

  if (!mem_reference) {
    mem_reference = allocator_->Allocate(
        static_cast<uint32_t>(stack_memory_size_), kTypeIdActivityTracker);
    if (mem_reference) {
      allocator_->MakeIterable(mem_reference);
    } else {
      // The segment is full: look for a block that a thread of any process
      // freed. One made by a process with deeper stacks is big enough; one
      // with shallower stacks is not, and is left to its kind.
      PersistentMemoryAllocator::Iterator iter(allocator_.get());
      PersistentMemoryAllocator::Reference candidate;
      while ((candidate = iter.GetNextOfType(kTypeIdActivityTrackerFree)) !=
             0) {
        if (allocator_->GetAllocSize(candidate) < stack_memory_size_)
          continue;
        if (allocator_->ChangeType(candidate, kTypeIdActivityTracker,
                                   kTypeIdActivityTrackerFree)) {
          mem_reference = candidate;
          break;
        }
      }
    }
  }

  if (!mem_reference) {
    static HistogramBase* const mem_limit_histogram =
        Histogram::FactoryGetCounts(
            "ActivityTracker.ThreadTrackers.MemLimitTrackerCount", 1000);
    mem_limit_histogram->Add(thread_tracker_count());
    return nullptr;
  }

  void* mem_base = allocator_->GetAsArray<char>(
      mem_reference, kTypeIdActivityTracker, stack_memory_size_);
  if (!mem_base) {
    // The segment was found corrupt meanwhile: the block cannot be trusted
    // to hold a tracker.
    return nullptr;
  }
  ManagedActivityTracker* tracker = new ManagedActivityTracker(
      this, mem_reference, mem_base, stack_memory_size_);
  this_thread_tracker_.Set(tracker);

  const int count =
      thread_tracker_count_.fetch_add(1, std::memory_order_relaxed) + 1;
  static HistogramBase* const count_histogram = LinearHistogram::FactoryGet(
      "ActivityTracker.ThreadTrackers.Count", 1, 100, 101,
      HistogramBase::kUmaTargetedHistogramFlag);
  count_histogram->Add(count);
  return tracker;
}

void GlobalActivityTracker::ReleaseTrackerForCurrentThreadForTesting() {
  ThreadActivityTracker* tracker = GetTrackerForCurrentThread();
  if (!tracker)
    return;
  this_thread_tracker_.Set(nullptr);
  delete tracker;
}

void GlobalActivityTracker::ReturnTrackerMemory(
    PersistentMemoryAllocator::Reference ref) {
  thread_tracker_count_.fetch_sub(1, std::memory_order_relaxed);
  // A block whose type someone else changed is no longer ours to list.
  if (!allocator_->ChangeType(ref, kTypeIdActivityTrackerFree,
                              kTypeIdActivityTracker)) {
    return;
  }
  AutoLock auto_lock(lock_);
  // Beyond the list's size the block is found again by a walk of the queue.
  if (available_memories_.size() < kMaxFreeListSize)
    available_memories_.push_back(ref);
}

// static
void GlobalActivityTracker::OnTLSDestroy(void* value) {
  delete static_cast<ManagedActivityTracker*>(value);
}

ScopedGlobalActivityTrackerForTesting::ScopedGlobalActivityTrackerForTesting(
    GlobalActivityTracker* tracker)
    : previous_(g_global_tracker.exchange(tracker)) {}

ScopedGlobalActivityTrackerForTesting::
    ~ScopedGlobalActivityTrackerForTesting() {
  g_global_tracker.store(previous_);
}

ScopedActivity::ScopedActivity(const void* origin,
                               Activity::Type type,
                               uint64_t data)
    : tracker_(nullptr) {
  GlobalActivityTracker* global = GlobalActivityTracker::Get();
  if (!global)
    return;
  tracker_ = global->GetOrCreateTrackerForCurrentThread();
  if (tracker_)
    tracker_->PushActivity(origin, type, data);
}

ScopedActivity::~ScopedActivity() {
  if (tracker_)
    tracker_->PopActivity();
}

}  // namespace debug
}  // namespace base
