// The back end's side of the one-way message channel to the front end: it
// writes installer messages, one at a time and in order, into the front
// end's mailslot.
//
//   installer::IpcSender sender;
//   sender.Connect(GetInstallerMailslotName(folder));  // result may be ignored
//   sender.Send(message.release());                    // takes ownership
//   sender.Close();  // also done by the destructor
//
// The writes are overlapped and complete on the sender's own thread,
// "Installer IPC thread". That thread takes what was sent a short while
// (kSendBatchDelayMs) after the first of them, so that a burst of messages
// (one per copied file) costs one task and one wake-up of the thread rather
// than one each; every message is still written on its own, in order, and
// closing takes what is still waiting. A write that the system finished at
// once is followed by the next one without a trip through the completion
// port. A write that cannot start is tried again shortly, and closing gives
// every queued message one last attempt, so that the final message of a
// back end that quits right after sending it arrives.

#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_

#include <windows.h>

#include <memory>
#include <vector>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread.h"

namespace base {
class Pickle;
}

namespace installer {

namespace internal {
class MailslotWriter;

// How long a write that could not start waits before it is tried again.
constexpr DWORD kWriteRetryDelayMs = 50;
// How long closing waits for a write to complete before cancelling it.
constexpr DWORD kCloseWriteTimeoutMs = 1000;
// How long the IPC thread lets messages gather after the first one: short
// beside what a progress display shows, long beside copying one file.
constexpr DWORD kSendBatchDelayMs = 10;
}  // namespace internal

class IpcSender {
 public:
  IpcSender();
  ~IpcSender();

  // Starts the IPC thread, which opens the mailslot |name| (below
  // "\\.\mailslot\"). False only when the thread cannot start; a mailslot
  // that cannot be opened is logged there, and every message is discarded.
  [[nodiscard]] bool Connect(const base::string16& name);
  // Takes ownership of |message|; never blocks and reports nothing.
  void Send(base::Pickle* message);
  // Writes what can still be written, logs the count of the rest and stops
  // the thread. May be called repeatedly.
  void Close();

 private:
  // IPC thread.
  void OpenMailslot(const base::string16& full_name);
  // Hands the messages sent so far to the writer, in order.
  void SendPendingOnIpcThread();
  // Hands the writer what is still waiting, then deletes it.
  void DeleteWriter();

  base::Thread thread_;
  base::Lock pending_lock_;
  // Sent, not yet taken by the IPC thread; guarded by |pending_lock_|.
  std::vector<std::unique_ptr<base::Pickle>> pending_;
  // A task that takes |pending_| is posted and has not yet taken it;
  // guarded by |pending_lock_|.
  bool take_posted_ = false;
  // Lives on the IPC thread; null until the mailslot is open.
  std::unique_ptr<internal::MailslotWriter> writer_;

  DISALLOW_COPY_AND_ASSIGN(IpcSender);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_
