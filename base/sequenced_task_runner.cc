/*
 * Both helpers forward to the virtual PostNonNestableDelayedTask() with a zero delay.
 */
#include "base/sequenced_task_runner.h"

#include "base/bind.h"

namespace base {

bool SequencedTaskRunner::PostNonNestableTask(
    const tracked_objects::Location& from_here,
    const Closure& task) {
  return PostNonNestableDelayedTask(from_here, task, TimeDelta());
}

bool SequencedTaskRunner::DeleteOrReleaseSoonInternal(
    const tracked_objects::Location& from_here,
    void (*deleter)(const void*),
    const void* object) {
  // The closure carries |object| as an untyped pointer; |deleter| casts it back to its real type.
  return PostNonNestableDelayedTask(from_here, Bind(deleter, object),
                                    TimeDelta());
}

}  // namespace base
