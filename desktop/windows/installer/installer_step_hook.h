// A test's say before each step of the installer engine: a hook can make
// any step fail as a step that reports an error does, so that the rollback
// of a whole installation can be checked at every step boundary. The
// product has no hook and every step runs.
//
//   class FailAt : public installer::InstallerStepHook { ... };
//   FailAt hook(3);
//   installer::ScopedInstallerStepHookForTesting scoped(&hook);
//   installer.Install(&settings);   // the fourth step reports an error

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEP_HOOK_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEP_HOOK_H_

#include <stddef.h>

#include "base/macros.h"

namespace installer {

class InstallerStepHook {
 public:
  virtual ~InstallerStepHook() {}
  // Asked on the engine's thread before the step at |index| (0-based) of
  // the job's step list starts; false makes that step report an error
  // instead of running.
  virtual bool ShouldRunStep(size_t index) = 0;
};

// The hook in force; null outside tests.
InstallerStepHook* GetInstallerStepHook();

// Makes GetInstallerStepHook() return |hook| for the life of the object.
class ScopedInstallerStepHookForTesting {
 public:
  explicit ScopedInstallerStepHookForTesting(InstallerStepHook* hook);
  ~ScopedInstallerStepHookForTesting();

 private:
  InstallerStepHook* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedInstallerStepHookForTesting);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEP_HOOK_H_
