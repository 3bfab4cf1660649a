// The small modes and services of the installer's entry point besides its
// main roles: the help text on a console of its own, the name and place of
// the log file, the folder-permission and uninstall-batch modes, and the
// processor check made before the entry can run.
//
//   base::FilePath log_path = installer::InitInstallerLogging();
//   std::string text = installer::FormatWithProductName(
//       "Install %s in the specified folder.", /*lower_case=*/false);

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_MODES_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_MODES_H_

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/process/process.h"
#include "base/strings/string16.h"
#include "base/time/time.h"

namespace installer {

// Opens a console for the process, prints the help text there and waits for
// a key ("PAUSE"). Prints nothing when no console output can be opened.
void PrintHelp();

// The help text: the public options with their values, descriptions and
// defaults, the UI |languages| (joined with ", ") and the installer's
// features with their defaults.
std::string FormatHelpText(const std::vector<base::string16>& languages);

// printf to the process's standard output.
void ConsolePrintf(const char* format, ...)
    __attribute__((format(ms_printf, 1, 2)));

// |format| printed with the product name as its one argument (a single
// "%s"); with |lower_case| the name is lowered first (ASCII letters only).
// The product name is read once per process.
std::string FormatWithProductName(const char* format, bool lower_case);

// "<product> Installer": the name of the installer's folders in the
// temporary, download and similar folders.
base::string16 GetInstallerTempFolderName();

// The log file of this run: "<product>_installer_YYYYMMDDhhmmss.log" (local
// time) in the installer's folder of the temporary folder, which is created
// when missing; the bare name (relative to the current folder) when that
// folder cannot be had. The file is created empty for this process alone
// (ClaimInstallerLogFile()): open it to append.
base::FilePath InitInstallerLogging();

// Creates the file |path| when no file of that name exists, else the first
// free of "<stem>_1<extension>", "<stem>_2<extension>", ... (up to _999),
// and returns the path it created: a process started in the same second as
// another gets a log of its own. The file is never opened over an existing
// one. When the folder refuses new files (it is missing, or read-only),
// |path| comes back as it is.
base::FilePath ClaimInstallerLogFile(const base::FilePath& path);

// InitInstallerLogging() for the temporary folder |temp_dir| (empty when
// unknown) at the local time |now|.
base::FilePath MakeInstallerLogPath(const base::FilePath& temp_dir,
                                    const base::Time::Exploded& now);

// Base names of the events between the folder-permission process and the
// process that asked for it ("Local\" names of the install folder).
extern const wchar_t kGiveInstallPermissionEvent[];
extern const wchar_t kGiveInstallPermissionUndoEvent[];

// The folder-permission mode ("set-folder-permission" = FOLDER with
// "permissions-for-user" = USER), from the process command line. Grants
// USER full access to FOLDER, signals the GiveInstallPermission event and,
// unless "permanent-permissions", restores the old access list once the
// undo event is signalled or the requesting process has ended. With
// "wait-for-package" it waits for the package instead and runs the
// package's own installer in this mode. Blocks until done; failures end it
// quietly.
void RunSetFolderPermission();

// Starts the uninstall batch file "k.bat" of |installation_folder|, if
// any, as the uninstall's back end does (StartInstallFolderCleanupBatch():
// hidden, in the system folder, the emptied install folder removed after
// it), and does not wait for it; the started command interpreter, invalid
// when there is no batch file or it could not be started.
base::Process RunUninstallBat(const base::FilePath& installation_folder);

// Whether the processor can run the product (it needs SSE2), as
// |is_feature_present| (IsProcessorFeaturePresent) answers.
[[nodiscard]] bool IsProcessorSupported(
    BOOL(WINAPI* is_feature_present)(DWORD feature));

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_MODES_H_
