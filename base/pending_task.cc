#include "base/pending_task.h"

#include <utility>

namespace base {

PendingTask::PendingTask(const tracked_objects::Location& posted_from,
                         const Closure& task)
    : PendingTask(posted_from, task, TimeTicks(), true) {}

PendingTask::PendingTask(const tracked_objects::Location& posted_from,
                         const Closure& task,
                         TimeTicks delayed_run_time,
                         bool nestable)
    : birth_tally(
          tracked_objects::ThreadData::TallyABirthIfActive(posted_from)),
      time_posted(tracked_objects::ThreadData::Now()),
      delayed_run_time(delayed_run_time),
      task(task),
      posted_from(posted_from),
      sequence_num(0),
      nestable(nestable),
      is_high_res(false) {}

bool PendingTask::operator<(const PendingTask& other) const {
  // std::priority_queue keeps the greatest element on top, so "less" means
  // "runs later".
  if (delayed_run_time < other.delayed_run_time)
    return false;
  if (delayed_run_time > other.delayed_run_time)
    return true;
  // Equal times: the later-posted task (positive 32-bit difference) is the
  // lesser one.
  return static_cast<int32_t>(static_cast<uint32_t>(sequence_num) -
                              static_cast<uint32_t>(other.sequence_num)) > 0;
}

}  // namespace base
