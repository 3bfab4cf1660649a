// The steps only an upgrade runs, and the removal of the files of earlier
// versions that the uninstall shares.

#include "desktop/windows/installer/installer.h"

#include <windows.h>

#include "base/logging.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

// The upgrade steps are not available in this build: each
// fails the job, which rolls back what the steps before it did.
#define UNAVAILABLE_STEP(name)                                              \
  void Installer::name() {                                                  \
    LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(), \
                                       "Step " #name " is not available");  \
  }
UNAVAILABLE_STEP(StepRemoveInstalledFiles)
UNAVAILABLE_STEP(StepRemoveOldRootFiles)
UNAVAILABLE_STEP(StepUpdateShortcuts)
UNAVAILABLE_STEP(StepPreserveStatus)
#undef UNAVAILABLE_STEP

}  // namespace installer
