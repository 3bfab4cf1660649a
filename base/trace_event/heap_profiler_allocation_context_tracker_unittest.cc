#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

TEST(AllocationContextTrackerTest, CaptureIsOffByDefault) {
  EXPECT_FALSE(AllocationContextTracker::capture_enabled());
}

TEST(AllocationContextTrackerTest, PushAndPopTaskContexts) {
  // Runs on a thread of its own, so the tracker starts empty.
  std::thread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker, AllocationContextTracker::GetInstanceForCurrentThread());
    EXPECT_EQ(nullptr, tracker->current_task_context());

    tracker->PushCurrentTaskContext("outer.cc");
    tracker->PushCurrentTaskContext("inner.cc");
    EXPECT_STREQ("inner.cc", tracker->current_task_context());
    tracker->PopCurrentTaskContext("inner.cc");
    EXPECT_STREQ("outer.cc", tracker->current_task_context());
    tracker->PopCurrentTaskContext("outer.cc");
    EXPECT_EQ(nullptr, tracker->current_task_context());
    // An unmatched pop is harmless.
    tracker->PopCurrentTaskContext("none.cc");
    EXPECT_EQ(0u, tracker->task_context_depth());
  }).join();
}

TEST(AllocationContextTrackerTest, ContextsBeyondTheLimitAreCountedOnly) {
  std::thread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    static const char* const kNames[] = {
        "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8", "9",
        "10", "11", "12", "13", "14", "15", "16", "17", "18"};
    for (const char* name : kNames)
      tracker->PushCurrentTaskContext(name);
    EXPECT_EQ(19u, tracker->task_context_depth());
    EXPECT_STREQ("15", tracker->current_task_context());
    // Popping the three that were not kept leaves the 16th on top.
    for (int i = 0; i < 3; ++i)
      tracker->PopCurrentTaskContext("dropped");
    EXPECT_STREQ("15", tracker->current_task_context());
    tracker->PopCurrentTaskContext("15");
    EXPECT_STREQ("14", tracker->current_task_context());
  }).join();
}

TEST(AllocationContextTrackerTest, ThreadsHaveTrackersOfTheirOwn) {
  AllocationContextTracker* main_tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  AllocationContextTracker* other = nullptr;
  std::thread([&other] {
    AllocationContextTracker::SetCurrentThreadName("Worker");
    other = AllocationContextTracker::GetInstanceForCurrentThread();
    EXPECT_STREQ("Worker", other->thread_name());
  }).join();
  EXPECT_NE(main_tracker, other);
  // The name went to the worker's tracker only.
  if (main_tracker->thread_name()) {
    EXPECT_STRNE("Worker", main_tracker->thread_name());
  }
}

}  // namespace
}  // namespace trace_event
}  // namespace base
