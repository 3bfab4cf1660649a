#include "base/threading/post_task_and_reply_impl.h"

#include <utility>

#include "base/bind.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {
namespace internal {

namespace {

// Carries a task and its reply from the posting sequence to the destination
// and back. It lives until the reply ran on the origin, so that both
// closures, and the values bound into them, are released there and never on
// the destination.
class PostTaskAndReplyRelay {
 public:
  PostTaskAndReplyRelay(const tracked_objects::Location& from_here,
                        scoped_refptr<SequencedTaskRunner> origin_task_runner,
                        const Closure& task,
                        const Closure& reply)
      : from_here_(from_here),
        origin_task_runner_(std::move(origin_task_runner)),
        reply_(reply),
        task_(task) {}

  ~PostTaskAndReplyRelay() {
    task_.Reset();
    reply_.Reset();
  }

  // On the destination.
  void RunTaskAndPostReply() {
    task_.Run();
    // When the origin refuses the reply (its loop is gone), the relay is
    // left alone: destroying it here would release the closures on the
    // wrong thread.
    origin_task_runner_->PostDelayedTask(
        from_here_,
        Bind(&PostTaskAndReplyRelay::RunReplyAndSelfDestruct, Unretained(this)),
        TimeDelta());
  }

 private:
  // On the origin.
  void RunReplyAndSelfDestruct() {
    // The task goes first, so that the reply may rely on what it bound
    // being released.
    task_.Reset();
    reply_.Run();
    delete this;
  }

  const tracked_objects::Location from_here_;
  const scoped_refptr<SequencedTaskRunner> origin_task_runner_;
  Closure reply_;
  Closure task_;

  DISALLOW_COPY_AND_ASSIGN(PostTaskAndReplyRelay);
};

}  // namespace

bool PostTaskAndReplyImpl::PostTaskAndReply(
    const tracked_objects::Location& from_here,
    const Closure& task,
    const Closure& reply) {
  scoped_refptr<SequencedTaskRunner> origin = SequencedTaskRunnerHandle::Get();
  if (!origin) {
    // Without a runner for the reply there is nowhere to send it: refuse
    // rather than run the task and then fail.
    LOG(ERROR) << "PostTaskAndReply from a sequence without a task runner ("
               << from_here.ToString() << ")";
    return false;
  }
  PostTaskAndReplyRelay* relay =
      new PostTaskAndReplyRelay(from_here, std::move(origin), task, reply);
  if (!PostTask(from_here, Bind(&PostTaskAndReplyRelay::RunTaskAndPostReply,
                                Unretained(relay)))) {
    delete relay;
    return false;
  }
  return true;
}

}  // namespace internal
}  // namespace base
