#include "base/pending_task.h"

#include <limits.h>

#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "gtest/gtest.h"

namespace base {
namespace {

PendingTask MakeTask(TimeTicks run_time, int sequence_num) {
  PendingTask task(FROM_HERE, Bind(&DoNothing), run_time, true);
  task.sequence_num = sequence_num;
  return task;
}

TEST(PendingTaskTest, DelayedQueueOrder) {
  TimeTicks t0 = TimeTicks::Now();
  TimeTicks t1 = t0 + TimeDelta::FromMilliseconds(1);
  struct Entry {
    TimeTicks run_time;
    int sequence_num;
  } entries[] = {
      // Equal times run in posting order, also across the wrap of the
      // sequence counter (INT_MAX is posted before INT_MIN).
      {t1, INT_MIN},
      {t1, INT_MAX},
      {t1, 7},
      // A later sequence number with an earlier time runs first.
      {t0, 100},
      {t0, 5},
  };
  DelayedTaskQueue queue;
  for (const Entry& entry : entries)
    queue.push(MakeTask(entry.run_time, entry.sequence_num));

  std::vector<int> order;
  while (!queue.empty()) {
    order.push_back(queue.top().sequence_num);
    queue.pop();
  }
  EXPECT_EQ((std::vector<int>{5, 100, 7, INT_MAX, INT_MIN}), order);
}

TEST(PendingTaskTest, MoveTransfersTheClosure) {
  PendingTask task(FROM_HERE, Bind(&DoNothing));
  EXPECT_TRUE(task.nestable);
  EXPECT_TRUE(task.delayed_run_time.is_null());
  EXPECT_FALSE(task.is_high_res);
  PendingTask moved(std::move(task));
  EXPECT_FALSE(moved.task.is_null());
  EXPECT_TRUE(task.task.is_null());
}

}  // namespace
}  // namespace base
