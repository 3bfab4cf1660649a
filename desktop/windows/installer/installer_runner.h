// The front end's handle on one installation: it takes the install folder's
// locks and waits until no earlier back end works there (folder_claim.h),
// opens the mailslot the back end reports on, creates
// the events through which the back end is interrupted or told that the
// package has arrived, launches the back end and turns its messages and
// its exit into InstallerObserver calls on the front end's thread.
//
//   installer::InstallerRunner runner(package_folder, components_folder);
//   runner.AddObserver(this);
//   if (!runner.Start(&settings))  // the failure went to OnError()
//     ...;
//   ... OnTotalSteps(), OnStep(), OnSuccess(), OnInstallerTerminated() ...
//   runner.Stop();
//
// The folder stays claimed while a back end this runner started runs, also
// after Stop(): a second Start() is refused until OnInstallerTerminated().
// Destroying the runner stops a back end that still runs and waits (for a
// bounded time) until it has ended.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_

#include <windows.h>

#include <stdint.h>

#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/process/process.h"
#include "base/strings/string16.h"
#include "base/win/object_watcher.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/folder_claim.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/ipc/ipc_receiver.h"

namespace base {
class Pickle;
}

namespace installer {

class Settings;

// The value of the back end's "initial-proc-handle" switch: the handle's 8
// bytes, least significant first, in uppercase hexadecimal.
std::string FormatInitialProcessHandle(HANDLE handle);

class InstallerRunner : public base::win::ObjectWatcher::Delegate,
                        public IpcReceiverDelegate {
 public:
  // |package_folder| holds (or will hold) the unpacked package;
  // |components_folder| the additional components' package, or empty.
  InstallerRunner(const base::FilePath& package_folder,
                  const base::FilePath& components_folder);
  ~InstallerRunner() override;

  // An observer already in the list is not added twice.
  void AddObserver(InstallerObserver* observer);
  void RemoveObserver(InstallerObserver* observer);

  // Launches the back end for |settings|, which must outlive the
  // installation; true when it runs and is watched. Every failure is
  // reported through OnError() first.
  [[nodiscard]] bool Start(Settings* settings);
  // The package is complete: a running back end is told so once.
  void OnPackageReady();
  // Interrupts a running back end and lets go of the folder (once the back
  // end has ended).
  void Stop();

  bool backend_running() const { return backend_running_; }
  // The running back end, for tests that end it from outside.
  const base::Process& backend_process() const { return backend_process_; }

  // IpcReceiverDelegate:
  void OnMessageReceived(const base::Pickle& message) override;

  // base::win::ObjectWatcher::Delegate: the back-end process ended.
  void OnObjectSignaled(HANDLE object) override;

 private:
  class Notifier;

  // Reports |text| to the observers with |code| and logs it; returns false
  // for the caller to return.
  bool Fail(int code, const std::string& text);
  void NotifyTerminated(bool success);

  IpcReceiver receiver_;
  const base::FilePath components_folder_;
  const base::FilePath package_folder_;
  base::Process backend_process_;
  FrontEndFolderLocks folder_locks_;
  base::win::ObjectWatcher backend_watcher_;
  base::win::ScopedHandle package_ready_event_;
  base::win::ScopedHandle interrupted_event_;
  Settings* settings_ = nullptr;
  bool package_ready_ = false;
  bool backend_running_ = false;
  base::ObserverList<InstallerObserver> observers_;
  base::WeakPtrFactory<InstallerRunner> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(InstallerRunner);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_
