// The steps only an upgrade runs, and the removal of the files of earlier
// versions that the uninstall shares.

#include "desktop/windows/installer/installer.h"

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/time/time.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer_job.h"
#include "desktop/windows/installer/product_names.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/plain_folders.h"
#include "desktop/windows/installer/service/relative_path.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/move_file_operation.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"

namespace installer {

namespace {

// The archived name of a status file moved into |folder| now: a name
// already taken (two upgrades within one second) is never replaced, as the
// log there may still list files to remove.
base::FilePath ArchivedStatusPath(const base::FilePath& folder) {
  int64_t seconds = base::Time::Now().ToTimeT();
  base::FilePath path;
  do {
    path = folder.Append(base::string16(kInstallationStatusFileName) + L"." +
                         base::Int64ToString16(seconds++));
  } while (base::PathExists(path));
  return path;
}

// Deletes the files of the archived install |log|, with a list of their
// own that is final once they are handled. Whether the log may go: every
// file it lists is gone, or the deletions of an |uninstall| are done
// (files that stay are left to its clean-up). During an upgrade, one file
// that stays (a program of that version still running) keeps them all,
// so that the log still lists them for a later upgrade. A file or a
// subfolder that the log may not name is passed over: nothing is ever
// deleted for it.
bool DeleteArchivedFiles(const base::FilePath& install_folder,
                         const InstallLog& log,
                         bool uninstall) {
  base::FilePath subfolder;
  if (!ConfineToInstallFolder(install_folder, log.subfolder, &subfolder))
    return true;
  OperationList deletions;
  bool deleted = true;
  PlainFolders plain(install_folder);
  for (const base::FilePath& file : log.files) {
    base::FilePath path;
    if (!ConfineToInstallFolder(subfolder, file, &path) ||
        !plain.Reaches(path.DirName())) {
      continue;
    }
    if (!ExecuteOperation(&deletions,
                          std::make_unique<DeleteFileOperation>(
                              path, /*check_in_use=*/true,
                              /*remove_empty_parents=*/true, install_folder))) {
      deleted = false;
      if (!uninstall)
        break;
    }
  }
  if (!deleted && !uninstall) {
    RollbackOperations(&deletions);
    return false;
  }
  DeleteOperations(&deletions);
  return true;
}

}  // namespace

bool ConfineToInstallFolder(const base::FilePath& folder,
                            const base::FilePath& recorded,
                            base::FilePath* path) {
  const char* refusal = RefuseRelativePath(folder, recorded);
  if (refusal) {
    LOG(ERROR) << "Skipping \"" << recorded.value()
               << "\" of the install log under " << folder.value() << ": "
               << refusal;
    return false;
  }
  *path = folder.Append(recorded);
  return true;
}

void StepRemoveInstalledFiles(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Removing installed files.";
  const base::FilePath install_folder = settings.install_folder();
  const base::FilePath old_status = install_folder.Append(kOldStatusFolderName);
  if (!base::DirectoryExists(old_status)) {
    VLOG(1) << "No old status files found.";
    job->ScheduleNextStep();
    return;
  }
  const bool uninstall = settings.operation() == OPERATION_UNINSTALL;
  for (const base::FilePath& log_path :
       ListArchivedInstallLogs(install_folder)) {
    InstallLog log;
    if (!InstallLog::Load(&log, log_path)) {
      VLOG(1) << "Found invalid old status file: " << log_path.value();
      continue;
    }
    VLOG(1) << "Found old status file: " << log_path.value();
    if (DeleteArchivedFiles(install_folder, log, uninstall)) {
      VLOG(1) << "Deleting " << log_path.value();
      if (!base::DeleteFile(log_path, /*recursive=*/false))
        LOG(WARNING) << "Could not delete " << log_path.value();
    }
  }
  // Only an empty folder goes; one that keeps a log stays, and a link.
  RemoveEmptyFoldersBelow(install_folder, old_status);
  RemoveMessageCenterShortcuts();
  job->ScheduleNextStep();
}

void StepRemoveOldRootFiles(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Removing old files from installation root";
  const base::FilePath install_folder = settings.install_folder();
  PlainFolders plain(install_folder);
  for (const base::FilePath& entry : settings.status().log().root_files) {
    base::FilePath path;
    if (!ConfineToInstallFolder(install_folder, entry, &path) ||
        !plain.Reaches(path.DirName())) {
      continue;
    }
    if (!job->Execute(std::make_unique<DeleteFileOperation>(
            path, /*check_in_use=*/false, /*remove_empty_parents=*/true,
            install_folder))) {
      LOG(WARNING) << "Could not remove old root file " << path.value();
    }
  }
  job->ScheduleNextStep();
}

void StepUpdateShortcuts(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  InstallLog* install_log = job->GetInstallLog();
  if (settings.GetFlag(COPY_ONLY)) {
    job->ScheduleNextStep();
    return;
  }
  LOG(INFO) << "Updating shortcuts";
  RemoveSetAsideShortcuts(settings);
  const Status& status = settings.status();
  const InstallLog& log = status.log();

  // Names that end in a number were made with the version in them to
  // avoid another installation's shortcuts; other names than the standard
  // one are an older naming, which the shortcuts leave now.
  const base::string16 standard_name =
      base::FilePath(ShortcutPath(/*with_version=*/false))
          .RemoveExtension()
          .value();
  bool use_version = false;
  bool rename = false;
  for (const base::FilePath* path :
       {&log.desktop_shortcut, &log.start_menu_shortcut,
        &log.quick_launch_shortcut}) {
    if (path->empty())
      continue;
    const base::string16 name = path->BaseName().RemoveExtension().value();
    if (!name.empty() && base::IsAsciiDigit(name.back())) {
      use_version = true;
      break;
    }
    if (name != standard_name)
      rename = true;
  }
  VLOG(1) << (use_version ? "Using" : "Not using")
          << " shortcut names with version number";
  if (rename)
    LOG(INFO) << "Shortcuts needs to be renamed";

  const bool all_users = settings.GetFlag(ALL_USERS_FLAG);
  const struct {
    const char* message;
    int folder_key;
    SettingsFlag flag;
    bool exists;
    bool recreate;
    const base::FilePath& existing;
    base::FilePath* field;
  } kinds[] = {
      {"Handling desktop shortcut:",
       all_users ? static_cast<int>(base::DIR_COMMON_DESKTOP)
                 : static_cast<int>(base::DIR_USER_DESKTOP),
       DESKTOP_SHORTCUT, status.desktop_shortcut_exists(),
       status.recreate_desktop_shortcut(), log.desktop_shortcut,
       &install_log->desktop_shortcut},
      {"Handling start menu shortcut:",
       all_users ? static_cast<int>(base::DIR_COMMON_START_MENU)
                 : static_cast<int>(base::DIR_START_MENU),
       START_MENU_SHORTCUT, status.start_menu_shortcut_exists(),
       status.recreate_start_menu_shortcut(), log.start_menu_shortcut,
       &install_log->start_menu_shortcut},
      {"Handling quick launch shortcut:", base::DIR_USER_QUICK_LAUNCH,
       QUICK_LAUNCH_SHORTCUT, status.quick_launch_shortcut_exists(),
       status.recreate_quick_launch_shortcut(), log.quick_launch_shortcut,
       &install_log->quick_launch_shortcut},
  };
  std::vector<ShortcutLocation> to_create;
  for (const auto& kind : kinds) {
    VLOG(1) << kind.message;
    const bool wanted = settings.GetFlag(kind.flag);
    base::FilePath folder;
    const bool has_folder = base::PathService::Get(kind.folder_key, &folder);
    if (!has_folder)
      LOG(WARNING) << "No shortcut folder " << kind.folder_key;
    if (kind.exists && (!wanted || kind.recreate)) {
      VLOG(1) << (wanted ? "Recreating shortcut" : "Removing shortcut");
      if (!job->Execute(std::make_unique<DeleteFileOperation>(
              kind.existing, /*check_in_use=*/false,
              /*remove_empty_parents=*/false))) {
        LOG(WARNING) << "Could not remove " << kind.existing.value();
      }
      if (wanted && has_folder)
        to_create.push_back({folder, kind.field});
    } else if (kind.exists) {
      *kind.field = kind.existing;
      const base::FilePath renamed =
          has_folder ? folder.Append(ShortcutPath(use_version))
                     : base::FilePath();
      if (rename && !renamed.empty() && renamed != kind.existing) {
        VLOG(1) << "Moving shortcut";
        if (job->RecordShortcuts({renamed}) &&
            job->Execute(
                std::make_unique<MoveFileOperation>(kind.existing, renamed))) {
          *kind.field = renamed;
        }
      }
    } else if (wanted && has_folder) {
      VLOG(1) << "Preparing to add shortcut";
      to_create.push_back({folder, kind.field});
    }
  }

  VLOG(1) << "Handling pinned shortcut:";
  const base::FilePath& pinned = status.pinned_shortcut_path();
  const bool pin_wanted = settings.GetFlag(PINNED_SHORTCUT);
  const bool unpin =
      !pinned.empty() &&
      (!pin_wanted || status.recreate_pinned_shortcut() || rename);
  if (unpin) {
    VLOG(1) << "Unpinning existing shortcut";
    if (!base::win::TaskbarUnpinShortcutLink(pinned))
      LOG(WARNING) << "Failed unpinning " << pinned.value();
  }
  const bool pin = pin_wanted && (pinned.empty() || unpin);
  if (pin) {
    VLOG(1) << "New pinned shortcut needed.";
  } else if (pin_wanted) {
    // A pin that stays is still this installation's.
    install_log->pinned = true;
  }

  if (!CreateMasterShortcut(
          job, to_create, pin, &use_version,
          settings.install_folder().Append(kLauncherFileName))) {
    LOG(WARNING) << "Not every shortcut could be created";
  }
  job->ScheduleNextStep();
}

void StepPreserveStatus(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Preserving previous installer status.";
  const base::FilePath install_folder = settings.install_folder();
  const base::FilePath status_file = GetInstallLogFile(install_folder);
  if (status_file.empty()) {
    LOG(WARNING) << "No previous status file found.";
    job->ScheduleNextStep();
    return;
  }
  const base::FilePath old_status = install_folder.Append(kOldStatusFolderName);
  // A link made of the folder would take the log out of the install folder,
  // where no later job finds it.
  if (GetFolderRoute(install_folder, old_status) == FolderRoute::kThroughLink) {
    LOG(WARNING) << "Not archiving " << status_file.value() << ": "
                 << old_status.value() << " is a link";
    job->ScheduleNextStep();
    return;
  }
  if (!base::DirectoryExists(old_status)) {
    VLOG(1) << "Creating folder for ald status files.";
    if (!job->Execute(std::make_unique<CreateFolderOperation>(old_status))) {
      LOG(WARNING) << "Could not create " << old_status.value();
      job->ScheduleNextStep();
      return;
    }
  }
  VLOG(1) << "Copying old status file.";
  // The log stays where it is until the final save replaces it
  // (StepFinalizeInstallation()): whenever the job ends before that, killed
  // or failed, the folder still has the log of its installation. A log
  // that cannot be archived is replaced all the same: the old version's
  // files are then listed nowhere and stay, but the upgrade itself is
  // whole.
  if (!job->Execute(std::make_unique<CopyFileOperation>(
          status_file, ArchivedStatusPath(old_status)))) {
    LOG(WARNING) << "Could not archive " << status_file.value();
  }
  job->ScheduleNextStep();
}

int RemoveArchivedCopiesOfTheInstallLog(const base::FilePath& install_folder) {
  const base::FilePath log_file = GetInstallLogFile(install_folder);
  std::string log_text;
  if (log_file.empty() || !base::ReadFileToStringWithMaxSize(
                              log_file, &log_text, InstallLog::kMaxFileSize)) {
    return 0;
  }
  int removed = 0;
  for (const base::FilePath& archived :
       ListArchivedInstallLogs(install_folder)) {
    // A copy cut short by the kill holds the first bytes of the log only.
    std::string archived_text;
    if (!base::ReadFileToStringWithMaxSize(archived, &archived_text,
                                           InstallLog::kMaxFileSize) ||
        log_text.compare(0, archived_text.size(), archived_text) != 0) {
      continue;
    }
    if (!base::DeleteFile(archived, /*recursive=*/false)) {
      PLOG(WARNING) << "Could not remove " << archived.value() << ", a copy of "
                    << log_file.value();
      continue;
    }
    LOG(INFO) << "Removed " << archived.value() << ", a copy of "
              << log_file.value() << " that a job that did not end archived";
    ++removed;
  }
  return removed;
}

}  // namespace installer
