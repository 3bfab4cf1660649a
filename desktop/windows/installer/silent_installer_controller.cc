#include "desktop/windows/installer/silent_installer_controller.h"

#include "base/logging.h"

namespace installer {

SilentInstallerController::SilentInstallerController() {}

SilentInstallerController::~SilentInstallerController() {}

bool SilentInstallerController::Run(Settings* settings,
                                    PayloadReader* payload_reader,
                                    const base::FilePath& download_folder) {
  LOG(ERROR) << "The silent installer is not built into this installer";
  return false;
}

}  // namespace installer
