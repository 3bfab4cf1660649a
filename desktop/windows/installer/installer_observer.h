// The one progress interface of an installation. The back end's Installer
// calls it; the back-end runner turns every call into a message to the front
// end, whose runner makes the same call on the front end's controllers.
// Every operation but the destructor does nothing unless overridden.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBSERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBSERVER_H_

#include <string>

#include "base/strings/string16.h"

namespace installer {

class InstallerObserver {
 public:
  virtual ~InstallerObserver() {}

  // The engine has started working.
  virtual void OnInstallerRunning() {}
  // Another process carries the installation on (an elevated copy, the
  // package's installer) and the engine waits for it; the flag travels
  // unchanged.
  virtual void OnStartingNewMainProcess(bool flag) {}
  // That process has ended and the engine goes on.
  virtual void OnReturnedToPreviousMainProcess() {}
  // The number of steps of the chosen step list, once.
  virtual void OnTotalSteps(int total) {}
  // One step is done.
  virtual void OnStep() {}
  // The installation failed: |code| is the id of a localized message whose
  // "$1" is |message| (often empty); |detail| is English, for logs and
  // statistics.
  virtual void OnError(int code,
                       const base::string16& message,
                       const std::string& detail) {}
  virtual void OnSuccess() {}
  // The engine (in the front end: the back-end process) has ended.
  virtual void OnInstallerTerminated(bool success) {}
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBSERVER_H_
