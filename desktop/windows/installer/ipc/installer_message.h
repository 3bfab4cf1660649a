// The messages of the one-way channel from the back end to the front end.
// Each is one base::Pickle: the signature ":Installer message:" as a narrow
// string, the type as an int, then the payload of the type. The back end
// turns every InstallerObserver call into one message; the front end turns
// every message back into the same call.
//
//   std::unique_ptr<base::Pickle> message =
//       CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
//   message->WriteInt(total);
//   sender.Send(message.release());
//   ...
//   DecodeInstallerMessage(received, &observer);  // at most one call

#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/pickle.h"
#include "base/strings/string16.h"

namespace installer {

class InstallerObserver;

// The values travel on the wire.
enum InstallerMessageType : int {
  IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS = 0,
  IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS = 1,
  IPC_MESSAGE_INSTALLER_RUNNING = 2,
  IPC_MESSAGE_TOTAL_STEPS = 3,
  IPC_MESSAGE_STEP = 4,
  IPC_MESSAGE_ERROR = 5,
  IPC_MESSAGE_SUCCESS = 6,
};

extern const char kInstallerMessageSignature[];

// The mailslot's maximum message size: a longer message cannot be written.
constexpr size_t kMaxInstallerMessageSize = 2048;

// A new message holding the signature and |type|; the caller appends the
// payload.
std::unique_ptr<base::Pickle> CreateInstallerMessage(InstallerMessageType type);

// An IPC_MESSAGE_ERROR message of at most kMaxInstallerMessageSize bytes:
// when the whole one would be longer, |detail| is cut first, then
// |message|, so that the front end still learns the error and its code.
std::unique_ptr<base::Pickle> CreateErrorMessage(int code,
                                                 const base::string16& message,
                                                 const std::string& detail);

// Makes the one observer call that |message| stands for, or none (with one
// log line) when it is not a well-formed installer message.
void DecodeInstallerMessage(const base::Pickle& message,
                            InstallerObserver* observer);

// The names of the kernel objects through which the front end and the back
// end of an installation into |folder| meet; |folder| is used as given.
// The installer mutex: "Global\Zorvi/Installer/" and the folder with
// slashes for backslashes. Installers of every version take it, so it is
// kept, but it tells two spellings of one folder apart.
base::string16 GetInstallerMutexName(const base::FilePath& folder);
// The front end's lock of the folder however it is spelled: named from
// CanonicalFolderName().
base::string16 GetInstallerFolderLockName(const base::FilePath& folder);
// The back end's claim of the folder, for its whole life, named from
// CanonicalFolderName().
base::string16 GetInstallerBackendClaimName(const base::FilePath& folder);
// The mailslot, below "\\.\mailslot\" (IpcSender and IpcReceiver add that).
base::string16 GetInstallerMailslotName(const base::FilePath& folder);
base::string16 GetInstallationInterruptedEventName(
    const base::FilePath& folder);
base::string16 GetPackageReadyEventName(const base::FilePath& folder);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_H_
