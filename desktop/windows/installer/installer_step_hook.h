// A test's say before each step of the installer engine: a hook can make
// any step fail as a step that reports an error does, so that the rollback
// of a whole installation can be checked at every step boundary, or do
// something else in a step's place. The product has no hook and every step
// runs.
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

// What a hook's stand-in for a step may do with the engine running it; on
// the engine's thread.
class InstallerStepControl {
 public:
  // Posts the next step of the list, as a step that did its work does.
  virtual void ScheduleNextStep() = 0;
  // Ends the job successfully, as the list's last step does: one more
  // OnStep, then OnSuccess.
  virtual void FinishJob() = 0;

 protected:
  virtual ~InstallerStepControl() {}
};

// A step of the job's list, as a hook sees it.
struct InstallerStepInfo {
  // 0-based, in the job's step list.
  size_t index = 0;
  // The step copies the package's files into the install folder; the tasks
  // of its later batches follow it without the hook.
  bool copies_files = false;
  // The last step of the list, which ends the job.
  bool last = false;
};

class InstallerStepHook {
 public:
  virtual ~InstallerStepHook() {}
  // Asked on the engine's thread before the step at |index| (0-based) of
  // the job's step list is posted; false makes that step report an error
  // instead of running.
  virtual bool ShouldRunStep(size_t index) = 0;
  // Asked on the engine's thread when a step that ShouldRunStep() let run
  // starts: true when the hook has done something else in its place, which
  // ends as a step does, through |control|: the next step scheduled, the
  // job finished or cancelled.
  virtual bool RunInstead(const InstallerStepInfo& step,
                          InstallerStepControl* control);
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
