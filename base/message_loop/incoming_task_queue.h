#ifndef BASE_MESSAGE_LOOP_INCOMING_TASK_QUEUE_H_
#define BASE_MESSAGE_LOOP_INCOMING_TASK_QUEUE_H_

#include <stdint.h>

#include <atomic>
#include <new>
#include <utility>

#include "base/callback.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/pending_task.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {

class MessageLoop;

namespace internal {

// A batch of tasks handed from posters to the loop, first in first out:
// a list of fixed-size chunks, with the chunks emptied kept as spares up to
// a bound. The two sides swap batches, spares included, so the chunks the
// loop empties go back to the posters: a busy loop allocates nothing per
// task for its queues, and a burst grows the batch a chunk at a time,
// never copying a task, and hands the chunks beyond the bound back.
class TaskBatch {
 public:
  TaskBatch() = default;
  // Destroys the tasks left, oldest first.
  ~TaskBatch();

  bool empty() const { return !head_; }

  // Makes a task at the tail from |args|, PendingTask's constructor's; a
  // new chunk, when one is needed and no spare is left, is allocated here.
  // Inline, as the loop's per-task path.
  template <typename... Args>
  PendingTask* Emplace(Args&&... args) {
    if (!tail_ || tail_->end == kTasksPerChunk)
      AddChunk();
    PendingTask* pending_task =
        new (tail_->At(tail_->end)) PendingTask(std::forward<Args>(args)...);
    ++tail_->end;
    return pending_task;
  }

  // Moves the oldest task out; the batch must not be empty.
  PendingTask Pop() {
    DCHECK(!empty());
    Chunk* chunk = head_;
    PendingTask* slot = chunk->At(chunk->begin);
    PendingTask pending_task(std::move(*slot));
    slot->~PendingTask();
    if (++chunk->begin == chunk->end)
      DropHead();
    return pending_task;
  }

  void swap(TaskBatch& other);

 private:
  // A chunk is under 20 KB: small enough for the heap's ordinary blocks,
  // large enough that chunk handling is a fraction of a task's cost.
  static constexpr uint32_t kTasksPerChunk = 256;
  // Spares kept by each batch: 4096 tasks' worth.
  static constexpr int kMaxSpareChunks = 16;

  struct Chunk {
    PendingTask* At(uint32_t index) {
      return std::launder(reinterpret_cast<PendingTask*>(storage)) + index;
    }

    Chunk* next;
    // The tasks in [begin, end) are alive.
    uint32_t begin;
    uint32_t end;
    alignas(PendingTask) unsigned char storage[kTasksPerChunk *
                                               sizeof(PendingTask)];
  };

  // Links a spare or new chunk at the tail.
  void AddChunk();

  // Unlinks the emptied head chunk and keeps it as a spare or frees it.
  void DropHead();

  // Every chunk from |head_| to |tail_| holds at least one task.
  Chunk* head_ = nullptr;
  Chunk* tail_ = nullptr;
  Chunk* spares_ = nullptr;
  int spare_count_ = 0;

  DISALLOW_COPY_AND_ASSIGN(TaskBatch);
};

// Where any thread posts tasks for a message loop. The loop takes the
// whole queue at once when its own work queue runs dry, so a busy loop
// costs posters one compare-and-swap each and the loop one per batch, and
// the loop's pump is woken only when a post finds the loop not already
// scheduled.
//
// One atomic word holds the queue's lock, whether the loop is scheduled,
// whether it is closing, and how many posters are waking its pump. Every
// change of the word is a compare-and-swap from an unlocked value, except
// the unlocking store of the lock's holder; so a post is one
// compare-and-swap and a plain store, and the loop's destruction sees, in
// the same word, when the last poster that may touch its pump is done.
class IncomingTaskQueue : public RefCountedThreadSafe<IncomingTaskQueue> {
 public:
  explicit IncomingTaskQueue(MessageLoop* message_loop);

  // Queues |task| to run after |delay| (none when not positive). False, with
  // the closure released on the calling thread, when the loop is closing
  // (and the caller is not the loop's thread) or gone.
  bool AddToIncomingQueue(const tracked_objects::Location& from_here,
                          const Closure& task,
                          TimeDelta delay,
                          bool nestable);

  // Swaps the incoming queue into the empty |work_queue|; with nothing
  // incoming, marks the loop as no longer scheduled. Returns the number of
  // high-resolution tasks handed over. Loop thread only.
  int ReloadWorkQueue(TaskBatch* work_queue);

  // Called first when the loop is destroyed, on the destroying thread:
  // from now on posts from other threads fail, and posts from this thread
  // (the destructors of the tasks being deleted) are still queued. Returns
  // once no other thread is waking the pump.
  void StartClosing();

  // Called last when the loop is destroyed: every later post fails. Hands
  // the tasks still queued to |leftovers|, for the loop to destroy on its
  // thread.
  void Close(TaskBatch* leftovers);

  // Called when the loop is bound to its thread: tasks posted before wake
  // it up now, later posts schedule work as usual.
  void StartScheduling();

 private:
  friend class RefCountedThreadSafe<IncomingTaskQueue>;
  virtual ~IncomingTaskQueue();

  // The bits of |state_|.
  enum : uint32_t {
    // Held while the queue, the counters and |message_loop_| are used.
    kLocked = 1u << 0,
    // The loop will look at the queue again without a wake-up: set by a
    // post that wakes it, cleared by a reload that finds nothing.
    kScheduled = 1u << 1,
    // The loop is bound; posts before then only queue.
    kReady = 1u << 2,
    // The loop is being destroyed: only its own thread may post.
    kClosing = 1u << 3,
    // The loop is gone: nobody may post.
    kClosed = 1u << 4,
    // The rest counts the posters between unlocking and the end of their
    // ScheduleWork() call.
    kOneWaker = 1u << 5,
  };

  // The state, once the lock is free; |spins| counts the waits.
  uint32_t LoadUnlocked(int* spins) const;

  // Takes the lock and returns the state it replaced (unlocked). With
  // |refusable|, returns kRefused instead when posts from this thread are
  // refused.
  static constexpr uint32_t kRefused = ~0u;
  uint32_t LockState(bool refusable);

  // Drops the lock, leaving |state| (an unlocked value).
  void UnlockState(uint32_t state) {
    state_.store(state, std::memory_order_release);
  }

  // Removes one waker once its ScheduleWork() call has returned.
  void DidWake();

  // Tasks posted with a delay below this are high-resolution.
  static constexpr int kHighResolutionTaskThresholdMs = 32;

  std::atomic<uint32_t> state_;

  // The thread that destroys the loop; written before kClosing is set and
  // read only after it is seen.
  PlatformThreadId closing_thread_id_;

  // Guarded by kLocked.
  TaskBatch incoming_queue_;
  // High-resolution tasks posted since the last reload.
  int high_res_task_count_;
  int next_sequence_num_;
  // Null once the queue is closed.
  MessageLoop* message_loop_;

  DISALLOW_COPY_AND_ASSIGN(IncomingTaskQueue);
};

}  // namespace internal
}  // namespace base

#endif  // BASE_MESSAGE_LOOP_INCOMING_TASK_QUEUE_H_
