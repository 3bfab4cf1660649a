#include "base/debug/activity_tracker.h"

#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace debug {
namespace {

TEST(ActivityTrackerTest, NoGlobalTrackerSoNothingIsRecorded) {
  EXPECT_EQ(nullptr, GlobalActivityTracker::Get());
  int event = 0;
  ScopedTaskRunActivity task(&event, 7);
  ScopedEventWaitActivity wait(&event);
  ScopedThreadJoinActivity join(1234);
  ScopedProcessWaitActivity process(5678);
  EXPECT_EQ(nullptr, GlobalActivityTracker::Get());
}

TEST(ActivityTrackerTest, StackKeepsEntriesWithinItsCapacity) {
  ThreadActivityTracker tracker(2);
  int origin = 0;
  tracker.PushActivity(&origin, Activity::ACT_TASK_RUN, 11);
  tracker.PushActivity(nullptr, Activity::ACT_THREAD_JOIN, 22);
  tracker.PushActivity(nullptr, Activity::ACT_EVENT_WAIT, 33);  // No room.
  EXPECT_EQ(3u, tracker.depth());

  std::vector<Activity> activities = tracker.Snapshot();
  ASSERT_EQ(2u, activities.size());
  EXPECT_EQ(16, activities[0].activity_type);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&origin), activities[0].origin_address);
  EXPECT_EQ(11u, activities[0].data);
  EXPECT_EQ(0x41, activities[1].activity_type);
  EXPECT_EQ(22u, activities[1].data);
  EXPECT_LE(activities[0].time_internal, activities[1].time_internal);

  // The pop of the entry that did not fit leaves the others.
  tracker.PopActivity();
  EXPECT_EQ(2u, tracker.Snapshot().size());
  tracker.PopActivity();
  tracker.PopActivity();
  tracker.PopActivity();  // One too many is harmless.
  EXPECT_EQ(0u, tracker.depth());
  EXPECT_TRUE(tracker.Snapshot().empty());
}

TEST(ActivityTrackerTest, EachThreadGetsItsOwnStack) {
  GlobalActivityTracker global(4);
  EXPECT_EQ(nullptr, global.GetTrackerForCurrentThread());
  ThreadActivityTracker* mine = global.GetOrCreateTrackerForCurrentThread();
  ASSERT_TRUE(mine);
  EXPECT_EQ(4u, mine->capacity());
  EXPECT_EQ(mine, global.GetOrCreateTrackerForCurrentThread());
  EXPECT_EQ(mine, global.CreateTrackerForCurrentThread());

  ThreadActivityTracker* other = nullptr;
  std::thread([&global, &other] {
    EXPECT_EQ(nullptr, global.GetTrackerForCurrentThread());
    other = global.CreateTrackerForCurrentThread();
  }).join();
  EXPECT_TRUE(other);
  EXPECT_NE(mine, other);
}

}  // namespace
}  // namespace debug
}  // namespace base
