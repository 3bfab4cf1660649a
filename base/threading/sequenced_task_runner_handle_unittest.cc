/*
 * Checks which source the lookup prefers by comparing pointers: three distinct runners stand for
 * handle, pool and thread, and no task is posted. A free function reading a global plays the pool,
 * because the getter is a plain function pointer and cannot carry state.
 */
#include "base/threading/sequenced_task_runner_handle.h"

#include <thread>

#include "base/test/test_simple_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Not owned; the fixture's pool_ keeps the runner alive. Null plays a thread that is no pool
// worker.
TestSimpleTaskRunner* g_pool_runner = nullptr;

scoped_refptr<SequencedTaskRunner> PoolRunner() {
  return g_pool_runner;
}

class SequencedTaskRunnerHandleTest : public testing::Test {
 protected:
  SequencedTaskRunnerHandleTest()
      : sequenced_(new TestSimpleTaskRunner),
        pool_(new TestSimpleTaskRunner),
        thread_(new TestSimpleTaskRunner) {}
  // Getter and pointer outlive the fixture unless reset, and this body runs before pool_ is
  // released.
  ~SequencedTaskRunnerHandleTest() override {
    SequencedTaskRunnerHandle::SetWorkerPoolRunnerGetter(nullptr);
    g_pool_runner = nullptr;
  }

  scoped_refptr<TestSimpleTaskRunner> sequenced_;
  scoped_refptr<TestSimpleTaskRunner> pool_;
  scoped_refptr<TestSimpleTaskRunner> thread_;
};

TEST_F(SequencedTaskRunnerHandleTest, NullOnABareThread) {
  // Both start opposite to the expected values, so a lookup that wrote nothing would fail.
  scoped_refptr<SequencedTaskRunner> result = sequenced_;
  bool is_set = true;
  std::thread bare([&] {
    result = SequencedTaskRunnerHandle::Get();
    is_set = SequencedTaskRunnerHandle::IsSet();
  });
  bare.join();
  EXPECT_EQ(nullptr, result);
  EXPECT_FALSE(is_set);
}

TEST_F(SequencedTaskRunnerHandleTest, ChoosesTheFirstThatApplies) {
  // Each step adds a candidate; the most specific one wins.
  ThreadTaskRunnerHandle thread_handle(thread_);
  EXPECT_EQ(thread_, SequencedTaskRunnerHandle::Get());

  // A pool getter that answers null (not a worker) is skipped.
  SequencedTaskRunnerHandle::SetWorkerPoolRunnerGetter(&PoolRunner);
  EXPECT_EQ(thread_, SequencedTaskRunnerHandle::Get());
  g_pool_runner = pool_.get();
  EXPECT_EQ(pool_, SequencedTaskRunnerHandle::Get());

  {
    SequencedTaskRunnerHandle handle(sequenced_);
    EXPECT_TRUE(SequencedTaskRunnerHandle::IsSet());
    EXPECT_EQ(sequenced_, SequencedTaskRunnerHandle::Get());
  }
  EXPECT_EQ(pool_, SequencedTaskRunnerHandle::Get());
}

}  // namespace
}  // namespace base
