#include "desktop/windows/installer/ipc/ipc_sender.h"

#include <memory>

#include "base/logging.h"
#include "base/pickle.h"

namespace installer {

IpcSender::IpcSender() {}

IpcSender::~IpcSender() {
  Close();
}

bool IpcSender::Connect(const base::string16& name) {
  VLOG(1) << "Preparing to send IPC on " << name;
  // No channel to open in this build: every later message is discarded.
  return false;
}

void IpcSender::Send(base::Pickle* message) {
  // Discarded on arrival, as without an open mailslot.
  std::unique_ptr<base::Pickle> discarded(message);
}

void IpcSender::Close() {}

}  // namespace installer
