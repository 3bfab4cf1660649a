// Screenshots of the installer's windows for a person to look at: a
// window's client area as the screen shows it, saved as PNG into the
// build's screenshot folder of the running system; and where a control
// draws its text, for a test to check.
//
//   const base::FilePath folder = test::ScreenshotFolder();
//   if (!folder.empty() && base::CreateDirectory(folder))
//     EXPECT_TRUE(test::SaveScreenshot(dialog, folder.Append(L"page.png")));
//   RECT text = test::DarkPixelBounds(button, content);
//   EXPECT_GE(text.left - content.left, 2);

#ifndef DESKTOP_WINDOWS_INSTALLER_TEST_SCREENSHOT_H_
#define DESKTOP_WINDOWS_INSTALLER_TEST_SCREENSHOT_H_

#include <windows.h>

#include "base/files/file_path.h"

namespace installer {
namespace test {

// Saves the client area of |window| as it shows on the screen into |path|
// as PNG.
[[nodiscard]] bool SaveScreenshot(HWND window, const base::FilePath& path);

// Where the screenshots go: "screenshots" beside the build's "bin", one
// folder per Windows version, as the run's systems draw differently and run
// at once; empty when the run does not name the build.
base::FilePath ScreenshotFolder();

// The smallest rectangle that holds the pixels darker than mid-grey within
// |area| of |control|'s own drawing on white (WM_PRINTCLIENT), in the
// control's client coordinates, right and bottom exclusive: where the
// control draws its text, when |area| keeps its frame out. Empty (all
// zero) when |area| holds none.
RECT DarkPixelBounds(HWND control, const RECT& area);

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_TEST_SCREENSHOT_H_
