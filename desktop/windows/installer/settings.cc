/*
 * Keeps the choices of one installer run as flags and works out from the chosen folder whether the
 * run installs, upgrades or uninstalls. The constructor seeds the flags and asks for a folder;
 * SetInstallFolder() has a StatusRequest examine it on the worker pool, and Deliver() brings the
 * result to ApplyInstallFolder(). That method decides the operation and lets what the folder holds
 * override the flags. ToCommandLine() then hands the outcome to the back end as switches, which
 * FromCommandLine() can read. While may_still_change_ is false, the setters of flags and language
 * refuse and an arriving folder status is dropped.
 */
#include "desktop/windows/installer/settings.h"

#include <utility>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/worker_pool.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/shortcut.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

// Indexed by SettingsFlag, so the order must be that of the enum. The size is fixed by
// SETTINGS_FLAG_COUNT: a flag added to the enum without a name here still compiles and leaves a
// null pointer at the end.
const char* const kFlagNames[SETTINGS_FLAG_COUNT] = {
    "COPY_ONLY",
    "SINGLE_PROFILE",
    "LAUNCH_ZORVI",
    "ALL_USERS_FLAG",
    "DEFAULT_BROWSER",
    "IMPORT_BROWSER_DATA",
    "INSTALL_ASSISTANT",
    "ENABLE_ZORVI_STATS",
    "ENABLE_INSTALLER_STATS",
    "DESKTOP_SHORTCUT",
    "START_MENU_SHORTCUT",
    "QUICK_LAUNCH_SHORTCUT",
    "PINNED_SHORTCUT",
    "UNINSTALL_FLAG",
    "SILENT",
    "AUTOUPDATE",
    "DELETE_PROFILE",
    "REPLACE_BRIMEL_INSTALLATION",
    "REPLACE_32_BIT_WITH_64_BIT",
};

// The shortcut flags and the switches that choose them, in the order the
// back end's command line carries them.
const struct {
  SettingsFlag flag;
  const char* switch_name;
} kShortcutSwitches[] = {
    {START_MENU_SHORTCUT, kStartMenuShortcutSwitch},
    {DESKTOP_SHORTCUT, kDesktopShortcutSwitch},
    {QUICK_LAUNCH_SHORTCUT, kQuickLaunchShortcutSwitch},
    {PINNED_SHORTCUT, kPinToTaskbarSwitch},
};

// The order in which the choices are logged.
const SettingsFlag kLoggedFlags[] = {
    ALL_USERS_FLAG,
    COPY_ONLY,
    DEFAULT_BROWSER,
    ENABLE_INSTALLER_STATS,
    ENABLE_ZORVI_STATS,
    IMPORT_BROWSER_DATA,
    LAUNCH_ZORVI,
    SINGLE_PROFILE,
    DESKTOP_SHORTCUT,
    PINNED_SHORTCUT,
    QUICK_LAUNCH_SHORTCUT,
    START_MENU_SHORTCUT,
    REPLACE_32_BIT_WITH_64_BIT,
};

// The process's command line; an empty one where none was made (a host
// that never initialised it must not crash the Settings).
const base::CommandLine& ProcessCommandLine() {
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  if (command_line)
    return *command_line;
  // Made on the first call and never deleted, so the reference handed out stays valid until the
  // process ends.
  static const base::CommandLine* const empty =
      new base::CommandLine(base::CommandLine::NO_PROGRAM);
  return *empty;
}

bool HasSwitch(const char* switch_name) {
  return ProcessCommandLine().HasSwitch(switch_name);
}

void AppendBoolSwitch(base::CommandLine* command_line,
                      const char* switch_name,
                      bool value) {
  // An off choice is written as "0" rather than left out: FromCommandLine() turns several flags on
  // by default, and a missing switch would be read as that default.
  command_line->AppendSwitchNative(switch_name, value ? L"1" : L"0");
}

// Copies |switch_name| with its value when the process command line has it.
void CopySwitch(const base::CommandLine& from,
                const char* switch_name,
                base::CommandLine* to) {
  if (from.HasSwitch(switch_name))
    to->AppendSwitchNative(switch_name, from.GetSwitchValueNative(switch_name));
}

}  // namespace

const char* SettingsFlagToString(SettingsFlag flag) {
  // A value outside the enum gets a fixed text instead of reading past the end of kFlagNames.
  if (flag < 0 || flag >= SETTINGS_FLAG_COUNT)
    return "UNKNOWN_FLAG";
  return kFlagNames[flag];
}

// True for "yes" and "true" in either case and for a number other than 0: "1" and "-3" are true,
// "0" is false. Text that is none of these is false, so "no" needs no case of its own, and neither
// "on" nor a misspelt "yse" turns a flag on.
bool ParseBoolSwitchValue(const base::string16& value) {
  if (base::LowerCaseEqualsASCII(value, "yes") ||
      base::LowerCaseEqualsASCII(value, "true")) {
    return true;
  }
  int64_t number = 0;
  return base::StringToInt64(value, &number) && number != 0;
}

// Lists the boolean switches whose value ParseBoolSwitchValue() turns into false merely because it
// cannot read it. With "on" as its value a switch is off there and is reported here; with "no" or
// "false" it is off too, but meant so, and is not reported. A new spelling accepted by the parser
// has to be added here as well.
std::vector<std::pair<std::string, base::string16>> FindUnreadableFlagSwitches(
    const base::CommandLine& command_line) {
  std::vector<std::pair<std::string, base::string16>> unreadable;
  for (const char* name : kBooleanSwitches) {
    if (!command_line.HasSwitch(name))
      continue;
    const base::string16 value = command_line.GetSwitchValueNative(name);
    // Only whether the conversion succeeds counts here; the number itself is not used.
    int64_t number = 0;
    if (base::LowerCaseEqualsASCII(value, "yes") ||
        base::LowerCaseEqualsASCII(value, "true") ||
        base::LowerCaseEqualsASCII(value, "no") ||
        base::LowerCaseEqualsASCII(value, "false") ||
        base::StringToInt64(value, &number)) {
      continue;
    }
    unreadable.emplace_back(name, value);
  }
  return unreadable;
}

std::string DescribeInstallFolderSwitch() {
  // The example ends without a backslash: a quoted one that ends in a
  // backslash keeps its closing quote.
  return std::string("--") + kInstallFolderSwitch +
         " names the folder to install into, as in --" + kInstallFolderSwitch +
         "=\"D:\\Apps\\Zorvi\"";
}

// One Status computation for one folder: made on the Settings' thread,
// filled on the worker pool, handed back on the Settings' thread unless a
// newer request (or the end of the Settings) cancelled it first. Cancel()
// and Deliver() run on the Settings' thread only, so the Settings pointer,
// which a cancel clears, needs no lock; the worker touches only the Status
// it fills.
class Settings::StatusRequest
    : public base::RefCountedThreadSafe<StatusRequest> {
 public:
  // The folder and the engine choice are copied into const members, so the worker never has to
  // reach into the Settings. The Settings pointer is not owned: ~Settings() must cancel a pending
  // request.
  StatusRequest(Settings* settings,
                const base::FilePath& folder,
                bool replace_old_engine)
      : settings_(settings),
        folder_(folder),
        replace_old_engine_(replace_old_engine) {}

  const base::FilePath& folder() const { return folder_; }

  // Does not stop a worker that is already examining the folder; it makes Deliver() throw the
  // result away.
  void Cancel() { settings_ = nullptr; }

  // On the worker: the Status of the folder, inside an apartment of its own
  // (the shortcut checks use COM).
  void FetchStatusOnWorker() {
    base::win::ScopedCOMInitializer com;
    // A failure is only logged, and the folder is examined all the same.
    if (!com.Succeeded())
      LOG(WARNING) << "COM could not be initialized for the folder status";
    // Filled as a local first: status_ is set once ValidatePath() is through, so Deliver() finds
    // either a finished Status or none. The reply is run after this task ends, which is why
    // status_ needs no lock either.
    std::unique_ptr<Status> status(new Status(replace_old_engine_));
    status->ValidatePath(folder_);
    status_ = std::move(status);
  }

  // On the Settings' thread.
  void Deliver() {
    if (!settings_ || !status_)
      return;
    // The pointer is cleared before the call so that a request delivers at most once.
    // ApplyInstallFolder() drops the reference the Settings hold on this request; the one bound
    // into the reply keeps it alive until this method returns.
    Settings* settings = settings_;
    settings_ = nullptr;
    settings->ApplyInstallFolder(std::move(status_));
  }

 private:
  friend class base::RefCountedThreadSafe<StatusRequest>;
  ~StatusRequest() {}

  Settings* settings_;
  const base::FilePath folder_;
  const bool replace_old_engine_;
  std::unique_ptr<Status> status_;

  DISALLOW_COPY_AND_ASSIGN(StatusRequest);
};

// The four flags given by the caller are set first because the later steps read them:
// FromCommandLine() looks at SILENT and AUTOUPDATE, and SetInstallFolder() passes
// REPLACE_BRIMEL_INSTALLATION to the request. The constructor returns before the folder has been
// examined, so the operation is known only after the request is delivered.
Settings::Settings(bool uninstall,
                   bool silent,
                   bool autoupdate,
                   const base::FilePath& install_folder,
                   bool replace_old_engine,
                   bool x64_allowed)
    : status_(new Status(replace_old_engine)),
      command_line_install_folder_(NormalizeInstallFolder(install_folder)),
      x64_allowed_(x64_allowed ? 1 : 0) {
  flags_[UNINSTALL_FLAG] = uninstall;
  flags_[SILENT] = silent;
  flags_[AUTOUPDATE] = autoupdate;
  flags_[REPLACE_BRIMEL_INSTALLATION] = replace_old_engine;

  registry_folder_x86_ = ReadLastInstallPath(/*x64=*/false);
  registry_folder_x64_ = ReadLastInstallPath(/*x64=*/true);
  ListStandalonePaths();
  FindExisting32BitInstallations();

  VLOG(1) << "Obtaining system language";
  SelectUiLanguage(GetCurrentUiLanguage(), &install_language_);
  VLOG(1) << "Initializing settings";

  const base::CommandLine& command_line = ProcessCommandLine();
  if (uninstall) {
    // Read here because FromCommandLine() has no step for it. That method leaves the flag alone,
    // so the choice also survives the call that ApplyInstallFolder() makes for an existing
    // installation.
    flags_[DELETE_PROFILE] =
        command_line.HasSwitch(kDeleteUserProfileSwitch) &&
        ParseBoolSwitchValue(
            command_line.GetSwitchValueNative(kDeleteUserProfileSwitch));
    // An uninstall works on the folder of the present installation and looks for no default. The
    // language switch is not read either: the language recorded for the installation is taken once
    // its status arrives.
    SetInstallFolder(base::FilePath(GetInstallation()->folder()));
    return;
  }
  if (command_line.HasSwitch(kLanguageSwitch))
    SetInstallLanguage(command_line.GetSwitchValueNative(kLanguageSwitch));
  FromCommandLine();
  SetInstallFolder(DefaultInstallFolder(SOURCE_COMMAND_LINE | SOURCE_REGISTRY |
                                        SOURCE_STANDARD_FOLDER));
}

Settings::~Settings() {
  VLOG(1) << "Destroying settings";
  // The worker may still be busy and keeps the request alive through its own reference. Without
  // the cancel, Deliver() would later call into destroyed Settings.
  if (pending_request_)
    pending_request_->Cancel();
}

std::string Settings::DescribeFolderOfStatus() const {
  const base::FilePath& folder = status_->path();
  // The folder as given, quotes and all, so that the user sees what the
  // command line made of it.
  std::string text =
      "The install folder \"" + base::WideToUTF8(folder.value()) + "\"";
  // The switch is named only where the folder came from it, so that a default folder or one picked
  // by the user is not blamed on the command line.
  if (!command_line_install_folder_.empty() &&
      IsSameFolder(folder, command_line_install_folder_)) {
    text += std::string(" of --") + kInstallFolderSwitch;
  }
  return text;
}

// Follows the early exit of ApplyInstallFolder(), which leaves the operation undecided for a
// refused folder and for an uninstall with nothing to remove. The pending request is tested first,
// since status_ still describes the previous folder until the new one is delivered.
std::string Settings::DescribeUndecidedOperation() const {
  if (pending_request_)
    return "The install folder is still being examined";
  const base::FilePath& folder = status_->path();
  std::string text = DescribeFolderOfStatus();
  if (folder.empty()) {
    // Where no source gives a default folder, the Settings start with none
    // at all, and the user of a silent run needs to know why and what to
    // do. A folder the user emptied has a default to go back to.
    text += " " + DescribeUnusableFolderValue(folder);
    if (!DefaultInstallFolder(SOURCE_REGISTRY | SOURCE_STANDARD_FOLDER)
             .empty()) {
      return text;
    }
    return text +
           (flags_[COPY_ONLY]
                ? ": no drive is ready for a stand-alone installation; "
                : ": no folder is known for this kind of installation; ") +
           DescribeInstallFolderSwitch();
  }
  if (!status_->valid_install_path())
    return text + " " + status_->refusal();
  if (HoldsNothingToUninstall())
    return text + " holds no installation to uninstall";
  return text + " has not been examined";
}

bool Settings::HoldsNothingToUninstall() const {
  // What a killed job left is the uninstall's to finish, installation or
  // not.
  return flags_[UNINSTALL_FLAG] && !status_->existing_installation() &&
         !status_->unfinished_job();
}

// The answer is for the folder last applied, not for one still being examined. An installation of
// the older engine counts as something to update although its operation is an install, not an
// upgrade.
bool Settings::AutoupdateFindsNothingToUpdate() const {
  return flags_[AUTOUPDATE] && operation_ != OPERATION_UPGRADE &&
         !status_->brimel_installation();
}

std::string Settings::DescribeAutoupdateRefusal() const {
  return DescribeFolderOfStatus() + " holds no installation for --" +
         kAutoupdateSwitch + " to update";
}

// COPY_ONLY is tested first: a stand-alone copy has its own mode whatever ALL_USERS_FLAG says.
InstallationMode Settings::mode() const {
  if (flags_[COPY_ONLY])
    return MODE_STANDALONE;
  return flags_[ALL_USERS_FLAG] ? MODE_ALL_USERS : MODE_CURRENT_USER;
}

void Settings::AddObserver(SettingsObserver* observer) {
  observers_.AddObserver(observer);
}

void Settings::RemoveObserver(SettingsObserver* observer) {
  observers_.RemoveObserver(observer);
}

void Settings::NotifySettingsChanged() {
  for (SettingsObserver& observer : observers_)
    observer.OnSettingsChanged();
}

// Checks neither may_still_change_ nor tells the observers. Callers that change several flags in a
// row do both themselves, so that observers are not called for each step.
void Settings::SetFlagInternal(SettingsFlag flag, bool value) {
  flags_[flag] = value;
}

// Returns whether the switch was given, not what it said: with the value "0" the flag goes off and
// the result is true. Without the switch the flag keeps its value, which lets callers chain a
// fallback.
bool Settings::SetFlagFromSwitch(SettingsFlag flag, const char* switch_name) {
  const base::CommandLine& command_line = ProcessCommandLine();
  if (!command_line.HasSwitch(switch_name))
    return false;
  SetFlagInternal(flag, ParseBoolSwitchValue(
                            command_line.GetSwitchValueNative(switch_name)));
  return true;
}

// Observers are told on each accepted call, even where the flag already had this value.
bool Settings::SetFlag(SettingsFlag flag, bool value) {
  if (!may_still_change_)
    return false;
  SetFlagInternal(flag, value);
  VLOG(1) << SettingsFlagToString(flag) << " set to: " << (value ? 1 : 0);
  NotifySettingsChanged();
  return true;
}

// Sets COPY_ONLY and the flags that hang on it. A stand-alone copy loses the flags for all users,
// default browser, shortcuts and assistant. In the other direction each shortcut takes its switch,
// or goes on without one, while the all-users, default-browser and assistant flags keep their
// values: a caller that wants them changed must set them afterwards, as SetMode() does through
// SetAllUsers().
void Settings::ApplyCopyOnly(bool copy_only) {
  SetFlagInternal(COPY_ONLY, copy_only);
  if (copy_only) {
    SetFlagInternal(ALL_USERS_FLAG, false);
    SetFlagInternal(DEFAULT_BROWSER, false);
    for (const auto& shortcut : kShortcutSwitches)
      SetFlagInternal(shortcut.flag, false);
    SetFlagInternal(INSTALL_ASSISTANT, false);
  } else {
    for (const auto& shortcut : kShortcutSwitches) {
      if (!SetFlagFromSwitch(shortcut.flag, shortcut.switch_name))
        SetFlagInternal(shortcut.flag, true);
    }
  }
  // Worked out last because the 32-bit installation looked for depends on the mode, which the
  // lines above may just have changed.
  SetFlagInternal(REPLACE_32_BIT_WITH_64_BIT,
                  x64_allowed() && operation_ != OPERATION_UPGRADE &&
                      !GetExisting32BitInstallFolder().empty());
}

bool Settings::SetCopyOnly(bool copy_only) {
  // An upgrade keeps the kind of copy the folder already holds, so the choice is closed while the
  // operation is one.
  if (!may_still_change_ || operation_ == OPERATION_UPGRADE)
    return false;
  ApplyCopyOnly(copy_only);
  VLOG(1) << "COPY_ONLY set to: " << (copy_only ? 1 : 0);
  NotifySettingsChanged();
  return true;
}

bool Settings::SetAllUsers(bool all_users) {
  // ApplyCopyOnly() has turned ALL_USERS_FLAG off for a stand-alone copy; refusing here keeps it
  // off. Leaving that mode takes SetCopyOnly(false) first.
  if (!may_still_change_ || operation_ == OPERATION_UPGRADE ||
      flags_[COPY_ONLY]) {
    return false;
  }
  if (!SetFlag(ALL_USERS_FLAG, all_users))
    return false;
  // The 32-bit installation to replace is the one of the new mode.
  SetFlagInternal(REPLACE_32_BIT_WITH_64_BIT,
                  x64_allowed() && operation_ != OPERATION_UPGRADE &&
                      !GetExisting32BitInstallFolder().empty());
  return true;
}

bool Settings::SetDefaultBrowser(bool value) {
  // Keeps the flag off for a stand-alone copy, as ApplyCopyOnly() left it.
  if (flags_[COPY_ONLY])
    return false;
  return SetFlag(DEFAULT_BROWSER, value);
}

bool Settings::SetDeleteProfile(bool value) {
  if (!flags_[UNINSTALL_FLAG])
    return false;
  return SetFlag(DELETE_PROFILE, value);
}

bool Settings::SetEnableInstallerStats(bool value) {
  return SetFlag(ENABLE_INSTALLER_STATS, value);
}

bool Settings::SetEnableZorviStats(bool value) {
  return SetFlag(ENABLE_ZORVI_STATS, value);
}

bool Settings::SetImportBrowserData(bool value) {
  return SetFlag(IMPORT_BROWSER_DATA, value);
}

bool Settings::SetReplace32BitWith64Bit(bool value) {
  return SetFlag(REPLACE_32_BIT_WITH_64_BIT, value);
}

bool Settings::SetMode(InstallationMode mode) {
  VLOG(2) << "Changing Settings using SetMode";
  if (!may_still_change_)
    return false;

  // A folder of the user's own choosing stays; a default one follows the
  // mode.
  bool default_folder = false;
  // Must run before the flags change: it asks whether the present folder is one of the default
  // candidates. If it matches none, the user chose it, and the mode change leaves it alone.
  for (const base::FilePath& candidate : GetInstallFolderCandidates()) {
    if (IsSameFolder(status_->path(), candidate)) {
      default_folder = true;
      break;
    }
  }

  // A switch or an existing installation has settled the profile kind. Otherwise it follows the
  // mode: on for a stand-alone copy, off for the other two.
  const bool keep_single_profile =
      HasSwitch(kSingleProfileSwitch) || operation_ == OPERATION_UPGRADE;
  bool result = false;
  switch (mode) {
    case MODE_ALL_USERS:
    case MODE_CURRENT_USER:
      if (!keep_single_profile)
        SetFlagInternal(SINGLE_PROFILE, false);
      // The order matters, because SetAllUsers() refuses while COPY_ONLY is set. During an upgrade
      // SetCopyOnly() refuses, the second call is skipped and the result is false.
      result = SetCopyOnly(false) && SetAllUsers(mode == MODE_ALL_USERS);
      break;
    case MODE_STANDALONE:
      if (!keep_single_profile)
        SetFlagInternal(SINGLE_PROFILE, true);
      result = SetCopyOnly(true);
      break;
  }

  // Runs after the flags have their new values, so that the default is that of the new mode. The
  // constructor also accepts the command line as a source; here it is left out.
  if (default_folder) {
    SetInstallFolder(
        DefaultInstallFolder(SOURCE_REGISTRY | SOURCE_STANDARD_FOLDER));
  }
  return result;
}

void Settings::SetInstallFolder(const base::string16& folder) {
  SetInstallFolder(base::FilePath(folder));
}

// The reference points into the pending request or the current status. It must not be kept across
// a call that sets a folder, nor past the delivery of a request.
const base::FilePath& Settings::coming_install_folder() const {
  return pending_request_ ? pending_request_->folder() : status_->path();
}

void Settings::SetInstallFolder(const base::FilePath& given) {
  // Every folder the Settings hold is in the one form: the registry rows
  // write it into stored values that a later run reads back as its folder.
  const base::FilePath folder = NormalizeInstallFolder(given);
  VLOG(1) << "Setting install folder to: " << folder.value();
  // While a request is outstanding its folder is the one the Settings are
  // about to hold; asking for it again must not restart the work, and
  // asking for the current folder again must still win over it.
  if (IsSameFolder(folder, coming_install_folder()))
    return;
  // Suppose folder A is applied and B is being examined. Asking for B again has returned above;
  // asking for A differs from the coming folder B, so B is cancelled here and A is examined anew.
  if (pending_request_) {
    pending_request_->Cancel();
    pending_request_ = nullptr;
  }
  FetchStatus(make_scoped_refptr(
      new StatusRequest(this, folder, flags_[REPLACE_BRIMEL_INSTALLATION])));
}

// The request is shared by pending_request_, the worker task and the reply, so it outlives
// whichever lets go first. At most one request is pending: SetInstallFolder() cancels the previous
// one before it calls this.
void Settings::FetchStatus(scoped_refptr<StatusRequest> request) {
  pending_request_ = request;
  if (!base::WorkerPool::PostTaskAndReply(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("FetchStatus"),
          base::Bind(&StatusRequest::FetchStatusOnWorker, request),
          base::Bind(&StatusRequest::Deliver, request),
          /*task_is_slow=*/true)) {
    LOG(ERROR) << "Could not start examining the folder "
               << request->folder().value();
    // Without a task there will be no delivery. Clearing the pending request lets the Settings
    // keep the folder they had, and the same folder can be asked for again instead of being taken
    // as on its way.
    request->Cancel();
    pending_request_ = nullptr;
  }
}

// Examines the current folder at once on the calling thread, without the worker pool, so that
// thread needs COM initialized itself. No request may be pending, as its later delivery would
// replace this result.
void Settings::ExamineFolderAgain() {
  DCHECK(!pending_request_);
  std::unique_ptr<Status> status(
      new Status(flags_[REPLACE_BRIMEL_INSTALLATION]));
  status->ValidatePath(status_->path());
  const bool may_change = may_still_change_;
  // Opened for the length of the call, because ApplyInstallFolder() and the setters it uses do
  // nothing once the Settings are frozen; the earlier state is put back afterwards.
  may_still_change_ = true;
  ApplyInstallFolder(std::move(status));
  may_still_change_ = may_change;
}

void Settings::ApplyInstallFolder(std::unique_ptr<Status> status) {
  // Cleared even where the result is then dropped, so that frozen Settings do not go on reporting
  // a folder under examination.
  pending_request_ = nullptr;
  if (!may_still_change_)
    return;

  // Kept for the test further down: after an upgrade the flags still carry that installation's
  // values, which must not leak into a folder that holds none.
  const InstallationOperation previous_operation = operation_;
  status_ = std::move(status);
  // Undecided while the flags are rebuilt: FromCommandLine() and ApplyCopyOnly() skip the 32-bit
  // replacement during an upgrade, and the operation of the previous folder must not decide that
  // for the new one.
  operation_ = OPERATION_UNDECIDED;
  LOG(INFO) << "Install folder set: " << status_->path().value();

  const bool uninstalling = flags_[UNINSTALL_FLAG];
  // The status of the refused folder stays in place so that DescribeUndecidedOperation() can say
  // why. The flags are left as they were, and the observers are still told, since the path did
  // change.
  if (!status_->valid_install_path() || HoldsNothingToUninstall()) {
    VLOG(1) << "Invalid install folder";
    for (SettingsObserver& observer : observers_)
      observer.OnPathChanged();
    return;
  }
  LogStatus();

  const bool existing = status_->existing_installation();
  // An existing installation starts again from the defaults and switches before its own values go
  // on top. A move from one folder without an installation to another skips this and keeps what
  // the user has chosen so far.
  if (existing || previous_operation == OPERATION_UPGRADE)
    FromCommandLine();

  if (uninstalling)
    operation_ = OPERATION_UNINSTALL;
  else
    operation_ = existing ? OPERATION_UPGRADE : OPERATION_INSTALL;
  LOG(INFO) << "Operation: " << operation_;

  const bool old_engine = status_->brimel_installation();
  // The older engine's installation hands over its settings as well, though it does not make the
  // operation an upgrade.
  if (existing || old_engine) {
    VLOG(1) << "Using settings from existing installation";
    const InstallLog& log = status_->log();
    // Has to come before the lines below: it resets the all-users and shortcut flags, which are
    // then filled from the log and from the shortcuts found.
    ApplyCopyOnly(log.copy_only);
    SetFlagInternal(ALL_USERS_FLAG, log.all_users);
    SetFlagInternal(SINGLE_PROFILE, status_->single_profile() == 1);
    // In the order of kShortcutSwitches.
    const bool shortcut_exists[] = {
        status_->start_menu_shortcut_exists(),
        status_->desktop_shortcut_exists(),
        status_->quick_launch_shortcut_exists(),
        !status_->pinned_shortcut_path().empty(),
    };
    // Checks the number of entries, not their order. Two rows swapped in kShortcutSwitches alone
    // would still compile and give each of the two shortcuts the other's state.
    static_assert(arraysize(shortcut_exists) == arraysize(kShortcutSwitches),
                  "one answer for each shortcut");
    for (size_t i = 0; i < arraysize(kShortcutSwitches); ++i) {
      // A switch outranks what was found: a desktop shortcut that exists stays off where its
      // switch says "0", because the value read from the command line is left in place.
      if (!HasSwitch(kShortcutSwitches[i].switch_name))
        SetFlagInternal(kShortcutSwitches[i].flag, shortcut_exists[i]);
    }
    // Here a recorded value other than 0 counts as on, while the profile kind above must be
    // exactly 1.
    if (!HasSwitch(kImportBrowserDataSwitch))
      SetFlagInternal(IMPORT_BROWSER_DATA, status_->import_browser_data() != 0);
    if (!HasSwitch(kEnableStatsSwitch))
      SetFlagInternal(ENABLE_ZORVI_STATS, status_->enable_stats() != 0);
    // Follows the browser's statistics, just set above, unless it has a switch of its own. An
    // installation that recorded 0 for its statistics thus turns off both.
    if (!HasSwitch(kEnableInstallerStatsSwitch))
      SetFlagInternal(ENABLE_INSTALLER_STATS, flags_[ENABLE_ZORVI_STATS]);
    if (flags_[AUTOUPDATE] && old_engine &&
        !flags_[REPLACE_BRIMEL_INSTALLATION]) {
      SetFlagInternal(LAUNCH_ZORVI, true);
    }
    // FromCommandLine() leaves the default-browser flag off for an autoupdate. Where the older
    // engine handles http, the flag goes on here, so that its successor takes over that role.
    if ((flags_[REPLACE_BRIMEL_INSTALLATION] || flags_[AUTOUPDATE]) &&
        old_engine && status_->is_http_handler()) {
      SetFlagInternal(DEFAULT_BROWSER, true);
    }
  } else if (!uninstalling && !HasSwitch(kSingleProfileSwitch)) {
    // A folder without an installation may still have a profile kind on record. If none is
    // recorded, the kind follows the copy: single for a stand-alone copy, not single otherwise.
    const int32_t single_profile = status_->single_profile();
    SetFlagInternal(SINGLE_PROFILE, single_profile == Status::kNotRecorded
                                        ? flags_[COPY_ONLY]
                                        : single_profile == 1);
  }

  // Where a 32-bit installation may be replaced, a choice on the command
  // line stays: the front end hands the user's choice over that way.
  bool replace_32_bit = x64_allowed() && operation_ != OPERATION_UPGRADE &&
                        !GetExisting32BitInstallFolder().empty();
  // The switch can turn a possible replacement down, but cannot ask for one that is not possible:
  // where no 32-bit installation was found, its value is not read.
  if (replace_32_bit && HasSwitch(kReplace32BitWith64BitSwitch)) {
    replace_32_bit =
        ParseBoolSwitchValue(ProcessCommandLine().GetSwitchValueNative(
            kReplace32BitWith64BitSwitch));
  }
  (void)SetFlag(REPLACE_32_BIT_WITH_64_BIT, replace_32_bit);
  LogLanguage();

  // The recorded language applies unless a switch names another. An uninstall takes the recorded
  // one even then.
  if (!status_->language().empty() &&
      (uninstalling || !HasSwitch(kLanguageSwitch))) {
    SetInstallLanguage(status_->language());
  }

  for (SettingsObserver& observer : observers_)
    observer.OnPathChanged();
}

// The wanted language is stored first and SelectUiLanguage() may then put another in its place.
// The comparison above is therefore with the language actually selected, not with the one last
// asked for.
void Settings::SetInstallLanguage(const base::string16& language) {
  if (!may_still_change_ || language == install_language_)
    return;
  install_language_ = language;
  VLOG(1) << "Attempt setting install_language_ to: " << language;
  SelectUiLanguage(GetCurrentUiLanguage(), &install_language_);
  VLOG(1) << "Actual install_language_ set: " << install_language_;
  for (SettingsObserver& observer : observers_)
    observer.OnLanguageChanged();
}

// Rebuilds the choices in layers: defaults first, then switches, with a later step overriding an
// earlier one, so the steps cannot be reordered freely. Flags the user changed by hand and that
// have a default here are lost. The flags the constructor sets from its arguments are not touched.
void Settings::FromCommandLine() {
  if (!may_still_change_)
    return;
  VLOG(1) << "Settings from command line";
  const base::CommandLine& command_line = ProcessCommandLine();

  // 1. Defaults.
  SetFlagInternal(ALL_USERS_FLAG, GetPrivilegeQueries()->IsUserAdmin(
                                      /*check_linked_token=*/!flags_[SILENT]));
  SetFlagInternal(COPY_ONLY, false);
  SetFlagInternal(LAUNCH_ZORVI, true);
  // On by default only in the stable channel, and not for an autoupdate, which should not change
  // the user's default browser unasked.
  SetFlagInternal(DEFAULT_BROWSER,
                  kReleaseChannel == CHANNEL_STABLE && !flags_[AUTOUPDATE]);
  SetFlagInternal(IMPORT_BROWSER_DATA, true);
  SetFlagInternal(ENABLE_INSTALLER_STATS, true);
  SetFlagInternal(ENABLE_ZORVI_STATS, true);
  SetFlagInternal(SINGLE_PROFILE, false);
  SetFlagInternal(DESKTOP_SHORTCUT, true);
  SetFlagInternal(START_MENU_SHORTCUT, true);
  SetFlagInternal(QUICK_LAUNCH_SHORTCUT,
                  base::win::GetVersion() < base::win::VERSION_WIN7);
  SetFlagInternal(PINNED_SHORTCUT, base::win::CanPinShortcutToTaskbar());
  SetFlagInternal(REPLACE_32_BIT_WITH_64_BIT, false);

  // 2.
  if (!SetFlagFromSwitch(LAUNCH_ZORVI, kLaunchZorviSwitch))
    SetFlagFromSwitch(LAUNCH_ZORVI, kLaunchBrowserSwitch);
  SetFlagFromSwitch(COPY_ONLY, kCopyOnlySwitch);

  // 3. Replaces the version-based shortcut defaults of step 1.
  ApplyCopyOnly(flags_[COPY_ONLY]);

  // 4. A lone "enable-stats" decides both statistics.
  SetFlagFromSwitch(IMPORT_BROWSER_DATA, kImportBrowserDataSwitch);
  if (SetFlagFromSwitch(ENABLE_ZORVI_STATS, kEnableStatsSwitch))
    SetFlagInternal(ENABLE_INSTALLER_STATS, flags_[ENABLE_ZORVI_STATS]);
  // Read after the general switch so that it has the last word: with "0" there and "1" here, only
  // the installer's own statistics are sent.
  SetFlagFromSwitch(ENABLE_INSTALLER_STATS, kEnableInstallerStatsSwitch);

  // 5. A stand-alone copy registers nothing and has no shortcuts.
  if (!flags_[COPY_ONLY]) {
    SetFlagFromSwitch(ALL_USERS_FLAG, kAllUsersSwitch);
    SetFlagFromSwitch(DEFAULT_BROWSER, kSetDefaultBrowserSwitch);
    for (const auto& shortcut : kShortcutSwitches)
      SetFlagFromSwitch(shortcut.flag, shortcut.switch_name);
  } else {
    // This is a default: the switch read in step 6 can still turn the single profile off.
    SetFlagInternal(SINGLE_PROFILE, true);
  }

  // 6.
  SetFlagFromSwitch(SINGLE_PROFILE, kSingleProfileSwitch);
  // Step 1 has no default for the profile folder, so without the switch the value from before
  // stays.
  if (command_line.HasSwitch(kProfileFolderSwitch)) {
    profile_folder_ =
        base::FilePath(command_line.GetSwitchValueNative(kProfileFolderSwitch));
  }

  // 7.
  if (!GetExisting32BitInstallFolder().empty() &&
      operation_ != OPERATION_UPGRADE) {
    SetFlagFromSwitch(REPLACE_32_BIT_WITH_64_BIT, kReplace32BitWith64BitSwitch);
  }

  // 8.
  if (command_line.HasSwitch(kInstallAssistantSwitch) && !flags_[COPY_ONLY])
    (void)SetFlag(INSTALL_ASSISTANT, true);

  // 9.
  LogLanguage();
}

// Logs the chosen flags as well as the language.
void Settings::LogLanguage() const {
  for (SettingsFlag flag : kLoggedFlags)
    VLOG(1) << SettingsFlagToString(flag) << ": " << (flags_[flag] ? 1 : 0);
  VLOG(1) << "language: " << install_language_;
}

void Settings::LogStatus() const {
  // The rest only writes verbose log lines, so one test here replaces one for each of them.
  if (!VLOG_IS_ON(1))
    return;
  const Status& s = *status_;
  VLOG(1) << "status for install folder:";
  VLOG(1) << "valid_parent folder: " << s.valid_parent().value();
  VLOG(1) << "has_write_access: " << s.has_write_access();
  VLOG(1) << "valid_install_path: " << s.valid_install_path();
  VLOG(1) << "existing_installation: " << s.existing_installation();
  VLOG(1) << "existing_installation_traces: "
          << s.existing_installation_traces();
  VLOG(1) << "unfinished_job: " << s.unfinished_job();
  VLOG(1) << "brimel_installation: " << s.brimel_installation();
  VLOG(1) << "desktop_shortcut_exists: " << s.desktop_shortcut_exists();
  VLOG(1) << "enable_stats: " << s.enable_stats();
  VLOG(1) << "import_browser_data: " << s.import_browser_data();
  VLOG(1) << "is_http_handler: " << s.is_http_handler();
  VLOG(1) << "language: " << s.language();
  VLOG(1) << "old_product_type: " << s.old_product_type();
  VLOG(1) << "pinned_shortcut_path: " << s.pinned_shortcut_path().value();
  VLOG(1) << "profile_path: " << s.profile_path().value();
  VLOG(1) << "quick_launch_shortcut_exists: "
          << s.quick_launch_shortcut_exists();
  VLOG(1) << "temporary_shortcut_folder: "
          << s.temporary_shortcut_folder().value();
  VLOG(1) << "temporary_shortcut_folder_exists: "
          << s.temporary_shortcut_folder_exists();
  VLOG(1) << "tracking_data: " << s.tracking_data();
  VLOG(1) << "recreate_desktop_shortcut: " << s.recreate_desktop_shortcut();
  VLOG(1) << "recreate_pinned_shortcut: " << s.recreate_pinned_shortcut();
  VLOG(1) << "recreate_quick_launch_shortcut: "
          << s.recreate_quick_launch_shortcut();
  VLOG(1) << "recreate_start_menu_shortcut: "
          << s.recreate_start_menu_shortcut();
  VLOG(1) << "single_profile: " << s.single_profile();
  VLOG(1) << "start_menu_shortcut_exists: " << s.start_menu_shortcut_exists();
  VLOG(1) << "welcome_url: " << s.welcome_url();
}

// Appends to the caller's command line what the back end needs to repeat these choices. If the
// operation is undecided, only the common switches at the top are written, and neither install nor
// uninstall is asked for.
void Settings::ToCommandLine(base::CommandLine* command_line,
                             bool suppress_launch) const {
  const base::CommandLine& current = ProcessCommandLine();

  command_line->AppendSwitch(kBackendSwitch);
  if (flags_[SILENT])
    command_line->AppendSwitch(kSilentSwitch);
  // These are passed on just as this process received them and are left out where it had none.
  CopySwitch(current, kInitialPidSwitch, command_line);
  CopySwitch(current, kTempFolderSwitch, command_line);
  if (current.HasSwitch(kComponentsSwitch)) {
    command_line->AppendSwitchASCII(
        kComponentsSwitch, current.GetSwitchValueASCII(kComponentsSwitch));
  }
  CopySwitch(current, kVerboseSwitch, command_line);

  if (operation_ == OPERATION_INSTALL || operation_ == OPERATION_UPGRADE) {
    const bool install = operation_ == OPERATION_INSTALL;
    command_line->AppendSwitch(kInstallSwitch);
    if (flags_[AUTOUPDATE])
      command_line->AppendSwitch(kAutoupdateSwitch);
    AppendBoolSwitch(command_line, kImportBrowserDataSwitch,
                     flags_[IMPORT_BROWSER_DATA]);
    AppendBoolSwitch(command_line, kEnableStatsSwitch,
                     flags_[ENABLE_ZORVI_STATS]);
    AppendBoolSwitch(command_line, kEnableInstallerStatsSwitch,
                     flags_[ENABLE_INSTALLER_STATS]);
    // Suppressing the launch writes "0" for this one command line; the user's choice in
    // LAUNCH_ZORVI is not changed.
    AppendBoolSwitch(command_line, kLaunchZorviSwitch,
                     !suppress_launch && flags_[LAUNCH_ZORVI]);
    // The applied folder, not a pending one: the operation and the flags written here were worked
    // out for it.
    command_line->AppendSwitchPath(kInstallFolderSwitch, status_->path());
    command_line->AppendSwitchPath(kProfileFolderSwitch, profile_folder_);
    if (!install_language_.empty())
      command_line->AppendSwitchNative(kLanguageSwitch, install_language_);
    // An upgrade keeps the profile kind and the copy kind it has.
    if (install) {
      AppendBoolSwitch(command_line, kSingleProfileSwitch,
                       flags_[SINGLE_PROFILE]);
      AppendBoolSwitch(command_line, kCopyOnlySwitch, flags_[COPY_ONLY]);
    }
    // A stand-alone copy gets none of these; FromCommandLine() would skip the all-users,
    // default-browser and shortcut switches for it anyway.
    if (!flags_[COPY_ONLY]) {
      if (install) {
        AppendBoolSwitch(command_line, kAllUsersSwitch, flags_[ALL_USERS_FLAG]);
        AppendBoolSwitch(command_line, kReplace32BitWith64BitSwitch,
                         flags_[REPLACE_32_BIT_WITH_64_BIT]);
      }
      AppendBoolSwitch(command_line, kSetDefaultBrowserSwitch,
                       flags_[DEFAULT_BROWSER]);
      for (const auto& shortcut : kShortcutSwitches) {
        AppendBoolSwitch(command_line, shortcut.switch_name,
                         flags_[shortcut.flag]);
      }
      if (flags_[REPLACE_BRIMEL_INSTALLATION])
        command_line->AppendSwitch(kReplaceOldEngineSwitch);
    }
    if (current.HasSwitch(kServerTrackingDataSwitch)) {
      command_line->AppendSwitchPath(
          kServerTrackingDataSwitch,
          current.GetSwitchValuePath(kServerTrackingDataSwitch));
    }
    base::FeatureRegistry::GetInstance()->AppendFeatureSwitches(command_line);
    for (const char* import_switch : kBrowserImportSwitches)
      CopySwitch(current, import_switch, command_line);
  } else if (operation_ == OPERATION_UNINSTALL) {
    // No folder is written: Settings made for an uninstall take it from GetInstallation().
    command_line->AppendSwitch(kUninstallSwitch);
    AppendBoolSwitch(command_line, kDeleteUserProfileSwitch,
                     flags_[DELETE_PROFILE]);
  }
  VLOG(1) << "Settings as command line: "
          << command_line->GetCommandLineString();
}

void Settings::WriteStats(const std::string& prefix,
                          StatsWriter* writer) const {
  LOG(INFO) << "Writing setting stats with prefix " << prefix;
  // Stays "invalid" if the mode matches no case. The operation below starts the same way and keeps
  // that name while it is undecided.
  const char* mode_name = "invalid";
  switch (mode()) {
    case MODE_ALL_USERS:
      mode_name = "all_users";
      break;
    case MODE_CURRENT_USER:
      mode_name = "current_user";
      break;
    case MODE_STANDALONE:
      mode_name = "standalone";
      break;
  }
  const char* operation_name = "invalid";
  switch (operation_) {
    case OPERATION_INSTALL:
      operation_name = "installing";
      break;
    case OPERATION_UPGRADE:
      operation_name = "upgrading";
      break;
    case OPERATION_UNINSTALL:
      operation_name = "uninstalling";
      break;
    case OPERATION_UNDECIDED:
      break;
  }
  writer->SetString(prefix + "installation_mode", mode_name);
  writer->SetString(prefix + "installation_operation", operation_name);
  // Written without the prefix, unlike the other entries, so calls with different prefixes write
  // it under the same name.
  writer->SetBoolean("autoupdate", flags_[AUTOUPDATE]);
  writer->SetBoolean(prefix + "make_default", flags_[DEFAULT_BROWSER]);
  // Compared with the standard folder alone: a folder taken from the registry counts as the
  // default only where it is that same folder.
  writer->SetBoolean(
      prefix + "using_default_installation_folder",
      IsSameFolder(status_->path(),
                   DefaultInstallFolder(SOURCE_STANDARD_FOLDER)));
  writer->SetBoolean(
      prefix + "using_privileged_installation_folder",
      NeedsElevation(flags_[ALL_USERS_FLAG], status_->has_write_access()));
}

}  // namespace installer
