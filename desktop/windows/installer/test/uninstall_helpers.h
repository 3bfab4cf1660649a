// What the uninstall tests of the back end share: the uninstall by the
// engine in the test's process, and the wait for the clean-up batch file
// that a real uninstall leaves.
//
//   EXPECT_TRUE(test::UninstallWithTheEngineHere(settings.get()));
//   EXPECT_EQ(0, RunUninstallFrom(VersionFolder()));
//   test::WaitWhileTheCleanupBatchMayRun(install_folder_);
//   EXPECT_FALSE(base::PathExists(install_folder_));

#ifndef DESKTOP_WINDOWS_INSTALLER_TEST_UNINSTALL_HELPERS_H_
#define DESKTOP_WINDOWS_INSTALLER_TEST_UNINSTALL_HELPERS_H_

#include "base/files/file_path.h"

namespace installer {

class Settings;

namespace test {

// Returns once |install_folder| is gone, or once the clean-up batch file's
// bounds, with a wide margin, have passed.
void WaitWhileTheCleanupBatchMayRun(const base::FilePath& install_folder);

// The uninstall of |settings| by the engine in this process, with a task
// service of the test: whether it reported its success, and no error.
bool UninstallWithTheEngineHere(Settings* settings);

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_TEST_UNINSTALL_HELPERS_H_
