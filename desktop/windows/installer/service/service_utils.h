// Small questions the installer asks about paths and names: whether a path
// may be used at all, how the kernel objects of an installation are named,
// and names derived from the branding. The executable's file name is
// GetExeFileName() of branding.h.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SERVICE_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SERVICE_UTILS_H_

#include <string>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {
class FilePath;
class Lock;
}  // namespace base

namespace installer {

// Folder paths are shorter than this, so that a file name of 12 characters
// still fits into MAX_PATH below them.
extern const size_t kMaxFolderPathLength;

// Whether |path| is acceptable as a file path, or with |is_folder| as a
// folder path: not empty, shorter than 260 (folders: 248) characters, with
// an optional drive ("D:") or UNC ("\\server\share\") prefix, and no
// component that holds a control character or one of ?"<>*|:, begins with
// a space, ends with a space or a dot, or names a device (CON, AUX, COM1 to
// COM4, LPT1 to LPT3, PRN, NUL, with or without an extension). Relative
// paths are accepted.
bool IsValidPath(base::StringPiece16 path, bool is_folder);

// The one form in which the installer takes in an install folder, wherever
// it comes from (the command line, the last install path of the registry,
// the wizard's box): "/" read as "\", no trailing separator, but a root
// keeps its own ("C:\", "\", the "\\" of a network path). The folder a
// run writes into stored values ("{InstallFolder}\..." of the registry
// rows, the install log) and names its kernel objects after is in this
// form, so that a run that reads such a value back writes it unchanged.
//
//   NormalizeInstallFolder(base::FilePath(L"C:/Apps/Zorvi\\"))
//       // "C:\Apps\Zorvi"
base::FilePath NormalizeInstallFolder(const base::FilePath& folder);

// Whether |a| and |b| name one folder: equal, case ignored, once both are in
// the form of NormalizeInstallFolder() ("/" read as "\", every trailing
// separator ignored but a root's own). The one rule for "the same folder":
// wherever a Status is matched to a chosen folder, and wherever a folder or
// path that was stored is matched to the install folder (an uninstall
// entry's "InstallLocation", an install log's path, a registry value named
// after the folder, what the record of an unfinished job names): older
// versions stored "X\" and "X\\" for the folder "X". Two empty paths are
// the same; a stored empty value names no folder, which its reader checks.
[[nodiscard]] bool IsSameFolder(const base::FilePath& a,
                                const base::FilePath& b);

// The one form that every spelling of |folder| shares, for naming what
// claims the folder: "/" read as "\", "." and ".." resolved against the
// current folder, each component that exists in its long form (so an 8.3
// name reads as the name it stands for), upper case as the file system
// compares names, repeated and trailing separators removed. The folder
// need not exist; the components that do not are taken as written.
base::string16 CanonicalFolderName(const base::FilePath& folder);

// The name of a kernel object of the installation in |folder|:
// "Global\" (|global|) or "Local\", then |base_name|, "/" and the folder,
// with every backslash turned into a slash.
base::string16 MakeKernelObjectName(const base::FilePath& folder,
                                    base::StringPiece16 base_name,
                                    bool global);

// The stream name of the build's release channel.
std::string GetChannelStreamName();

// Held while a child process that inherits handles is started, so that no
// other launch inherits the same handles.
base::Lock* GetProcessLaunchLock();

// The installer of the component |name| in |folder|: <name>_installer.exe,
// or, for "suite" when that is missing, the assistant's installer, which
// older packages ship under that name.
base::FilePath GetComponentInstallerPath(const base::FilePath& folder,
                                         const std::string& name);

namespace internal {

// The stream name of release channel |channel|; channels without one of
// their own give the branding's stream name.
std::string GetStreamNameForChannel(int channel);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SERVICE_UTILS_H_
