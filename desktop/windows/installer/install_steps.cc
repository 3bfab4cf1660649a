// Stand-ins until the install steps are written: each goes on to the next
// step, the last ends the job successfully.

#include "desktop/windows/installer/installer.h"

namespace installer {

void Installer::StepUninstall32BitBrowser() {
  ScheduleNextStep();
}

void Installer::StepInstallLauncher() {
  ScheduleNextStep();
}

void Installer::StepSetupRegistry() {
  ScheduleNextStep();
}

void Installer::StepInstallShortcuts() {
  ScheduleNextStep();
}

void Installer::StepWriteInstallerPrefs() {
  ScheduleNextStep();
}

void Installer::StepInstallComponents() {
  ScheduleNextStep();
}

void Installer::StepFinalizeInstallation() {
  ScheduleNextStep();
}

void Installer::StepPostInstallationTask() {
  OnInstallationSucceeded();
}

}  // namespace installer
