/*
 * Asks the system for the volume and index of an opened file and compares two such records, so
 * hard links and other spellings of one path match.
 */
#include "desktop/windows/installer/service/file_identity.h"

#include "base/files/file.h"
#include "base/files/file_path.h"

namespace installer {

bool GetFileInformation(const base::FilePath& path,
                        BY_HANDLE_FILE_INFORMATION* information) {
  base::File file(path, base::File::FLAG_OPEN);
  if (!file.IsValid())
    return false;
  return ::GetFileInformationByHandle(file.GetPlatformFile(), information) !=
         FALSE;
}

bool IsSameFileIdentity(const BY_HANDLE_FILE_INFORMATION& first,
                        const BY_HANDLE_FILE_INFORMATION& second) {
  // The file index is one 64-bit number in two halves, so both must agree.
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace installer
