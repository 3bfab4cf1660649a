#include "base/message_loop/incoming_task_queue.h"

#include <windows.h>

#include <utility>

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/spin_wait.h"

namespace base {
namespace internal {

TaskBatch::~TaskBatch() {
  while (!empty())
    Pop();
  while (spares_) {
    Chunk* spare = spares_;
    spares_ = spare->next;
    delete spare;
  }
}

void TaskBatch::AddChunk() {
  Chunk* chunk = spares_;
  if (chunk) {
    spares_ = chunk->next;
    --spare_count_;
  } else {
    chunk = new Chunk;
  }
  chunk->next = nullptr;
  chunk->begin = chunk->end = 0;
  if (tail_)
    tail_->next = chunk;
  else
    head_ = chunk;
  tail_ = chunk;
}

void TaskBatch::DropHead() {
  Chunk* chunk = head_;
  head_ = chunk->next;
  if (!head_)
    tail_ = nullptr;
  if (spare_count_ < kMaxSpareChunks) {
    chunk->next = spares_;
    spares_ = chunk;
    ++spare_count_;
  } else {
    delete chunk;
  }
}

void TaskBatch::swap(TaskBatch& other) {
  std::swap(head_, other.head_);
  std::swap(tail_, other.tail_);
  std::swap(spares_, other.spares_);
  std::swap(spare_count_, other.spare_count_);
}

IncomingTaskQueue::IncomingTaskQueue(MessageLoop* message_loop)
    : state_(0),
      closing_thread_id_(kInvalidThreadId),
      high_res_task_count_(0),
      next_sequence_num_(0),
      message_loop_(message_loop) {}

IncomingTaskQueue::~IncomingTaskQueue() {
  // The loop closed the queue and took its tasks before letting go of it.
  DCHECK(state_.load() & kClosed);
  DCHECK(incoming_queue_.empty());
}

uint32_t IncomingTaskQueue::LoadUnlocked(int* spins) const {
  uint32_t state = state_.load(std::memory_order_acquire);
  while (state & kLocked) {
    SpinWait(spins);
    state = state_.load(std::memory_order_acquire);
  }
  return state;
}

uint32_t IncomingTaskQueue::LockState(bool refusable) {
  for (int spins = 0;;) {
    uint32_t state = LoadUnlocked(&spins);
    if (refusable && (state & (kClosing | kClosed)) &&
        ((state & kClosed) ||
         closing_thread_id_ != PlatformThread::CurrentId())) {
      return kRefused;
    }
    if (state_.compare_exchange_weak(state, state | kLocked,
                                     std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return state;
    }
  }
}

void IncomingTaskQueue::DidWake() {
  for (int spins = 0;;) {
    uint32_t state = LoadUnlocked(&spins);
    DCHECK_GE(state, static_cast<uint32_t>(kOneWaker));
    if (state_.compare_exchange_weak(state, state - kOneWaker,
                                     std::memory_order_release,
                                     std::memory_order_relaxed)) {
      return;
    }
  }
}

bool IncomingTaskQueue::AddToIncomingQueue(
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay,
    bool nestable) {
  TimeTicks delayed_run_time;
  if (delay > TimeDelta())
    delayed_run_time = TimeTicks::Now() + delay;
  // Short delays need a finer system timer than the default 15.6 ms to be
  // met; the loop asks for one while such tasks wait.
  const bool is_high_res =
      delay > TimeDelta() && !delay.is_max() &&
      delay.InMilliseconds() < kHighResolutionTaskThresholdMs;

  uint32_t state = LockState(/*refusable=*/true);
  if (state == kRefused) {
    // Nothing was taken from the caller's closure: a refused post costs the
    // dying loop nothing.
    return false;
  }

  // Made in place: no copy of the task is moved or destroyed on the way.
  PendingTask* pending_task =
      incoming_queue_.Emplace(from_here, task, delayed_run_time, nestable);
  pending_task->is_high_res = is_high_res;
  if (is_high_res)
    ++high_res_task_count_;
  // The counter wraps; the delayed queue compares sequence numbers by
  // their difference, so order survives the wrap.
  pending_task->sequence_num = next_sequence_num_;
  next_sequence_num_ =
      static_cast<int>(static_cast<unsigned>(next_sequence_num_) + 1u);
  MessageLoop* message_loop = message_loop_;
  message_loop->task_annotator()->DidQueueTask("MessageLoop::PostTask",
                                               *pending_task);

  // A bound loop that is not scheduled has found the queue empty and may
  // sleep: wake it. It then empties the queue before it sleeps again, so
  // no further wake-up is needed until a reload finds it empty. A closing
  // loop is not woken: only its own thread posts, and it destroys the
  // tasks instead.
  bool wake = (state & (kReady | kScheduled | kClosing)) == kReady;
  if (!wake) {
    UnlockState(state);
    return true;
  }
  // Counted as a waker until ScheduleWork() returns, so that the loop (and
  // its pump) cannot go away under the call; the call itself is outside
  // the lock, since waking the pump may take a while and the loop's thread
  // needs the queue meanwhile.
  UnlockState((state | kScheduled) + kOneWaker);
  message_loop->ScheduleWork();
  DidWake();
  return true;
}

int IncomingTaskQueue::ReloadWorkQueue(TaskBatch* work_queue) {
  DCHECK(work_queue->empty());
  uint32_t state = LockState(/*refusable=*/false);
  if (incoming_queue_.empty()) {
    // The loop is about to run out of work: the next post must wake it.
    state &= ~kScheduled;
  } else {
    incoming_queue_.swap(*work_queue);
  }
  int high_res_tasks = high_res_task_count_;
  high_res_task_count_ = 0;
  UnlockState(state);
  return high_res_tasks;
}

void IncomingTaskQueue::StartClosing() {
  // Published by the compare-and-swap below.
  closing_thread_id_ = PlatformThread::CurrentId();
  uint32_t state = LockState(/*refusable=*/false);
  DCHECK(!(state & (kClosing | kClosed)));
  UnlockState(state | kClosing);

  // No post wakes the pump any more; those that do already finish within
  // one ScheduleWork() call, which never blocks.
  while (state_.load(std::memory_order_acquire) >= kOneWaker)
    ::SwitchToThread();
}

void IncomingTaskQueue::Close(TaskBatch* leftovers) {
  uint32_t state = LockState(/*refusable=*/false);
  DCHECK(state & kClosing);
  DCHECK_LT(state, static_cast<uint32_t>(kOneWaker));
  incoming_queue_.swap(*leftovers);
  message_loop_ = nullptr;
  UnlockState(state | kClosed);
}

void IncomingTaskQueue::StartScheduling() {
  // On the loop's thread, which cannot destroy the loop meanwhile: no need
  // to count as a waker.
  uint32_t state = LockState(/*refusable=*/false);
  DCHECK(!(state & kReady));
  state |= kReady;
  bool wake = !incoming_queue_.empty();
  if (wake)
    state |= kScheduled;
  MessageLoop* message_loop = message_loop_;
  UnlockState(state);
  if (wake)
    message_loop->ScheduleWork();
}

}  // namespace internal
}  // namespace base
