/*
 * Examines one candidate install folder and records what can be done with it. ValidatePath() first
 * refuses paths that cannot be used, then loads an install log from an existing folder, or climbs
 * from a missing one to the deepest folder that exists. Each accepted path ends in Initialize(),
 * which tests shortcuts, asks for write access and reads the recorded options, either through
 * ReadInstallation() or from the old engine's ini file. The steps share the members of Status: the
 * log has to be loaded and the installation flags set before Initialize() runs, because they
 * decide which parts of it apply.
 */
#include "desktop/windows/installer/status.h"

#include <windows.h>

#include <accctrl.h>

#include <string>
#include <utility>
#include <vector>

#include "base/features/list_feature_reader.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/prefs_task_pool.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/service/file_identity.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/shortcut_target.h"
#include "desktop/windows/installer/set_aside_copies.h"

namespace installer {

namespace {

const wchar_t kOldEnginePrefsFileName[] = L"zorviprefs_default.ini";
const wchar_t kLocalStateFileName[] = L"Local State";

// Read, write and execute on a folder that is itself the install folder
// (FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE).
const ACCESS_MASK kFolderAccess = 0x1201BF;
// A missing install folder only needs to be made inside its parent.
const ACCESS_MASK kParentAccess = FILE_ADD_SUBDIRECTORY;

// A tri-state value of the installer prefs: kNotRecorded when absent;
// |wrong_types| gets the key when the value is there but not a boolean.
int32_t ReadTriState(const JsonPrefStore& store,
                     const char* key,
                     std::vector<std::string>* wrong_types) {
  const base::Value* value = nullptr;
  if (!store.GetValue(key, &value))
    return Status::kNotRecorded;
  bool flag = false;
  if (!value->GetAsBoolean(&flag)) {
    // A value of the wrong type counts as absent; its key is only collected here, so that the
    // caller can name all such keys in one warning.
    wrong_types->push_back(key);
    return Status::kNotRecorded;
  }
  return flag ? 1 : 0;
}

// Reads the browser's "Local State"; one log line when it does not hold a
// JSON dictionary, and the store is then empty.
scoped_refptr<JsonPrefStore> OpenLocalState(const base::FilePath& path) {
  scoped_refptr<JsonPrefStore> store =
      PrefsTaskPool::CreateInstallerPrefStore(path);
  PersistentPrefStore::PrefReadError error = store->GetReadError();
  if (error != PersistentPrefStore::PREF_READ_ERROR_NONE) {
    LOG(WARNING) << "Ignoring " << path.value()
                 << ": not a readable JSON dictionary (" << error << ")";
  }
  return store;
}

// Shared by DescribeUnusableFolderValue() and ValidatePath(), so both refuse a folder in the same
// words.
const char kEmptyRefusal[] = "is empty";
const char kRelativeRefusal[] =
    "is relative: a folder begins with a drive (\"C:\\\") or a network "
    "share (\"\\\\server\\share\\\")";

// Why IsValidPath() refuses |path|, for someone who typed it. A double
// quote comes first: no folder name holds one, and on a command line it is
// what "C:\Folder\" turns into, as its last backslash escapes the closing
// quote, which then stays in the value together with the rest of the line.
std::string DescribeInvalidPath(const base::string16& path) {
  if (path.find(L'"') != base::string16::npos) {
    return "holds a double quote: a quoted folder that ends in a backslash "
           "keeps its closing quote, and the rest of the command line with "
           "it; leave the last backslash out";
  }
  // The limit itself is already too long: a path of exactly kMaxFolderPathLength characters is
  // refused, one character fewer passes this test.
  if (path.size() >= kMaxFolderPathLength) {
    return "is too long: " + std::to_string(path.size()) +
           " characters, where a folder has fewer than " +
           std::to_string(kMaxFolderPathLength);
  }
  // Reached by elimination: the caller knows that IsValidPath() said no, and neither a quote nor
  // the length explains it, so the text lists the remaining reasons together.
  return "is no valid folder path: a name in it holds a control character "
         "or one of ?\"<>*|:, begins with a blank, ends with a blank or a "
         "dot, or names a device";
}

}  // namespace

// Makes the same three checks in the same order as the start of ValidatePath(), so a folder
// refused here gets the same reason there. Validity is tested before absoluteness, so a relative
// path with a quote in it is reported for the quote.
std::string DescribeUnusableFolderValue(const base::FilePath& folder) {
  if (folder.empty())
    return kEmptyRefusal;
  if (!IsValidPath(folder.value(), /*is_folder=*/true))
    return DescribeInvalidPath(folder.value());
  if (!folder.IsAbsolute())
    return kRelativeRefusal;
  return std::string();
}

// Defined for callers that take it by reference, as test assertions do.
const int32_t Status::kNotRecorded;

Status::Status(bool replace_brimel) : replace_brimel_(replace_brimel) {}

Status::Status(const Status& other) = default;

Status& Status::operator=(const Status& other) = default;

Status::~Status() {}

void Status::ValidatePath(const base::FilePath& folder) {
  VLOG(1) << "Initializing status: " << folder.value();
  path_ = folder;
  // The refusals below only set refusal_ and return; they rely on this flag being false already.
  valid_install_path_ = false;
  refusal_.clear();
  existing_installation_ = false;
  brimel_installation_ = false;
  existing_installation_traces_ = false;
  unfinished_job_ = false;

  if (path_.empty()) {
    VLOG(1) << "Path is empty";
    refusal_ = kEmptyRefusal;
    return;
  }
  if (!IsValidPath(path_.value(), /*is_folder=*/true)) {
    VLOG(1) << "Path is not a valid Win32 path";
    refusal_ = DescribeInvalidPath(path_.value());
    return;
  }
  if (!path_.IsAbsolute()) {
    VLOG(1) << "Path is relative";
    refusal_ = kRelativeRefusal;
    return;
  }
  // Something that exists without being a directory is taken for a file. A path that does not
  // exist at all passes and is handled by the climb at the end.
  const bool is_directory = base::DirectoryExists(path_);
  if (!is_directory && base::PathExists(path_)) {
    VLOG(1) << "Path is a file path";
    refusal_ = "is a file";
    return;
  }
  // The first three characters of "D:\Folder" are "D:\", the root form that GetDriveTypeW()
  // expects. Only a CD-ROM is refused here; another folder that cannot be written stays a valid
  // path, and has_write_access_ reports the missing rights.
  if (!base::PathIsWritable(path_) &&
      ::GetDriveTypeW(path_.value().substr(0, 3).c_str()) == DRIVE_CDROM) {
    VLOG(1) << "Path is to a non-writable CD-ROM";
    refusal_ = "is on a CD-ROM that cannot be written";
    return;
  }

  if (is_directory) {
    VLOG(1) << "Path is a folder";
    // Being equal to path_ is what later tells Initialize() that the folder exists and needs full
    // folder access.
    valid_parent_ = path_;
    valid_install_path_ = true;
    base::FilePath status_file = path_.Append(kInstallationStatusFileName);
    base::FilePath old_log = path_.Append(kOldEngineLogFileName);
    // The current status file wins over the old engine's log. One that exists but does not load
    // falls through to the old log, and with neither loaded the folder counts as holding no
    // installation.
    if (base::PathExists(status_file) && InstallLog::Load(&log_, status_file)) {
      existing_installation_ = true;
    } else if (base::PathExists(old_log) && InstallLog::Load(&log_, old_log)) {
      existing_installation_ = true;
      brimel_installation_ = true;
    }

    if (existing_installation_) {
      VLOG(1) << "Path is a existing installation";
      DeriveInstallationFlags();
      // Has to run while existing_installation_ is still true, also for the old engine: its
      // shortcuts and http handler are then read even when the flag is cleared just below. With
      // replace_brimel_ false, such a folder ends with brimel_installation_ true and
      // existing_installation_ false.
      Initialize();
      // The old engine's installation counts only when replacing it was
      // asked for; otherwise the folder is just one that holds files.
      if (brimel_installation_)
        existing_installation_ = replace_brimel_;
    } else {
      VLOG(1) << "Path is not an existing installation";
      // A launcher without a loadable log is only a trace of an installation, not one that can be
      // read.
      existing_installation_traces_ =
          base::PathExists(path_.Append(kLauncherFileName));
      // Any one of the three leftovers is enough; the later ones are looked for only when the
      // earlier ones are missing.
      unfinished_job_ =
          base::PathExists(path_.Append(kUnfinishedJobFileName)) ||
          !ListSetAsideCopies(path_, kInstallationStatusFileName).empty() ||
          HoldsInterruptedWrite(path_);
      Initialize();
    }
    return;
  }

  // A folder still to be made: the deepest existing folder above it decides.
  base::FilePath current = path_;
  while (true) {
    base::FilePath parent = current.DirName();
    if (parent == current) {
      VLOG(1) << "Path is a root folder that's not valid"
              << " (probably invalid drive letter)";
      refusal_ = "is on a drive that does not exist";
      return;
    }
    if (base::DirectoryExists(parent)) {
      VLOG(1) << "Path is valid";
      valid_parent_ = parent;
      valid_install_path_ = true;
      Initialize();
      return;
    }
    if (base::PathExists(parent)) {
      VLOG(1) << "Path is child of a file (invalid)";
      refusal_ = "lies below a file";
      return;
    }
    current = parent;
  }
}

void Status::Initialize() {
  if (existing_installation_) {
    VLOG(1) << "Testing shortcuts";
    const base::string16 exe_name = base::UTF8ToWide(GetExeFileName());
    // The launcher goes first, as the primary target. TestShortcut() skips shortcuts already
    // found, so one that points to the launcher is not marked for recreation by the two later
    // calls.
    TestShortcut(path_.Append(kLauncherFileName), /*primary=*/true);
    TestShortcut(path_.Append(exe_name), /*primary=*/false);
    // The log may hold the subfolder as a full path or relative to the install folder.
    base::FilePath version_folder = log_.subfolder.IsAbsolute()
                                        ? log_.subfolder
                                        : path_.Append(log_.subfolder);
    TestShortcut(version_folder.Append(exe_name), /*primary=*/false);

    if (temporary_shortcut_folder_.empty()) {
      base::FilePath start_menu;
      if (base::PathService::Get(base::DIR_START_MENU, &start_menu)) {
        base::FilePath company = start_menu.Append(
            base::UTF8ToWide(Branding::GetInstance()->GetCompanyName()));
        if (base::DirectoryExists(company)) {
          temporary_shortcut_folder_exists_ = true;
          temporary_shortcut_folder_ = company;
        }
      }
    }
  }

  if (valid_install_path_) {
    VLOG(1) << "Determining write access";
    // For an existing folder this asks about the folder itself. For one still to be made it asks
    // only whether a subfolder may be added to the deepest existing folder above it.
    has_write_access_ = GetPrivilegeQueries()->HasAccess(
        valid_parent_.value(), SE_FILE_OBJECT,
        valid_parent_ == path_ ? kFolderAccess : kParentAccess);
  }

  // A true result ends the reading here, so the old engine's ini file cannot overwrite values from
  // the installer prefs.
  if (existing_installation_ && ReadInstallation())
    return;

  VLOG(1) << "Reading old product type";
  // The full path matters: the GetPrivateProfile functions look for a bare file name in the
  // Windows folder.
  base::FilePath ini = path_.Append(kOldEnginePrefsFileName);
  if (base::PathExists(ini)) {
    // Products other than 1 and 2 become 0. Without the ini file the member is not touched, so 0
    // differs from kNotRecorded.
    int product = static_cast<int>(::GetPrivateProfileIntW(
        L"System", L"Zorvi Product", 0, ini.value().c_str()));
    old_product_type_ = (product == 1 || product == 2) ? product : 0;
  }

  VLOG(1) << "Reading old brimel prefs";
  // The default of -1 comes back as an unsigned number and the cast restores it, so a missing key
  // or file reads as not recorded. The meaning is inverted: "Multi User" 0 gives single_profile_
  // 1, another value gives 0.
  int multi_user = static_cast<int>(::GetPrivateProfileIntW(
      L"System", L"Multi User", -1, ini.value().c_str()));
  if (multi_user != -1)
    single_profile_ = multi_user == 0 ? 1 : 0;
  else
    single_profile_ = kNotRecorded;

  // MAX_PATH plus the terminator; a value that fills it was cut short.
  wchar_t directory[MAX_PATH + 1] = {};
  DWORD length = ::GetPrivateProfileStringW(
      L"User Prefs", L"Language Files Directory", L"", directory,
      arraysize(directory), ini.value().c_str());
  // The buffer holds 261 characters and a cut value returns 260, which is MAX_PATH, so that length
  // is rejected. The language is the last folder name: "C:\App\locale\de\" gives "de".
  if (length > 0 && length < MAX_PATH) {
    language_ = base::FilePath(base::string16(directory, length))
                    .StripTrailingSeparators()
                    .BaseName()
                    .value();
  }
}

bool Status::ReadInstallation() {
  InstallationImpl installation(path_.value());

  VLOG(1) << "Determining whether we handled http";
  // The handler and the tracking data are read before the early return below, so they are filled
  // for the old engine and for an installation without prefs too.
  is_http_handler_ =
      installation.IsHandlerOurs(L"http", /*legacy_name=*/brimel_installation_);

  VLOG(1) << "Reading exisitng tracking data";
  if (!base::ReadFileToString(path_.Append(kServerTrackingDataFileName),
                              &tracking_data_)) {
    // A failed read may leave part of the file in the string.
    tracking_data_.clear();
  }

  base::FilePath prefs_file = path_.Append(kInstallerPrefsFileName);
  if (brimel_installation_ || !base::PathExists(prefs_file))
    return false;

  VLOG(1) << "Reading existing prefs";
  // The Installation has read the file already, and said so when it holds
  // no dictionary: its store is then empty, and every value stays
  // unrecorded, as for a file without them.
  scoped_refptr<JsonPrefStore> prefs = installation.GetPrefStore();
  std::vector<std::string> wrong_types;
  single_profile_ = ReadTriState(*prefs, "single_profile", &wrong_types);
  import_browser_data_ =
      ReadTriState(*prefs, "import_browser_data", &wrong_types);
  enable_stats_ = ReadTriState(*prefs, "enable_stats", &wrong_types);
  const base::Value* value = nullptr;
  // An absent key is no error and leaves the member as it was; only a value that is there with
  // another type is reported.
  if (prefs->GetValue("language", &value) && !value->GetAsString(&language_))
    wrong_types.push_back("language");
  if (prefs->GetValue("welcome-url", &value) &&
      !value->GetAsString(&welcome_url_)) {
    wrong_types.push_back("welcome-url");
  }

  VLOG(1) << "Reading existing experiments status";
  if (prefs->GetValue("all-installer-experiments", &value)) {
    const base::ListValue* experiments = nullptr;
    if (value->GetAsList(&experiments)) {
      RegisterInstallerFeatures(&features_);
      features_.ApplyReader(base::ListFeatureReader(experiments));
      if (features_.IsEnabled(kFeatureExperimentTest))
        LOG(INFO) << "Test experiment was enabled in install folder.";
    } else {
      wrong_types.push_back("all-installer-experiments");
    }
  }
  if (!wrong_types.empty()) {
    LOG(WARNING) << "Ignoring values of the wrong type in "
                 << prefs_file.value() << ": "
                 << base::JoinString(wrong_types, ", ");
  }

  VLOG(1) << "Finding current user profile";
  base::FilePath profile;
  // The locale in the browser's own profile replaces the language from the installer prefs;
  // without a profile or a usable locale, the installer's value stays.
  if (installation.GetDataFolder(&profile, /*whole_profile=*/false)) {
    profile_path_ = profile;
    base::FilePath local_state = profile.Append(kLocalStateFileName);
    VLOG(1) << "Obtaining current user language";
    base::string16 locale;
    // The store is a temporary that lives until the end of this condition, and |value| points into
    // it. The string therefore has to be copied within the condition, and |value| must not be used
    // after it.
    if (base::PathExists(local_state) &&
        OpenLocalState(local_state)->GetValue("intl.app_locale", &value) &&
        value->GetAsString(&locale)) {
      language_ = locale;
    }
  }
  return true;
}

void Status::TestShortcut(const base::FilePath& target, bool primary) {
  // A missing target changes nothing, not even the flag that has the start-menu shortcut made
  // anew.
  if (!base::PathExists(target))
    return;
  BY_HANDLE_FILE_INFORMATION identity = {};
  // Without a file identity the helpers get a null pointer and have only the target's path to go
  // by.
  const BY_HANDLE_FILE_INFORMATION* identity_pointer =
      GetFileInformation(target, &identity) ? &identity : nullptr;

  // Each row refers to a path in log_ and to the two members for that shortcut, so writing through
  // the pointers updates the Status itself.
  struct Shortcut {
    const base::FilePath& path;
    bool* exists;
    bool* recreate;
  } const shortcuts[] = {
      {log_.desktop_shortcut, &desktop_shortcut_exists_,
       &recreate_desktop_shortcut_},
      {log_.start_menu_shortcut, &start_menu_shortcut_exists_,
       &recreate_start_menu_shortcut_},
      {log_.quick_launch_shortcut, &quick_launch_shortcut_exists_,
       &recreate_quick_launch_shortcut_},
  };
  // From Windows 8 on, the start screen shows the start-menu shortcut with
  // properties older installations did not give it: it is always made anew.
  const bool always_recreate_start_menu =
      base::win::GetVersion() >= base::win::VERSION_WIN8;
  for (const Shortcut& shortcut : shortcuts) {
    // A shortcut found for an earlier target keeps that result, and an empty path means that the
    // log recorded none.
    if (*shortcut.exists || shortcut.path.empty())
      continue;
    // The qualifier is needed: inside this method the plain name would find the member function,
    // not the free one.
    if (installer::TestShortcut(shortcut.path, target, identity_pointer)) {
      *shortcut.exists = true;
      if (!primary)
        *shortcut.recreate = true;
    }
    // The address picks out the start-menu row. A recorded path is enough, whether or not the
    // shortcut matched this target.
    if (always_recreate_start_menu &&
        shortcut.exists == &start_menu_shortcut_exists_) {
      *shortcut.recreate = true;
    }
  }

  // The first pin found is kept. One that leads to the executable instead of the launcher is
  // marked to be made again.
  if (pinned_shortcut_path_.empty()) {
    base::FilePath pin = FindTaskbarPin(target, identity_pointer);
    if (!pin.empty()) {
      pinned_shortcut_path_ = pin;
      if (!primary)
        recreate_pinned_shortcut_ = true;
    }
  }
}

void Status::DeriveInstallationFlags() {
  // A copy that has registry entries or shortcuts on record is not copy-only, whatever the log
  // says.
  log_.copy_only =
      log_.copy_only && log_.hklm_registry.empty() &&
      log_.hkcu_registry.empty() && log_.desktop_shortcut.empty() &&
      log_.start_menu_shortcut.empty() && log_.quick_launch_shortcut.empty();
  // Uses the flag corrected just above, so the order matters. A log with copy_only true, all_users
  // false and one HKLM entry ends with copy_only false and all_users true.
  log_.all_users =
      !log_.copy_only && (log_.all_users || !log_.hklm_registry.empty());
}

}  // namespace installer
