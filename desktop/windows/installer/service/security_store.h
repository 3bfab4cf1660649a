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

  // Reads the parts of the object's security that |information| names
  // (OWNER_, GROUP_ and DACL_SECURITY_INFORMATION) into |*descriptor|,
  // freed with LocalFree. Returns a Windows error code.
  virtual DWORD ReadSecurity(const base::string16& object_name,
                             SE_OBJECT_TYPE object_type,
                             SECURITY_INFORMATION information,
                             PSECURITY_DESCRIPTOR* descriptor) = 0;

  // Writes |owner| and |dacl| as far as |information| names them
  // (OWNER_SECURITY_INFORMATION, DACL_SECURITY_INFORMATION and the
  // protection flags); the other is ignored. Returns a Windows error code.
  virtual DWORD WriteSecurity(const base::string16& object_name,
                              SE_OBJECT_TYPE object_type,
                              SECURITY_INFORMATION information,
                              PSID owner,
                              PACL dacl) = 0;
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
