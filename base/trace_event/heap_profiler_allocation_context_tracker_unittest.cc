/*
 * Checks the per-thread tracker through its public interface: paired pushes and pops on both
 * stacks, pushes past their limits, nested ignoring, the separation of threads, and a lookup made
 * while a tracker is under construction. Tests that need an empty tracker work inside
 * RunOnNewThread, because a tracker stays with its thread and the test runner's thread is shared.
 * The capture flag belongs to the whole process instead, so the test that changes it puts the old
 * value back.
 */
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

// Each test runs on a thread of its own, so its tracker starts empty and is
// freed when the thread ends.
template <typename Body>
void RunOnNewThread(Body body) {
  // Joining before returning lets a body capture the caller's locals by reference, and lets the
  // caller read what the body wrote. A failed ASSERT inside the body leaves only the body, not the
  // test.
  std::thread(body).join();
}

TEST(AllocationContextTrackerTest, CaptureIsOffByDefault) {
  EXPECT_FALSE(AllocationContextTracker::capture_enabled());
}

TEST(AllocationContextTrackerTest, PushAndPopTaskContexts) {
  RunOnNewThread([] {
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
  });
}

TEST(AllocationContextTrackerTest, ContextsBeyondTheLimitAreCountedOnly) {
  RunOnNewThread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    // Nineteen names, three more than kMaxTaskDepth. Each name is its own position, so the one on
    // top tells how many are held: "15" means 16.
    static const char* const kNames[] = {
        "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8", "9",
        "10", "11", "12", "13", "14", "15", "16", "17", "18"};
    for (const char* name : kNames)
      tracker->PushCurrentTaskContext(name);
    // The seventeenth and later were not pushed.
    EXPECT_EQ(19u, tracker->task_context_depth());
    EXPECT_STREQ("15", tracker->current_task_context());
    // Popping the three that were not kept leaves the 16th on top.
    for (int i = 0; i < 3; ++i)
      tracker->PopCurrentTaskContext("dropped");
    EXPECT_STREQ("15", tracker->current_task_context());
    // No dropped push is outstanding any more, so this pop removes a held context.
    tracker->PopCurrentTaskContext("15");
    EXPECT_STREQ("14", tracker->current_task_context());
  });
}

TEST(AllocationContextTrackerTest, PseudoStackDropsFramesBeyondItsDepth) {
  RunOnNewThread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    EXPECT_EQ(0u, tracker->pseudo_stack_depth());
    std::vector<std::string> names;
    // All names are built before the first push: a frame keeps the bare pointer, and growing the
    // vector later could move the strings and leave that pointer dangling. The 130 names run from
    // frame0 to frame129, so frame127 is the last one held.
    for (size_t i = 0; i < AllocationContextTracker::kMaxStackDepth + 2; ++i)
      names.push_back("frame" + std::to_string(i));
    for (const std::string& name : names)
      tracker->PushPseudoStackFrame("category", name.c_str());
    EXPECT_EQ(AllocationContextTracker::kMaxStackDepth,
              tracker->pseudo_stack_depth());
    EXPECT_STREQ("frame127", tracker->pseudo_stack().back().name);
    EXPECT_STREQ("category", tracker->pseudo_stack().front().category);

    // The pops of the two dropped frames remove nothing.
    tracker->PopPseudoStackFrame();
    tracker->PopPseudoStackFrame();
    EXPECT_EQ(128u, tracker->pseudo_stack_depth());
    tracker->PopPseudoStackFrame();
    EXPECT_EQ(127u, tracker->pseudo_stack_depth());
    EXPECT_STREQ("frame126", tracker->pseudo_stack().back().name);
    // 127 frames are left, so 73 of these 200 pops meet an empty stack.
    for (int i = 0; i < 200; ++i)
      tracker->PopPseudoStackFrame();  // Extra pops are harmless.
    EXPECT_EQ(0u, tracker->pseudo_stack_depth());
  });
}

TEST(AllocationContextTrackerTest, FramesAreTwoPointers) {
  // Two pointers make 16 bytes only where a pointer has 8, so this expects a 64-bit build.
  EXPECT_EQ(16u, sizeof(AllocationContextTracker::PseudoStackFrame));
}

TEST(AllocationContextTrackerTest, ScopedIgnoreNests) {
  RunOnNewThread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    EXPECT_FALSE(tracker->ignoring());
    {
      AllocationContextTracker::ScopedIgnore outer;
      EXPECT_TRUE(tracker->ignoring());
      {
        AllocationContextTracker::ScopedIgnore inner;
        EXPECT_TRUE(tracker->ignoring());
      }
      // The counter went to 1, then 2, and is back at 1 here; a plain flag cleared by the inner
      // scope would already read false.
      EXPECT_TRUE(tracker->ignoring());
    }
    EXPECT_FALSE(tracker->ignoring());
  });
}

TEST(AllocationContextTrackerTest, ThreadsHaveTrackersOfTheirOwn) {
  AllocationContextTracker* main_tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  AllocationContextTracker* other = nullptr;
  RunOnNewThread([&other] {
    AllocationContextTracker::SetCurrentThreadName("Worker");
    other = AllocationContextTracker::GetInstanceForCurrentThread();
    EXPECT_STREQ("Worker", other->thread_name());
  });
  // Only the addresses are compared, as the worker's tracker went with its thread. The main
  // tracker was alive throughout, so the two could not share an address.
  EXPECT_NE(main_tracker, other);
  // The name went to the worker's tracker only.
  if (main_tracker->thread_name()) {
    EXPECT_STRNE("Worker", main_tracker->thread_name());
  }
}

// What the creation hook saw, on the thread that makes its tracker.
int g_hook_calls = 0;
AllocationContextTracker* g_seen_during_creation = nullptr;

void AskForTrackerDuringCreation() {
  ++g_hook_calls;
  g_seen_during_creation =
      AllocationContextTracker::GetInstanceForCurrentThread();
}

TEST(AllocationContextTrackerTest, ReentryWhileCreatingGetsNoTracker) {
  g_hook_calls = 0;
  g_seen_during_creation = nullptr;
  AllocationContextTracker* made = nullptr;
  {
    AllocationContextTracker::ScopedCreationHookForTesting hook(
        &AskForTrackerDuringCreation);
    // A new thread is needed because the hook runs only while a tracker is made, and the test's
    // own thread may already have one.
    RunOnNewThread([&made] {
      made = AllocationContextTracker::GetInstanceForCurrentThread();
    });
  }
  EXPECT_TRUE(made);
  // Asked once, from inside the one construction, and told "none" rather
  // than starting a second tracker.
  EXPECT_EQ(1, g_hook_calls);
  // Null is also the value set at the start, so this check means something only together with the
  // call count above.
  EXPECT_EQ(nullptr, g_seen_during_creation);
}

TEST(AllocationContextTrackerTest, SettingCaptureKeepsTheFlag) {
  const bool was_enabled = AllocationContextTracker::capture_enabled();
  AllocationContextTracker::SetCaptureEnabled(true);
  EXPECT_TRUE(AllocationContextTracker::capture_enabled());
  AllocationContextTracker::SetCaptureEnabled(false);
  EXPECT_FALSE(AllocationContextTracker::capture_enabled());
  AllocationContextTracker::SetCaptureEnabled(was_enabled);
}

}  // namespace
}  // namespace trace_event
}  // namespace base
