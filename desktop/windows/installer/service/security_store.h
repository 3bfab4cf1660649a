// Where access lists and owners of named objects are read and written. The
// installer uses the system's store; tests put in one that records what
// would be written, because some systems (Wine among them) keep file access
// lists, ownership changes and protection flags only in part.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_STORE_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_STORE_H_

#include <windows.h>

#include <accctrl.h>

#include "base/macros.h"
#include "base/strings/string16.h"

namespace installer {

class SecurityStore {
 public:
  virtual ~SecurityStore() {}

  // The object's access list: |*descriptor| (freed with LocalFree) holds
  // it, |*dacl| points into it (null for a null list). Returns a Windows
  // error code.
  virtual DWORD ReadDacl(const base::string16& object_name,
                         SE_OBJECT_TYPE object_type,
                         PACL* dacl,
                         PSECURITY_DESCRIPTOR* descriptor) = 0;

  // Writes |dacl| with |information| (DACL_SECURITY_INFORMATION and the
  // protection flags).
  virtual DWORD WriteDacl(const base::string16& object_name,
                          SE_OBJECT_TYPE object_type,
                          SECURITY_INFORMATION information,
                          PACL dacl) = 0;

  virtual DWORD WriteOwner(const base::string16& object_name,
                           SE_OBJECT_TYPE object_type,
                           PSID owner) = 0;
};

// The store in use: the system's (GetNamedSecurityInfoW and
// SetNamedSecurityInfoW), unless a test has put another in place.
SecurityStore* GetSecurityStore();

// The system's store, whatever is in use.
SecurityStore* GetSystemSecurityStore();

// Makes GetSecurityStore() return |store| for the life of the object.
class ScopedSecurityStoreForTesting {
 public:
  explicit ScopedSecurityStoreForTesting(SecurityStore* store);
  ~ScopedSecurityStoreForTesting();

 private:
  SecurityStore* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedSecurityStoreForTesting);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_STORE_H_
