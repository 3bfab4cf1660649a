// The silent front end ("silent" switch): obtains the package when needed,
// starts the back end, waits for its outcome and reports the statistics,
// all without a window.
//
//   installer::SilentInstallerController controller;
//   bool ok = controller.Run(&settings, payload_reader, download_folder);
//
// This build has no silent installer yet: Run says so in the log and fails.

#ifndef DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_
#define DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_

#include "base/files/file_path.h"
#include "base/macros.h"

namespace installer {

class PayloadReader;
class Settings;

class SilentInstallerController {
 public:
  SilentInstallerController();
  ~SilentInstallerController();

  // The whole silent installation; true when it succeeded. |payload_reader|
  // may be null (the executable runs inside a package); |download_folder| is
  // the working folder the package is fetched into.
  [[nodiscard]] bool Run(Settings* settings,
                         PayloadReader* payload_reader,
                         const base::FilePath& download_folder);

 private:
  DISALLOW_COPY_AND_ASSIGN(SilentInstallerController);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_
