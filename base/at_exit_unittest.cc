/*
 * Checks the order, nesting and release of at-exit callbacks by having them append numbers to a
 * vector. The callbacks are plain functions, so they reach the running test's vector through a
 * global pointer that the fixture sets before each test and clears afterwards. Where a manager
 * sits in an inner block, its destructor has already run the callbacks when the expectations after
 * the block are checked.
 */
#include "base/at_exit.h"

#include <vector>

#include "base/bind.h"
#include "base/bind_helpers.h"

#include "gtest/gtest.h"

namespace base {
namespace {

std::vector<int>* g_calls = nullptr;

void Record1(void*) {
  g_calls->push_back(1);
}
void Record2(void*) {
  g_calls->push_back(2);
}
void Record3(void*) {
  g_calls->push_back(3);
}
void RecordParam(void* param) {
  g_calls->push_back(*static_cast<int*>(param));
}
// Registers from inside a running callback, which cannot deadlock because ProcessCallbacksNow
// drops the manager's lock before it runs anything.
void RegisterRecord3(void*) {
  g_calls->push_back(4);
  AtExitManager::RegisterCallback(&Record3, nullptr);
}

class AtExitTest : public testing::Test {
 protected:
  void SetUp() override { g_calls = &calls_; }
  void TearDown() override { g_calls = nullptr; }

  std::vector<int> calls_;
};

TEST_F(AtExitTest, RunsNewestFirst) {
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Record1, nullptr);
    AtExitManager::RegisterCallback(&Record2, nullptr);
    AtExitManager::RegisterCallback(&Record3, nullptr);
    EXPECT_TRUE(calls_.empty());
  }
  EXPECT_EQ((std::vector<int>{3, 2, 1}), calls_);
}

TEST_F(AtExitTest, PassesTheParameter) {
  // Declared outside the block because only its address is registered and the manager's destructor
  // still reads it.
  int value = 42;
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&RecordParam, &value);
  }
  EXPECT_EQ(std::vector<int>{42}, calls_);
}

TEST_F(AtExitTest, WithoutManagerNothingIsRegistered) {
  AtExitManager::RegisterCallback(&Record1, nullptr);
  {
    // A manager made later does not inherit the callback.
    AtExitManager manager;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(AtExitTest, NestedManagerRunsOnlyItsOwnCallbacks) {
  {
    AtExitManager outer;
    AtExitManager::RegisterCallback(&Record1, nullptr);
    {
      AtExitManager inner;
      AtExitManager::RegisterCallback(&Record2, nullptr);
    }
    EXPECT_EQ(std::vector<int>{2}, calls_);
    // The outer manager is current again.
    AtExitManager::RegisterCallback(&Record3, nullptr);
  }
  // The inner manager gave 2; the outer stack then held 1 below 3, so its destructor adds 3, then
  // 1.
  EXPECT_EQ((std::vector<int>{2, 3, 1}), calls_);
}

TEST_F(AtExitTest, CallbackRegisteredWhileRunningWaitsForTheNextPass) {
  AtExitManager manager;
  AtExitManager::RegisterCallback(&RegisterRecord3, nullptr);
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ(std::vector<int>{4}, calls_);
  // The first pass swapped the stack out before running it, so Record3 landed on the emptied stack
  // and runs only now.
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ((std::vector<int>{4, 3}), calls_);
}

TEST_F(AtExitTest, TasksAndCallbacksShareOneStack) {
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Record1, nullptr);
    AtExitManager::RegisterTask(Bind(&Record2, nullptr));
    AtExitManager::RegisterCallback(&Record3, nullptr);
  }
  EXPECT_EQ((std::vector<int>{3, 2, 1}), calls_);
}

// Reports its deletion through a bool that must outlive it, so a test can see when a task's bound
// state is released.
class DestructionFlag {
 public:
  explicit DestructionFlag(bool* destroyed) : destroyed_(destroyed) {}
  ~DestructionFlag() { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

void TakeFlag(DestructionFlag*) {
  g_calls->push_back(5);
}

TEST_F(AtExitTest, TaskRegisteredWithoutManagerIsReleasedUnrun) {
  bool destroyed = false;
  AtExitManager::RegisterTask(
      Bind(&TakeFlag, Owned(new DestructionFlag(&destroyed))));
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(AtExitTest, TasksAreReleasedAfterTheyRan) {
  bool destroyed = false;
  {
    AtExitManager manager;
    AtExitManager::RegisterTask(
        Bind(&TakeFlag, Owned(new DestructionFlag(&destroyed))));
    AtExitManager::ProcessCallbacksNow();
    EXPECT_EQ(std::vector<int>{5}, calls_);
    // The task is popped right after its run, which deletes the flag while the manager still
    // exists.
    EXPECT_TRUE(destroyed);
  }
  // The destructor's own pass finds an empty stack, so 5 is not recorded twice.
  EXPECT_EQ(std::vector<int>{5}, calls_);
}

}  // namespace
}  // namespace base
