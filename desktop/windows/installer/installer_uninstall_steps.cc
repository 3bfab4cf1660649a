// The steps only an uninstall runs.

#include "desktop/windows/installer/installer.h"

#include <windows.h>

#include "base/logging.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

// The uninstall steps are not available in this build: each
// fails the job, which rolls back what the steps before it did.
#define UNAVAILABLE_STEP(name)                                              \
  void Installer::name() {                                                  \
    LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(), \
                                       "Step " #name " is not available");  \
  }
UNAVAILABLE_STEP(StepRemoveShortcuts)
UNAVAILABLE_STEP(StepFinalizeUninstallation)
UNAVAILABLE_STEP(StepUninstallComponents)
UNAVAILABLE_STEP(StepCleanupAfterUninstall)
#undef UNAVAILABLE_STEP

}  // namespace installer
