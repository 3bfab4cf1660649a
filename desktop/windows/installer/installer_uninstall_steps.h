// The pieces of the uninstall steps that decide what is removed, apart from
// the steps themselves so that they can be checked one by one.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_UNINSTALL_STEPS_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_UNINSTALL_STEPS_H_

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/process/process.h"
#include "base/strings/string16.h"
#include "base/time/time.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/silent_installer_controller.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"

namespace installer {

// The processes the clean-up batch file waits for before it deletes: this
// back end, the front end that started it, the other installer process
// of the job and the crash reporter, which all run from the files it
// deletes; 0 for one that is not there.
struct CleanupBatchProcesses {
  uint32_t backend = 0;
  uint32_t front_end = 0;
  uint32_t other_installer = 0;
  uint32_t crash_reporter = 0;
};

// How long the clean-up batch file keeps at its work, by its own clock.
struct CleanupBatchBounds {
  // The wait for its processes to end.
  base::TimeDelta wait;
  // From the end of that wait, the deletions again while a listed file is
  // still there.
  base::TimeDelta retries;
};

// The time the processes of an uninstall take for their own ends, beyond
// the waits GetCleanupBatchBounds() names: the back end's last step once it
// has started the batch file (its commit, its last message, its exit), the
// front end's exit once its report has gone. Seconds, even on a loaded
// machine.
constexpr base::TimeDelta kCleanupBatchProcessEndAllowance =
    base::TimeDelta::FromSeconds(30);

// The bounds of the clean-up batch file when a front end's statistics
// upload lasts at most |longest_upload| and the processes take
// |process_end_allowance| for their own ends. The wait lasts as long as the
// front end of an uninstall may live after its back end: the delay before
// the silent front end acts on a back end that ended without a word
// (SilentInstallerController::kTerminateDelay; the window's front end acts
// at once), its statistics upload, then the processes' own ends. The crash
// reporter ends with the front end; the folder-permission helper gives the
// folder's access back a few seconds after the job. The retries then have
// as long again: where the wait ends at once (an interpreter whose FIND
// has no "/c" fails every check), they still cover the whole time that a
// process may hold a listed file.
constexpr CleanupBatchBounds GetCleanupBatchBounds(
    base::TimeDelta longest_upload,
    base::TimeDelta process_end_allowance) {
  // TimeDelta's arithmetic is not constexpr; its internal value is.
  const base::TimeDelta wait = base::TimeDelta::FromInternalValue(
      SilentInstallerController::kTerminateDelay.ToInternalValue() +
      longest_upload.ToInternalValue() +
      process_end_allowance.ToInternalValue());
  return {wait, wait};
}

// The product's bounds. An uninstall runs from the installed files and
// downloads nothing, so its front end sends the report without waiting for
// the network.
constexpr CleanupBatchBounds kCleanupBatchBounds = GetCleanupBatchBounds(
    GetLongestStatsUpload(DownloadTimeouts(),
                          InstallerStats::kMaxRetriesWithoutNetwork,
                          WinInetDownloader::kRetryDelay),
    kCleanupBatchProcessEndAllowance);

// A path as a line of a batch file must hold it: cmd.exe reads the file in
// the OEM code page and expands "%" even between quotes, so the text is in
// that code page, each name that does not fit it replaced by its short
// name, and every "%" doubled. False when neither name fits the code page.
[[nodiscard]] bool ToBatchFilePath(const base::FilePath& path,
                                   std::string* text);

// The text of the clean-up batch file "k.bat":
//
//   std::string text = MakeCleanupBatch(processes, files, folders,
//                                       kCleanupBatchBounds);
//
// It waits until none of |processes| runs, or |bounds|.wait has passed,
// then deletes |files|, and while one of them is still there (a process
// that the wait missed still holds it) pauses a second and deletes again,
// until |bounds|.retries have passed; then it removes |folders| deepest
// first, as far as they are empty, and deletes itself. Time is read from
// the clock. A path that cannot be written is left out with an ERROR line;
// no drive root is ever removed.
std::string MakeCleanupBatch(const CleanupBatchProcesses& processes,
                             const std::vector<base::FilePath>& files,
                             const std::set<base::FilePath>& folders,
                             const CleanupBatchBounds& bounds);

// The folders an uninstall removes after its clean-up batch file, each only
// when it is empty by then: the install folder, where the batch file lies,
// then the folder above it when that is the company's folder of a layout
// such as ...\Zorvi\Application, named one of |company_folder_names| (case
// ignored). Never a drive root, one of |shell_folders| or a folder
// above one: the install folder's parent is left out when it is one of
// those, both when the install folder is.
std::vector<base::FilePath> GetFoldersRemovedAfterCleanup(
    const base::FilePath& install_folder,
    const std::vector<base::FilePath>& shell_folders,
    const std::vector<base::string16>& company_folder_names);

// The command line that runs the clean-up batch file |batch| with the
// command interpreter |cmd| and, once the batch file has ended, removes
// |folders| in order, each only when it is empty. The interpreter may keep
// a batch file open until it ends, so that a batch file cannot remove the
// folder it lies in; the command that ran it can. A folder whose path holds
// a "%", which the command line would expand, is left out with an ERROR
// line.
base::string16 MakeCleanupCommandLine(
    const base::FilePath& cmd,
    const base::FilePath& batch,
    const std::vector<base::FilePath>& folders);

// Starts the clean-up batch file |batch| hidden, with the command line of
// MakeCleanupCommandLine() that then removes |folders|, and does not wait
// for it; the started command interpreter, invalid when it could not be
// started (logged). It runs in the system folder: the folder a process
// runs in cannot be removed, and the commands the batch file names are
// found there first.
base::Process StartCleanupBatch(const base::FilePath& batch,
                                const std::vector<base::FilePath>& folders);

// Starts the clean-up batch file that an uninstall wrote into
// |install_folder|, as StartCleanupBatch() does, with the install folder and
// the company's folder above it removed after it (see
// GetFoldersRemovedAfterCleanup(): the user's shell folders, the branding's
// product and company names). The uninstall's back end starts it so, and so
// does the folder-permission helper of the uninstall once it has given the
// folder's access back. The started command interpreter, invalid when
// there is no batch file or it could not be started.
base::Process StartInstallFolderCleanupBatch(
    const base::FilePath& install_folder);

// Whether |folder| may be deleted as one user's profile. Never a relative
// path, a drive root, a known shell folder (|protected_folders|) or an
// ancestor of one; and, when the profile path names the user
// (|user_folder| is the folder that holds the user's name), nothing above
// that folder.
[[nodiscard]] bool IsDeletableProfileFolder(
    const base::FilePath& folder,
    const std::vector<base::FilePath>& protected_folders,
    const base::FilePath& user_folder);

// The program and the parameters of a "ReinstallCommand" value: a leading
// double quote is dropped and the program ends at the next one, the
// parameters start two characters later; an unquoted command is split at
// its first blank.
void SplitReinstallCommand(const base::string16& command,
                           base::string16* program,
                           base::string16* parameters);

// The address of the uninstall survey: |survey_url| with the version, the
// user's id and the query of the welcome page the installation was given.
std::string MakeUninstallSurveyUrl(const std::string& survey_url,
                                   const std::string& version,
                                   const std::string& uuid,
                                   const std::string& welcome_url);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_UNINSTALL_STEPS_H_
