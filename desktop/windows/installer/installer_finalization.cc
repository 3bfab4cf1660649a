// Stand-ins until the post-elevation tasks and the finalization are written.

#include "desktop/windows/installer/installer.h"

namespace installer {

void Installer::RunPostElevationTasks() {}

void Installer::FinalizeSuccessfulInstallation() {}

}  // namespace installer
