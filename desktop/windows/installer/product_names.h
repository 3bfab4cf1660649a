// Names the product gives what it installs outside the install folder: its
// shortcuts, and the registry names an older engine's install log wrote with
// placeholders for its product type.
//
//   const base::FilePath desktop_shortcut =
//       desktop.Append(installer::ShortcutPath(/*with_version=*/false));
//   const InstallLog::RegistryKey key =
//       installer::ExpandOldEngineRecord(record, status.old_product_type());

#ifndef DESKTOP_WINDOWS_INSTALLER_PRODUCT_NAMES_H_
#define DESKTOP_WINDOWS_INSTALLER_PRODUCT_NAMES_H_

#include "base/strings/string16.h"
#include "desktop/windows/installer/service/install_log.h"

namespace installer {

// The name of the shortcut file: the visible name with channel, with
// |with_version| the major version, then the branding's suffix, ".lnk".
base::string16 ShortcutPath(bool with_version);

// The stream of an old engine's product type: "", "Next", "Labs", else
// "Invalid".
base::string16 StreamName(int product_type);

// |record| of an old engine's install log with "{Product}" and
// "{SPProduct}" in its key and its values' names resolved for an
// installation of |product_type| (see StreamName()).
InstallLog::RegistryKey ExpandOldEngineRecord(
    const InstallLog::RegistryKey& record,
    int product_type);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PRODUCT_NAMES_H_
