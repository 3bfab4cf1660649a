// The shared half of PostTaskAndReply: runs a task somewhere, then its reply
// on the sequence that posted, releasing both closures there.

#ifndef BASE_THREADING_POST_TASK_AND_REPLY_IMPL_H_
#define BASE_THREADING_POST_TASK_AND_REPLY_IMPL_H_

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"

namespace base {
namespace internal {

// A variant says how the task reaches its destination by implementing
// PostTask(); PostTaskAndReply() does the rest. Made on the caller's stack
// for the duration of one call.
class PostTaskAndReplyImpl {
 public:
  PostTaskAndReplyImpl() = default;
  virtual ~PostTaskAndReplyImpl() = default;

  // Posts |task| through PostTask() and, once it ran, |reply| to the
  // calling sequence's runner (SequencedTaskRunnerHandle::Get()). False,
  // with both closures released before returning, when the calling sequence
  // has no runner or PostTask() refuses the task.
  bool PostTaskAndReply(const tracked_objects::Location& from_here,
                        const Closure& task,
                        const Closure& reply);

 private:
  virtual bool PostTask(const tracked_objects::Location& from_here,
                        const Closure& task) = 0;

  DISALLOW_COPY_AND_ASSIGN(PostTaskAndReplyImpl);
};

}  // namespace internal
}  // namespace base

#endif  // BASE_THREADING_POST_TASK_AND_REPLY_IMPL_H_
