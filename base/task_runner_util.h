#ifndef BASE_TASK_RUNNER_UTIL_H_
#define BASE_TASK_RUNNER_UTIL_H_

#include <memory>
#include <utility>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/callback.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task_runner.h"

namespace base {

namespace internal {

template <typename ReturnType>
void ReturnAsParamAdapter(const Callback<ReturnType()>& func,
                          ReturnType* result) {
  *result = func.Run();
}

template <typename TaskReturnType, typename ReplyArgType>
void ReplyAdapter(const Callback<void(ReplyArgType)>& callback,
                  TaskReturnType* result) {
  callback.Run(std::move(*result));
}

}  // namespace internal

// Runs |task| on |task_runner|, then |reply| with its result on the calling
// sequence (see TaskRunner::PostTaskAndReply):
//
//   base::PostTaskAndReplyWithResult(
//       file_runner.get(), FROM_HERE, base::Bind(&ReadCount),
//       base::Bind(&Ui::ShowCount, weak_factory_.GetWeakPtr()));
//
// The result is kept between the two and destroyed on the calling sequence.
template <typename TaskReturnType, typename ReplyArgType>
bool PostTaskAndReplyWithResult(TaskRunner* task_runner,
                                const tracked_objects::Location& from_here,
                                const Callback<TaskReturnType()>& task,
                                const Callback<void(ReplyArgType)>& reply) {
  DCHECK(!task.is_null());
  DCHECK(!reply.is_null());
  TaskReturnType* result = new TaskReturnType();
  return task_runner->PostTaskAndReply(
      from_here,
      Bind(&internal::ReturnAsParamAdapter<TaskReturnType>, task, result),
      Bind(&internal::ReplyAdapter<TaskReturnType, ReplyArgType>, reply,
           Owned(result)));
}

}  // namespace base

#endif  // BASE_TASK_RUNNER_UTIL_H_
