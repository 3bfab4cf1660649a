// The interactive installer: the window and its pages, driven by the
// installer core's events.
//
//   bool ok = installer::InstallerUIController::RunUI(
//       &settings, payload_reader, download_folder,
//       /*run_immediately=*/false);
//
// This build has no interactive installer yet: RunUI says so in the log and
// fails.

#ifndef DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_

#include "base/files/file_path.h"
#include "base/macros.h"

namespace installer {

class PayloadReader;
class Settings;

class InstallerUIController {
 public:
  // Builds the controller, runs the UI message loop until the installer
  // finishes and tears the controller down; the result is what the entry
  // returns. |payload_reader| may be null; |download_folder| is the working
  // folder the package is fetched into.
  [[nodiscard]] static bool RunUI(Settings* settings,
                                  PayloadReader* payload_reader,
                                  const base::FilePath& download_folder,
                                  bool run_immediately);

 private:
  InstallerUIController();
  ~InstallerUIController();

  DISALLOW_COPY_AND_ASSIGN(InstallerUIController);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_
