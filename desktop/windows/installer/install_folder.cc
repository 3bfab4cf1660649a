/*
 * Gives the installer the names of what lies in an install folder, finds and loads its install
 * logs, and opens its prefs store. The name lists are built afresh on each call from the constants
 * at the top, in part with the executable name that branding supplies. LoadInstallLogs() puts two
 * fixed paths first, adds what ListArchivedInstallLogs() finds, and then loads what it can. No
 * state is kept between calls, so a path or list tells what the folder held when it was made.
 */
#include "desktop/windows/installer/install_folder.h"

#include <utility>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/strings/utf_string_conversions.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/prefs_task_pool.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/service/plain_folders.h"

namespace installer {

const wchar_t kInstallationStatusFileName[] = L"installation_status.xml";
const wchar_t kOldEngineLogFileName[] = L"zorvi_install_log.xml";
const wchar_t kOldStatusFolderName[] = L"old_status";
const wchar_t kArchivedStatusPattern[] = L"*.xml.*";
const wchar_t kInstallerPrefsFileName[] = L"installer_prefs.json";
const wchar_t kLauncherFileName[] = L"launcher.exe";
const wchar_t kServerTrackingDataFileName[] = L"server_tracking_data";
const wchar_t kPrefDefaultOverridesFileName[] = L"pref_default_overrides";
const wchar_t kUnfinishedJobFileName[] = L"unfinished_job.json";
const wchar_t kCleanupBatchFileName[] = L"k.bat";

std::vector<base::string16> GetInstallationFileNames() {
  return {kInstallationStatusFileName,
          kInstallerPrefsFileName,
          kLauncherFileName,
          base::UTF8ToWide(GetExeFileName()),
          kPrefDefaultOverridesFileName,
          kServerTrackingDataFileName};
}

// The order of the two names is their precedence: a folder with both files yields the status file.
// Only existence is tested, so a status file that does not parse still hides the older log.
base::FilePath GetInstallLogFile(const base::FilePath& install_folder) {
  for (const wchar_t* name :
       {kInstallationStatusFileName, kOldEngineLogFileName}) {
    const base::FilePath path = install_folder.Append(name);
    if (base::PathExists(path))
      return path;
  }
  return base::FilePath();
}

std::vector<base::string16> GetSetAsideRootFileNames() {
  return {kInstallationStatusFileName, kInstallerPrefsFileName,
          kLauncherFileName, kServerTrackingDataFileName,
          base::FilePath(base::UTF8ToWide(GetExeFileName()))
              .ReplaceExtension(L".old")
              .value()};
}

// A file newly written through an owned temporary name, as OpenInstallerPrefs() writes the prefs,
// has to be added to this list, or its leftovers go unlisted.
std::vector<base::string16> GetOwnedTempFileNames() {
  std::vector<base::string16> names;
  for (const wchar_t* written :
       {kInstallationStatusFileName, kInstallerPrefsFileName,
        kUnfinishedJobFileName, kPrefDefaultOverridesFileName}) {
    names.push_back(base::string16(written) +
                    base::ImportantFileWriter::kOwnedTempFileSuffix);
  }
  return names;
}

scoped_refptr<JsonPrefStore> OpenInstallerPrefs(
    const base::FilePath& install_folder) {
  return PrefsTaskPool::CreateInstallerPrefStore(
      install_folder.Append(kInstallerPrefsFileName),
      base::ImportantFileWriter::TempFile::kOwnedName);
}

std::vector<base::FilePath> ListArchivedInstallLogs(
    const base::FilePath& install_folder) {
  std::vector<base::FilePath> logs;
  const base::FilePath old_status = install_folder.Append(kOldStatusFolderName);
  // A link made of the folder leads to what no job archived there.
  if (GetFolderRoute(install_folder, old_status) != FolderRoute::kPlain)
    return logs;
  // Subfolders of the archive folder, and whatever they hold, are passed over.
  base::FileEnumerator enumerator(
      old_status,
      /*recursive=*/false, base::FileEnumerator::FILES, kArchivedStatusPattern);
  for (base::FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    logs.push_back(path);
  }
  return logs;
}

std::vector<InstallLog> LoadInstallLogs(const base::FilePath& install_folder) {
  std::vector<base::FilePath> paths = {
      install_folder.Append(kInstallationStatusFileName),
      install_folder.Append(kOldEngineLogFileName)};
  for (const base::FilePath& archived : ListArchivedInstallLogs(install_folder))
    paths.push_back(archived);
  std::vector<InstallLog> logs;
  for (const base::FilePath& path : paths) {
    InstallLog log;
    // Either fixed path may be absent, so the result can be shorter than |paths|, down to empty.
    if (base::PathExists(path) && InstallLog::Load(&log, path))
      logs.push_back(std::move(log));
  }
  return logs;
}

}  // namespace installer
