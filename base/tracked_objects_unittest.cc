#include "base/tracked_objects.h"

#include "gtest/gtest.h"

namespace tracked_objects {
namespace {

unsigned int g_fake_now = 0;
unsigned int FakeNow() {
  return g_fake_now;
}

class TrackedObjectsTest : public testing::Test {
 protected:
  void TearDown() override { ThreadData::SetNowFunctionForTesting(nullptr); }
};

TEST_F(TrackedObjectsTest, TrackingIsInactive) {
  EXPECT_LE(ThreadData::status(), ThreadData::DEACTIVATED);
  EXPECT_FALSE(ThreadData::TrackingStatus());
  ThreadData::InitializeThreadContext("WorkerThread");
  EXPECT_EQ(nullptr, ThreadData::Get());
  EXPECT_EQ(nullptr, ThreadData::TallyABirthIfActive(FROM_HERE));
  EXPECT_FALSE(IsProfilerTimingEnabled());
}

TEST_F(TrackedObjectsTest, ClockReadsZeroUnlessATestClockIsSet) {
  EXPECT_TRUE(ThreadData::Now().is_null());
  ThreadData::SetNowFunctionForTesting(&FakeNow);
  g_fake_now = 1234;
  EXPECT_EQ(1234, ThreadData::Now().ToInternalValue());
  ThreadData::SetNowFunctionForTesting(nullptr);
  EXPECT_TRUE(ThreadData::Now().is_null());
}

TEST_F(TrackedObjectsTest, StopwatchUsesTheClock) {
  ThreadData::SetNowFunctionForTesting(&FakeNow);
  g_fake_now = 100;
  TaskStopwatch stopwatch;
  stopwatch.Start();
  EXPECT_EQ(100, stopwatch.StartTime().ToInternalValue());
  EXPECT_EQ(nullptr, stopwatch.GetThreadData());
  g_fake_now = 142;
  stopwatch.Stop();
  EXPECT_EQ(42, stopwatch.RunDurationMs());

  // A death without a tracking record is dropped quietly.
  Births births(FROM_HERE);
  ThreadData::TallyADeath(births, 5, stopwatch);
  EXPECT_EQ(0, births.birth_count());
}

TEST_F(TrackedObjectsTest, BirthsCountPerLocation) {
  tracked_objects::Location here = FROM_HERE;
  Births births(here);
  births.RecordBirth();
  births.RecordBirth();
  EXPECT_EQ(2, births.birth_count());
  EXPECT_EQ(here.line_number(), births.location().line_number());
}

}  // namespace
}  // namespace tracked_objects
