// The steps of an install, each one phase of the job on the back end's main
// thread; the upgrade reuses most of them.

#include <windows.h>

#include <shlobj.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_file_value_serializer.h"
#include "base/logging.h"
#include "base/macros.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/prefs_task_pool.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_job.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/signature_check.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/copy_small_file_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/move_file_operation.h"
#include "desktop/windows/installer/service/transactions/operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/registry_entry_template.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

// Looked for in the package folder, not in the install folder. StepWriteInstallerPrefs() takes
// nothing but the welcome page address from it.
const wchar_t kInstallerPrefsIncludeFileName[] =
    L"installer_prefs_include.json";
// Added to a component's name to form the plain name of its installer: "spell" gives
// "spell_installer.exe".
const wchar_t kComponentInstallerSuffix[] = L"_installer.exe";
// How long the settings broadcast waits for one window that does not
// answer; a hung window must not hold the installation up.
const UINT kBroadcastTimeoutMs = 1000;

const char kAutoupdateTaskErrorCountPref[] = "au_task_error_count";

// The largest pref default overrides copied, and kept in memory to put
// back: a dictionary of preference defaults, some kilobytes.
const size_t kMaxPrefDefaultOverridesSize = 1024 * 1024;

// Read access that the uninstall key probe asks for (KEY_READ).
const REGSAM kUninstallKeyProbeAccess = 0x20019;

// Wraps the bare value in a heap object whose ownership passes to the store. The closing 0 asks
// for no special write flags.
void SetBoolean(JsonPrefStore* store, const char* key, bool value) {
  store->SetValue(
      key, std::unique_ptr<base::Value>(new base::FundamentalValue(value)), 0);
}

void SetString(JsonPrefStore* store,
               const char* key,
               const base::string16& value) {
  store->SetValue(
      key, std::unique_ptr<base::Value>(new base::StringValue(value)), 0);
}

// A component entry of the "components" switch: "name:folder". A name that
// is empty or could leave the folders it is joined to is refused, since the
// installer runs and the component is installed under paths built from it.
bool ParseComponentEntry(const std::string& entry,
                         base::string16* name,
                         base::string16* folder) {
  // The first colon splits the entry: "spell:pkg" gives the name "spell" and the folder "pkg".
  // "spell" alone is refused for want of a colon, ":pkg" for its empty name. Both outputs are
  // already overwritten when a name is refused, so a caller must look at the result before it uses
  // them.
  size_t colon = entry.find(':');
  if (colon == std::string::npos)
    return false;
  *name = base::UTF8ToWide(entry.substr(0, colon));
  *folder = base::UTF8ToWide(entry.substr(colon + 1));
  return !name->empty() &&
         name->find_first_of(L"\\/") == base::string16::npos &&
         name->find(L"..") == base::string16::npos;
}

// The comparison is exact, case included. StepInstallComponents() relies on it to keep a component
// carried over by an upgrade from being listed twice.
bool HasComponent(const InstallLog& log, const std::string& name) {
  for (const InstallLog::Component& component : log.components) {
    if (component.name == name)
      return true;
  }
  return false;
}

// Null selects the real table. The array is borrowed from the test, not copied, so it must live as
// long as the ScopedSetupRegistryRowsForTesting object that set it.
const RegistryEntryTemplate* g_rows_for_testing = nullptr;
size_t g_row_count_for_testing = 0;

// The rows of the registry step, in table order.
std::vector<RegistryEntryTemplate> GetSetupRegistryRows() {
  // The testing rows replace the whole result, the feature's extra row included. The pointer
  // decides and not the count, so a non-null array with a count of 0 gives a registry step without
  // rows.
  if (g_rows_for_testing) {
    return std::vector<RegistryEntryTemplate>(
        g_rows_for_testing, g_rows_for_testing + g_row_count_for_testing);
  }
  const RegistryTable table = GetRegistryTable();
  std::vector<RegistryEntryTemplate> rows(table.begin(), table.end());
  // Appended last, so the rows of the table keep their positions whether the feature is on or off.
  if (base::IsFeatureEnabled(kFeatureHideFromProgramsAndFeatures))
    rows.push_back(kSystemComponentRow);
  return rows;
}

// The final save of an upgrade, undoable: the install log that the
// installation had (|replaced|, the status file or the older engine's log,
// which StepPreserveStatus() archived by copy; may be empty) is set aside
// by a deletion before |log| is written to |path|. A rollback takes the
// file written away and puts the old log back; a kill before the save
// leaves the old log set aside, which the next job puts back
// (set_aside_copies.h); the commit removes it.
class ReplaceInstallLogOperation : public Operation {
 public:
  ReplaceInstallLogOperation(const InstallLog& log,
                             const base::FilePath& path,
                             const base::FilePath& replaced)
      : log_(log), path_(path), replaced_(replaced) {}

  // Operation:
  bool Do(OperationList* sub_ops) override {
    // |replaced_| may be the very file at |path_|, so it has to be out of the way before the save;
    // in the other order the deletion would take the new log. The deletion runs as an operation of
    // its own in |sub_ops|, which is why Rollback() deals with nothing but the file written here.
    if (!replaced_.empty() &&
        !ExecuteOperation(sub_ops, std::make_unique<DeleteFileOperation>(
                                       replaced_, /*check_in_use=*/false,
                                       /*remove_empty_parents=*/false))) {
      LOG(ERROR) << "Could not set the previous status aside";
      return false;
    }
    if (!InstallLog::Save(log_, path_))
      return false;
    // Rollback() deletes |path_| only when this is set. Without it, a failure to set the old log
    // aside would make the rollback delete that old log, which can lie at the same path.
    saved_ = true;
    return true;
  }
  void Rollback() override {
    if (saved_ && !base::DeleteFile(path_, /*recursive=*/false))
      PLOG(ERROR) << "Could not remove " << path_.value();
    // Cleared even when the deletion failed, so a second call does not try again.
    saved_ = false;
  }

 private:
  // A copy taken when the operation is made: later changes to the job's install log do not reach
  // the saved file.
  const InstallLog log_;
  const base::FilePath path_;
  const base::FilePath replaced_;
  bool saved_ = false;

  DISALLOW_COPY_AND_ASSIGN(ReplaceInstallLogOperation);
};

// The browser counts failed task runs; a task made anew starts one lower.
void DecrementTaskErrorCount(const base::FilePath& install_folder) {
  scoped_refptr<JsonPrefStore> prefs = OpenInstallerPrefs(install_folder);
  const base::Value* value = nullptr;
  int count = 0;
  // A store that does not open, a missing value, one that is no integer, and a count of zero or
  // less all end here. So 3 becomes 2 and 1 becomes 0, while 0 stays as it is and the counter is
  // never made negative.
  if (!prefs || !prefs->GetValue(kAutoupdateTaskErrorCountPref, &value) ||
      !value->GetAsInteger(&count) || count <= 0) {
    return;
  }
  // Stored without notifying the store's observers.
  prefs->SetValueSilently(
      kAutoupdateTaskErrorCountPref,
      std::unique_ptr<base::Value>(new base::FundamentalValue(count - 1)), 0);
  VLOG(1) << "Setting autoupdate task error counter to : " << count - 1;
}

}  // namespace

// Keeps the override that was in force, which may be the null of the real table, so that one scope
// can be opened inside another.
ScopedSetupRegistryRowsForTesting::ScopedSetupRegistryRowsForTesting(
    const RegistryEntryTemplate* rows,
    size_t count)
    : previous_rows_(g_rows_for_testing),
      previous_count_(g_row_count_for_testing) {
  g_rows_for_testing = rows;
  g_row_count_for_testing = count;
}

// Puts back what the constructor found. Nested scopes must therefore end in the reverse order of
// their creation, or an outer array that is already gone could be made current again.
ScopedSetupRegistryRowsForTesting::~ScopedSetupRegistryRowsForTesting() {
  g_rows_for_testing = previous_rows_;
  g_row_count_for_testing = previous_count_;
}

// Neither call's outcome is checked, as the registration does not depend on who hears of it. The
// time limit applies to each top-level window in turn, so three windows that are slow but not hung
// can hold the caller for about three seconds.
void BroadcastBrowserRegistrationChange() {
  // A posted broadcast may not carry a pointer (the system refuses it), so
  // the text goes with a send that gives up on hung windows.
  DWORD_PTR unused_result = 0;
  ::SendMessageTimeoutW(
      HWND_BROADCAST, WM_SETTINGCHANGE, 0,
      reinterpret_cast<LPARAM>(L"Software\\Clients\\StartMenuInternet"),
      SMTO_ABORTIFHUNG, kBroadcastTimeoutMs, &unused_result);
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr);
}

// Puts the installer into the state of a running job whose only step does nothing, so that a test
// can call a step method directly and the step finds settings, a package folder and a step list.
// |settings| is kept, not copied, and must stay valid while the step runs.
void Installer::PrepareStepForTesting(Settings* settings,
                                      const base::FilePath& package_folder) {
  settings_ = settings;
  package_folder_ = package_folder;
  uninstalled_installation_.reset();
  running_ = true;
  steps_.assign(1, Step{base::Bind(&base::DoNothing), /*copies_files=*/false});
  next_step_ = 0;
}

// Starts the uninstaller of the 32-bit installation and moves on without waiting for it. The
// process stays in child_process_, where StepSetupRegistry() picks it up and waits, so files can
// be copied in the meantime. If the launcher is missing or does not start, there is no valid
// process, the later wait is skipped and the installation continues.
void Installer::StepUninstall32BitBrowser() {
  const base::FilePath folder = settings_->GetExisting32BitInstallFolder();
  if (!settings_->x64_allowed() ||
      !settings_->GetFlag(REPLACE_32_BIT_WITH_64_BIT) || folder.empty()) {
    ScheduleNextStep();
    return;
  }
  VLOG(1) << "Uninstalling 32-bit browser version";
  const base::FilePath launcher = folder.Append(kLauncherFileName);
  if (base::PathExists(launcher)) {
    base::CommandLine command_line(launcher);
    command_line.AppendSwitch(kUninstallSwitch);
    command_line.AppendSwitch(kSilentSwitch);
    child_process_ = base::LaunchProcess(command_line, base::LaunchOptions());
  } else {
    LOG(WARNING) << "Failed to run " << launcher.value()
                 << " in order to uninstall 32-bit browser version.";
  }
  ScheduleNextStep();
}

// Only the copy of the launcher itself can cancel the job. The copy under the executable's name,
// the tracking data and the pref default overrides are extras: when one of them fails, a warning
// is logged and the step goes on. The changes are made through job->Execute() as operations, which
// carry their own rollback, and not by direct file calls.
void StepInstallLauncher(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Installing the launcher";
  const base::FilePath install_folder = settings.install_folder();
  const base::FilePath source =
      job->GetPackageFolder().Append(kLauncherFileName);
  const base::FilePath launcher = install_folder.Append(kLauncherFileName);
  // The job is cancelled on failure, so the step has to return here and must not reach the
  // ScheduleNextStep() at its end.
  if (!job->Execute(std::unique_ptr<Operation>(
          new CopyFileOperation(source, launcher)))) {
    LOG(ERROR) << job->ReportErrorAndCancel(
        IDS_COPY_FILE_ERROR, launcher.value(), "Failed copying the launcher");
    return;
  }

  if (!Branding::GetInstance()->IsWhiteLabeled()) {
    VLOG(2) << "Check if the launcher should be installed as zorvi.exe";
    const base::FilePath exe =
        install_folder.Append(base::UTF8ToWide(GetExeFileName()));
    // The extension is replaced, not added to: "zorvi.exe" gives "zorvi.old".
    const base::FilePath old = exe.ReplaceExtension(L".old");
    const Status& status = settings.status();
    // Either the status reports an existing installation of the older kind, or the executable and
    // its backup both lie in the folder. The second state is what this branch leaves behind, so a
    // later upgrade comes here again and renews the copy.
    if ((status.existing_installation() && status.brimel_installation()) ||
        (base::PathExists(exe) && base::PathExists(old))) {
      VLOG(1) << "Install the launcher as zorvi.exe";
      // The move goes first: it keeps the present executable as the backup and frees its name for
      // the copy. When the move fails, the copy is not tried and the executable stays untouched.
      if (!job->Execute(
              std::unique_ptr<Operation>(new MoveFileOperation(exe, old))) ||
          !job->Execute(
              std::unique_ptr<Operation>(new CopyFileOperation(source, exe)))) {
        LOG(WARNING) << "Failed installing the launcher as zorvi.exe";
      }
    }
  }

  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  if (command_line.HasSwitch(kServerTrackingDataSwitch)) {
    VLOG(1) << "Tracking data installation requested";
    // The switch gives a path relative to the package folder, while the installed copy gets a
    // fixed name whatever the source was called.
    const base::FilePath tracking_data = job->GetPackageFolder().Append(
        command_line.GetSwitchValueNative(kServerTrackingDataSwitch));
    if (base::PathExists(tracking_data)) {
      if (!job->Execute(std::unique_ptr<Operation>(new CopyFileOperation(
              tracking_data,
              install_folder.Append(kServerTrackingDataFileName))))) {
        LOG(WARNING) << "Failed to install tracking data";
      }
    } else {
      LOG(WARNING) << "Tracking data path specified on command line invalid";
    }
  }

  const base::FilePath overrides =
      job->GetPackageFolder().Append(kPrefDefaultOverridesFileName);
  if (base::PathExists(overrides)) {
    VLOG(1) << "Found pref default overrides";
    base::JSONFileValueDeserializer deserializer(overrides);
    // Parsed only to see whether it is valid JSON: the value is dropped, and the null arguments
    // ask for no error details. A malformed file is not copied, so overrides installed earlier
    // stay in force.
    if (deserializer.Deserialize(nullptr, nullptr)) {
      // Replaced with no copy set aside beside it, which a user's
      // "pref_default_overrides.<number>.old" could be taken for.
      if (!job->Execute(std::make_unique<CopySmallFileOperation>(
              overrides, install_folder.Append(kPrefDefaultOverridesFileName),
              kMaxPrefDefaultOverridesSize))) {
        LOG(WARNING) << "Failed to install pref default overrides";
      }
    } else {
      LOG(WARNING) << "Supplied pref default overrides is not valid JSON";
    }
  }
  job->ScheduleNextStep();
}

// Works in three passes: find a free uninstall key, make and record the operations of all rows,
// then run them. The job is cancelled when the record cannot be written or when a row of the
// uninstall entry fails; other rows that fail are passed over.
void Installer::StepSetupRegistry() {
  if (child_process_.IsValid()) {
    // The uninstaller of a replaced installation removes registry entries
    // of the same names: it must be done before they are written again.
    int exit_code = 0;
    (void)child_process_.WaitForExit(&exit_code);
    child_process_.Close();
  }
  // Tested after the wait above, so a copy-only job does not go on either while the 32-bit
  // uninstaller is still running.
  if (settings_->GetFlag(COPY_ONLY)) {
    ScheduleNextStep();
    return;
  }
  LOG(INFO) << "Setting up the registry";
  // The same root serves the search for a free key, the rows and the job's record. They have to
  // agree, or the record would name entries in a hive that was never written.
  const HKEY root = settings_->GetFlag(ALL_USERS_FLAG) ? HKEY_LOCAL_MACHINE
                                                       : HKEY_CURRENT_USER;
  base::string16 key_path = UninstallKeyPath(base::string16());
  // Each round probes the present path and, unless the key is reported as not found, moves on to
  // the next number. With the plain key and number 1 taken, the first round sets the path for 1,
  // the second the path for 2, and the third finds that one free and stops. A key that exists but
  // cannot be opened counts as taken.
  for (int suffix = 1;; ++suffix) {
    base::win::RegKey key;
    if (key.Open(root, key_path.c_str(), kUninstallKeyProbeAccess) ==
        ERROR_FILE_NOT_FOUND) {
      break;
    }
    key_path = UninstallKeyPath(base::IntToString16(suffix));
  }
  uninstall_command_ = key_path;
  VLOG(1) << "Uninstall key: " << key_path;

  // Every row's operation first: making it records the row in the install
  // log, and the job's record takes those records before the first write.
  // A job ended before its install log is saved must not leave the entry
  // and the rows to the next job, which would write an entry of another
  // number beside it, and which no log would tell the rows to.
  const std::vector<RegistryEntryTemplate> rows = GetSetupRegistryRows();
  // Both vectors run parallel to |rows|. For row i, a false applied[i] means that its operation
  // could not be made, while true with a null operations[i] means that the row has nothing to
  // write here.
  std::vector<std::unique_ptr<Operation>> operations(rows.size());
  std::vector<bool> applied(rows.size());
  record_registry_ = true;
  for (size_t i = 0; i < rows.size(); ++i)
    applied[i] = RegistryEntry(rows[i], this).Apply(root, &operations[i]);
  // Read only after the loop, when each row has had its chance to add a record. The flag is on
  // just while the operations are made and off again before any of them runs.
  const InstallLog::RegistryList& records = *GetRegistryLog(root);
  record_registry_ = false;
  UnfinishedJobEntries created;
  created.uninstall_entries.push_back({root, key_path});
  const std::string entry_path = base::UTF16ToUTF8(key_path);
  // Registry key names do not depend on case, so the comparison must not either: a record that
  // spells the uninstall key differently would otherwise be listed twice, as the entry and as a
  // row.
  for (const InstallLog::RegistryKey& key : records) {
    // The entry's own values go with it.
    if (!base::EqualsCaseInsensitiveASCII(key.path, entry_path))
      created.registry.push_back({root, key});
  }
  // No row has been written at this point, so a cancellation here leaves none behind that the
  // record would have had to name.
  if (!Record(created)) {
    LOG(ERROR) << ReportErrorAndCancel(
        IDS_INSTALL_ERROR, base::string16(),
        "Could not record the registry entries before writing them");
    return;
  }

  for (size_t i = 0; i < rows.size(); ++i) {
    const RegistryEntryTemplate& row = rows[i];
    const base::string16 value_text =
        row.value_name && *row.value_name
            ? L"value " + base::string16(row.value_name)
            : L"default value";
    bool written = applied[i];
    // A row that does not apply is no failure. The test comes before the one for the uninstall
    // entry, so even a row of that entry may be skipped without cancelling the job.
    if (written && !operations[i]) {
      VLOG(2) << "Skipping inapplicable operation: " << value_text << " to key "
              << row.key;
      continue;
    }
    if (written) {
      VLOG(1) << "Writing " << value_text << " to key " << row.key;
      // Ownership leaves the vector here, so operations[i] is null afterwards. The result replaces
      // |written|, which until now told only that the operation could be made.
      written = ExecuteOperation(&done_, std::move(operations[i]));
    }
    // Catches both kinds of failure, in making the operation and in running it. Without its
    // uninstall entry the browser could not be removed through Windows, so the job ends; the loss
    // of another row is tolerated.
    if (!written && IsUninstallEntryRow(row)) {
      LOG(ERROR) << ReportErrorAndCancel(
          IDS_INSTALL_ERROR, base::string16(),
          "Failed writing uninstallation information");
      return;
    }
  }
  ScheduleNextStep();
}

// Pairs the folder of each requested shortcut with the install log field that belongs to it and
// hands the pairs to CreateMasterShortcut(). The pairs hold addresses inside the job's install
// log, so the log must stay in place until that call returns.
void StepInstallShortcuts(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  InstallLog* install_log = job->GetInstallLog();
  if (settings.GetFlag(COPY_ONLY)) {
    job->ScheduleNextStep();
    return;
  }
  LOG(INFO) << "Installing shortcuts";
  RemoveSetAsideShortcuts(settings);
  const base::FilePath target =
      settings.install_folder().Append(kLauncherFileName);
  std::vector<ShortcutLocation> locations;
  // A folder that the system cannot name costs only its own shortcut; the others are still
  // collected.
  auto add = [&locations](int key, base::FilePath* field) {
    base::FilePath folder;
    if (base::PathService::Get(key, &folder))
      locations.push_back({folder, field});
    else
      LOG(WARNING) << "No shortcut folder " << key;
  };
  // An installation for all users takes the common desktop and start menu, any other the user's
  // own. The two branches fill the same log fields, so the log has one desktop and one start menu
  // shortcut at most.
  if (settings.GetFlag(ALL_USERS_FLAG)) {
    if (settings.GetFlag(DESKTOP_SHORTCUT)) {
      VLOG(2) << "Preparing  to set up shortcut on common desktop";
      add(base::DIR_COMMON_DESKTOP, &install_log->desktop_shortcut);
    }
    if (settings.GetFlag(START_MENU_SHORTCUT)) {
      VLOG(2) << "Preparing  to set up shortcut in common start menu";
      add(base::DIR_COMMON_START_MENU, &install_log->start_menu_shortcut);
    }
  } else {
    if (settings.GetFlag(DESKTOP_SHORTCUT)) {
      VLOG(2) << "Preparing  to set up shortcut on user desktop";
      add(base::DIR_USER_DESKTOP, &install_log->desktop_shortcut);
    }
    if (settings.GetFlag(START_MENU_SHORTCUT)) {
      VLOG(2) << "Preparing  to set up shortcut in user start menu";
      add(base::DIR_START_MENU, &install_log->start_menu_shortcut);
    }
  }
  // Outside the choice above: quick launch uses the user's folder even in an installation for all
  // users.
  if (settings.GetFlag(QUICK_LAUNCH_SHORTCUT)) {
    VLOG(2) << "Preparing  to set up shortcut in user quick launch";
    add(base::DIR_USER_QUICK_LAUNCH, &install_log->quick_launch_shortcut);
  }
  bool use_version = false;
  // A shortcut that cannot be made is no reason to fail the installation:
  // the browser is there and can be started from its folder.
  if (!CreateMasterShortcut(job, locations, settings.GetFlag(PINNED_SHORTCUT),
                            &use_version, target)) {
    LOG(WARNING) << "Not every shortcut could be created";
  }
  job->ScheduleNextStep();
}

// Nothing in this step cancels the job. If the prefs cannot be opened, a warning is logged and the
// installation goes on without them; a missing include file merely leaves the welcome page out.
void StepWriteInstallerPrefs(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  const base::FilePath prefs_path =
      settings.install_folder().Append(kInstallerPrefsFileName);
  LOG(INFO) << "Writing installer prefs to" << prefs_path.value();
  scoped_refptr<JsonPrefStore> prefs =
      OpenInstallerPrefs(settings.install_folder());
  scoped_refptr<JsonPrefStore> include =
      PrefsTaskPool::CreateInstallerPrefStore(
          job->GetPackageFolder().Append(kInstallerPrefsIncludeFileName));
  if (prefs) {
    const base::Value* welcome_url = nullptr;
    // The type is checked because the value comes from a file of the package; anything but a
    // string is ignored. |include| keeps ownership of what GetValue() returned, hence the deep
    // copy for the other store.
    if (include && include->GetValue("welcome-url", &welcome_url) &&
        welcome_url->IsType(base::Value::TYPE_STRING)) {
      VLOG(1) << "Writing welcome page url pref";
      prefs->SetValue("welcome-url", welcome_url->CreateDeepCopy(), 0);
    }
    SetBoolean(prefs.get(), "single_profile", settings.GetFlag(SINGLE_PROFILE));
    if (!settings.profile_folder().empty()) {
      VLOG(1) << "Writing profile folder pref";
      SetString(prefs.get(), "profile_path", settings.profile_folder().value());
    }
    if (!settings.install_language().empty()) {
      VLOG(1) << "Writing install language pref";
      SetString(prefs.get(), "language", settings.install_language());
    }
    std::unique_ptr<base::ListValue> changed(new base::ListValue);
    std::unique_ptr<base::ListValue> all(new base::ListValue);
    size_t count = 0;
    const FeatureRow* rows = GetInstallerFeatureTable(&count);
    // Each feature goes into |all|, and into |changed| only when its state here differs from the
    // browser's default. With two features enabled, one of them off by default, |all| gets two
    // entries and |changed| gets one.
    for (size_t i = 0; i < count; ++i) {
      const bool enabled = base::IsFeatureEnabled(rows[i].name);
      const std::string entry = MakeExperimentEntry(rows[i].name, enabled);
      all->AppendString(entry);
      if (enabled != IsBrowserFeatureEnabledByDefault(rows[i]))
        changed->AppendString(entry);
    }
    // Both lists are written even when empty, so that they replace the lists of an earlier
    // installation; a skipped write would leave its entries standing.
    prefs->SetValue("installer-experiments", std::move(changed), 0);
    prefs->SetValue("all-installer-experiments", std::move(all), 0);
    const base::CommandLine& command_line =
        *base::CommandLine::ForCurrentProcess();
    if (command_line.HasSwitch(kTempFolderSwitch)) {
      VLOG(1) << "Writing temp folder pref";
      SetString(prefs.get(), "temp_folder",
                command_line.GetSwitchValueNative(kTempFolderSwitch));
    }
    VLOG(1) << "Writing autoupdate pref";
    SetBoolean(prefs.get(), "autoupdate", settings.GetFlag(AUTOUPDATE));
    // With autoupdate on, these two keys are not touched, and values that an earlier installation
    // stored stay as they are.
    if (!settings.GetFlag(AUTOUPDATE)) {
      VLOG(1) << "Writing import browser data and enables stats prefs.";
      SetBoolean(prefs.get(), "import_browser_data",
                 settings.GetFlag(IMPORT_BROWSER_DATA));
      SetBoolean(prefs.get(), "enable_stats",
                 settings.GetFlag(ENABLE_ZORVI_STATS));
    }
  } else {
    LOG(WARNING) << "Cannot open " << prefs_path.value();
  }
  job->ScheduleNextStep();
}

// Runs the installers of the components named on the command line one after another, waiting for
// each. No failure cancels the job: a component that cannot be run is skipped, and one whose
// installer fails is not added to the install log.
void StepInstallComponents(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Installing Components";
  const bool upgrade = settings.operation() == OPERATION_UPGRADE;
  // The job's log starts from the old installation's components. Those not named on this command
  // line would otherwise drop out of the log that the upgrade saves. This has to come before the
  // early return below.
  if (upgrade)
    job->GetInstallLog()->components = settings.status().log().components;
  base::FilePath own_exe;
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  if (!base::PathService::Get(base::FILE_EXE, &own_exe) ||
      !command_line.HasSwitch(kComponentsSwitch)) {
    job->ScheduleNextStep();
    return;
  }
  const std::string components =
      base::WideToUTF8(command_line.GetSwitchValueNative(kComponentsSwitch));
  LOG(INFO) << "Components present : " << components;
  bool own_exe_signed = false;
  // False only when the call succeeds and reports this executable as unsigned. When the call
  // fails, the signatures are checked, just as they are when the executable is signed.
  const bool check_signatures =
      !HasAuthenticodeSignatureDirectory(own_exe, &own_exe_signed) ||
      own_exe_signed;
  // One level above the package folder. With the package in C:\t\pkg, the entry "spell:x" looks
  // for C:\t\x\spell_installer.exe, and the component goes into the subfolder "spell" of the
  // install folder.
  const base::FilePath components_root = job->GetPackageFolder().DirName();

  // Spaces around an entry are trimmed and empty entries dropped, so "a:x| |b:y" gives two. An
  // entry that is refused skips only itself.
  for (const std::string& entry : base::SplitString(
           components, "|", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    LOG(INFO) << "Processing component " << entry;
    base::string16 name;
    base::string16 folder;
    if (!ParseComponentEntry(entry, &name, &folder)) {
      LOG(ERROR) << "Invalid component entry " << entry;
      continue;
    }
    const base::FilePath plain_installer =
        components_root.Append(folder).Append(name + kComponentInstallerSuffix);
    const base::FilePath component_installer = GetComponentInstallerPath(
        components_root.Append(folder), base::WideToUTF8(name));
    const base::FilePath component_folder =
        settings.install_folder().Append(name);
    if (component_installer != plain_installer) {
      LOG(INFO) << "Rewriting component installer name from "
                << plain_installer.value();
      LOG(INFO) << "to: " << component_installer.value();
    }
    if (!base::PathExists(component_installer)) {
      LOG(ERROR) << "Component installer does not exist "
                 << component_installer.value();
      continue;
    }
    // Has to come before the launch below: a component installer that does not verify is passed
    // over without being started.
    if (check_signatures) {
      const bool verified = VerifyFileSignature(component_installer);
      if (!verified) {
        LOG(ERROR) << "Signature error for component installer ";
        LOG(ERROR) << own_exe.value() << " signed = " << own_exe_signed;
        LOG(ERROR) << component_installer.value() << " signed = " << verified;
        continue;
      }
    }
    base::CommandLine component_command(component_installer);
    component_command.AppendSwitchNative(kInstallFolderSwitch,
                                         component_folder.value());
    // This switch and the next are passed with an explicit 1 or 0, so the component's installer is
    // told the choice in either case.
    component_command.AppendSwitchNative(
        kCopyOnlySwitch, settings.GetFlag(COPY_ONLY) ? L"1" : L"0");
    component_command.AppendSwitchNative(
        kAllUsersSwitch, settings.GetFlag(ALL_USERS_FLAG) ? L"1" : L"0");
    LOG(INFO) << "Running component installer";
    base::Process process =
        base::LaunchProcess(component_command, base::LaunchOptions());
    int exit_code = -1;
    // A failed launch and a failed wait both end as -1, so 0 below can only mean that the
    // installer ran to its end and reported success.
    if (!process.IsValid() || !process.WaitForExit(&exit_code))
      exit_code = -1;
    LOG(INFO) << "Component installer returned " << exit_code;
    const std::string component_name = base::WideToUTF8(name);
    // An upgrade that runs the installer of a component it already carries keeps the old entry,
    // folder included, and adds no second one.
    if (exit_code == 0 &&
        !(upgrade && HasComponent(*job->GetInstallLog(), component_name))) {
      job->GetInstallLog()->components.push_back(
          InstallLog::Component(component_name, component_folder));
    }
  }
  job->ScheduleNextStep();
}

// Saves the install log first, since that is the only part whose failure cancels the job; the
// default browser, the broadcast and the scheduled task follow. The steps before must have put
// their entries into the log by now, as it is not saved again here. For an upgrade,
// GetInstallLogFile() is evaluated while the operation is being made, when the new status file is
// not yet written and only the old log can be found.
void StepFinalizeInstallation(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  VLOG(1) << "Finalizing the installation";
  const base::FilePath install_folder = settings.install_folder();
  const base::FilePath status_file =
      install_folder.Append(kInstallationStatusFileName);
  // An upgrade's failure from here on gives the installation its log back;
  // an install's leaves the log it wrote.
  const bool saved =
      settings.operation() == OPERATION_UPGRADE
          ? job->Execute(std::make_unique<ReplaceInstallLogOperation>(
                *job->GetInstallLog(), status_file,
                GetInstallLogFile(install_folder)))
          : InstallLog::Save(*job->GetInstallLog(), status_file);
  if (!saved) {
    LOG(ERROR) << job->ReportErrorAndCancel(
        IDS_INSTALL_ERROR, base::string16(),
        "Failed saving the installation status");
    return;
  }

  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  const bool all_users = settings.GetFlag(ALL_USERS_FLAG);
  // Windows 10 lets only the user choose the default browser; an elevated
  // copy or a silent run has no user to ask, and a handler already ours
  // needs no asking.
  const bool skip_default_browser =
      GetDefaultProgramsShell()->GetVersion() >= base::win::VERSION_WIN10 &&
      (command_line.HasSwitch(kParentPidSwitch) || settings.GetFlag(SILENT) ||
       settings.status().is_http_handler());
  // Three conditions must hold together: the system and the kind of run permit it, the user asked
  // for it, and the job is not copy-only, which has skipped the registry step.
  if (!skip_default_browser && settings.GetFlag(DEFAULT_BROWSER) &&
      !settings.GetFlag(COPY_ONLY)) {
    InstallationImpl installation(install_folder.value(),
                                  *job->GetInstallLog());
    // An installation for all users sets the machine's default and then the current user's as
    // well. In both rounds the previous settings are saved before the change; afterwards they
    // would already name this browser, and there would be nothing left to go back to.
    if (all_users) {
      VLOG(1) << "Storing old default browser settings for all users";
      installation.SavePreviousDefaultBrowser(/*all_users=*/true);
      (void)installation.SetAsDefaultBrowser(/*all_users=*/true);
    }
    VLOG(1) << "Storing old default browser settings for current users";
    installation.SavePreviousDefaultBrowser(/*all_users=*/false);
    (void)installation.SetAsDefaultBrowser(/*all_users=*/false);
  }

  // Sent even when the default browser was left alone. It follows the changes above, so that a
  // program which reads the settings again on hearing it finds their final state.
  BroadcastBrowserRegistrationChange();

  // A folder that the user may write only while this installation lasts
  // could not be written by the task's update later.
  const bool temporary_access = !all_users && job->HoldsTemporaryFolderGrant();
  if (!settings.GetFlag(COPY_ONLY) && !temporary_access) {
    std::unique_ptr<TaskScheduler> scheduler = TaskScheduler::Create();
    LOG(INFO) << "Creating scheduled task";
    // Failures from here on are only logged: the install log is saved, and the browser works
    // without the task.
    if (!scheduler->Init()) {
      LOG(ERROR) << "Could not initialize task scheduler";
    } else {
      scheduler->DeleteOrphanedTasks();
      // The task starts the launcher, whose path contains no version. A path to the browser's
      // executable would change with the versioned folder at each upgrade.
      base::CommandLine task_command(install_folder.Append(kLauncherFileName));
      task_command.AppendSwitch(kScheduledAutoupdateSwitch);
      // Filled in by the task service with the run's first argument.
      task_command.AppendArgNative(L"$(Arg0)");
      ScheduledTaskInfo info(task_command);
      info.description = GetLocalizedString(IDS_AUTOUPDATE_TASK_DESCRIPTION);
      // The id from the install log is part of the name, so installations with different ids do
      // not share a task name.
      info.name_suffix =
          L"Autoupdate " + base::UTF8ToWide(job->GetInstallLog()->app_id);
      info.max_run_time = 3600;
      info.run_as = all_users ? ScheduledTaskInfo::RUN_AS_SYSTEM
                              : ScheduledTaskInfo::RUN_AS_CURRENT_USER;
      // When branding says no, the task is still created, but with neither a daily nor a logon
      // trigger, so it runs only when something starts it.
      const bool scheduled = Branding::GetInstance()->ScheduleAutoupdateTask();
      info.schedule = scheduled ? ScheduledTaskInfo::SCHEDULE_DAILY
                                : ScheduledTaskInfo::SCHEDULE_NONE;
      info.at_logon = scheduled;
      info.network_required = true;
      if (!scheduler->CreateTask(info)) {
        LOG(ERROR) << "Could not create scheduled task";
      } else {
        // Reached only once the new task exists; after a failed attempt the counter keeps its
        // value.
        DecrementTaskErrorCount(install_folder);
      }
    }
  }
  job->ScheduleNextStep();
}

// The last step of the job: it calls FinishJob() where the others schedule a next step. The
// finalizing call receives the job and therefore comes before the job is finished.
void StepPostInstallationTask(InstallerJob* job) {
  VLOG(1) << "Run post installation task";
  FinalizeSuccessfulInstallation(job);
  job->FinishJob();
}

}  // namespace installer
