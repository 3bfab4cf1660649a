#include "desktop/windows/installer/installer_runner_backend.h"

#include "base/logging.h"

namespace installer {

InstallerRunnerBackend::InstallerRunnerBackend() {}

InstallerRunnerBackend::~InstallerRunnerBackend() {}

bool InstallerRunnerBackend::Run(Settings* settings) {
  LOG(ERROR) << "The installer back end is not built into this installer";
  return false;
}

}  // namespace installer
