// Task tracking: per thread, how many tasks were posted from each location
// (births), and how long the tasks it ran queued and ran (deaths).
//
//   // Naming a thread (PlatformThread::SetName) starts tracking for the
//   // process and gives the thread its record:
//   ThreadData::InitializeThreadContext("Package fetcher worker");
//
//   // Posting (PendingTask): count the birth, stamp the time.
//   Births* births = ThreadData::TallyABirthIfActive(FROM_HERE);
//   TrackedTime posted = ThreadData::Now();
//
//   // Running: time the run, then count the death.
//   TaskStopwatch stopwatch;
//   stopwatch.Start();
//   task.Run();
//   stopwatch.Stop();
//   if (births) {
//     ThreadData::TallyADeath(
//         *births, stopwatch.StartTime().MillisecondsSince(posted),
//         stopwatch);
//   }
//
// A thread that runs tasks without a name gets a worker record
// ("WorkerThread-%d") on first use; when it ends, the record is kept for the
// next such thread. A named thread's record is likewise kept for the next
// thread of the same name. Records are never freed: the births of a thread
// that ended are still pointed at by the tasks it posted.
//
// Only the owning thread writes a record. Its maps are restructured under
// the record's map lock, the lists of records under one process-wide lock.

#ifndef BASE_TRACKED_OBJECTS_H_
#define BASE_TRACKED_OBJECTS_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <string>
#include <unordered_map>

#include "base/location.h"
#include "base/macros.h"
#include "base/profiler/tracked_time.h"
#include "base/synchronization/lock.h"

namespace base {
class CommandLine;
}  // namespace base

namespace tracked_objects {

class TaskStopwatch;
class ThreadData;

// The tally of tasks posted from one location by one thread.
class Births {
 public:
  Births(const Location& location, const ThreadData* birth_thread);

  const Location& location() const { return location_; }
  const ThreadData* birth_thread() const { return birth_thread_; }
  int birth_count() const { return birth_count_; }
  // Counts one more birth; the count stops at INT32_MAX.
  void RecordBirth();

 private:
  const Location location_;
  const ThreadData* const birth_thread_;
  int birth_count_;

  DISALLOW_COPY_AND_ASSIGN(Births);
};

// The deaths of the tasks of one Births that ran on one thread. Durations
// are in milliseconds.
class DeathData {
 public:
  DeathData();

  // Counts one death. Counts stop at INT32_MAX, sums at the int32 limits.
  // |random_number| picks which death's durations are kept as the samples,
  // every death being equally likely to be the one kept.
  void RecordDeath(int32_t queue_duration,
                   int32_t run_duration,
                   uint32_t random_number);

  int count() const { return count_; }
  int sample_probability_count() const { return sample_probability_count_; }
  int32_t run_duration_sum() const { return run_duration_sum_; }
  int32_t run_duration_max() const { return run_duration_max_; }
  int32_t run_duration_sample() const { return run_duration_sample_; }
  int32_t queue_duration_sum() const { return queue_duration_sum_; }
  int32_t queue_duration_max() const { return queue_duration_max_; }
  int32_t queue_duration_sample() const { return queue_duration_sample_; }

 private:
  int count_;
  int sample_probability_count_;
  int32_t run_duration_sum_;
  int32_t queue_duration_sum_;
  int32_t run_duration_max_;
  int32_t queue_duration_max_;
  int32_t run_duration_sample_;
  int32_t queue_duration_sample_;
};

// A thread's tracking record.
class ThreadData {
 public:
  enum Status {
    UNINITIALIZED = 0,
    DORMANT_DURING_TESTS = 1,
    DEACTIVATED = 2,
    PROFILING_ACTIVE = 3,
    STATUS_LAST = PROFILING_ACTIVE
  };

  // A clock in milliseconds that tests may put in place of the real one.
  typedef unsigned int NowFunction();

  // Starts tracking for the process (once), then gives the calling thread
  // a record named |suggested_name| unless it has one. Nothing on a thread
  // of the system worker pool, whose threads run tasks of any origin.
  static void InitializeThreadContext(const std::string& suggested_name);

  // The calling thread's record. Null before tracking started. A thread
  // without one gets a worker record: a retired one, or a new one numbered
  // by the count of worker records made.
  static ThreadData* Get();

  static Status status();
  // Whether tracking is active (status above DEACTIVATED).
  static bool TrackingStatus();

  // Counts a task posted from |location| by this thread, which must be the
  // calling one. The result lives for the process.
  Births* TallyABirth(const Location& location);

  // The calling thread's birth record for |location|, counted; null while
  // tracking is not active, and then the task carries none.
  static Births* TallyABirthIfActive(const Location& location);

  // Records the queue duration (ms) and the run time (the stopwatch's
  // duration without that of nested runs) of a task of |births| on the
  // thread that ran |stopwatch|; nothing when that thread had no record.
  static void TallyADeath(const Births& births,
                          int32_t queue_duration,
                          const TaskStopwatch& stopwatch);

  // The time a posted task stores: the test clock when one is set, else
  // the real one when profiler timing is enabled and tracking active, else
  // 0.
  static TrackedTime Now();

  // Puts |now_function| in place of the clock; null restores it.
  static void SetNowFunctionForTesting(NowFunction* now_function);

  // How many worker records were made in the process.
  static int worker_thread_count();

  const std::string& thread_name() const { return thread_name_; }
  // 0 for a named thread's record.
  int worker_thread_number() const { return worker_thread_number_; }

  // Test only, on the owning thread: the birth record of |location|, and
  // the deaths of |births| that ran on this thread; null when none.
  const Births* FindBirthForTesting(const Location& location) const;
  const DeathData* FindDeathForTesting(const Births* births) const;

 private:
  friend class TaskStopwatch;

  // Keyed by the posting site's file-name literal and line.
  struct LocationKey {
    const char* file_name;
    int line_number;
    bool operator==(const LocationKey& other) const {
      return file_name == other.file_name && line_number == other.line_number;
    }
  };
  struct LocationKeyHash {
    size_t operator()(const LocationKey& key) const;
  };
  typedef std::unordered_map<LocationKey, Births*, LocationKeyHash> BirthMap;
  typedef std::map<const Births*, DeathData> DeathMap;

  // A named thread's record.
  explicit ThreadData(const std::string& suggested_name);
  // A worker thread's record, |thread_number| >= 1.
  explicit ThreadData(int thread_number);
  // Never called: records live for the process (see above).
  ~ThreadData();

  // Both constructors end with this: seeds the random number and links the
  // record into the list of all records.
  void Initialize();

  // Starts tracking once: the thread-local slot, the incarnation, the
  // status.
  static void EnsureTlsInitialization();
  // A retired worker record, or a new one.
  static ThreadData* GetRetiredOrCreateWorkerThreadData();
  // A retired named record of |name|, or a new one.
  static ThreadData* GetRetiredOrCreateNamedThreadData(const std::string& name);
  // Under the list lock: unlinks the newest record of the retired |list|
  // named |name| (any record when null), ready for a new thread; null when
  // there is none.
  static ThreadData* TakeRetired(ThreadData** list, const std::string* name);
  // The slot's destructor: keeps the ending thread's record for reuse.
  static void OnThreadTermination(void* thread_data);

  void TallyADeathImpl(const Births& births,
                       int32_t queue_duration,
                       const TaskStopwatch& stopwatch);

  // Every record, newest first. Guarded by the list lock.
  ThreadData* next_;
  // The retired records, newest first. Guarded by the list lock.
  ThreadData* next_retired_thread_data_;

  // Written before the record is published, then only read.
  std::string thread_name_;
  const int worker_thread_number_;

  // Written only by the owning thread; restructured under |map_lock_|.
  BirthMap birth_map_;
  DeathMap death_map_;
  mutable base::Lock map_lock_;

  uint32_t random_number_;
  // The incarnation counter's value when this record was made.
  int incarnation_count_;
  // The innermost running stopwatch of the owning thread.
  TaskStopwatch* current_stopwatch_;

  DISALLOW_COPY_AND_ASSIGN(ThreadData);
};

// Whether tasks are timed while tracking is active: unless the process's
// command line has "profiler-timing" with exactly the value "0". Answers
// true without remembering it while the process has no command line;
// otherwise the first answer is kept.
bool IsProfilerTimingEnabled();

namespace internal {
// The answer IsProfilerTimingEnabled() gives for |command_line| (may be
// null).
bool IsProfilerTimingEnabledFor(const base::CommandLine* command_line);
}  // namespace internal

// Test only: IsProfilerTimingEnabled() answers |enabled| until destroyed,
// then reads the command line again.
class ScopedProfilerTimingForTesting {
 public:
  explicit ScopedProfilerTimingForTesting(bool enabled);
  ~ScopedProfilerTimingForTesting();

 private:
  DISALLOW_COPY_AND_ASSIGN(ScopedProfilerTimingForTesting);
};

// Test only: threads that end while it exists end as if the process were
// ending with them, so their records are left alone.
class ScopedProcessEndingForTesting {
 public:
  ScopedProcessEndingForTesting();
  ~ScopedProcessEndingForTesting();

 private:
  DISALLOW_COPY_AND_ASSIGN(ScopedProcessEndingForTesting);
};

// Times one task run (or a nested run loop, so that its time is not charged
// to the task that started it). Stopwatches of one thread nest: each one's
// duration is excluded from its parent's run time.
class TaskStopwatch {
 public:
  TaskStopwatch();
  ~TaskStopwatch();

  void Start();
  void Stop();

  // When Start() was called, by ThreadData::Now().
  TrackedTime StartTime() const { return start_time_; }
  // Milliseconds from Start() to Stop(); 0 when either read no time.
  int32_t RunDurationMs() const { return wall_duration_ms_; }
  // The durations of the stopwatches that ran inside this one.
  int32_t ExcludedDurationMs() const { return excluded_duration_ms_; }
  // The record of the thread that started the stopwatch; null while
  // tracking is not active.
  ThreadData* GetThreadData() const { return current_thread_data_; }

 private:
  TrackedTime start_time_;
  int32_t wall_duration_ms_;
  ThreadData* current_thread_data_;
  int32_t excluded_duration_ms_;
  TaskStopwatch* parent_;

  DISALLOW_COPY_AND_ASSIGN(TaskStopwatch);
};

}  // namespace tracked_objects

#endif  // BASE_TRACKED_OBJECTS_H_
