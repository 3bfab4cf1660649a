/*
 * Keeps one process-wide hook pointer, which scoped objects swap in and put back, so nested scopes
 * must end in reverse order.
 */
#include "desktop/windows/installer/installer_step_hook.h"

#include <atomic>

namespace installer {

namespace {

std::atomic<InstallerStepHook*> g_hook_for_testing{nullptr};

}  // namespace

bool InstallerStepHook::RunInstead(const InstallerStepInfo& step,
                                   InstallerStepControl* control) {
  // By default the step does its own work; overriding ShouldRunStep() is enough.
  return false;
}

InstallerStepHook* GetInstallerStepHook() {
  return g_hook_for_testing.load();
}

ScopedInstallerStepHookForTesting::ScopedInstallerStepHookForTesting(
    InstallerStepHook* hook)
    : previous_(g_hook_for_testing.exchange(hook)) {}

ScopedInstallerStepHookForTesting::~ScopedInstallerStepHookForTesting() {
  // Restores the outer scope's hook, or null; the hook is not deleted.
  g_hook_for_testing.store(previous_);
}

}  // namespace installer
