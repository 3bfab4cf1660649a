/*
 * Checks that a ThreadTaskRunnerHandle registers its runner on the current thread from
 * construction to destruction, seen through Get() and IsSet(), through the raw TLS index and from
 * a second thread. The handles are scoped locals: leaving the scope clears the slot, which the
 * next test on the same thread relies on.
 */
#include "base/threading/thread_task_runner_handle.h"

#include <windows.h>

#include <memory>
#include <thread>

#include "base/test/test_simple_task_runner.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ThreadTaskRunnerHandleTest, RegistersTheRunnerForItsLifetime) {
  EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
  EXPECT_EQ(nullptr, ThreadTaskRunnerHandle::Get());

  scoped_refptr<TestSimpleTaskRunner> runner = new TestSimpleTaskRunner;
  {
    ThreadTaskRunnerHandle handle(runner);
    EXPECT_TRUE(ThreadTaskRunnerHandle::IsSet());
    EXPECT_EQ(runner, ThreadTaskRunnerHandle::Get());
    // The handle keeps a reference.
    EXPECT_FALSE(runner->HasOneRef());
  }
  EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
  EXPECT_EQ(nullptr, ThreadTaskRunnerHandle::Get());
  EXPECT_TRUE(runner->HasOneRef());
}

TEST(ThreadTaskRunnerHandleTest, TlsSlotHoldsTheThreadsHandle) {
  DWORD slot = ThreadTaskRunnerHandle::GetTlsSlot();
  EXPECT_EQ(slot, ThreadTaskRunnerHandle::GetTlsSlot());
  // Asking for the index may allocate it but registers nothing, so the value is still null.
  EXPECT_EQ(nullptr, ::TlsGetValue(slot));
  {
    ThreadTaskRunnerHandle handle(new TestSimpleTaskRunner);
    EXPECT_EQ(&handle, ::TlsGetValue(slot));
  }
  EXPECT_EQ(nullptr, ::TlsGetValue(slot));
}

TEST(ThreadTaskRunnerHandleTest, EachThreadHasItsOwn) {
  scoped_refptr<TestSimpleTaskRunner> runner = new TestSimpleTaskRunner;
  ThreadTaskRunnerHandle handle(runner);
  // Starts true so that false proves the lambda looked, which it does before making its own
  // handle.
  bool other_thread_has_runner = true;
  scoped_refptr<SingleThreadTaskRunner> other_runner;
  std::thread other([&] {
    other_thread_has_runner = ThreadTaskRunnerHandle::IsSet();
    scoped_refptr<TestSimpleTaskRunner> own = new TestSimpleTaskRunner;
    ThreadTaskRunnerHandle own_handle(own);
    other_runner = ThreadTaskRunnerHandle::Get();
  });
  other.join();
  EXPECT_FALSE(other_thread_has_runner);
  EXPECT_NE(runner, other_runner);
  EXPECT_EQ(runner, ThreadTaskRunnerHandle::Get());
}

}  // namespace
}  // namespace base
