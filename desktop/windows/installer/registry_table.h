// The registry values an installation writes, as rows that the registry step
// applies in order under the installation's root (HKEY_LOCAL_MACHINE for all
// users, else HKEY_CURRENT_USER) through RegistryEntry, with the Installer
// resolving the placeholders:
//
//   for (const RegistryEntryTemplate& row : GetRegistryTable()) {
//     std::unique_ptr<Operation> operation;
//     RegistryEntry(row, installer).Apply(root, &operation);
//     ...
//   }
//
// The clean level of a row tells an uninstallation what to remove: 0 only
// the values written, n > 0 the key tree n - 1 levels above the row's key.

#ifndef DESKTOP_WINDOWS_INSTALLER_REGISTRY_TABLE_H_
#define DESKTOP_WINDOWS_INSTALLER_REGISTRY_TABLE_H_

#include <stddef.h>

#include <vector>

#include "base/strings/string16.h"
#include "desktop/windows/installer/service/transactions/registry_entry_template.h"

namespace installer {

// The key under which every uninstall entry lies.
extern const wchar_t kUninstallKeyBase[];

// A view of a constant array of rows.
struct RegistryTable {
  const RegistryEntryTemplate* begin() const { return rows; }
  const RegistryEntryTemplate* end() const { return rows + size; }

  const RegistryEntryTemplate* rows;
  size_t size;
};

// The main table, in the order the rows are applied. The rows that write
// under "{Uninstall}" (the uninstall entry) are the ones whose failure fails
// the installation; IsUninstallEntryRow() tells them.
RegistryTable GetRegistryTable();

// Hides the installation from the list of installed programs; appended to
// the table when the feature "installer-hide-from-program-and-features" is
// on.
extern const RegistryEntryTemplate kSystemComponentRow;

// The folder of the last installation, read back by the next installer as
// its default; written by Installer::Run() on its own.
extern const RegistryEntryTemplate kLastInstallPathRow;

// Whether |row| writes the uninstall entry.
bool IsUninstallEntryRow(const RegistryEntryTemplate& row);

// The largest clean level of any row: a recorded level above it is damage.
const int kMaxRegistryCleanLevel = 4;

// The keys below which an uninstallation may remove something: the fixed
// beginning of every row's key, whole components only, and for the
// placeholder keys the fixed key they lie below. A removed key tree
// (|for_key_removal|) must lie below the key of a row that removes key trees
// itself, so that no record can reach a shared key such as
// "Software\Classes"; a removal of single values below the key of any row.
std::vector<base::string16> GetRegistryCleanupPrefixes(bool for_key_removal);

// Whether |key| lies strictly below one of |prefixes| (whole components,
// ASCII case ignored). A key with an empty component ("a\\b", a trailing
// backslash) never does.
bool IsKeyBelowPrefixes(const base::string16& key,
                        const std::vector<base::string16>& prefixes);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_REGISTRY_TABLE_H_
