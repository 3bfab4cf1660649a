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
// "Installer IPC thread". A write that cannot start is tried again shortly,
// and closing gives every queued message one last attempt, so that the
// final message of a back end that quits right after sending it arrives.

#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_

#include <windows.h>

#include <memory>

#include "base/macros.h"
#include "base/strings/string16.h"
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
  void SendOnIpcThread(std::unique_ptr<base::Pickle> message);
  void DeleteWriter();

  base::Thread thread_;
  // Lives on the IPC thread; null until the mailslot is open.
  std::unique_ptr<internal::MailslotWriter> writer_;

  DISALLOW_COPY_AND_ASSIGN(IpcSender);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_
