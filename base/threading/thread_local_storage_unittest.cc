#include "base/threading/thread_local_storage.h"

#include <windows.h>

#include <vector>

#include "base/test/run_on_new_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

ThreadLocalStorage::StaticSlot g_counting_slot = TLS_INITIALIZER;
ThreadLocalStorage::StaticSlot g_plain_slot = TLS_INITIALIZER;

// Counts destructor calls for the value's int.
void CountingDestructor(void* value) {
  ++*static_cast<int*>(value);
}

TEST(ThreadLocalStorageTest, ValuesArePerThreadAndDestroyedAtExit) {
  if (!g_counting_slot.initialized())
    g_counting_slot.Initialize(&CountingDestructor);
  if (!g_plain_slot.initialized())
    g_plain_slot.Initialize(nullptr);
  EXPECT_GT(g_counting_slot.slot(), 0);
  EXPECT_NE(g_counting_slot.slot(), g_plain_slot.slot());

  int main_value = 0;
  g_counting_slot.Set(&main_value);
  g_plain_slot.Set(&main_value);

  struct Result {
    void* seen_before_set = reinterpret_cast<void*>(1);
    int destructions = 0;
  } result;
  RunOnNewThread([&result] {
    result.seen_before_set = g_counting_slot.Get();
    g_counting_slot.Set(&result.destructions);
    // No destructor: nothing happens to it at exit.
    g_plain_slot.Set(&result.destructions);
  });

  EXPECT_EQ(nullptr, result.seen_before_set);
  EXPECT_EQ(1, result.destructions);
  // This thread's values are untouched.
  EXPECT_EQ(&main_value, g_counting_slot.Get());
  EXPECT_EQ(&main_value, g_plain_slot.Get());
  EXPECT_EQ(0, main_value);
  g_counting_slot.Set(nullptr);
  g_plain_slot.Set(nullptr);
}

ThreadLocalStorage::StaticSlot g_first_slot = TLS_INITIALIZER;
ThreadLocalStorage::StaticSlot g_second_slot = TLS_INITIALIZER;
ThreadLocalStorage::StaticSlot g_resetting_slot = TLS_INITIALIZER;

struct DestructionLog {
  std::vector<int> order;
  int resetting_calls = 0;
};

// The older slot's destructor sets the newer slot, which then needs a
// second pass.
void FirstSlotDestructor(void* value) {
  DestructionLog* log = static_cast<DestructionLog*>(value);
  log->order.push_back(1);
  if (log->order.size() == 1)
    g_second_slot.Set(log);
}

void SecondSlotDestructor(void* value) {
  static_cast<DestructionLog*>(value)->order.push_back(2);
}

// Stores itself again every time: the passes are bounded.
void ResettingDestructor(void* value) {
  DestructionLog* log = static_cast<DestructionLog*>(value);
  ++log->resetting_calls;
  g_resetting_slot.Set(log);
}

TEST(ThreadLocalStorageTest, DestructorsThatSetSlotsRunAgain) {
  if (!g_first_slot.initialized()) {
    g_first_slot.Initialize(&FirstSlotDestructor);
    g_second_slot.Initialize(&SecondSlotDestructor);
    g_resetting_slot.Initialize(&ResettingDestructor);
  }

  DestructionLog log;
  RunOnNewThread([&log] {
    g_first_slot.Set(&log);
    g_resetting_slot.Set(&log);
  });

  // Newer slots go first; the second slot, set by the first's destructor,
  // in the next pass.
  EXPECT_EQ((std::vector<int>{1, 2}), log.order);
  EXPECT_EQ(ThreadLocalStorage::kThreadLocalStorageSize, log.resetting_calls);
}

ThreadLocalStorage::StaticSlot g_older_slot = TLS_INITIALIZER;
ThreadLocalStorage::StaticSlot g_newer_slot = TLS_INITIALIZER;

// What each destructor saw of the other slot.
struct SeenAtExit {
  void* newer_seen_by_older = reinterpret_cast<void*>(1);
  void* older_seen_by_newer = nullptr;
};

void OlderSlotDestructor(void* value) {
  static_cast<SeenAtExit*>(value)->newer_seen_by_older = g_newer_slot.Get();
}

void NewerSlotDestructor(void* value) {
  static_cast<SeenAtExit*>(value)->older_seen_by_newer = g_older_slot.Get();
}

TEST(ThreadLocalStorageTest, NewerSlotsAreDestroyedFirst) {
  if (!g_older_slot.initialized()) {
    g_older_slot.Initialize(&OlderSlotDestructor);
    g_newer_slot.Initialize(&NewerSlotDestructor);
  }
  ASSERT_LT(g_older_slot.slot(), g_newer_slot.slot());

  SeenAtExit seen;
  RunOnNewThread([&seen] {
    g_older_slot.Set(&seen);
    g_newer_slot.Set(&seen);
  });

  // A newer slot's value may depend on an older one's: the newer goes
  // first, while the older is still there, and is gone when the older goes.
  EXPECT_EQ(&seen, seen.older_seen_by_newer);
  EXPECT_EQ(nullptr, seen.newer_seen_by_older);
}

}  // namespace
}  // namespace base
