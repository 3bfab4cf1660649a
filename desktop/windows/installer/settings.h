// Every choice that shapes one installer run: the operation, the target
// folder with its Status, the language and nineteen flags. Built by the
// entry from the command line and defaults, changed by the UI while the user
// edits options, written as switches for the back end (whose own Settings
// reads them back), frozen when the installation starts.
//
//   installer::Settings settings(/*uninstall=*/false, /*silent=*/true,
//                                /*autoupdate=*/false, folder,
//                                /*replace_old_engine=*/false,
//                                /*x64_allowed=*/true);
//   settings.AddObserver(this);        // OnPathChanged() once the Status of
//                                      // the folder has been computed
//   ...
//   base::CommandLine backend(exe);
//   settings.ToCommandLine(&backend, /*suppress_launch=*/false);
//
// Every member is used on the thread that made the Settings (it needs a
// message loop); only the Status of a newly chosen folder is computed on
// the worker pool, inside a COM apartment of its own, and a newer folder
// request cancels the reply of an older one.

#ifndef DESKTOP_WINDOWS_INSTALLER_SETTINGS_H_
#define DESKTOP_WINDOWS_INSTALLER_SETTINGS_H_

#include <windows.h>

#include <stdint.h>

#include <bitset>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/observer_list.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/status.h"

namespace base {
class CommandLine;
}

namespace installer {

class StatsWriter;

enum InstallationOperation : int32_t {
  OPERATION_UNDECIDED = 0,
  OPERATION_INSTALL = 1,
  OPERATION_UPGRADE = 2,
  OPERATION_UNINSTALL = 3,
};

enum InstallationMode : int32_t {
  MODE_ALL_USERS = 0,
  MODE_CURRENT_USER = 1,
  MODE_STANDALONE = 2,
};

// The value is the bit index; SettingsFlagToString() gives the logged name.
enum SettingsFlag {
  COPY_ONLY = 0,
  SINGLE_PROFILE = 1,
  LAUNCH_ZORVI = 2,
  ALL_USERS_FLAG = 3,
  DEFAULT_BROWSER = 4,
  IMPORT_BROWSER_DATA = 5,
  INSTALL_ASSISTANT = 6,
  ENABLE_ZORVI_STATS = 7,
  ENABLE_INSTALLER_STATS = 8,
  DESKTOP_SHORTCUT = 9,
  START_MENU_SHORTCUT = 10,
  QUICK_LAUNCH_SHORTCUT = 11,
  PINNED_SHORTCUT = 12,
  UNINSTALL_FLAG = 13,
  SILENT = 14,
  AUTOUPDATE = 15,
  DELETE_PROFILE = 16,
  REPLACE_BRIMEL_INSTALLATION = 17,
  REPLACE_32_BIT_WITH_64_BIT = 18,
  SETTINGS_FLAG_COUNT = 19,
};

const char* SettingsFlagToString(SettingsFlag flag);

// True for "yes" or "true" (ASCII case-insensitive) or, failing both, a
// non-zero decimal integer; false for anything else, the empty value too.
bool ParseBoolSwitchValue(const base::string16& value);

// The flag switches of |command_line| (those that the Settings read with
// ParseBoolSwitchValue()) whose values are none of "yes", "true", "no",
// "false" (ASCII case-insensitive) or a decimal integer: read as false, but
// most likely not meant so ("maybe", "on", an empty value). Each name comes
// with its value, in the order of the names.
std::vector<std::pair<std::string, base::string16>> FindUnreadableFlagSwitches(
    const base::CommandLine& command_line);

// The detail, for the front end's observers and the statistics, of an
// autoupdate refused because its folder holds nothing to update
// (Settings::AutoupdateFindsNothingToUpdate()).
inline constexpr char kAutoupdateRefusalDetail[] =
    "Settings operation invalid for autoupdate";

// What --installfolder is for, as the end of a line that refuses a run for
// want of a folder: "--installfolder names the folder to install into, as
// in --installfolder="D:\Apps\Zorvi"".
std::string DescribeInstallFolderSwitch();

class SettingsObserver {
 public:
  virtual ~SettingsObserver() {}
  virtual void OnSettingsChanged() {}
  virtual void OnLanguageChanged() {}
  // The Status of a newly chosen folder has been applied.
  virtual void OnPathChanged() {}
};

// The logical drives of the machine, as the stand-alone folder search sees
// them. Tests give their own; the product asks the system.
class DriveEnumerator {
 public:
  virtual ~DriveEnumerator() {}
  // GetLogicalDrives().
  virtual DWORD GetLogicalDriveMask() = 0;
  // Whether the drive's device (\\.\X:) opens and its medium is there
  // (IOCTL_STORAGE_CHECK_VERIFY2, ERROR_MEDIA_CHANGED counting as there).
  virtual bool IsDriveReady(wchar_t letter) = 0;
  // GetDriveTypeW() of the drive's root ("X:\").
  virtual UINT GetDriveType(wchar_t letter) = 0;
};

DriveEnumerator* GetDriveEnumerator();

// Makes GetDriveEnumerator() return |drives| for the life of the object.
class ScopedDriveEnumeratorForTesting {
 public:
  explicit ScopedDriveEnumeratorForTesting(DriveEnumerator* drives);
  ~ScopedDriveEnumeratorForTesting();

 private:
  DriveEnumerator* previous_;
  DISALLOW_COPY_AND_ASSIGN(ScopedDriveEnumeratorForTesting);
};

class Settings {
 public:
  // Sources of a default folder (a bit set).
  enum FolderSource {
    SOURCE_STANDARD_FOLDER = 1,
    SOURCE_REGISTRY = 2,
    SOURCE_COMMAND_LINE = 4,
  };

  Settings(bool uninstall,
           bool silent,
           bool autoupdate,
           const base::FilePath& install_folder,
           bool replace_old_engine,
           bool x64_allowed);
  ~Settings();

  // Never null.
  const Status& status() const { return *status_; }
  InstallationOperation operation() const { return operation_; }
  // Why operation() is OPERATION_UNDECIDED, as one sentence for the log:
  // the folder, the switch that named it when it came from the command
  // line, and why it cannot be used. An empty folder where no default one
  // exists (no drive is ready for a stand-alone installation) says so, and
  // how to name one.
  std::string DescribeUndecidedOperation() const;
  // An autoupdate updates what its folder holds: an installation of its
  // own (the operation is then an upgrade) or an old engine's. True for an
  // autoupdate that finds neither there: it would install anew, which is
  // no update, and is refused.
  bool AutoupdateFindsNothingToUpdate() const;
  // Why such an autoupdate is refused, as one sentence for the log: the
  // folder, the switch that named it when it came from the command line,
  // and that it holds nothing to update.
  std::string DescribeAutoupdateRefusal() const;
  // Derived from the flags, never stored.
  InstallationMode mode() const;
  bool GetFlag(SettingsFlag flag) const { return flags_[flag]; }
  const base::string16& install_language() const { return install_language_; }
  // The folder of the current Status, in the form of
  // NormalizeInstallFolder() whatever spelling it was given in.
  const base::FilePath& install_folder() const { return status_->path(); }
  const base::FilePath& profile_folder() const { return profile_folder_; }
  bool x64_allowed() const { return x64_allowed_ == 1; }
  // Whether a Status request is outstanding.
  bool status_pending() const { return pending_request_ != nullptr; }
  // The folder of the outstanding Status request, or of the current Status
  // when none is outstanding: the folder the Settings are about to hold.
  const base::FilePath& coming_install_folder() const;

  // True until the installation starts; then every setter refuses.
  bool may_still_change() const { return may_still_change_; }
  void DisallowChanges() { may_still_change_ = false; }
  // After a failed attempt, for the next one.
  void AllowChanges() { may_still_change_ = true; }
  // For the job that holds these Settings and has just changed what their
  // folder holds (put back what a killed job had set aside): examines the
  // folder again at once, on this thread, and takes what it finds as a new
  // Status would, the operation too; the Settings stay frozen. Nothing may
  // be pending. COM must be initialized on the thread.
  void ExamineFolderAgain();

  void AddObserver(SettingsObserver* observer);
  void RemoveObserver(SettingsObserver* observer);

  // Setters: each returns false, changing nothing, once changes are no
  // longer allowed, and where noted otherwise.
  [[nodiscard]] bool SetFlag(SettingsFlag flag, bool value);
  // Also false during an upgrade.
  [[nodiscard]] bool SetCopyOnly(bool copy_only);
  // Also false during an upgrade or with COPY_ONLY.
  [[nodiscard]] bool SetAllUsers(bool all_users);
  // Also false with COPY_ONLY.
  [[nodiscard]] bool SetDefaultBrowser(bool value);
  // Also false unless uninstalling.
  [[nodiscard]] bool SetDeleteProfile(bool value);
  [[nodiscard]] bool SetEnableInstallerStats(bool value);
  [[nodiscard]] bool SetEnableZorviStats(bool value);
  [[nodiscard]] bool SetImportBrowserData(bool value);
  [[nodiscard]] bool SetReplace32BitWith64Bit(bool value);
  [[nodiscard]] bool SetMode(InstallationMode mode);
  // Starts the Status computation of |folder|, taken in the form of
  // NormalizeInstallFolder(), unless it is the current Status folder;
  // OnPathChanged() follows once it has been applied.
  void SetInstallFolder(const base::FilePath& folder);
  void SetInstallFolder(const base::string16& folder);
  void SetInstallLanguage(const base::string16& language);

  // Default folders (a bit set of FolderSource).
  base::FilePath GetDefaultInstallFolder(int sources,
                                         bool x64,
                                         bool all_users,
                                         bool standalone) const;
  base::FilePath DefaultInstallFolder(int sources) const;
  std::vector<base::FilePath> GetInstallFolderCandidates() const;
  base::FilePath GetExisting32BitInstallFolder() const;
  const std::vector<base::FilePath>& standalone_candidates() const {
    return standalone_candidates_;
  }

  // The back end's switches.
  void ToCommandLine(base::CommandLine* command_line,
                     bool suppress_launch) const;
  // Re-reads the switches of the process command line.
  void FromCommandLine();

  void WriteStats(const std::string& prefix, StatsWriter* writer) const;

  // The last install path recorded under the company's key for |x64|, in
  // the form of NormalizeInstallFolder(): the value ends in a separator.
  static base::FilePath ReadLastInstallPath(bool x64);
  // Whether |folder| holds a 32-bit installation; its log in |log|.
  static bool IsExisting32BitInstallation(const base::FilePath& folder,
                                          InstallLog* log);

 private:
  class StatusRequest;

  void ApplyCopyOnly(bool copy_only);
  void SetFlagInternal(SettingsFlag flag, bool value);
  // Reads |switch_name| into |flag| when present; whether it was.
  bool SetFlagFromSwitch(SettingsFlag flag, const char* switch_name);
  void FetchStatus(scoped_refptr<StatusRequest> request);
  void ApplyInstallFolder(std::unique_ptr<Status> status);
  // "The install folder "<folder>"", with " of --installfolder" when the
  // command line named it: the start of the sentences that say why a run
  // cannot use the folder.
  std::string DescribeFolderOfStatus() const;
  // An uninstall whose folder holds neither an installation nor what a
  // killed job left there.
  bool HoldsNothingToUninstall() const;
  void LogLanguage() const;
  void LogStatus() const;
  void ListStandalonePaths();
  void FindExisting32BitInstallations();
  void NotifySettingsChanged();

  InstallationOperation operation_ = OPERATION_UNDECIDED;
  std::bitset<SETTINGS_FLAG_COUNT> flags_;
  base::string16 install_language_;
  std::unique_ptr<Status> status_;
  scoped_refptr<StatusRequest> pending_request_;
  base::ObserverList<SettingsObserver> observers_;
  bool may_still_change_ = true;
  base::FilePath command_line_install_folder_;
  base::FilePath registry_folder_x86_;
  base::FilePath registry_folder_x64_;
  base::FilePath profile_folder_;
  std::vector<base::FilePath> standalone_candidates_;
  int32_t x64_allowed_;
  base::FilePath existing_32bit_all_users_folder_;
  base::FilePath existing_32bit_current_user_folder_;

  DISALLOW_COPY_AND_ASSIGN(Settings);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SETTINGS_H_
