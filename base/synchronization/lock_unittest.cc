#include "base/synchronization/lock.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

TEST(LockTest, TryFailsWhileAnotherThreadHoldsTheLock) {
  Lock lock;
  Notification acquired;
  Notification may_release;
  std::thread holder([&] {
    lock.Acquire();
    acquired.Notify();
    may_release.Wait();
    lock.Release();
  });

  acquired.Wait();
  EXPECT_FALSE(lock.Try());
  may_release.Notify();
  holder.join();

  ASSERT_TRUE(lock.Try());
  lock.AssertAcquired();
  lock.Release();
}

TEST(LockTest, TryFailsOnTheOwningThreadToo) {
  // The lock is not recursive: a second acquisition cannot succeed.
  Lock lock;
  lock.Acquire();
  EXPECT_FALSE(lock.Try());
  lock.Release();
}

TEST(LockTest, SerialisesIncrementsFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kIncrements = 20000;
  Lock lock;
  int counter = 0;  // Deliberately not atomic: only the lock protects it.

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < kIncrements; ++j) {
        AutoLock auto_lock(lock);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(kThreads * kIncrements, counter);
}

TEST(LockTest, AutoLockAndAutoUnlockScopes) {
  Lock lock;
  {
    AutoLock auto_lock(lock);
    std::thread([&] { EXPECT_FALSE(lock.Try()); }).join();
    {
      AutoUnlock auto_unlock(lock);
      std::thread([&] {
        ASSERT_TRUE(lock.Try());
        lock.Release();
      }).join();
    }
    // Taken again at the end of the AutoUnlock's scope.
    std::thread([&] { EXPECT_FALSE(lock.Try()); }).join();
  }
  EXPECT_TRUE(lock.Try());
  lock.Release();
}

TEST(LockTest, AutoLockAdoptsAnAlreadyAcquiredLock) {
  Lock lock;
  lock.Acquire();
  { AutoLock auto_lock(lock, AutoLock::AlreadyAcquired()); }
  // The AutoLock released it.
  EXPECT_TRUE(lock.Try());
  lock.Release();
}

// A static lock is usable without any constructor having run.
Lock g_static_lock;

TEST(LockTest, StaticLock) {
  AutoLock auto_lock(g_static_lock);
  std::thread([] { EXPECT_FALSE(g_static_lock.Try()); }).join();
}

}  // namespace
}  // namespace base
