// What the back-end process ("backend" switch) runs: it finds the front end
// it belongs to and watches it, waits for the Settings' Status, runs the
// installation and forwards every progress report to the front end. It ends
// on success, on an error, when the engine terminates or when the front end
// is gone. From its start until it is destroyed it holds the folder's
// claim (folder_claim.h), so that no later installer starts on the folder
// while this one still works or undoes its work there.
//
//   installer::InstallerRunnerBackend backend;   // on a default loop
//   bool ok = backend.Run(&settings);

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_

#include <windows.h>

#include <memory>
#include <string>

#include "base/macros.h"
#include "base/run_loop.h"
#include "base/strings/string16.h"
#include "base/win/object_watcher.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/folder_claim.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/ipc/ipc_sender.h"
#include "desktop/windows/installer/settings.h"

namespace installer {

class InstallerRunnerBackend : public SettingsObserver,
                               public InstallerObserver,
                               public base::win::ObjectWatcher::Delegate {
 public:
  InstallerRunnerBackend();
  ~InstallerRunnerBackend() override;

  // Runs the installation to its end; true when the engine recorded
  // success, false also when the front end cannot be found or watched.
  // |settings| must outlive the call.
  [[nodiscard]] bool Run(Settings* settings);

  // SettingsObserver: the Settings have their Status.
  void OnPathChanged() override;

  // InstallerObserver:
  void OnInstallerRunning() override;
  void OnStartingNewMainProcess(bool flag) override;
  void OnReturnedToPreviousMainProcess() override;
  void OnTotalSteps(int total) override;
  void OnStep() override;
  void OnError(int code,
               const base::string16& message,
               const std::string& detail) override;
  void OnSuccess() override;
  void OnInstallerTerminated(bool success) override;

  // base::win::ObjectWatcher::Delegate: the front-end process ended.
  void OnObjectSignaled(HANDLE object) override;

 private:
  // Opens the front-end process named on the command line into
  // |initial_process_|; false, logged, when it cannot.
  bool FindInitialProcess();
  void StartInstallation();

  // Members in the order the destructor needs them gone (reverse order).
  // Let go of last, once the engine's work (its undoing included) is over.
  std::unique_ptr<BackendFolderClaim> folder_claim_;
  base::RunLoop run_loop_;
  base::win::ObjectWatcher initial_process_watcher_;
  IpcSender sender_;
  Installer installer_;
  // Opened with SYNCHRONIZE access or inherited from the front end; closed
  // first of the members, after the watcher has stopped.
  base::win::ScopedHandle initial_process_;
  Settings* settings_ = nullptr;

  DISALLOW_COPY_AND_ASSIGN(InstallerRunnerBackend);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_
