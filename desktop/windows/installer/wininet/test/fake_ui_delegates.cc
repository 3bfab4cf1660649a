/*
 * Both delegates answer through the reply task runner, never by calling the reply directly, so the
 * caller gets its answer as a posted task.
 */
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"

#include "base/bind.h"
#include "base/location.h"
#include "base/task_runner.h"

namespace installer {

void RefusingUIDelegate::RunUICallbackAndPostReply(
    const UICallback& ui_callback,
    const scoped_refptr<base::TaskRunner>& reply_task_runner,
    const ReplyCallback& reply) {
  reply_task_runner->PostTask(FROM_HERE, base::Bind(reply, 0));
}

void RunningUIDelegate::RunUICallbackAndPostReply(
    const UICallback& ui_callback,
    const scoped_refptr<base::TaskRunner>& reply_task_runner,
    const ReplyCallback& reply) {
  ++calls;
  // The dialog callback runs here, on the calling thread, before the post; only its result travels
  // with the task.
  reply_task_runner->PostTask(FROM_HERE,
                              base::Bind(reply, ui_callback.Run(nullptr)));
}

}  // namespace installer
