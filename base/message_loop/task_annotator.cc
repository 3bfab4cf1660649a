#include "base/message_loop/task_annotator.h"

#include "base/debug/activity_tracker.h"
#include "base/debug/alias.h"
#include "base/pending_task.h"
#include "base/trace_event/trace_event.h"
#include "base/tracked_objects.h"

namespace base {
namespace debug {

TaskAnnotator::TaskAnnotator() = default;

TaskAnnotator::~TaskAnnotator() = default;

void TaskAnnotator::DidQueueTask(const char* queue_function,
                                 const PendingTask& pending_task) {
  TRACE_EVENT_WITH_FLOW0(
      TRACE_DISABLED_BY_DEFAULT("toplevel.flow"), queue_function,
      TRACE_ID_MANGLE(GetTaskTraceID(pending_task)), TRACE_EVENT_FLAG_FLOW_OUT);
}

void TaskAnnotator::RunTask(const char* queue_function,
                            PendingTask* pending_task) {
  ScopedTaskRunActivity task_activity(
      pending_task->posted_from.program_counter(),
      static_cast<uint32_t>(pending_task->sequence_num));

  // The clock is read, and the run timed, only for a birth record or a
  // trace that uses the time; otherwise a task costs no clock reads.
  bool traced = false;
  TRACE_EVENT_CATEGORY_GROUP_ENABLED(TRACE_DISABLED_BY_DEFAULT("toplevel.flow"),
                                     &traced);
  if (traced || pending_task->birth_tally)
    RunTimedTask(queue_function, pending_task);
  else
    RunClosure(pending_task);
}

void TaskAnnotator::RunTimedTask(const char* queue_function,
                                 PendingTask* pending_task) {
  tracked_objects::TaskStopwatch stopwatch;
  stopwatch.Start();
  // A delayed task is charged only for the time after it became due.
  tracked_objects::TrackedTime effective_time_posted =
      pending_task->delayed_run_time.is_null()
          ? pending_task->time_posted
          : tracked_objects::TrackedTime::FromTimeTicks(
                pending_task->delayed_run_time);
  // Without a clock (profiler timing off) the start reads 0, and a delayed
  // task's due time would make a meaningless negative duration.
  int32_t queue_duration =
      stopwatch.StartTime().is_null()
          ? 0
          : stopwatch.StartTime().MillisecondsSince(effective_time_posted);

  TRACE_EVENT_WITH_FLOW1(
      TRACE_DISABLED_BY_DEFAULT("toplevel.flow"), queue_function,
      TRACE_ID_MANGLE(GetTaskTraceID(*pending_task)), TRACE_EVENT_FLAG_FLOW_IN,
      "queue_duration", queue_duration);

  RunClosure(pending_task);

  stopwatch.Stop();
  if (pending_task->birth_tally) {
    tracked_objects::ThreadData::TallyADeath(*pending_task->birth_tally,
                                             queue_duration, stopwatch);
  }
}

void TaskAnnotator::RunClosure(PendingTask* pending_task) {
  // Kept in memory so that a crash dump of a failing task shows who posted
  // it.
  const void* program_counter = pending_task->posted_from.program_counter();
  debug::Alias(&program_counter);

  pending_task->task.Run();
}

uint64_t TaskAnnotator::GetTaskTraceID(const PendingTask& task) const {
  return (static_cast<uint64_t>(static_cast<uint32_t>(task.sequence_num))
          << 32) |
         ((static_cast<uint64_t>(reinterpret_cast<intptr_t>(this)) << 32) >>
          32);
}

}  // namespace debug
}  // namespace base
