// Whether two paths name the same file, by the file's volume and index.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_FILE_IDENTITY_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_FILE_IDENTITY_H_

#include <windows.h>

namespace base {
class FilePath;
}

namespace installer {

// The identity record of the existing file at |path|, opened without read
// or write access. False when it cannot be opened or queried.
bool GetFileInformation(const base::FilePath& path,
                        BY_HANDLE_FILE_INFORMATION* information);

// Whether two records name one file: same volume serial number and file
// index.
bool IsSameFileIdentity(const BY_HANDLE_FILE_INFORMATION& first,
                        const BY_HANDLE_FILE_INFORMATION& second);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_FILE_IDENTITY_H_
