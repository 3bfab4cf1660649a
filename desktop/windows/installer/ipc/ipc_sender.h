// The back end's side of the one-way message channel to the front end: it
// writes installer messages into the front end's mailslot.
//
//   installer::IpcSender sender;
//   sender.Connect(L"zorvi_installer\\" + folder);  // result may be ignored
//   sender.Send(message.release());                 // takes ownership
//
// This build carries no channel yet: Connect fails and every message is
// discarded, as a sender that could not open the mailslot does.

#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_

#include "base/macros.h"
#include "base/strings/string16.h"

namespace base {
class Pickle;
}

namespace installer {

class IpcSender {
 public:
  IpcSender();
  ~IpcSender();

  // Prepares the sending of messages into the mailslot |name| (below
  // "\\.\mailslot\"); false when that cannot start.
  [[nodiscard]] bool Connect(const base::string16& name);
  // Takes ownership of |message|; never blocks and reports nothing.
  void Send(base::Pickle* message);
  void Close();

 private:
  DISALLOW_COPY_AND_ASSIGN(IpcSender);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_
