// Paths of the shell's known folders, with the older CSIDL folders as the
// fallback.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_KNOWN_FOLDERS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_KNOWN_FOLDERS_H_

#include <windows.h>

#include <shtypes.h>

#include "base/macros.h"

namespace base {
class FilePath;
}

namespace installer {

// For a known folder that has no CSIDL counterpart.
const int kNoCsidl = -1;

// The path of the known folder |folder_id|; with |create|, a missing folder
// is created. When the known-folder API is missing, or does not know or
// cannot give the folder, the CSIDL folder |csidl| is used instead (unless
// it is kNoCsidl). False when neither gives a path.
bool GetKnownFolderPath(REFKNOWNFOLDERID folder_id,
                        int csidl,
                        base::FilePath* path,
                        bool create);

// Answers GetKnownFolderPath() in place of the system, for tests that need a
// folder the system lacks or a system that lacks one.
class KnownFolderPathProvider {
 public:
  virtual ~KnownFolderPathProvider() {}

  // As GetKnownFolderPath().
  virtual bool GetPath(REFKNOWNFOLDERID folder_id,
                       int csidl,
                       base::FilePath* path,
                       bool create) = 0;
};

// Makes GetKnownFolderPath() ask |provider| for the life of the object.
// For tests; not thread-safe against concurrent overrides.
class ScopedKnownFolderPathForTesting {
 public:
  explicit ScopedKnownFolderPathForTesting(KnownFolderPathProvider* provider);
  ~ScopedKnownFolderPathForTesting();

 private:
  KnownFolderPathProvider* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedKnownFolderPathForTesting);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_KNOWN_FOLDERS_H_
