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

namespace internal {
struct KnownFolderOverride;
}

// Makes GetKnownFolderPath() answer |path| for |folder_id| for the life of
// the object, as the system would; an empty |path| stands for a system that
// does not know the folder, so that the CSIDL fallback answers. Other
// folders stay the system's. For tests; not thread-safe against concurrent
// overrides.
class ScopedKnownFolderPathForTesting {
 public:
  ScopedKnownFolderPathForTesting(REFKNOWNFOLDERID folder_id,
                                  const base::FilePath& path);
  ~ScopedKnownFolderPathForTesting();

 private:
  internal::KnownFolderOverride* override_;

  DISALLOW_COPY_AND_ASSIGN(ScopedKnownFolderPathForTesting);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_KNOWN_FOLDERS_H_
