// What the back-end process ("backend" switch) runs: it finds the front end
// it belongs to, waits for the Settings, runs the installation and reports
// its progress to the front end.
//
//   installer::InstallerRunnerBackend backend;
//   bool ok = backend.Run(&settings);
//
// This build has no back end yet: Run says so in the log and fails.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_

#include "base/macros.h"

namespace installer {

class Settings;

class InstallerRunnerBackend {
 public:
  InstallerRunnerBackend();
  ~InstallerRunnerBackend();

  // Runs the installation to its end; true when it succeeded. |settings|
  // must outlive the call.
  [[nodiscard]] bool Run(Settings* settings);

 private:
  DISALLOW_COPY_AND_ASSIGN(InstallerRunnerBackend);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_
