// Access checks on files and registry keys, and temporary or permanent
// grants of access to the current user. Objects are addressed by their
// security object names: a file by its path, a registry key by a root prefix
// ("MACHINE\", "CURRENT_USER\", ...) followed by the key path. Access lists
// and owners are read and written through GetSecurityStore()
// (security_store.h).

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_UTIL_H_

#include <windows.h>

#include <accctrl.h>

#include <memory>

#include "base/macros.h"
#include "base/strings/string16.h"

namespace installer {

// Frees memory that the security API hands out with LocalAlloc.
struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
typedef std::unique_ptr<void, LocalFreeDeleter> ScopedLocalMemory;

// The access list and owner of one object as they were before a temporary
// grant, for RestoreSecurity(). Destroying it frees the saved descriptor and
// writes nothing back.
//
// Several temporary grants on one object each save what the one before had
// already widened, so only the oldest saved state is the object's own.
// Whatever order they are restored in, the object ends up as if they had
// been restored newest first: a restore while a newer grant on the same
// object is still pending hands its older state to that grant, which writes
// it back in its turn.
struct SecurityInfo {
  SecurityInfo();
  ~SecurityInfo();

  // Whether the saved list was protected from inheriting its parent's
  // entries.
  bool IsDaclProtected() const;

  base::string16 path;  // The object's security object name.
  SE_OBJECT_TYPE object_type = SE_UNKNOWN_OBJECT_TYPE;
  PACL dacl = nullptr;   // Points into |descriptor|.
  PSID owner = nullptr;  // Points into |descriptor|; null when not known.
  // Whether the grant had to take ownership, so that the restore must give
  // the object its old owner back.
  bool took_ownership = false;
  ScopedLocalMemory descriptor;

 private:
  friend class PendingRestores;

  // Whether the record waits in the list of pending restores.
  bool pending_ = false;

  DISALLOW_COPY_AND_ASSIGN(SecurityInfo);
};

// Whether the current process token holds |desired_access| on the object.
// Only SE_FILE_OBJECT and SE_REGISTRY_KEY are supported; other types give
// false without touching the object. Generic rights are mapped first.
bool HasAccess(const base::string16& object_name,
               SE_OBJECT_TYPE object_type,
               ACCESS_MASK desired_access);

// Makes the built-in Administrators group the owner of the object, with
// SeTakeOwnershipPrivilege enabled for the duration of the change only.
bool TakeOwnership(const base::string16& object_name,
                   SE_OBJECT_TYPE object_type);

// Gives the user of the process token |access| on the object (inherited by
// sub-containers and objects) and strips those rights from every explicit
// deny entry that applies to the token. When the access list can be neither
// read nor written, ownership is first taken for the Administrators group.
// Unless |permanent|, the old access list is handed out in |*saved| for
// RestoreSecurity(); |*saved| is emptied first in any case.
bool GrantAccessToCurrentUser(const base::string16& object_name,
                              SE_OBJECT_TYPE object_type,
                              ACCESS_MASK access,
                              bool permanent,
                              std::unique_ptr<SecurityInfo>* saved);

// Writes the saved access list back, with its protection from inheritance
// as it was, and the old owner when the grant took ownership (with
// SeRestorePrivilege enabled where the process holds it; an owner the
// system refuses leaves the list to be written alone). When a newer
// temporary grant on the same object is pending, the saved state goes to
// it instead (see SecurityInfo). |*saved| is empty afterwards whatever the
// result; false when it held nothing or the write failed.
bool RestoreSecurity(std::unique_ptr<SecurityInfo>* saved);

// Writes the owner (unless null) and the access list of |descriptor| (with
// its protection from inheritance) to the object, as RestoreSecurity() does.
// Returns a Windows error code.
DWORD WriteOwnerAndDacl(const base::string16& object_name,
                        SE_OBJECT_TYPE object_type,
                        PSECURITY_DESCRIPTOR descriptor);

namespace internal {

// The generic mapping of files or registry keys; false for other types.
bool GetGenericMapping(SE_OBJECT_TYPE object_type, GENERIC_MAPPING* mapping);

// Whether |descriptor| (absolute or self-relative, with owner, group and
// access list) grants |desired_access| to the process token.
bool CheckAccess(PSECURITY_DESCRIPTOR descriptor,
                 SE_OBJECT_TYPE object_type,
                 ACCESS_MASK desired_access);

// The access list that GrantAccessToCurrentUser() writes: the explicit
// entries of |old_dacl| (null for none), with |access| taken out of the deny
// entries whose trustee the process token belongs to, merged with an
// inheritable allow entry of |access| for |user|.
bool BuildGrantedDacl(PACL old_dacl,
                      PSID user,
                      SE_OBJECT_TYPE object_type,
                      ACCESS_MASK access,
                      ScopedLocalMemory* new_dacl);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_UTIL_H_
