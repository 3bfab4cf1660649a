#ifndef BASE_TRACKED_OBJECTS_H_
#define BASE_TRACKED_OBJECTS_H_

#include <stdint.h>

#include <string>

#include "base/location.h"
#include "base/macros.h"
#include "base/profiler/tracked_time.h"

// Task tracking: per posting location, how many tasks were posted and how
// long they queued and ran. Tracking is never activated in this program:
// no thread gets a tracking record, births are not counted, and the clock
// reads 0 unless a test supplies one. The call sites of the message loop
// and the worker pools stay in place for a profiler to switch on.

namespace tracked_objects {

class TaskStopwatch;

// The tally of tasks posted from one location.
class Births {
 public:
  explicit Births(const Location& location);

  const Location& location() const { return location_; }
  int birth_count() const { return birth_count_; }
  void RecordBirth() { ++birth_count_; }

 private:
  const Location location_;
  int birth_count_;

  DISALLOW_COPY_AND_ASSIGN(Births);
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

  // Makes the calling thread's record unless it has one; only while
  // tracking is active.
  static void InitializeThreadContext(const std::string& suggested_name);

  // The calling thread's record; null while tracking is not active.
  static ThreadData* Get();

  // Never above DEACTIVATED here.
  static Status status();
  // Whether tracking is active (status above DEACTIVATED).
  static bool TrackingStatus();

  // The birth record for a task posted from |location|, counted; null while
  // tracking is not active, and then the task carries none.
  static Births* TallyABirthIfActive(const Location& location);

  // Records the queue duration (ms) and the run time of a task of |births|;
  // called only for tasks that carry a birth record.
  static void TallyADeath(const Births& births,
                          int32_t queue_duration,
                          const TaskStopwatch& stopwatch);

  // The time a posted task stores: the test clock when one is set, else
  // the real one when profiler timing and tracking are on, else 0.
  static TrackedTime Now();

  // Puts |now_function| in place of the clock; null restores it.
  static void SetNowFunctionForTesting(NowFunction* now_function);

 private:
  ThreadData() = delete;

  DISALLOW_COPY_AND_ASSIGN(ThreadData);
};

// Whether tasks are timed when tracking is active; off in this program.
bool IsProfilerTimingEnabled();

// Times one task run (or a nested run loop, so that its time is not charged
// to the task that started it).
class TaskStopwatch {
 public:
  TaskStopwatch();
  ~TaskStopwatch();

  void Start();
  void Stop();

  // When Start() was called, by ThreadData::Now().
  TrackedTime StartTime() const { return start_time_; }
  // Milliseconds from Start() to Stop().
  int32_t RunDurationMs() const;
  // The record of the thread that started the stopwatch; null while
  // tracking is not active.
  ThreadData* GetThreadData() const { return current_thread_data_; }

 private:
  TrackedTime start_time_;
  TrackedTime end_time_;
  ThreadData* current_thread_data_;

  DISALLOW_COPY_AND_ASSIGN(TaskStopwatch);
};

}  // namespace tracked_objects

#endif  // BASE_TRACKED_OBJECTS_H_
