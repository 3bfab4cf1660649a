#include "base/threading/sequenced_worker_pool.h"

#include <objbase.h>
#include <stdint.h>
#include <windows.h>

#include <atomic>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/metrics/histogram.h"
#include "base/single_thread_task_runner.h"
#include "base/strings/stringprintf.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/simple_thread.h"
#include "base/threading/thread_local.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/trace_event.h"
#include "base/tracked_objects.h"

namespace base {

namespace {

// Whether any pool of the process ever created a worker: until then a
// shutdown has nothing to wait for.
std::atomic<bool> g_worker_created{false};

// Sequence token ids, unique in the process; the first is 1.
std::atomic<int> g_last_sequence_number{0};

// The worker that runs on the current thread, if any.
LazyInstance<ThreadLocalPointer<void>>::Leaky g_current_worker =
    LAZY_INSTANCE_INITIALIZER;

// The pool's lock and its condition variables: a slim reader/writer lock
// taken exclusively, which the system condition variables wait on.
class PoolLock {
 public:
  PoolLock() = default;

  void Acquire() { ::AcquireSRWLockExclusive(&lock_); }
  void Release() { ::ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;

  DISALLOW_COPY_AND_ASSIGN(PoolLock);
};

class AutoPoolLock {
 public:
  explicit AutoPoolLock(PoolLock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoPoolLock() { lock_.Release(); }

 private:
  PoolLock& lock_;

  DISALLOW_COPY_AND_ASSIGN(AutoPoolLock);
};

class AutoPoolUnlock {
 public:
  explicit AutoPoolUnlock(PoolLock& lock) : lock_(lock) { lock_.Release(); }
  ~AutoPoolUnlock() { lock_.Acquire(); }

 private:
  PoolLock& lock_;

  DISALLOW_COPY_AND_ASSIGN(AutoPoolUnlock);
};

class PoolConditionVariable {
 public:
  PoolConditionVariable() = default;

  // Waits with |lock| held; it is held again on return.
  void Wait(PoolLock& lock) {
    ::SleepConditionVariableSRW(&cv_, lock.native(), INFINITE, 0);
  }

  // As Wait(), for at most |max_time|, rounded up to whole milliseconds so
  // that a waiter does not spin through the last fraction.
  void TimedWait(PoolLock& lock, TimeDelta max_time) {
    int64_t ms = max_time.InMillisecondsRoundedUp();
    if (ms < 0)
      ms = 0;
    if (ms >= static_cast<int64_t>(INFINITE))
      ms = INFINITE - 1;
    ::SleepConditionVariableSRW(&cv_, lock.native(), static_cast<DWORD>(ms), 0);
  }

  void Signal() { ::WakeConditionVariable(&cv_); }

 private:
  CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;

  DISALLOW_COPY_AND_ASSIGN(PoolConditionVariable);
};

struct SequencedTask {
  SequencedTask()
      : birth_tally(nullptr),
        sequence_token_id(0),
        trace_id(0),
        sequence_task_number(0),
        shutdown_behavior(SequencedWorkerPool::BLOCK_SHUTDOWN) {}

  tracked_objects::Births* birth_tally;
  tracked_objects::TrackedTime time_posted;
  int sequence_token_id;
  int trace_id;
  int64_t sequence_task_number;
  SequencedWorkerPool::WorkerShutdown shutdown_behavior;
  tracked_objects::Location posted_from;
  Closure task;
  // When the task may run; the pending set is ordered by it.
  TimeTicks time_to_run;
};

// Earlier run time first; equal times in posting order.
struct SequencedTaskLessThan {
  bool operator()(const SequencedTask& lhs, const SequencedTask& rhs) const {
    if (lhs.time_to_run != rhs.time_to_run)
      return lhs.time_to_run < rhs.time_to_run;
    return lhs.sequence_task_number < rhs.sequence_task_number;
  }
};

// Ties the trace event of a post to the one of its run.
unsigned long long GetTaskTraceID(const SequencedTask& task, void* pool) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(task.trace_id)) << 32) |
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pool));
}

}  // namespace

// A runner for one sequence of a pool; it keeps the pool alive.
class SequencedWorkerPoolSequencedTaskRunner : public SequencedTaskRunner {
 public:
  SequencedWorkerPoolSequencedTaskRunner(
      scoped_refptr<SequencedWorkerPool> pool,
      SequencedWorkerPool::SequenceToken token,
      SequencedWorkerPool::WorkerShutdown shutdown_behavior)
      : pool_(std::move(pool)),
        token_(token),
        shutdown_behavior_(shutdown_behavior) {}

  // TaskRunner:
  bool PostDelayedTask(const tracked_objects::Location& from_here,
                       const Closure& task,
                       TimeDelta delay) override {
    // A delayed task must never hold shutdown up.
    SequencedWorkerPool::WorkerShutdown behavior =
        delay.is_zero() ? shutdown_behavior_
                        : SequencedWorkerPool::SKIP_ON_SHUTDOWN;
    return pool_->PostTaskInternal(token_, behavior, from_here, task, delay);
  }

  bool RunsTasksOnCurrentThread() const override {
    return pool_->IsRunningSequenceOnCurrentThread(token_);
  }

  // SequencedTaskRunner: the pool has no nested loops.
  bool PostNonNestableDelayedTask(const tracked_objects::Location& from_here,
                                  const Closure& task,
                                  TimeDelta delay) override {
    return PostDelayedTask(from_here, task, delay);
  }

 private:
  ~SequencedWorkerPoolSequencedTaskRunner() override = default;

  const scoped_refptr<SequencedWorkerPool> pool_;
  const SequencedWorkerPool::SequenceToken token_;
  const SequencedWorkerPool::WorkerShutdown shutdown_behavior_;

  DISALLOW_COPY_AND_ASSIGN(SequencedWorkerPoolSequencedTaskRunner);
};

// One worker thread. It keeps the pool alive until its loop ends; the pool's
// inner state owns it and joins it when the pool is destroyed.
class SequencedWorkerPool::Worker : public SimpleThread {
 public:
  // Starts the thread at once.
  Worker(scoped_refptr<SequencedWorkerPool> worker_pool,
         int thread_number,
         const std::string& thread_name_prefix)
      : SimpleThread(thread_name_prefix +
                     StringPrintf("Worker%d", thread_number)),
        worker_pool_(std::move(worker_pool)),
        pool_(worker_pool_.get()),
        task_shutdown_behavior_(BLOCK_SHUTDOWN),
        is_processing_task_(false) {
    Start();
  }

  ~Worker() override = default;

  // SimpleThread:
  void Run() override;

  static Worker* GetForCurrentThread() {
    return static_cast<Worker*>(g_current_worker.Get().Get());
  }

  SequencedWorkerPool* pool() const { return pool_; }

  void set_running_task_info(SequenceToken token,
                             WorkerShutdown shutdown_behavior) {
    task_sequence_token_ = token;
    task_shutdown_behavior_ = shutdown_behavior;
    is_processing_task_ = true;
  }

  void reset_running_task_info() { is_processing_task_ = false; }

  SequenceToken task_sequence_token() const { return task_sequence_token_; }
  WorkerShutdown task_shutdown_behavior() const {
    return task_shutdown_behavior_;
  }
  bool is_processing_task() const { return is_processing_task_; }

 private:
  scoped_refptr<SequencedWorkerPool> worker_pool_;
  // The pool, also after |worker_pool_| is dropped; only compared.
  SequencedWorkerPool* const pool_;

  // Of the running task; read only on this worker's thread.
  SequenceToken task_sequence_token_;
  WorkerShutdown task_shutdown_behavior_;
  bool is_processing_task_;

  DISALLOW_COPY_AND_ASSIGN(Worker);
};

class SequencedWorkerPool::Inner {
 public:
  Inner(SequencedWorkerPool* worker_pool,
        size_t max_threads,
        const std::string& thread_name_prefix);
  // Joins the workers, which have left their loops: they kept the pool
  // alive until then.
  ~Inner();

  SequenceToken GetNamedSequenceToken(const std::string& name);

  bool PostTask(SequenceToken sequence_token,
                WorkerShutdown shutdown_behavior,
                const tracked_objects::Location& from_here,
                const Closure& task,
                TimeDelta delay);

  bool RunsTasksOnCurrentThread() const;
  bool IsRunningSequenceOnCurrentThread(SequenceToken sequence_token) const;

  void Shutdown(int max_new_blocking_tasks_after_shutdown);
  bool IsShutdownInProgress();

  // The body of every worker.
  void ThreadLoop(Worker* this_worker);

 private:
  enum GetWorkStatus {
    GET_WORK_FOUND = 0,
    GET_WORK_NOT_FOUND = 1,
    GET_WORK_WAIT = 2,
  };

  using PendingTaskSet = std::set<SequencedTask, SequencedTaskLessThan>;

  // Takes the next runnable task out of the pending set, or says how long
  // to wait for a delayed one. After shutdown, unstarted tasks that do not
  // block shutdown are moved to |delete_these_outside_lock|, so that their
  // closures are released without the lock.
  GetWorkStatus GetWork(SequencedTask* task,
                        TimeDelta* wait_time,
                        std::vector<Closure>* delete_these_outside_lock);

  // Bookkeeping around one task run, under the lock. WillRunWorkerTask()
  // returns the number of a worker to create, or 0.
  int WillRunWorkerTask(const SequencedTask& task);
  void DidRunWorkerTask(const SequencedTask& task);

  // Whether a task of |sequence_token_id| may start now: it has no sequence
  // or its sequence runs nowhere.
  bool IsSequenceTokenRunnable(int sequence_token_id) const;

  // Whether the calling thread is a worker of this pool that runs a task
  // which does not block shutdown.
  bool IsRunningNonBlockingTaskOnCurrentThread() const;

  // Under the lock: the number of a new worker when one would help (a
  // runnable task waits and no worker is free), or 0. Only one worker is
  // created at a time.
  int PrepareToStartAdditionalThreadIfHelpful();
  // Outside the lock: creates the worker decided above.
  void FinishStartingAdditionalThread(int thread_number);

  void SignalHasWork() { has_work_cv_.Signal(); }

  // Whether nothing holds shutdown up any more.
  bool CanShutdown() const;

  SequencedWorkerPool* const worker_pool_;

  mutable PoolLock lock_;
  PoolConditionVariable has_work_cv_;
  PoolConditionVariable can_shutdown_cv_;

  const size_t max_threads_;
  const std::string thread_name_prefix_;

  std::map<std::string, int> named_sequence_tokens_;
  std::map<PlatformThreadId, std::unique_ptr<Worker>> threads_;
  bool thread_being_created_;
  size_t waiting_thread_count_;
  // Running tasks that are not CONTINUE_ON_SHUTDOWN.
  size_t blocking_shutdown_thread_count_;
  PendingTaskSet pending_tasks_;
  int64_t next_sequence_task_number_;
  // Queued BLOCK_SHUTDOWN tasks.
  size_t blocking_shutdown_pending_task_count_;
  // Sequences whose task runs now.
  std::set<int> current_sequences_;
  int trace_id_;
  bool shutdown_called_;
  int max_blocking_tasks_after_shutdown_;

  DISALLOW_COPY_AND_ASSIGN(Inner);
};

void SequencedWorkerPool::Worker::Run() {
  // Tasks may use COM; each worker is its own apartment.
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_current_worker.Get().Set(this);

  worker_pool_->inner_->ThreadLoop(this);

  // The pool may go with this reference; deleting it from here is deferred
  // to its creating thread (see OnDestruct).
  worker_pool_ = nullptr;

  if (SUCCEEDED(hr))
    ::CoUninitialize();
}

SequencedWorkerPool::Inner::Inner(SequencedWorkerPool* worker_pool,
                                  size_t max_threads,
                                  const std::string& thread_name_prefix)
    : worker_pool_(worker_pool),
      max_threads_(max_threads),
      thread_name_prefix_(thread_name_prefix),
      thread_being_created_(false),
      waiting_thread_count_(0),
      blocking_shutdown_thread_count_(0),
      next_sequence_task_number_(0),
      blocking_shutdown_pending_task_count_(0),
      trace_id_(0),
      shutdown_called_(false),
      max_blocking_tasks_after_shutdown_(0) {}

SequencedWorkerPool::Inner::~Inner() {
  for (auto& entry : threads_)
    entry.second->Join();
  threads_.clear();
}

SequencedWorkerPool::SequenceToken
SequencedWorkerPool::Inner::GetNamedSequenceToken(const std::string& name) {
  AutoPoolLock lock(lock_);
  auto found = named_sequence_tokens_.find(name);
  if (found != named_sequence_tokens_.end())
    return SequenceToken(found->second);
  int id = g_last_sequence_number.fetch_add(1) + 1;
  named_sequence_tokens_.insert(std::make_pair(name, id));
  return SequenceToken(id);
}

bool SequencedWorkerPool::Inner::PostTask(
    SequenceToken sequence_token,
    WorkerShutdown shutdown_behavior,
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay) {
  SequencedTask sequenced;
  sequenced.sequence_token_id = sequence_token.id();
  sequenced.shutdown_behavior = shutdown_behavior;
  sequenced.posted_from = from_here;
  sequenced.task = task;
  sequenced.time_to_run = TimeTicks::Now() + delay;
  sequenced.birth_tally =
      tracked_objects::ThreadData::TallyABirthIfActive(from_here);
  sequenced.time_posted = tracked_objects::ThreadData::Now();

  int create_thread_id = 0;
  {
    AutoPoolLock lock(lock_);
    if (shutdown_called_) {
      if (shutdown_behavior != BLOCK_SHUTDOWN)
        return false;
      // A task that shutdown does not wait for cannot add one it would.
      if (IsRunningNonBlockingTaskOnCurrentThread())
        return false;
      if (max_blocking_tasks_after_shutdown_ <= 0) {
        DLOG(WARNING) << "BLOCK_SHUTDOWN task refused after shutdown";
        return false;
      }
      --max_blocking_tasks_after_shutdown_;
    }

    sequenced.trace_id = trace_id_++;
    TRACE_EVENT_WITH_FLOW0(TRACE_DISABLED_BY_DEFAULT("toplevel.flow"),
                           "SequencedWorkerPool::Inner::PostTask",
                           TRACE_ID_MANGLE(GetTaskTraceID(sequenced, this)),
                           TRACE_EVENT_FLAG_FLOW_OUT);

    sequenced.sequence_task_number = next_sequence_task_number_++;
    pending_tasks_.insert(std::move(sequenced));
    if (shutdown_behavior == BLOCK_SHUTDOWN)
      ++blocking_shutdown_pending_task_count_;

    create_thread_id = PrepareToStartAdditionalThreadIfHelpful();
  }

  // Outside the lock: a new thread takes time to start, and a woken worker
  // wants the lock at once.
  if (create_thread_id)
    FinishStartingAdditionalThread(create_thread_id);
  else
    SignalHasWork();
  return true;
}

bool SequencedWorkerPool::Inner::RunsTasksOnCurrentThread() const {
  Worker* worker = Worker::GetForCurrentThread();
  return worker && worker->pool() == worker_pool_;
}

bool SequencedWorkerPool::Inner::IsRunningSequenceOnCurrentThread(
    SequenceToken sequence_token) const {
  Worker* worker = Worker::GetForCurrentThread();
  return worker && worker->pool() == worker_pool_ &&
         worker->is_processing_task() &&
         sequence_token.Equals(worker->task_sequence_token());
}

void SequencedWorkerPool::Inner::Shutdown(
    int max_new_blocking_tasks_after_shutdown) {
  TimeTicks shutdown_wait_begin;
  {
    AutoPoolLock lock(lock_);
    if (shutdown_called_)
      return;
    shutdown_called_ = true;
    max_blocking_tasks_after_shutdown_ = max_new_blocking_tasks_after_shutdown;

    if (!g_worker_created.load(std::memory_order_acquire))
      return;

    // One worker wakes, finds the shutdown and wakes the next as it leaves.
    SignalHasWork();

    if (CanShutdown())
      return;

    // A worker of this pool waiting for the pool would wait for itself.
    if (RunsTasksOnCurrentThread()) {
      LOG(ERROR) << "Shutdown of a worker pool from one of its own workers "
                    "does not wait for its tasks";
      return;
    }

    shutdown_wait_begin = TimeTicks::Now();
    while (!CanShutdown())
      can_shutdown_cv_.Wait(lock_);
  }
  TimeDelta waited = TimeTicks::Now() - shutdown_wait_begin;
  GetShutdownDelayTimeHistogram()->Add(
      static_cast<HistogramBase::Sample>(std::min<int64_t>(
          waited.InMilliseconds(), std::numeric_limits<int32_t>::max())));
}

bool SequencedWorkerPool::Inner::IsShutdownInProgress() {
  AutoPoolLock lock(lock_);
  return shutdown_called_;
}

void SequencedWorkerPool::Inner::ThreadLoop(Worker* this_worker) {
  {
    AutoPoolLock lock(lock_);
    DCHECK(thread_being_created_);
    thread_being_created_ = false;
    threads_[PlatformThread::CurrentId()].reset(this_worker);

    while (true) {
      SequencedTask task;
      TimeDelta wait_time;
      std::vector<Closure> delete_these_outside_lock;
      GetWorkStatus status =
          GetWork(&task, &wait_time, &delete_these_outside_lock);

      if (status == GET_WORK_FOUND) {
        INTERNAL_TRACE_EVENT_ADD_SCOPED(
            TRACE_DISABLED_BY_DEFAULT("toplevel.flow"),
            "SequencedWorkerPool::Inner::ThreadLoop",
            TRACE_ID_MANGLE(GetTaskTraceID(task, this)),
            TRACE_EVENT_FLAG_FLOW_IN, "src_file", task.posted_from.file_name(),
            "src_func", task.posted_from.function_name());
        const bool capture_context =
            trace_event::AllocationContextTracker::capture_enabled();
        if (capture_context) {
          trace_event::AllocationContextTracker::GetInstanceForCurrentThread()
              ->PushCurrentTaskContext(task.posted_from.file_name());
        }

        int new_thread_id = WillRunWorkerTask(task);
        {
          AutoPoolUnlock unlock(lock_);
          // A task was taken; another worker may find the next one.
          SignalHasWork();
          delete_these_outside_lock.clear();

          if (new_thread_id)
            FinishStartingAdditionalThread(new_thread_id);

          this_worker->set_running_task_info(
              SequenceToken(task.sequence_token_id), task.shutdown_behavior);

          tracked_objects::TaskStopwatch stopwatch;
          stopwatch.Start();
          task.task.Run();
          stopwatch.Stop();
          if (task.birth_tally) {
            tracked_objects::ThreadData::TallyADeath(
                *task.birth_tally,
                stopwatch.StartTime().MillisecondsSince(task.time_posted),
                stopwatch);
          }

          // Released here, without the lock: its destructor may post.
          task.task = Closure();
          this_worker->reset_running_task_info();
        }

        DidRunWorkerTask(task);
        if (capture_context) {
          trace_event::AllocationContextTracker::GetInstanceForCurrentThread()
              ->PopCurrentTaskContext(task.posted_from.file_name());
        }
        continue;
      }

      if (shutdown_called_ && blocking_shutdown_pending_task_count_ == 0) {
        AutoPoolUnlock unlock(lock_);
        delete_these_outside_lock.clear();
        break;
      }

      // Releasing closures may have posted tasks: look again first.
      if (!delete_these_outside_lock.empty()) {
        AutoPoolUnlock unlock(lock_);
        delete_these_outside_lock.clear();
        continue;
      }

      ++waiting_thread_count_;
      if (status == GET_WORK_NOT_FOUND)
        has_work_cv_.Wait(lock_);
      else
        has_work_cv_.TimedWait(lock_, wait_time);
      --waiting_thread_count_;
    }
  }

  // The next worker leaves too, and a waiting shutdown looks again.
  SignalHasWork();
  can_shutdown_cv_.Signal();
}

SequencedWorkerPool::Inner::GetWorkStatus SequencedWorkerPool::Inner::GetWork(
    SequencedTask* task,
    TimeDelta* wait_time,
    std::vector<Closure>* delete_these_outside_lock) {
  const TimeTicks current_time = TimeTicks::Now();
  auto i = pending_tasks_.begin();
  while (i != pending_tasks_.end()) {
    // Its sequence runs on another worker: it waits, later tasks may go.
    if (!IsSequenceTokenRunnable(i->sequence_token_id)) {
      ++i;
      continue;
    }

    if (shutdown_called_ && i->shutdown_behavior != BLOCK_SHUTDOWN) {
      delete_these_outside_lock->push_back(i->task);
      i = pending_tasks_.erase(i);
      continue;
    }

    if (i->time_to_run > current_time) {
      // The set is ordered by run time: nothing after it is due either.
      *wait_time = i->time_to_run - current_time;
      return GET_WORK_WAIT;
    }

    *task = std::move(pending_tasks_.extract(i).value());
    if (task->shutdown_behavior == BLOCK_SHUTDOWN)
      --blocking_shutdown_pending_task_count_;
    return GET_WORK_FOUND;
  }
  return GET_WORK_NOT_FOUND;
}

int SequencedWorkerPool::Inner::WillRunWorkerTask(const SequencedTask& task) {
  if (task.sequence_token_id)
    current_sequences_.insert(task.sequence_token_id);
  if (task.shutdown_behavior != CONTINUE_ON_SHUTDOWN)
    ++blocking_shutdown_thread_count_;
  // This worker is busy now; if more can run, another worker may help.
  return PrepareToStartAdditionalThreadIfHelpful();
}

void SequencedWorkerPool::Inner::DidRunWorkerTask(const SequencedTask& task) {
  if (task.shutdown_behavior != CONTINUE_ON_SHUTDOWN) {
    DCHECK_GT(blocking_shutdown_thread_count_, 0u);
    --blocking_shutdown_thread_count_;
  }
  if (task.sequence_token_id)
    current_sequences_.erase(task.sequence_token_id);
}

bool SequencedWorkerPool::Inner::IsSequenceTokenRunnable(
    int sequence_token_id) const {
  return !sequence_token_id ||
         current_sequences_.find(sequence_token_id) == current_sequences_.end();
}

bool SequencedWorkerPool::Inner::IsRunningNonBlockingTaskOnCurrentThread()
    const {
  Worker* worker = Worker::GetForCurrentThread();
  return worker && worker->pool() == worker_pool_ &&
         worker->is_processing_task() &&
         worker->task_shutdown_behavior() != BLOCK_SHUTDOWN;
}

int SequencedWorkerPool::Inner::PrepareToStartAdditionalThreadIfHelpful() {
  if (shutdown_called_ || thread_being_created_ ||
      threads_.size() >= max_threads_ || waiting_thread_count_ != 0) {
    return 0;
  }
  for (const SequencedTask& pending : pending_tasks_) {
    if (IsSequenceTokenRunnable(pending.sequence_token_id)) {
      // Keeps shutdown from finishing and a second creation from starting
      // until the new worker runs its loop.
      thread_being_created_ = true;
      return static_cast<int>(threads_.size() + 1);
    }
  }
  return 0;
}

void SequencedWorkerPool::Inner::FinishStartingAdditionalThread(
    int thread_number) {
  g_worker_created.store(true, std::memory_order_release);
  // The worker enters itself into |threads_| once its loop runs.
  Worker* worker = new Worker(scoped_refptr<SequencedWorkerPool>(worker_pool_),
                              thread_number, thread_name_prefix_);
  if (worker->HasBeenStarted())
    return;

  // No thread: the tasks wait for the next post to try again, and a
  // shutdown must not wait for a worker that will never come.
  LOG(ERROR) << "Worker pool " << thread_name_prefix_
             << " could not start a worker thread";
  delete worker;
  {
    AutoPoolLock lock(lock_);
    thread_being_created_ = false;
  }
  can_shutdown_cv_.Signal();
}

bool SequencedWorkerPool::Inner::CanShutdown() const {
  if (thread_being_created_ || blocking_shutdown_thread_count_ != 0)
    return false;
  // Queued blocking tasks hold shutdown up only while a worker exists that
  // can run them.
  return blocking_shutdown_pending_task_count_ == 0 || threads_.empty();
}

SequencedWorkerPool::SequencedWorkerPool(size_t max_threads,
                                         const std::string& thread_name_prefix)
    : constructor_task_runner_(ThreadTaskRunnerHandle::Get()),
      inner_(new Inner(this, max_threads, thread_name_prefix)) {
  DCHECK_GT(max_threads, 0u);
  SequencedTaskRunnerHandle::SetWorkerPoolRunnerGetter(
      &SequencedWorkerPool::GetRunnerForCurrentWorker);
}

SequencedWorkerPool::~SequencedWorkerPool() = default;

// static
void SequencedWorkerPool::DeletePool(const void* pool) {
  delete static_cast<const SequencedWorkerPool*>(pool);
}

void SequencedWorkerPool::OnDestruct() const {
  if (!RunsTasksOnCurrentThread()) {
    delete this;
    return;
  }
  // Deleting joins the workers, this one included: the creating thread
  // does it. Without a loop there to do so, the pool is left.
  if (!constructor_task_runner_ ||
      !constructor_task_runner_->DeleteOrReleaseSoonInternal(
          FROM_HERE, &SequencedWorkerPool::DeletePool, this)) {
    LOG(ERROR) << "Worker pool released on its own worker with no thread "
                  "left to delete it; it is left";
  }
}

// static
scoped_refptr<SequencedTaskRunner>
SequencedWorkerPool::GetRunnerForCurrentWorker() {
  Worker* worker = Worker::GetForCurrentThread();
  if (!worker || !worker->is_processing_task())
    return nullptr;
  return new SequencedWorkerPoolSequencedTaskRunner(
      worker->pool(), worker->task_sequence_token(), BLOCK_SHUTDOWN);
}

SequencedWorkerPool::SequenceToken SequencedWorkerPool::GetSequenceToken() {
  return SequenceToken(g_last_sequence_number.fetch_add(1) + 1);
}

SequencedWorkerPool::SequenceToken SequencedWorkerPool::GetNamedSequenceToken(
    const std::string& name) {
  return inner_->GetNamedSequenceToken(name);
}

scoped_refptr<SequencedTaskRunner> SequencedWorkerPool::GetSequencedTaskRunner(
    SequenceToken token) {
  return GetSequencedTaskRunnerWithShutdownBehavior(token, BLOCK_SHUTDOWN);
}

scoped_refptr<SequencedTaskRunner>
SequencedWorkerPool::GetSequencedTaskRunnerWithShutdownBehavior(
    SequenceToken token,
    WorkerShutdown shutdown_behavior) {
  return new SequencedWorkerPoolSequencedTaskRunner(this, token,
                                                    shutdown_behavior);
}

bool SequencedWorkerPool::PostWorkerTask(
    const tracked_objects::Location& from_here,
    const Closure& task) {
  return PostTaskInternal(SequenceToken(), BLOCK_SHUTDOWN, from_here, task,
                          TimeDelta());
}

bool SequencedWorkerPool::PostWorkerTaskWithShutdownBehavior(
    const tracked_objects::Location& from_here,
    const Closure& task,
    WorkerShutdown shutdown_behavior) {
  return PostTaskInternal(SequenceToken(), shutdown_behavior, from_here, task,
                          TimeDelta());
}

bool SequencedWorkerPool::PostSequencedWorkerTask(
    SequenceToken sequence_token,
    const tracked_objects::Location& from_here,
    const Closure& task) {
  return PostTaskInternal(sequence_token, BLOCK_SHUTDOWN, from_here, task,
                          TimeDelta());
}

bool SequencedWorkerPool::PostSequencedWorkerTaskWithShutdownBehavior(
    SequenceToken sequence_token,
    const tracked_objects::Location& from_here,
    const Closure& task,
    WorkerShutdown shutdown_behavior) {
  return PostTaskInternal(sequence_token, shutdown_behavior, from_here, task,
                          TimeDelta());
}

bool SequencedWorkerPool::PostDelayedTask(
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay) {
  WorkerShutdown shutdown_behavior =
      delay > TimeDelta() ? SKIP_ON_SHUTDOWN : BLOCK_SHUTDOWN;
  return PostTaskInternal(SequenceToken(), shutdown_behavior, from_here, task,
                          delay);
}

bool SequencedWorkerPool::RunsTasksOnCurrentThread() const {
  return inner_->RunsTasksOnCurrentThread();
}

bool SequencedWorkerPool::IsRunningSequenceOnCurrentThread(
    SequenceToken sequence_token) const {
  return inner_->IsRunningSequenceOnCurrentThread(sequence_token);
}

void SequencedWorkerPool::Shutdown(int max_new_blocking_tasks_after_shutdown) {
  inner_->Shutdown(max_new_blocking_tasks_after_shutdown);
}

bool SequencedWorkerPool::IsShutdownInProgress() {
  return inner_->IsShutdownInProgress();
}

bool SequencedWorkerPool::PostTaskInternal(
    SequenceToken sequence_token,
    WorkerShutdown shutdown_behavior,
    const tracked_objects::Location& from_here,
    const Closure& task,
    TimeDelta delay) {
  return inner_->PostTask(sequence_token, shutdown_behavior, from_here, task,
                          delay);
}

}  // namespace base
