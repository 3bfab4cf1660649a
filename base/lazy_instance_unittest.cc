#include "base/lazy_instance.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// A one-shot signal between threads.
class Notification {
 public:
  void Notify() {
    std::lock_guard<std::mutex> guard(mutex_);
    notified_ = true;
    condition_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    condition_.wait(guard, [this] { return notified_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool notified_ = false;
};

std::atomic<int> g_constructed{0};
std::atomic<int> g_destroyed{0};

class Counted {
 public:
  Counted() { ++g_constructed; }
  ~Counted() { ++g_destroyed; }
  int value = 7;
};

class LazyInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    g_constructed = 0;
    g_destroyed = 0;
  }
};

LazyInstance<Counted> g_destroyed_at_exit = LAZY_INSTANCE_INITIALIZER;

TEST_F(LazyInstanceTest, CreatedOnFirstUseAndDestroyedAtExit) {
  {
    AtExitManager manager;
    EXPECT_FALSE(g_destroyed_at_exit.IsCreated());
    Counted* first = g_destroyed_at_exit.Pointer();
    EXPECT_EQ(first, g_destroyed_at_exit.Pointer());
    EXPECT_EQ(first, &g_destroyed_at_exit.Get());
    EXPECT_EQ(7, first->value);
    EXPECT_EQ(1, g_constructed);
    EXPECT_EQ(0, g_destroyed);
  }
  EXPECT_EQ(1, g_destroyed);
  EXPECT_FALSE(g_destroyed_at_exit.IsCreated());

  // The next use, e.g. in a later run of the installer in the same process,
  // creates it again.
  {
    AtExitManager manager;
    g_destroyed_at_exit.Get();
    EXPECT_EQ(2, g_constructed);
  }
  EXPECT_EQ(2, g_destroyed);
}

LazyInstance<Counted>::Leaky g_leaky = LAZY_INSTANCE_INITIALIZER;

TEST_F(LazyInstanceTest, LeakyIsNeverDestroyed) {
  // Made by an earlier run when the test is repeated.
  const int expected_constructions = g_leaky.IsCreated() ? 0 : 1;
  {
    AtExitManager manager;
    g_leaky.Get();
  }
  EXPECT_EQ(expected_constructions, g_constructed);
  EXPECT_EQ(0, g_destroyed);
  EXPECT_TRUE(g_leaky.IsCreated());
}

// Holds its constructor until told to finish, so that other threads ask for
// the instance while it is being created.
Notification* g_construction_started = nullptr;
Notification* g_finish_construction = nullptr;

class SlowCounted {
 public:
  SlowCounted() {
    ++g_constructed;
    g_construction_started->Notify();
    g_finish_construction->Wait();
  }
};

LazyInstance<SlowCounted> g_slow = LAZY_INSTANCE_INITIALIZER;

TEST_F(LazyInstanceTest, ConcurrentRequestsGetOneInstance) {
  // Destroys the instance at the end, so that every run creates it anew.
  AtExitManager manager;
  Notification started;
  Notification finish;
  g_construction_started = &started;
  g_finish_construction = &finish;

  constexpr int kWaiters = 6;
  std::vector<SlowCounted*> results(kWaiters + 1, nullptr);
  std::thread creator([&] { results[0] = g_slow.Pointer(); });
  started.Wait();

  // The creator is inside the constructor: these threads find the state
  // "being created" and wait for the address.
  std::vector<std::thread> waiters;
  for (int i = 1; i <= kWaiters; ++i)
    waiters.emplace_back([&results, i] { results[i] = g_slow.Pointer(); });
  finish.Notify();

  creator.join();
  for (std::thread& waiter : waiters)
    waiter.join();

  EXPECT_EQ(1, g_constructed);
  ASSERT_NE(nullptr, results[0]);
  for (SlowCounted* result : results)
    EXPECT_EQ(results[0], result);
}

TEST(LazyInstanceStateTest, WaitForInstanceReturnsThePublishedAddress) {
  internal::LazyInstanceState state(internal::kLazyInstanceStateCreating);
  std::atomic<bool> returned{false};
  uintptr_t seen = 0;
  std::thread waiter([&] {
    seen = internal::WaitForInstance(&state);
    returned = true;
  });
  // The word still says "being created": the waiter cannot have returned.
  EXPECT_FALSE(returned);
  int object = 0;
  state.store(reinterpret_cast<uintptr_t>(&object));
  waiter.join();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&object), seen);
}

void* CreateInt(void* arg) {
  ++*static_cast<int*>(arg);
  return new int(5);
}

void DestroyInt(void* arg) {
  internal::LazyInstanceState* state =
      static_cast<internal::LazyInstanceState*>(arg);
  delete reinterpret_cast<int*>(state->load());
  state->store(0);
  ++g_destroyed;
}

TEST_F(LazyInstanceTest, GetOrCreateLazyPointerCreatesOnce) {
  internal::LazyInstanceState state(0);
  int creations = 0;
  {
    AtExitManager manager;
    void* first = internal::GetOrCreateLazyPointer(
        &state, &CreateInt, &creations, &DestroyInt, &state);
    void* second = internal::GetOrCreateLazyPointer(
        &state, &CreateInt, &creations, &DestroyInt, &state);
    EXPECT_EQ(first, second);
    EXPECT_EQ(5, *static_cast<int*>(first));
    EXPECT_EQ(1, creations);
  }
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(0u, state.load());
}

}  // namespace
}  // namespace base
