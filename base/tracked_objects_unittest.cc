/*
 * Exercises task tracking from thread naming to death tallies: how records are made and reused,
 * how births and deaths add up, and where the time comes from. Record checks run on short-lived
 * threads, because a record belongs to the thread that owns it; pointers and counts they hand out
 * are then compared on the test's own thread. Tracking stays on once a thread was named, and
 * retired records, the fake clock and the timing override are shared by the whole process. Tests
 * that check exact tallies of a record therefore use fresh thread names, and clock and overrides
 * are put back afterwards. DeathData is also tested alone, with chosen random numbers.
 */
#include "base/tracked_objects.h"

#include <windows.h>

#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/command_line.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/run_on_new_thread.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace tracked_objects {
namespace {

// Milliseconds that FakeNow() reports. The value carries over from test to test, so set it before
// relying on it, and not to 0, which reads as no time.
unsigned int g_fake_now = 0;
unsigned int FakeNow() {
  return g_fake_now;
}

// Each test runs its checks on a thread of its own, which it names first:
// naming a thread starts tracking, as in the product.
class TrackedObjectsTest : public testing::Test {
 protected:
  // A name no thread had before, so that the thread gets a fresh record
  // rather than the retired one of an earlier thread of that name (as
  // when a test is repeated).
  static std::string UniqueName(const char* name) {
    // The counter never restarts within the process, so a repeated test goes from, say, "Name#1"
    // to "Name#2" and cannot meet its earlier tallies.
    static int serial = 0;
    return base::StringPrintf("%s#%d", name, ++serial);
  }

  // The clock is process-wide: left in place, the fake one would freeze time for later tests.
  void TearDown() override { ThreadData::SetNowFunctionForTesting(nullptr); }

  static void RunOnNamedThread(const std::string& name,
                               std::function<void()> body) {
    // The lambda borrows both arguments by reference, and callers read their results right after
    // the call, so this relies on RunOnNewThread() returning only once the body has run.
    base::RunOnNewThread([&name, &body] {
      base::PlatformThread::SetName(name);
      body();
    });
  }
};

TEST_F(TrackedObjectsTest, NamingAThreadStartsTracking) {
  // A fixed name is enough here: a reused record would pass as well, since no tallies are checked.
  RunOnNamedThread("TrackedObjectsTest.Named", [] {
    EXPECT_EQ(ThreadData::PROFILING_ACTIVE, ThreadData::status());
    EXPECT_TRUE(ThreadData::TrackingStatus());
    ThreadData* data = ThreadData::Get();
    ASSERT_TRUE(data);
    EXPECT_EQ("TrackedObjectsTest.Named", data->thread_name());
    EXPECT_EQ(0, data->worker_thread_number());
    // Asking again, or naming again, keeps the record.
    ThreadData::InitializeThreadContext("Another name");
    EXPECT_EQ(data, ThreadData::Get());
    EXPECT_EQ("TrackedObjectsTest.Named", data->thread_name());
  });
}

// Only the exact value "0" turns timing off, so "00" and a switch without a value leave it on. The
// internal function is asked directly because IsProfilerTimingEnabled() keeps its first answer and
// could not go through several command lines.
TEST_F(TrackedObjectsTest, ProfilerTimingFollowsTheSwitch) {
  const struct {
    const wchar_t* command_line;
    bool enabled;
  } cases[] = {
      {L"prog.exe", true},
      {L"prog.exe --profiler-timing=0", false},
      {L"prog.exe --profiler-timing=1", true},
      {L"prog.exe --profiler-timing", true},
      {L"prog.exe --profiler-timing=00", true},
  };
  for (const auto& c : cases) {
    base::CommandLine command_line =
        base::CommandLine::FromString(c.command_line);
    EXPECT_EQ(c.enabled, internal::IsProfilerTimingEnabledFor(&command_line))
        << c.command_line;
  }
  // No command line yet: timing is on.
  EXPECT_TRUE(internal::IsProfilerTimingEnabledFor(nullptr));
}

TEST_F(TrackedObjectsTest, BirthsCountPerLocation) {
  RunOnNamedThread(UniqueName("TrackedObjectsTest.Births"), [] {
    // Births are keyed by file and line. Keeping the location in a variable lets it be tallied
    // twice under one key, and the two FROM_HERE must stay on separate lines to be different keys.
    Location here = FROM_HERE;
    Location there = FROM_HERE;
    Births* first = ThreadData::TallyABirthIfActive(here);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, ThreadData::TallyABirthIfActive(here));
    EXPECT_EQ(2, first->birth_count());
    EXPECT_EQ(ThreadData::Get(), first->birth_thread());
    EXPECT_EQ(here.line_number(), first->location().line_number());

    Births* second = ThreadData::TallyABirthIfActive(there);
    EXPECT_NE(first, second);
    EXPECT_EQ(1, second->birth_count());
    // Looking up a birth does not count one, unlike the tally calls above.
    EXPECT_EQ(first, ThreadData::Get()->FindBirthForTesting(here));
  });
}

TEST_F(TrackedObjectsTest, NestedStopwatchIsExcludedFromTheRunTime) {
  ThreadData::SetNowFunctionForTesting(&FakeNow);
  // The name must be fresh: with a reused record, this location would find its old Births, and the
  // death count would not start at 1.
  RunOnNamedThread(UniqueName("TrackedObjectsTest.Deaths"), [] {
    Births* births = ThreadData::TallyABirthIfActive(FROM_HERE);
    ASSERT_TRUE(births);

    g_fake_now = 100;
    TaskStopwatch task;
    task.Start();
    EXPECT_EQ(100, task.StartTime().ToInternalValue());
    EXPECT_EQ(ThreadData::Get(), task.GetThreadData());
    g_fake_now = 110;
    {
      // The inner stopwatch runs from 110 to 130, and its 20 ms are added to the excluded time of
      // the enclosing one.
      TaskStopwatch nested_run_loop;
      nested_run_loop.Start();
      g_fake_now = 130;
      nested_run_loop.Stop();
      EXPECT_EQ(20, nested_run_loop.RunDurationMs());
    }
    g_fake_now = 150;
    task.Stop();
    EXPECT_EQ(50, task.RunDurationMs());
    EXPECT_EQ(20, task.ExcludedDurationMs());

    // Run time is 150 - 100 = 50 ms less the 20 ms excluded, hence 30. The queue time of 7 is
    // passed in, not measured.
    ThreadData::TallyADeath(*births, 7, task);
    const DeathData* death = ThreadData::Get()->FindDeathForTesting(births);
    ASSERT_TRUE(death);
    EXPECT_EQ(1, death->count());
    EXPECT_EQ(30, death->run_duration_sum());
    EXPECT_EQ(30, death->run_duration_max());
    // The sample is certain for a first death, as any random number is a multiple of 1. After the
    // second death it depends on the random number, so it is not checked there.
    EXPECT_EQ(30, death->run_duration_sample());
    EXPECT_EQ(7, death->queue_duration_sum());
    EXPECT_EQ(7, death->queue_duration_sample());

    // A second death adds up and raises the maxima.
    TaskStopwatch again;
    // Starts at 150, where the clock still stands, and after the first stopwatch stopped, so
    // nothing is nested: 190 - 150 = 40 ms, and 30 + 40 = 70 in the sum. The death pointer stays
    // valid because the second death updates the same map entry.
    again.Start();
    g_fake_now = 190;
    again.Stop();
    ThreadData::TallyADeath(*births, 3, again);
    EXPECT_EQ(2, death->count());
    EXPECT_EQ(70, death->run_duration_sum());
    EXPECT_EQ(40, death->run_duration_max());
    EXPECT_EQ(10, death->queue_duration_sum());
    EXPECT_EQ(7, death->queue_duration_max());
  });
}

TEST_F(TrackedObjectsTest, WithoutProfilerTimingTasksAreCountedUntimed) {
  // Declared outside the thread's body so that the override covers the thread's whole life.
  ScopedProfilerTimingForTesting timing_off(/*enabled=*/false);
  EXPECT_FALSE(IsProfilerTimingEnabled());
  RunOnNamedThread(UniqueName("TrackedObjectsTest.Untimed"), [] {
    EXPECT_TRUE(ThreadData::Now().is_null());
    Births* births = ThreadData::TallyABirthIfActive(FROM_HERE);
    ASSERT_TRUE(births);
    TaskStopwatch stopwatch;
    // The sleep would give a non-zero duration if the real clock were read.
    stopwatch.Start();
    ::Sleep(20);
    stopwatch.Stop();
    EXPECT_TRUE(stopwatch.StartTime().is_null());
    EXPECT_EQ(0, stopwatch.RunDurationMs());
    ThreadData::TallyADeath(*births, 0, stopwatch);
    const DeathData* death = ThreadData::Get()->FindDeathForTesting(births);
    ASSERT_TRUE(death);
    EXPECT_EQ(1, death->count());
    EXPECT_EQ(0, death->run_duration_sum());
  });
}

TEST_F(TrackedObjectsTest, TestClockTakesPrecedence) {
  // With timing off, a null time at the end shows that the fake clock is gone; with timing on, the
  // real clock could answer instead.
  ScopedProfilerTimingForTesting timing_off(/*enabled=*/false);
  ThreadData::SetNowFunctionForTesting(&FakeNow);
  g_fake_now = 1234;
  EXPECT_EQ(1234, ThreadData::Now().ToInternalValue());
  ThreadData::SetNowFunctionForTesting(nullptr);
  EXPECT_TRUE(ThreadData::Now().is_null());
}

TEST_F(TrackedObjectsTest, EndedWorkerRecordIsReusedWithItsName) {
  // Tracking must be on for unnamed threads to get records.
  RunOnNamedThread("TrackedObjectsTest.Starter", [] {});

  ThreadData* first = nullptr;
  // A plain std::thread is never named, so Get() has to supply a worker record. The pointer may be
  // used after the join because records are never freed.
  std::thread([&first] { first = ThreadData::Get(); }).join();
  ASSERT_TRUE(first);
  EXPECT_GE(first->worker_thread_number(), 1);
  EXPECT_EQ(
      base::StringPrintf("WorkerThread-%d", first->worker_thread_number()),
      first->thread_name());

  // The next unnamed thread takes a retired record (this one, unless a
  // thread of another test ended meanwhile) instead of making one.
  const int made_before = ThreadData::worker_thread_count();
  ThreadData* second = nullptr;
  std::thread([&second] { second = ThreadData::Get(); }).join();
  ASSERT_TRUE(second);
  EXPECT_EQ(made_before, ThreadData::worker_thread_count());
  EXPECT_LE(second->worker_thread_number(), made_before);
  EXPECT_EQ(
      base::StringPrintf("WorkerThread-%d", second->worker_thread_number()),
      second->thread_name());
}

TEST_F(TrackedObjectsTest, EndedNamedRecordIsReusedByItsName) {
  ThreadData* first = nullptr;
  ThreadData* second = nullptr;
  ThreadData* other = nullptr;
  RunOnNamedThread("TrackedObjectsTest.Reused",
                   [&first] { first = ThreadData::Get(); });
  RunOnNamedThread("TrackedObjectsTest.Reused",
                   [&second] { second = ThreadData::Get(); });
  RunOnNamedThread("TrackedObjectsTest.Fresh",
                   [&other] { other = ThreadData::Get(); });
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
}

// A thread that ends with the process leaves its record alone (no list
// lock is taken), so the next thread of its name makes a new one.
TEST_F(TrackedObjectsTest, ThreadEndingWithTheProcessLeavesItsRecord) {
  ThreadData* first = nullptr;
  ThreadData* second = nullptr;
  {
    // Must outlive the first thread but be gone before the second starts, so that only the first
    // one's record is withheld from reuse. This also holds on a repeat: the first thread may take
    // a retired record, but it does not give it back.
    ScopedProcessEndingForTesting ending;
    RunOnNamedThread("TrackedObjectsTest.EndsWithTheProcess",
                     [&first] { first = ThreadData::Get(); });
  }
  RunOnNamedThread("TrackedObjectsTest.EndsWithTheProcess",
                   [&second] { second = ThreadData::Get(); });
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
}

// Runs on the loop's thread: the deaths its record holds for |births|.
void ReadDeathCount(const Births* births,
                    int* count,
                    base::WaitableEvent* done) {
  // Only the owning thread may look into its record, which is why this is posted as a task.
  const DeathData* death = ThreadData::Get()->FindDeathForTesting(births);
  *count = death ? death->count() : 0;
  // Has to come last: the count must be written before the waiting test wakes, and both pointers
  // lead to that test's locals.
  done->Signal();
}

TEST_F(TrackedObjectsTest, LoopTasksAreBornWherePostedAndDieWhereRun) {
  base::Thread loop_thread(UniqueName("TrackedObjectsTest.Loop"));
  ASSERT_TRUE(loop_thread.Start());
  const Births* births = nullptr;
  RunOnNamedThread(
      UniqueName("TrackedObjectsTest.Poster"), [&loop_thread, &births] {
        const Location here = FROM_HERE;
        loop_thread.task_runner()->PostTask(here, base::Bind(&base::DoNothing));
        loop_thread.task_runner()->PostTask(here, base::Bind(&base::DoNothing));
        // A lookup, since tallying here would add a third birth. The result outlives the poster
        // thread, as records and their births do.
        births = ThreadData::Get()->FindBirthForTesting(here);
      });
  ASSERT_TRUE(births);
  EXPECT_EQ(2, births->birth_count());

  int deaths = 0;
  base::WaitableEvent done(base::WaitableEvent::ResetPolicy::AUTOMATIC,
                           base::WaitableEvent::InitialState::NOT_SIGNALED);
  // Posted after the two counted tasks, so it runs once both have died. Its own birth belongs to
  // another location and thread and does not disturb the count of 2.
  loop_thread.task_runner()->PostTask(
      FROM_HERE, base::Bind(&ReadDeathCount, births, &deaths, &done));
  done.Wait();
  EXPECT_EQ(2, deaths);
  loop_thread.Stop();
}

// Keeping the n-th death with chance 1/n makes all equally likely: after four deaths the second
// remains with 1/2 * 2/3 * 3/4 = 1/4. Queue and run samples always come from the same death.
TEST(DeathDataTest, SamplesFollowTheRandomNumber) {
  // The n-th death becomes the sample when the random number is a multiple
  // of n.
  const struct {
    int32_t queue;
    int32_t run;
    uint32_t random;
    int32_t queue_sample;
    int32_t run_sample;
  } deaths[] = {
      {1, 10, 5, 1, 10},  // 5 % 1 == 0: the first is always kept
      {2, 20, 1, 1, 10},  // 1 % 2 != 0
      {3, 30, 9, 3, 30},  // 9 % 3 == 0
      {4, 40, 6, 3, 30},  // 6 % 4 != 0
  };
  DeathData death;
  for (const auto& d : deaths) {
    death.RecordDeath(d.queue, d.run, d.random);
    EXPECT_EQ(d.queue_sample, death.queue_duration_sample()) << d.queue;
    EXPECT_EQ(d.run_sample, death.run_duration_sample()) << d.queue;
  }
  EXPECT_EQ(4, death.count());
  EXPECT_EQ(4, death.sample_probability_count());
  EXPECT_EQ(10, death.queue_duration_sum());
  EXPECT_EQ(100, death.run_duration_sum());
}

TEST(DeathDataTest, SumsStopAtTheLimit) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  DeathData death;
  death.RecordDeath(kMax, kMax - 1, 0);
  // The queue sum is already at the limit, while the run sum is one below it and would pass it by
  // 4; both must stop at kMax instead of wrapping to a negative value.
  death.RecordDeath(kMax, 5, 0);
  EXPECT_EQ(kMax, death.queue_duration_sum());
  EXPECT_EQ(kMax, death.run_duration_sum());
  EXPECT_EQ(kMax, death.queue_duration_max());
}

}  // namespace
}  // namespace tracked_objects
