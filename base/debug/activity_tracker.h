// Activity tracking: each thread keeps, in persistent memory that any
// process mapping the same segment can read, a header about itself and a
// stack of what it is doing (running a task, waiting for an event, joining a
// thread, ...), so that a crash or hang report can show it.
//
//   // Only tests create a global tracker; the product never does, so Get()
//   // is null and the scoped activities below record nothing.
//   GlobalActivityTracker global(
//       std::make_unique<LocalPersistentMemoryAllocator>(64 << 10, 0, 0, ""),
//       /*stack_depth=*/4);
//   ScopedGlobalActivityTrackerForTesting scoped_global(&global);
//   {
//     ScopedEventWaitActivity wait(&event);  // pushed on this thread's stack
//     ...
//   }                                        // popped
//
// A thread's tracker memory, little-endian, offsets from the start of the
// block's data:
//    0  u32  cookie, kHeaderCookie once initialised (written last)
//    4  u32  reserved
//    8  i64  process id
//   16  i64  thread id (the 32-bit id; the high half stays 0)
//   24  i64  start time (base::Time internal value)
//   32  i64  start ticks (base::TimeTicks internal value)
//   40  u32  number of activity slots
//   44  u32  stack depth: pushes minus pops, may exceed the slot count
//   48  u32  change count: +1 for every push and pop, so that a reader in
//            another process can tell that the stack moved while it copied
//   52  32   thread name, NUL-terminated (at most 31 characters)
//   84  4    padding
//   88  n × kActivitySlotSize activity slots, outermost first:
//        0  i64  time (base::TimeTicks internal value)
//        8  u64  origin address (the program counter that caused it)
//       16  u64  data (depends on the type)
//       24  u8   activity type (Activity::Type)
//       25  87   reserved, zero

#ifndef BASE_DEBUG_ACTIVITY_TRACKER_H_
#define BASE_DEBUG_ACTIVITY_TRACKER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread_local_storage.h"

namespace base {
namespace debug {

// One entry of a thread's activity stack.
struct Activity {
  enum Type : uint8_t {
    ACT_NULL = 0,
    ACT_TASK = 1 << 4,
    ACT_TASK_RUN = ACT_TASK,
    ACT_LOCK = 2 << 4,
    ACT_LOCK_ACQUIRE = ACT_LOCK,
    ACT_LOCK_RELEASE,
    ACT_EVENT = 3 << 4,
    ACT_EVENT_WAIT = ACT_EVENT,
    ACT_EVENT_SIGNAL,
    ACT_THREAD = 4 << 4,
    ACT_THREAD_START = ACT_THREAD,
    ACT_THREAD_JOIN,
    ACT_PROCESS = 5 << 4,
    ACT_PROCESS_START = ACT_PROCESS,
    ACT_PROCESS_WAIT,
  };

  int64_t time_internal;    // base::TimeTicks when it began.
  uint64_t origin_address;  // The program counter that caused it.
  uint8_t activity_type;
  uint64_t data;  // Depends on the type: a sequence number, an id, ...
};

// The activity stack of one thread over memory it does not own. The thread
// that made it pushes and pops; a tracker that adopted the memory of
// another (in another process, say) only reads it.
class ThreadActivityTracker {
 public:
  static constexpr uint32_t kHeaderCookie = 0xC0029B26;
  static constexpr size_t kHeaderSize = 88;
  static constexpr size_t kActivitySlotSize = 112;
  // The name field holds this many characters and a NUL.
  static constexpr size_t kMaxThreadNameLength = 31;
  // Smaller memory makes an invalid tracker.
  static constexpr size_t kMinStackSlots = 2;
  static constexpr size_t kMinMemorySize =
      kHeaderSize + kMinStackSlots * kActivitySlotSize;  // 312

  // The memory a tracker of |stack_depth| slots needs.
  static constexpr size_t SizeForStackDepth(size_t stack_depth) {
    return kHeaderSize + stack_depth * kActivitySlotSize;
  }

  // Over the |size| bytes at |base| (8-aligned, kept by the caller for the
  // tracker's life), with (|size| - kHeaderSize) / kActivitySlotSize slots.
  // Memory whose cookie is set is adopted, valid only if its header passes
  // the checks of IsValid(). Other memory is initialised for the calling
  // thread (its ids, the current times, its registered name), the cookie
  // last. No |base|, less than kMinMemorySize bytes, or more than 2^32 - 1
  // slots make an invalid tracker, which leaves the memory alone.
  ThreadActivityTracker(void* base, size_t size);
  virtual ~ThreadActivityTracker();

  // Records an activity while the depth is below the slot count; the depth
  // grows in any case, so that pops stay paired with pushes. Nothing on an
  // invalid tracker.
  void PushActivity(const void* origin, Activity::Type type, uint64_t data);
  // Undoes the last push; nothing at depth 0 or on an invalid tracker.
  void PopActivity();

  // Cookie, process id, thread id, start time and ticks set, the slot count
  // the one expected from the size, the name NUL-terminated, and the tracker
  // not found invalid before.
  [[nodiscard]] bool IsValid() const;

  // The number of slots.
  size_t capacity() const { return stack_slots_; }
  // Pushes minus pops; 0 for an invalid tracker.
  size_t depth() const;
  // The recorded activities, outermost first (at most capacity()); empty
  // for an invalid tracker.
  std::vector<Activity> Snapshot() const;

  // The header's fields, as stored.
  int64_t process_id() const;
  int64_t thread_id() const;
  // At most kMaxThreadNameLength characters, up to the first NUL: another
  // process may rewrite the field, its terminator too, at any time.
  std::string thread_name() const;

 private:
  struct Header;
  struct ActivitySlot;

  Header* const header_;
  ActivitySlot* const stack_;
  const uint32_t stack_slots_;
  bool valid_;

  DISALLOW_COPY_AND_ASSIGN(ThreadActivityTracker);
};

class GlobalActivityTracker;

// A thread's tracker in a block of the global tracker's allocator; its
// destruction (when its thread ends) hands the block back.
class ManagedActivityTracker : public ThreadActivityTracker {
 public:
  ManagedActivityTracker(GlobalActivityTracker* global,
                         PersistentMemoryAllocator::Reference mem_reference,
                         void* base,
                         size_t size);
  // Zeroes the block, then frees it for reuse (see
  // GlobalActivityTracker).
  ~ManagedActivityTracker() override;

  PersistentMemoryAllocator::Reference mem_reference() const {
    return mem_reference_;
  }

 private:
  GlobalActivityTracker* const global_;
  const PersistentMemoryAllocator::Reference mem_reference_;
  void* const mem_base_;

  DISALLOW_COPY_AND_ASSIGN(ManagedActivityTracker);
};

// Hands every thread its activity tracker, in a block of one persistent
// memory allocator, kept in a thread-local slot that frees it when the
// thread ends.
class GlobalActivityTracker {
 public:
  // Type ids of tracker blocks, in use and free. A block changes between
  // them with a compare-exchange, so processes sharing the segment never
  // take the same block.
  static constexpr uint32_t kTypeIdActivityTracker = 0x5D7381B0;
  static constexpr uint32_t kTypeIdActivityTrackerFree = 0x3F0272FC;
  // The most freed blocks remembered for reuse; more are found again by a
  // walk of the allocator's queue.
  static constexpr size_t kMaxFreeListSize = 100;

  // Thread trackers of |stack_depth| slots in |allocator|. Takes a slot of
  // thread-local storage (a process has at most 255). It does not become
  // the process's tracker (see ScopedGlobalActivityTrackerForTesting).
  // Destroy it only after the threads that got trackers have ended, except
  // the calling thread, whose tracker it frees.
  GlobalActivityTracker(std::unique_ptr<PersistentMemoryAllocator> allocator,
                        size_t stack_depth);
  ~GlobalActivityTracker();

  // The process's tracker: null in the product, which never makes one.
  static GlobalActivityTracker* Get();

  // The calling thread's tracker, or null when it has none yet.
  ThreadActivityTracker* GetTrackerForCurrentThread() const;
  // The calling thread's tracker, made when absent; null when no memory
  // for one is left.
  ThreadActivityTracker* GetOrCreateTrackerForCurrentThread();
  // Makes the calling thread's tracker in a freed block (this process's
  // free list first, then a walk of the allocator's queue for blocks that
  // any process freed) or a new one, records the live count into
  // "ActivityTracker.ThreadTrackers.Count", and stores it in the slot. When
  // no block is left: records the live count into
  // "ActivityTracker.ThreadTrackers.MemLimitTrackerCount" and returns null.
  // The calling thread must have no tracker yet.
  ThreadActivityTracker* CreateTrackerForCurrentThread();
  // Frees the calling thread's tracker now, as its thread's end would.
  void ReleaseTrackerForCurrentThreadForTesting();

  // Trackers alive (of threads that have not ended).
  int thread_tracker_count() const {
    return thread_tracker_count_.load(std::memory_order_relaxed);
  }
  PersistentMemoryAllocator* allocator() { return allocator_.get(); }
  size_t stack_memory_size() const { return stack_memory_size_; }

 private:
  friend class ManagedActivityTracker;
  friend class ScopedGlobalActivityTrackerForTesting;

  // Called by a ManagedActivityTracker's destructor once it zeroed its
  // block.
  void ReturnTrackerMemory(PersistentMemoryAllocator::Reference ref);

  // The slot's destructor.
  static void OnTLSDestroy(void* value);

  const std::unique_ptr<PersistentMemoryAllocator> allocator_;
  const size_t stack_memory_size_;
  ThreadLocalStorage::StaticSlot this_thread_tracker_;
  std::atomic<int> thread_tracker_count_;

  Lock lock_;
  // Blocks freed by this process's threads, last freed last. Guarded by
  // |lock_|.
  std::vector<PersistentMemoryAllocator::Reference> available_memories_;

  DISALLOW_COPY_AND_ASSIGN(GlobalActivityTracker);
};

// Test only: makes |tracker| the process's tracker (Get()) until destroyed,
// then puts back the previous one. |tracker| must outlive it.
class ScopedGlobalActivityTrackerForTesting {
 public:
  explicit ScopedGlobalActivityTrackerForTesting(
      GlobalActivityTracker* tracker);
  ~ScopedGlobalActivityTrackerForTesting();

 private:
  GlobalActivityTracker* const previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedGlobalActivityTrackerForTesting);
};

// Pushes an activity on the calling thread's stack for the life of the
// object, when the process has a global tracker.
class ScopedActivity {
 public:
  ScopedActivity(const void* origin, Activity::Type type, uint64_t data);
  ~ScopedActivity();

 private:
  ThreadActivityTracker* tracker_;

  DISALLOW_COPY_AND_ASSIGN(ScopedActivity);
};

// Running a task posted at |posted_from| (its program counter) with
// |sequence_num|.
class ScopedTaskRunActivity : public ScopedActivity {
 public:
  ScopedTaskRunActivity(const void* posted_from, uint64_t sequence_num)
      : ScopedActivity(posted_from, Activity::ACT_TASK_RUN, sequence_num) {}
};

// The following take the caller's return address as the origin.

// Waiting for the event at |event|.
class ScopedEventWaitActivity : public ScopedActivity {
 public:
  __attribute__((noinline)) explicit ScopedEventWaitActivity(const void* event)
      : ScopedActivity(__builtin_return_address(0),
                       Activity::ACT_EVENT_WAIT,
                       reinterpret_cast<uintptr_t>(event)) {}
};

// Joining the thread |thread_id|.
class ScopedThreadJoinActivity : public ScopedActivity {
 public:
  __attribute__((noinline)) explicit ScopedThreadJoinActivity(
      uint32_t thread_id)
      : ScopedActivity(__builtin_return_address(0),
                       Activity::ACT_THREAD_JOIN,
                       thread_id) {}
};

// Waiting for the process |process_id| to end.
class ScopedProcessWaitActivity : public ScopedActivity {
 public:
  __attribute__((noinline)) explicit ScopedProcessWaitActivity(
      uint32_t process_id)
      : ScopedActivity(__builtin_return_address(0),
                       Activity::ACT_PROCESS_WAIT,
                       process_id) {}
};

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_ACTIVITY_TRACKER_H_
