/*
 * Tests when Singleton creates and deletes its objects. An AtExitManager in an inner scope stands
 * in for the process: its destruction runs the exit callbacks, and the counters then show what was
 * deleted. The other tests cover leaky traits, two singletons of one type, and a first use raced
 * by several threads.
 */
#include "base/memory/singleton.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "gtest/gtest.h"

namespace base {
namespace {

std::atomic<int> g_constructed{0};
std::atomic<int> g_destroyed{0};

class Counted {
 public:
  static Counted* GetInstance() { return Singleton<Counted>::get(); }

 private:
  // The traits, not Singleton itself, call new and delete, so they are what needs access.
  friend struct DefaultSingletonTraits<Counted>;
  Counted() { ++g_constructed; }
  ~Counted() { ++g_destroyed; }
};

class LeakyCounted {
 public:
  static LeakyCounted* GetInstance() {
    return Singleton<LeakyCounted, LeakySingletonTraits<LeakyCounted>>::get();
  }

  LeakyCounted() { ++g_constructed; }
  ~LeakyCounted() { ++g_destroyed; }
};

class SingletonTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counters are shared by the classes in these tests, so they start from zero for each one.
    g_constructed = 0;
    g_destroyed = 0;
  }
};

TEST_F(SingletonTest, OneInstanceDeletedAtExit) {
  {
    AtExitManager manager;
    Counted* instance = Counted::GetInstance();
    EXPECT_EQ(instance, Counted::GetInstance());
    EXPECT_EQ(1, g_constructed);
  }
  EXPECT_EQ(1, g_destroyed);
  {
    // OnExit stored 0 in the instance slot, so the next get() constructs a second object.
    AtExitManager manager;
    Counted::GetInstance();
    EXPECT_EQ(2, g_constructed);
  }
  EXPECT_EQ(2, g_destroyed);
}

TEST_F(SingletonTest, LeakySingletonSurvivesExit) {
  LeakyCounted* first;
  {
    AtExitManager manager;
    first = LeakyCounted::GetInstance();
  }
  EXPECT_EQ(0, g_destroyed);
  // Made once per process, also when the test is repeated.
  EXPECT_LE(g_constructed, 1);
  // The leaky traits pass no exit callback, so the slot still holds the same pointer with the
  // manager gone.
  EXPECT_EQ(first, LeakyCounted::GetInstance());
  EXPECT_LE(g_constructed, 1);
}

struct OtherTag {};

TEST_F(SingletonTest, DifferentiatingTypeGivesSeparateInstances) {
  AtExitManager manager;
  int* first = Singleton<int>::get();
  // The tag makes this a different Singleton class, with its own static slot.
  int* second = Singleton<int, DefaultSingletonTraits<int>, OtherTag>::get();
  EXPECT_NE(first, second);
  EXPECT_EQ(first, Singleton<int>::get());
}

class Shared {
 public:
  Shared() { ++g_constructed; }
};

TEST_F(SingletonTest, ConcurrentFirstUseCreatesOnce) {
  AtExitManager manager;
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<Shared*> results(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go)
        std::this_thread::yield();
      // The vector has its full size before the threads start and each thread writes its own
      // element, so no lock is needed.
      results[i] = Singleton<Shared>::get();
    });
  }
  go = true;
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(1, g_constructed);
  for (Shared* result : results)
    EXPECT_EQ(results[0], result);
}

}  // namespace
}  // namespace base
