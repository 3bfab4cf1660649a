/*
 * Runs an uninstall to its end within the test's process, and separately polls for the
 * disappearance of an install folder.
 */
#include "desktop/windows/installer/test/uninstall_helpers.h"

#include "base/files/file_util.h"
#include "base/run_loop.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_uninstall_steps.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/test/fake_task_service.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/test/installation_test_fixture.h"
#include "gtest/gtest.h"

namespace installer {
namespace test {

void WaitWhileTheCleanupBatchMayRun(const base::FilePath& install_folder) {
  const base::TimeTicks deadline =
      base::TimeTicks::Now() + kCleanupBatchBounds.wait +
      kCleanupBatchBounds.retries + base::TimeDelta::FromSeconds(60);
  // Returns at once for a folder already gone. A timeout is not reported, so the caller checks the
  // folder itself.
  while (base::PathExists(install_folder) &&
         base::TimeTicks::Now() < deadline) {
    base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(100));
  }
}

bool UninstallWithTheEngineHere(Settings* settings) {
  FakeTaskService tasks;
  ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
  base::RunLoop loop;
  RecordingObserver observer(&loop);
  {
    // The installer lives in an inner scope: it is destroyed before the results are read, while
    // the observer, loop and task service it may use still exist.
    Installer installer;
    installer.AddObserver(&observer);
    installer.Install(settings);
    loop.Run();
  }
  EXPECT_TRUE(observer.errors.empty()) << observer.error_detail;
  // Exactly one success counts; a second report would return false.
  return observer.successes == 1;
}

}  // namespace test
}  // namespace installer
