// Whether a shortcut, or one of the user's taskbar pins, points at a given
// file. COM must be initialized on the calling thread.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SHORTCUT_TARGET_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SHORTCUT_TARGET_H_

#include <windows.h>

#include "base/files/file_path.h"

namespace installer {

// Whether the shortcut at |shortcut| resolves to |target|: the same path
// ignoring case or, when |target_identity| is given, the same file under
// another name. False for a missing or unresolvable shortcut and for an
// empty |target|.
bool TestShortcut(const base::FilePath& shortcut,
                  const base::FilePath& target,
                  const BY_HANDLE_FILE_INFORMATION* target_identity);

// The user's taskbar pin (a ".lnk" in the taskbar pins folder) that points
// at |target| as TestShortcut() decides; empty when there is none or before
// Windows 7.
base::FilePath FindTaskbarPin(
    const base::FilePath& target,
    const BY_HANDLE_FILE_INFORMATION* target_identity);

namespace internal {

// FindTaskbarPin() over the pins in |pins_folder|.
base::FilePath FindTaskbarPinInFolder(
    const base::FilePath& pins_folder,
    const base::FilePath& target,
    const BY_HANDLE_FILE_INFORMATION* target_identity);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SHORTCUT_TARGET_H_
