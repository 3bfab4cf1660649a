// Elevation: the whole job handed to an elevated copy, or only the install
// folder's access rules widened by an elevated helper process.

#include "desktop/windows/installer/installer.h"

#include <windows.h>

#include "base/logging.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/privileges.h"

namespace installer {

bool Installer::IsUacEnabled() const {
  if (GetPrivilegeQueries()->IsUserAdmin(/*check_linked_token=*/true))
    return true;
  if (base::win::GetVersion() < base::win::VERSION_VISTA)
    return true;
  base::win::RegKey key;
  DWORD enable_lua = 1;
  if (key.Open(HKEY_LOCAL_MACHINE,
               L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\"
               L"System",
               KEY_READ) == ERROR_SUCCESS &&
      key.ReadValueDW(L"EnableLUA", &enable_lua) == ERROR_SUCCESS &&
      enable_lua == 0) {
    return false;
  }
  return true;
}

// Starting an elevated process is not available in this build: the job
// fails as when the process could not be set up.
ElevationResult Installer::RunElevated() {
  LOG(INFO) << "Running the installer elevated.";
  LOG(ERROR) << "Elevated installation is not available";
  return ELEVATION_SETUP_FAILED;
}

ElevationResult Installer::RunElevatedPermissionHelper(
    const base::FilePath& folder,
    bool permanent) {
  LOG(INFO) << "Run an elevated process in order to "
            << (permanent ? "permanently" : "temporarily")
            << " give permissions on the"
            << "install folder to this process";
  LOG(ERROR) << "The elevated folder-permission process is not available";
  return ELEVATION_SETUP_FAILED;
}

}  // namespace installer
