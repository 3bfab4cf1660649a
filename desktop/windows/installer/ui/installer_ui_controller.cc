#include "desktop/windows/installer/ui/installer_ui_controller.h"

#include "base/logging.h"

namespace installer {

InstallerUIController::InstallerUIController() {}

InstallerUIController::~InstallerUIController() {}

// static
bool InstallerUIController::RunUI(Settings* settings,
                                  PayloadReader* payload_reader,
                                  const base::FilePath& download_folder,
                                  bool run_immediately) {
  LOG(ERROR) << "The interactive installer is not built into this installer";
  return false;
}

}  // namespace installer
