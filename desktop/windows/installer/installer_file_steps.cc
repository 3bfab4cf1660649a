// The members of the Installer that the steps share: the per-file copy step,
// the master shortcut, the registry clean-up, the name builders, and two
// clean-up helpers.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/platform_thread.h"
#include "base/win/registry.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_job.h"
#include "desktop/windows/installer/product_names.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/registry_key_path.h"
#include "desktop/windows/installer/set_aside_copies.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

const wchar_t kApplicationIdPrefix[] = L"ZorviSoftware.ZorviWebBrowser.";
const wchar_t kMessageCenterShortcuts[] = L"Zorvi*Message Center.lnk";
const wchar_t kAutoupdateTaskPrefix[] = L"Autoupdate ";

// The names the rows of the installation being cleaned up were written
// with: this build's product, stream and executable; for an installation of
// the old engine also its product type's stream, which its records name as
// "{Product}"; the uninstall entry of the version its install log records
// (the old version in an upgrade).
InstallationRegistryNames NamesOfInstallation(const Settings& settings) {
  const Status& status = settings.status();
  InstallationRegistryNames names;
  names.product = base::ASCIIToUTF16(GetProductName());
  names.streams.push_back(base::ASCIIToUTF16(GetStreamName()));
  const int old_type = status.old_product_type();
  if (status.brimel_installation() && old_type >= 0 && old_type <= 2)
    names.streams.push_back(StreamName(old_type));
  names.executable = base::ASCIIToUTF16(GetExeFileName());
  names.install_folder = settings.install_folder();
  // A version is dotted numbers: anything else in the log names no entry.
  const std::string& version = status.log().version;
  if (!version.empty() &&
      version.find_first_not_of("0123456789.") == std::string::npos) {
    names.uninstall_entry = names.product + L" " + base::ASCIIToUTF16(version);
  }
  return names;
}

// The registry clean-up's deletions go onto the job's done list; what the
// rule refuses is an error: an install log of this folder names it.
class JobRegistryCleanup : public RegistryRecordCleanup {
 public:
  explicit JobRegistryCleanup(InstallerJob* job) : job_(job) {}

  // RegistryRecordCleanup:
  bool Execute(std::unique_ptr<Operation> operation) override {
    return job_->Execute(std::move(operation));
  }
  void OnRefused(const base::string16& key,
                 const base::string16* value) override {
    if (value) {
      LOG(ERROR) << "Skipping the clean-up of value " << *value << " of key "
                 << key << ": not a value the installation writes";
    } else {
      LOG(ERROR) << "Skipping the clean-up of key " << key
                 << ": not a key the installation writes";
    }
  }
  bool Keep(const base::string16& key, const base::string16* value) override {
    return false;
  }

 private:
  InstallerJob* const job_;
};

// |record| with the names of an old engine's records resolved, for the
// installation that |settings| name.
InstallLog::RegistryKey ExpandRecord(const Settings& settings,
                                     const InstallLog::RegistryKey& record) {
  if (!settings.status().brimel_installation())
    return record;
  return ExpandOldEngineRecord(record, settings.status().old_product_type());
}

// Removes, on the done list, the uninstall entries of this product under
// |root| whose install location names |install_folder|: an uninstall takes
// them all, also those that no install log lists (an entry of a job that
// was ended before it saved its log, under a number the registry step
// appended). Never another program's entry, nor one of another folder.
void RemoveUninstallEntriesOfFolder(InstallerJob* job,
                                    HKEY root,
                                    const base::FilePath& install_folder) {
  // Listed first: the deletions change the indexes.
  for (const base::string16& name : ListProductUninstallEntries(
           root, base::ASCIIToUTF16(GetProductName()))) {
    const base::string16 key = base::string16(kUninstallKeyBase) + L"\\" + name;
    if (GetUninstallEntryOwner(root, key, install_folder) !=
        UninstallEntryOwner::kFolder) {
      continue;
    }
    VLOG(1) << "Removing the uninstall entry " << key << " of this folder";
    if (!job->Execute(std::make_unique<DeleteRegKeyOperation>(root, key)))
      LOG(WARNING) << "Could not remove the uninstall entry " << key;
  }
}

// Removes the values of |root| that a row names after the install folder,
// under whichever spelling of the folder an older version wrote them, the
// install log's record or not.
void RemoveFolderNamedValues(InstallerJob* job,
                             HKEY root,
                             const RegistryCleanupSet& ours) {
  for (const base::string16& key : ours.KeysWithFolderNamedValues()) {
    base::win::RegKey opened;
    if (opened.Open(root, key.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS)
      continue;
    const std::vector<base::string16> names =
        ListRegistryNames(opened.Handle(), RegistryNameKind::kValue);
    opened.Close();
    for (const base::string16& name : names) {
      if (!ours.MayRemoveValue(key, name))
        continue;
      VLOG(1) << "Removing the value " << name << " of key " << key;
      ignore_result(job->Execute(std::make_unique<ChangeRegValueOperation>(
          root, key, name, nullptr, REG_DELETE_VALUE, 0)));
    }
  }
}

// The files one task copies. A task copies its files on two threads at
// once (see ParallelCopies) and still ends within some tens of
// milliseconds, so that a cancellation waits no longer than one task.
constexpr size_t kFilesPerCopyTask = 64;

// Tries each copy's first attempt (a new name in a folder that is there),
// the engine's thread and one helper taking the next copy in turn. Most of
// a copy's time is the system's: opening both files, looking up a name
// that is not there yet, the writes. Two copies at once keep the disk and
// the system busier than one after another (3,000 files: 0.7 of the time
// under Wine); more than two only queue behind each other there. Without
// the helper thread, this thread tries them all.
class ParallelCopies : public base::PlatformThread::Delegate {
 public:
  explicit ParallelCopies(
      std::vector<std::unique_ptr<CopyFileOperation>>* copies)
      : copies_(copies) {}

  void Run() {
    base::PlatformThreadHandle helper;
    const bool helped = base::PlatformThread::Create(0, this, &helper);
    ThreadMain();
    if (helped)
      base::PlatformThread::Join(std::move(helper));
  }

  // base::PlatformThread::Delegate:
  void ThreadMain() override {
    // Each copy's outcome is read from the copy when it is recorded.
    for (size_t i = next_++; i < copies_->size(); i = next_++)
      ignore_result((*copies_)[i]->TryTransferToNewName());
  }

 private:
  std::vector<std::unique_ptr<CopyFileOperation>>* const copies_;
  std::atomic<size_t> next_{0};

  DISALLOW_COPY_AND_ASSIGN(ParallelCopies);
};

// Rolls back the copies of |copies| from |from| on: the ones made ahead
// are deleted, and every source gets back a read-only attribute that an
// attempt took away. They are in no record of the job.
void RollBackCopies(std::vector<std::unique_ptr<CopyFileOperation>>* copies,
                    size_t from) {
  for (size_t i = from; i < copies->size(); ++i)
    (*copies)[i]->Rollback();
}

}  // namespace

void Installer::StepCopyFiles(int index) {
  StepCopyFile(index, files_list_,
               base::Bind(&Installer::StepCopyFiles, base::Unretained(this)),
               &install_log_.files, /*root=*/false);
}

void Installer::StepCopyRootFiles(int index) {
  StepCopyFile(
      index, root_files_list_,
      base::Bind(&Installer::StepCopyRootFiles, base::Unretained(this)),
      &install_log_.root_files, /*root=*/true);
}

void Installer::StepCopyFile(int index,
                             const std::vector<std::string>& list,
                             const base::Callback<void(int)>& continuation,
                             std::vector<base::FilePath>* copied,
                             bool root) {
  if (root && index == 0 && list.empty()) {
    VLOG(2) << "Skipping copying of root files since list is empty.";
    ScheduleNextStep();
    return;
  }
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    LOG(ERROR) << ReportErrorAndCancel(
        IDS_INSTALL_ERROR, base::string16(),
        "Invalid index " + base::IntToString(index) +
            " passed to StepCopyFile (max: " +
            base::SizeTToString(list.size()) + ")");
    return;
  }
  // The install log lists every copied file.
  if (index == 0)
    copied->reserve(copied->size() + list.size());
  base::FilePath destination_folder = settings_->install_folder();
  if (!root)
    destination_folder = destination_folder.Append(install_log_.subfolder);
  const size_t first = static_cast<size_t>(index);
  const size_t end = std::min(list.size(), first + kFilesPerCopyTask);
  std::vector<base::FilePath> relatives;
  std::vector<std::unique_ptr<CopyFileOperation>> copies;
  for (size_t i = first; i < end; ++i) {
    relatives.emplace_back(base::UTF8ToUTF16(list[i]));
    copies.push_back(std::make_unique<CopyFileOperation>(
        package_folder_.Append(relatives.back()),
        destination_folder.Append(relatives.back())));
  }
  // The folders first, in order and recorded, so that the copies ahead
  // find them; one that cannot be made fails its first file below.
  std::set<base::FilePath> folders;
  for (const std::unique_ptr<CopyFileOperation>& copy : copies) {
    const base::FilePath folder = copy->destination().DirName();
    if (folders.insert(folder).second) {
      ignore_result(ExecuteOperation(
          &done_, std::make_unique<CreateFolderOperation>(folder)));
    }
  }
  ParallelCopies(&copies).Run();

  // In the list's order, as one copy after another would: each copy is
  // recorded for the rollback, and the rest of a copy that the attempt
  // above could not do is done here. All are recorded before any observer
  // hears of one, so that a cancel from an observer takes them all back.
  size_t failed = copies.size();
  base::FilePath failed_destination;
  for (size_t i = 0; i < copies.size(); ++i) {
    VLOG(1) << "Copying " << (root ? "root " : "") << "file "
            << list[first + i];
    const base::FilePath destination = copies[i]->destination();
    if (!ExecuteOperation(&done_, std::move(copies[i]))) {
      // The copies made ahead of it are in no record: they go now.
      RollBackCopies(&copies, i + 1);
      failed = i;
      failed_destination = destination;
      break;
    }
  }
  for (size_t i = 0; i < failed; ++i) {
    copied->push_back(relatives[i]);
    if (first + i + 1 == list.size()) {
      VLOG(1) << "Done copying " << (root ? "root " : "") << "files";
      ScheduleNextStep();
      return;
    }
    for (InstallerObserver& observer : observers_)
      observer.OnStep();
    // An observer may have cancelled the job, which took the copies back.
    if (!settings_)
      return;
  }
  if (failed < copies.size()) {
    LOG(ERROR) << ReportErrorAndCancel(
        IDS_COPY_FILE_ERROR, failed_destination.value(),
        "Failed copying " + list[first + failed]);
    return;
  }
  PostJobTask("CopyFileW", base::Bind(continuation, static_cast<int>(end)));
}

bool CreateMasterShortcut(InstallerJob* job,
                          const std::vector<ShortcutLocation>& locations,
                          bool pin,
                          bool* use_version,
                          const base::FilePath& target) {
  base::win::ShortcutProperties properties;
  properties.set_target(target);
  properties.set_working_dir(target.DirName());
  properties.set_app_id(kApplicationIdPrefix +
                        base::UTF8ToUTF16(job->GetInstallLog()->app_id));

  base::string16 name = ShortcutPath(/*with_version=*/false);
  if (!*use_version) {
    for (const ShortcutLocation& location : locations) {
      if (base::PathExists(location.folder.Append(name))) {
        VLOG(1) << "Using version in shortcut name to avoid collision";
        *use_version = true;
        break;
      }
    }
  }
  if (*use_version)
    name = ShortcutPath(/*with_version=*/true);
  VLOG(1) << "Using shortcut name " << name;
  std::vector<base::FilePath> shortcuts;
  for (const ShortcutLocation& location : locations)
    shortcuts.push_back(location.folder.Append(name));
  if (!shortcuts.empty() && !job->RecordShortcuts(shortcuts)) {
    LOG(ERROR) << "Not making shortcuts that could not be recorded";
    return false;
  }

  VLOG(1) << "Creating master shortcut";
  base::FilePath exe_folder;
  if (!base::PathService::Get(base::DIR_EXE, &exe_folder)) {
    LOG(ERROR) << "Failed to create shortcut: no folder of the executable";
    return false;
  }
  const base::FilePath master = exe_folder.Append(name);
  VLOG(1) << "Creating master shortcut at " << master.value();
  if (!base::win::CreateOrUpdateShortcutLink(
          master, properties, base::win::SHORTCUT_CREATE_ALWAYS)) {
    LOG(ERROR) << "Failed to create shortcut at " << master.value();
    return false;
  }

  if (pin && base::win::CanPinShortcutToTaskbar()) {
    VLOG(1) << "Pinning master shortcut";
    if (base::win::TaskbarPinShortcutLink(master))
      job->GetInstallLog()->pinned = true;
    else
      LOG(ERROR) << "Failed pinning " << master.value();
  }

  for (const ShortcutLocation& location : locations) {
    const base::FilePath shortcut = location.folder.Append(name);
    if (job->Execute(std::make_unique<CopyFileOperation>(master, shortcut)))
      *location.created_path = shortcut;
  }
  return true;
}

void RemoveSetAsideShortcuts(const Settings& settings) {
  // The folders both shortcut steps manage in this job's mode; the quick
  // launch is the user's in either.
  const bool all_users = settings.GetFlag(ALL_USERS_FLAG);
  const int keys[] = {all_users ? static_cast<int>(base::DIR_COMMON_DESKTOP)
                                : static_cast<int>(base::DIR_USER_DESKTOP),
                      all_users ? static_cast<int>(base::DIR_COMMON_START_MENU)
                                : static_cast<int>(base::DIR_START_MENU),
                      base::DIR_USER_QUICK_LAUNCH};
  const base::string16 names[] = {ShortcutPath(/*with_version=*/false),
                                  ShortcutPath(/*with_version=*/true)};
  for (int key : keys) {
    base::FilePath folder;
    if (!base::PathService::Get(key, &folder))
      continue;
    for (const base::string16& name : names) {
      for (const base::FilePath& path : ListSetAsideCopies(folder, name)) {
        // Left by a run that ended before its commit: nothing can roll
        // back to it any more. DeleteFileW never takes a folder.
        LOG(INFO) << "Removing the set-aside shortcut " << path.value();
        if (!::DeleteFileW(path.value().c_str()))
          PLOG(WARNING) << "Could not remove " << path.value();
      }
    }
  }
}

base::string16 UninstallKeyPath(const base::string16& suffix) {
  return base::string16(kUninstallKeyBase) + L"\\" +
         base::ASCIIToUTF16(GetProductName()) + L" " +
         base::ASCIIToUTF16(GetFullVersion()) + suffix;
}

std::string MakeExperimentEntry(const std::string& feature, bool enabled) {
  return feature + (enabled ? "@1" : "@2");
}

void StepCleanupRegistry(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Cleaning up registry";
  const InstallLog& log = settings.status().log();
  const std::pair<HKEY, const InstallLog::RegistryList*> hives[] = {
      {HKEY_CURRENT_USER, &log.hkcu_registry},
      {HKEY_LOCAL_MACHINE, &log.hklm_registry},
  };
  const InstallationRegistryNames names = NamesOfInstallation(settings);
  JobRegistryCleanup cleanup(job);
  for (const auto& hive : hives) {
    const RegistryCleanupSet ours(hive.first, names);
    for (const InstallLog::RegistryKey& record : *hive.second) {
      VLOG(1) << "Cleanup for key " << record.path << " with depth "
              << record.clean;
      CleanupRegistryRecord(hive.first, ours, ExpandRecord(settings, record),
                            &cleanup);
    }
    RemoveFolderNamedValues(job, hive.first, ours);
  }
  if (settings.operation() == OPERATION_UNINSTALL) {
    RemoveUninstallEntriesOfFolder(job,
                                   settings.GetFlag(ALL_USERS_FLAG)
                                       ? HKEY_LOCAL_MACHINE
                                       : HKEY_CURRENT_USER,
                                   settings.install_folder());
  }
  job->ScheduleNextStep();
}

void RemoveMessageCenterShortcuts() {
  base::FilePath start_menu;
  if (!base::PathService::Get(base::DIR_START_MENU, &start_menu))
    return;
  base::FileEnumerator shortcuts(start_menu, /*recursive=*/false,
                                 base::FileEnumerator::FILES,
                                 kMessageCenterShortcuts);
  for (base::FilePath path = shortcuts.Next(); !path.empty();
       path = shortcuts.Next()) {
    base::DeleteFile(path, /*recursive=*/false);
  }
}

void DeleteAutoupdateTask(std::string* application_id) {
  std::unique_ptr<TaskScheduler> scheduler = TaskScheduler::Create();
  if (scheduler && scheduler->Init()) {
    scheduler->DeleteOrphanedTasks();
    scheduler->DeleteTask(kAutoupdateTaskPrefix +
                          base::UTF8ToUTF16(*application_id));
  }
  scheduler.reset();
  application_id->clear();
}

}  // namespace installer
