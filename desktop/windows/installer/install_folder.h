// What an install folder holds, by name: the installation's own files, its
// install logs and the folder of the archived ones, the record of an
// unfinished job and the clean-up batch file. Everything in the engine that
// looks into an install folder takes its names from here; this file needs
// nothing of the engine, so that each of its parts (the Status, the
// Installation, the set-aside sweep, the record of an unfinished job) can be
// read and tested alone.
//
//   const base::FilePath status =
//       install_folder.Append(installer::kInstallationStatusFileName);
//   for (const installer::InstallLog& log :
//        installer::LoadInstallLogs(install_folder)) {
//     ...   // the status file, the older engine's log, the archived ones
//   }

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALL_FOLDER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALL_FOLDER_H_

#include <vector>

#include "base/files/file_path.h"
#include "base/memory/ref_counted.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/service/install_log.h"

class JsonPrefStore;

namespace installer {

// The install log of this browser, and that of the older engine.
extern const wchar_t
    kInstallationStatusFileName[];             // "installation_status.xml"
extern const wchar_t kOldEngineLogFileName[];  // "zorvi_install_log.xml"

// The folder under the install folder that keeps the install logs of the
// versions whose files may still be in use ("old_status"), and the pattern
// of their names there ("*.xml.*": the log's name, ".", the seconds since
// 1970 when it was archived).
extern const wchar_t kOldStatusFolderName[];
extern const wchar_t kArchivedStatusPattern[];

// Files of an install folder.
extern const wchar_t kInstallerPrefsFileName[];  // "installer_prefs.json"
extern const wchar_t kLauncherFileName[];        // "launcher.exe"
// The tracking data and the pref default overrides that a package brought.
extern const wchar_t kServerTrackingDataFileName[];  // "server_tracking_data"
extern const wchar_t
    kPrefDefaultOverridesFileName[];  // "pref_default_overrides"

// The record of what a job is about to create (unfinished_job.h).
extern const wchar_t kUnfinishedJobFileName[];  // "unfinished_job.json"

// The batch file that an uninstall leaves to delete what was still in use
// and the folder after it.
extern const wchar_t kCleanupBatchFileName[];  // "k.bat"

// The files of an installation in its install folder that are none of its
// root files: the status file, the installer prefs, the launcher, the
// browser's executable (where an older installation had it there), the
// tracking data and the pref default overrides.
std::vector<base::string16> GetInstallationFileNames();

// The file that holds the install log of the installation in
// |install_folder|: its status file, or where it has none the older
// engine's log; empty when it has neither.
base::FilePath GetInstallLogFile(const base::FilePath& install_folder);

// The files that a job deletes in the install folder itself by setting them
// aside (DeleteFileOperation), besides the root files that its install logs
// name: the status file (an uninstall), the installer prefs (an uninstall),
// the launcher and the tracking data (an upgrade copies over them, an
// uninstall deletes the launcher), and the backup of the older engine's
// executable ("<executable's name without extension>.old", which the
// launcher's step may move over and an uninstall deletes). The browser's
// executable lies only in a versioned subfolder; the pref default
// overrides are replaced and deleted with no copy set aside.
std::vector<base::string16> GetSetAsideRootFileNames();

// The temporary files that the engine's writes leave in the install folder
// when their process is ended half way, each the name of a file it writes
// there with base::ImportantFileWriter::kOwnedTempFileSuffix added: of the
// status file, the installer prefs, the record of an unfinished job and the
// pref default overrides.
std::vector<base::string16> GetOwnedTempFileNames();

// The store on the installer prefs of |install_folder|, as a job opens
// them (PrefsTaskPool::CreateInstallerPrefStore()): written through the
// file's owned temporary name, which GetOwnedTempFileNames() lists.
scoped_refptr<JsonPrefStore> OpenInstallerPrefs(
    const base::FilePath& install_folder);

// The archived install logs of the installation in |install_folder|: the
// files of kOldStatusFolderName named as kArchivedStatusPattern says; none
// when that folder is a link, which leads to no log of the folder. Listed
// whole before the caller handles them, as handling them may change the
// folder.
std::vector<base::FilePath> ListArchivedInstallLogs(
    const base::FilePath& install_folder);

// The install logs of |install_folder| that load: its status file, the
// older engine's log and the archived logs, in this order. A log that does
// not load names nothing anybody can tell. Call with COM initialized on the
// thread.
std::vector<InstallLog> LoadInstallLogs(const base::FilePath& install_folder);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALL_FOLDER_H_
