// Registry key paths relative to a root key. Unlike file paths they are split
// at backslashes only: a key name may hold '/' (as in text/html).

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_KEY_PATH_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_KEY_PATH_H_

#include <windows.h>

#include <vector>

#include "base/strings/string16.h"

namespace installer {

// The path without its last component: "A\B\text/html" gives "A\B", and a
// single component gives "" (the root key itself). Trailing backslashes are
// ignored.
base::string16 GetParentKeyPath(const base::string16& key_path);

// The last component of the path: "A\B\text/html" gives "text/html".
// Trailing backslashes are ignored.
base::string16 GetKeyName(const base::string16& key_path);

// |key_path| and |name| joined by one backslash; |name| alone when
// |key_path| is empty.
base::string16 AppendKeyPath(const base::string16& key_path,
                             const base::string16& name);

// The name under which the access-control functions address a key:
// "CLASSES_ROOT\", "MACHINE\", "CURRENT_USER\" or "USERS\" followed by the
// path; other roots get no prefix.
base::string16 GetKeySecurityObjectName(HKEY root,
                                        const base::string16& key_path);

enum class RegistryNameKind { kSubkey, kValue };

// The names of |key|'s subkeys or values, in the registry's order; none when
// |key| cannot be read, those read so far when an enumeration fails. |key|
// needs KEY_QUERY_VALUE, and KEY_ENUMERATE_SUB_KEYS for subkeys. Listed whole
// first: deleting while enumerating would change the indexes.
std::vector<base::string16> ListRegistryNames(HKEY key, RegistryNameKind kind);

// The spelling in which |key| stores the subkey or value |name| (the
// registry compares names ignoring case); |name| itself when |key| holds no
// such name or cannot be read. |key| needs KEY_QUERY_VALUE, and
// KEY_ENUMERATE_SUB_KEYS for subkeys.
base::string16 GetStoredName(HKEY key,
                             RegistryNameKind kind,
                             const base::string16& name);

// |text| up to its first NUL character.
base::string16 CutAtNul(const base::string16& text);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_KEY_PATH_H_
