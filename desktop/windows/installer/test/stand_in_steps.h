// Stands in for every step of the installer engine's jobs but the copies of
// the package's files, for the life of the object: each schedules the next
// step, and the last one ends the job successfully. For the tests of what
// the engine does around its steps: the decisions before them, the copies,
// the reports, the cancels and the rollback. On the engine's thread.
//
//   installer::test::ScopedStandInSteps stand_in;
//   installer::Installer installer;
//   installer.Install(&settings);   // files copied, OnSuccess

#ifndef DESKTOP_WINDOWS_INSTALLER_TEST_STAND_IN_STEPS_H_
#define DESKTOP_WINDOWS_INSTALLER_TEST_STAND_IN_STEPS_H_

#include <stddef.h>

#include "base/macros.h"
#include "desktop/windows/installer/installer_step_hook.h"

namespace installer {
namespace test {

class ScopedStandInSteps : public InstallerStepHook {
 public:
  ScopedStandInSteps() : scoped_(this) {}

  // InstallerStepHook:
  bool ShouldRunStep(size_t index) override { return true; }
  bool RunInstead(const InstallerStepInfo& step,
                  InstallerStepControl* control) override {
    if (step.copies_files)
      return false;
    if (step.last)
      control->FinishJob();
    else
      control->ScheduleNextStep();
    return true;
  }

 private:
  ScopedInstallerStepHookForTesting scoped_;

  DISALLOW_COPY_AND_ASSIGN(ScopedStandInSteps);
};

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_TEST_STAND_IN_STEPS_H_
