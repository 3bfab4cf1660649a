/*
 * Resolves shortcuts and compares what they point at with a wanted file. TestShortcut() checks one
 * shortcut; FindTaskbarPin() locates the pins folder and lets internal::FindTaskbarPinInFolder()
 * walk it. Both ways end in IsTarget(), so pins and other shortcuts match by one rule. No state is
 * kept between calls.
 */
#include "desktop/windows/installer/service/shortcut_target.h"

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/win/shortcut.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/file_identity.h"

namespace installer {

namespace {

// Whether |resolved|, a shortcut's target, is |target|. Empty paths match
// nothing: a shortcut to a shell item has no file target.
bool IsTarget(const base::FilePath& resolved,
              const base::FilePath& target,
              const BY_HANDLE_FILE_INFORMATION* target_identity) {
  if (resolved.empty() || target.empty())
    return false;
  // Equal text settles the matter without asking for the identity of |resolved|.
  if (base::FilePath::CompareEqualIgnoreCase(resolved.value(), target.value()))
    return true;
  BY_HANDLE_FILE_INFORMATION resolved_identity;
  // The order matters: |resolved_identity| is uninitialized until GetFileInformation() succeeds,
  // and a null |target_identity| must end the test before it is dereferenced.
  return target_identity && GetFileInformation(resolved, &resolved_identity) &&
         IsSameFileIdentity(resolved_identity, *target_identity);
}

}  // namespace

bool TestShortcut(const base::FilePath& shortcut,
                  const base::FilePath& target,
                  const BY_HANDLE_FILE_INFORMATION* target_identity) {
  VLOG(1) << "Testing shortcut" << shortcut.value();
  if (shortcut.empty() || ::GetFileAttributesW(shortcut.value().c_str()) ==
                              INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  base::FilePath resolved;
  if (!base::win::ResolveShortcut(shortcut, &resolved))
    return false;
  return IsTarget(resolved, target, target_identity);
}

base::FilePath FindTaskbarPin(
    const base::FilePath& target,
    const BY_HANDLE_FILE_INFORMATION* target_identity) {
  if (base::win::GetVersion() < base::win::VERSION_WIN7)
    return base::FilePath();
  base::FilePath pins_folder;
  // A known path is not enough, as the folder itself may be absent; both cases give the same empty
  // result as a missing pin.
  if (!base::PathService::Get(base::DIR_TASKBAR_PINS, &pins_folder) ||
      !base::DirectoryExists(pins_folder)) {
    LOG(ERROR) << "Couldn't find path to taskbar pins.";
    return base::FilePath();
  }
  return internal::FindTaskbarPinInFolder(pins_folder, target, target_identity);
}

namespace internal {

base::FilePath FindTaskbarPinInFolder(
    const base::FilePath& pins_folder,
    const base::FilePath& target,
    const BY_HANDLE_FILE_INFORMATION* target_identity) {
  // The false keeps the walk out of subfolders.
  base::FileEnumerator pins(pins_folder, false, base::FileEnumerator::FILES,
                            L"*.lnk");
  for (base::FilePath pin = pins.Next(); !pin.empty(); pin = pins.Next()) {
    base::FilePath resolved;
    if (!base::win::ResolveShortcut(pin, &resolved)) {
      LOG(ERROR) << "Couldn't resolve shortcut at " << pin.value();
      // One broken pin must not hide a matching one that comes later.
      continue;
    }
    if (IsTarget(resolved, target, target_identity))
      return pin;
  }
  return base::FilePath();
}

}  // namespace internal

}  // namespace installer
