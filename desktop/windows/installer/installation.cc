#include "desktop/windows/installer/installation.h"

#include <algorithm>
#include <new>

#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/sequenced_task_runner.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/set_aside_copies.h"

namespace installer {

namespace {

const char kProfilePathPref[] = "profile_path";
const char kSingleProfilePref[] = "single_profile";

const wchar_t kUserNamePlaceholder[] = L"<USERNAME>";
const wchar_t kInternalStreamPlaceholder[] = L"{InternalStream}";
// A profile template may start from the local rather than the roaming
// application data.
const wchar_t kLocalAppDataPlaceholder[] = L"{LocalAppData}";

// The file work of an Installation's store runs on the thread that uses the
// Installation: every post is refused, so the store reads, and its writer
// writes, on the calling thread. The shared Installation may be asked from
// any thread, before and after the preference worker pool exists.
class CallingThreadOnlyTaskRunner : public base::SequencedTaskRunner {
 public:
  CallingThreadOnlyTaskRunner() {}

  bool PostDelayedTask(const tracked_objects::Location& from_here,
                       const base::Closure& task,
                       base::TimeDelta delay) override {
    return false;
  }
  bool PostNonNestableDelayedTask(const tracked_objects::Location& from_here,
                                  const base::Closure& task,
                                  base::TimeDelta delay) override {
    return false;
  }
  bool RunsTasksOnCurrentThread() const override { return true; }

 private:
  ~CallingThreadOnlyTaskRunner() override {}

  DISALLOW_COPY_AND_ASSIGN(CallingThreadOnlyTaskRunner);
};

// Builds the shared Installation in the LazyInstance's storage, for the
// folder of the running executable; the at-exit manager destroys it.
struct SharedInstallationTraits {
  static constexpr bool kRegisterOnExit = true;

  static InstallationImpl* New(void* storage) {
    base::FilePath exe_folder;
    if (!base::PathService::Get(base::DIR_EXE, &exe_folder))
      LOG(ERROR) << "The folder of the running executable is not known";
    return new (storage)
        InstallationImpl(internal::FindInstallationFolder(exe_folder).value());
  }
  static void Delete(InstallationImpl* installation) {
    installation->~InstallationImpl();
  }
};

base::LazyInstance<InstallationImpl, SharedInstallationTraits> g_installation =
    LAZY_INSTANCE_INITIALIZER;

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

Installation::Installation(const base::string16& folder)
    : folder_(folder), log_given_(false) {
  Init();
}

Installation::Installation(const base::string16& folder, const InstallLog& log)
    : folder_(folder), log_given_(true), log_(log) {
  Init();
}

// The store commits what it still holds when its last reference goes.
Installation::~Installation() {}

void Installation::Init() {
  if (!ReadProfilePath(&profile_path_))
    profile_path_.clear();
  app_name_ = base::UTF8ToWide(GetProductName()) + L" " +
              base::UTF8ToWide(GetStreamName());
}

scoped_refptr<JsonPrefStore> Installation::GetPrefStore() {
  if (!prefs_ && !prefs_released_) {
    prefs_ = new JsonPrefStore(
        base::FilePath(folder_).Append(kInstallerPrefsFileName),
        make_scoped_refptr(new CallingThreadOnlyTaskRunner),
        base::ImportantFileWriter::TempFile::kOwnedName);
    PersistentPrefStore::PrefReadError error = prefs_->ReadPrefs();
    if (error != PersistentPrefStore::PREF_READ_ERROR_NONE &&
        error != PersistentPrefStore::PREF_READ_ERROR_NO_FILE) {
      LOG(WARNING) << "Reading " << kInstallerPrefsFileName << " in " << folder_
                   << " failed: " << error;
    }
  }
  return prefs_;
}

void Installation::ReleasePrefStore() {
  if (prefs_released_)
    return;
  single_profile_ = IsSingleProfile();
  // A change still waiting for the writer's timer goes to the disk now, on
  // this thread, rather than after the file has been deleted.
  if (prefs_)
    prefs_->CommitPendingWrite();
  prefs_ = nullptr;
  prefs_released_ = true;
}

bool Installation::ReadProfilePath(base::string16* path) {
  if (prefs_released_) {
    *path = profile_path_;
    return !profile_path_.empty();
  }
  const base::Value* value = nullptr;
  base::string16 text;
  if (!GetPrefStore()->GetValue(kProfilePathPref, &value) ||
      !value->GetAsString(&text)) {
    return false;
  }
  *path = text;
  return true;
}

bool Installation::IsSingleProfile() {
  if (prefs_released_)
    return single_profile_;
  const base::Value* value = nullptr;
  bool single_profile = false;
  if (!GetPrefStore()->GetValue(kSingleProfilePref, &value) ||
      !value->GetAsBoolean(&single_profile)) {
    return false;
  }
  return single_profile;
}

void Installation::LoadStatus() {
  if (log_given_)
    return;
  // Load() leaves the log cleared when the file is missing or broken, and
  // says why in the log.
  InstallLog::Load(&log_,
                   base::FilePath(folder_).Append(kInstallationStatusFileName));
}

bool Installation::IsCopyOnly() {
  LoadStatus();
  return log_.copy_only;
}

bool Installation::GetProfileFolder(base::FilePath* path) {
  if (!IsSingleProfile())
    return false;
  *path = base::FilePath(folder_).Append(L"profile");
  return true;
}

bool Installation::GetUserDataFolder(base::FilePath* path) {
  if (profile_path_.empty()) {
    return internal::GetDefaultUserDataFolder(
        Branding::GetInstance()->GetDefaultProfilePathTemplate(), path);
  }

  base::string16 text = profile_path_;
  if (text.find(kUserNamePlaceholder) != base::string16::npos) {
    base::string16 user_name;
    if (!GetCurrentUserLogonName(&user_name)) {
      // A folder of another user, or one literally named "<USERNAME>",
      // would mix profiles up: rather no profile at all.
      LOG(ERROR) << "The user name for the profile path " << text
                 << " is not known";
      return false;
    }
    base::ReplaceSubstringsAfterOffset(&text, 0, kUserNamePlaceholder,
                                       user_name);
  }
  text.resize(std::min(text.size(), text.find(L'\0')));
  *path = base::FilePath(text);
  return true;
}

bool Installation::GetDataFolder(base::FilePath* path, bool whole_profile) {
  if (folder_.empty())
    return false;
  if (IsSingleProfile()) {
    *path = base::FilePath(folder_).Append(L"profile").Append(L"data");
    return true;
  }
  base::FilePath data;
  if (!GetUserDataFolder(&data))
    return false;

  if (whole_profile) {
    // A per-user folder ("...\<USERNAME>" or "...\<USERNAME>\") is the
    // user's data folder itself; the whole profile is the folder above it.
    size_t user = profile_path_.find(kUserNamePlaceholder);
    if (user != base::string16::npos) {
      size_t rest = user + arraysize(kUserNamePlaceholder) - 1;
      size_t separator = rest;
      while (separator < profile_path_.size() &&
             !IsSeparator(profile_path_[separator])) {
        ++separator;
      }
      if (separator + 1 >= profile_path_.size()) {
        data = data.StripTrailingSeparators().DirName();
      }
    }
  }
  *path = data;
  return true;
}

void Installation::GetLocalDataFolder(const base::FilePath& in,
                                      base::FilePath* out) {
  *out = in;
  if (!profile_path_.empty())
    return;
  base::FilePath roaming;
  base::FilePath local;
  if (!base::PathService::Get(base::DIR_APP_DATA, &roaming) ||
      !base::PathService::Get(base::DIR_LOCAL_APP_DATA, &local)) {
    return;
  }
  base::FilePath moved = local;
  if (roaming.AppendRelativePath(in, &moved))
    *out = moved;
}

Installation* GetInstallation() {
  // One thread builds it; the others yield until it is there.
  return g_installation.Pointer();
}

bool NeedsElevation(bool all_users, bool has_write_access) {
  // Only an elevated administrator writes everywhere; one running with a
  // limited token under User Account Control must elevate like anyone.
  if (GetPrivilegeQueries()->IsUserAdmin(/*check_linked_token=*/false))
    return false;
  return all_users || !has_write_access;
}

PlaceholderResolver::PlaceholderResolver(const base::string16& item,
                                         const base::string16& folder)
    : item_(item), folder_(folder) {}

PlaceholderResolver::~PlaceholderResolver() {}

base::string16 PlaceholderResolver::ExpandVariable(
    const base::string16& name) const {
  if (name == L"InstallFolder")
    return folder_;
  if (name == L"Stream")
    return base::UTF8ToWide(GetStreamName());
  if (name == L"Product")
    return base::UTF8ToWide(GetProductName());
  if (name == L"Extension" || name == L"Protocol")
    return item_;
  return name;
}

InstallLog::RegistryList* PlaceholderResolver::GetRegistryLog(HKEY root) {
  return nullptr;
}

namespace internal {

base::FilePath FindInstallationFolder(const base::FilePath& exe_folder) {
  // A version's own executables live in <install folder>\<version>, below
  // the launcher. A job on the folder that was killed may have left the
  // launcher set aside (an uninstall), or not made it yet: the record of
  // what that job was making (an install), or the temporary file of its
  // first record, names the folder then.
  base::FilePath parent = exe_folder.DirName();
  if (!base::PathExists(exe_folder.Append(kLauncherFileName)) &&
      parent != exe_folder &&
      (HoldsFileOrSetAsideCopy(parent, kLauncherFileName) ||
       base::PathExists(parent.Append(kUnfinishedJobFileName)) ||
       HoldsInterruptedWrite(parent))) {
    return parent;
  }
  return exe_folder;
}

bool GetDefaultUserDataFolder(const std::string& path_template,
                              base::FilePath* path) {
  base::string16 relative = base::UTF8ToWide(path_template);
  base::ReplaceSubstringsAfterOffset(&relative, 0, kInternalStreamPlaceholder,
                                     base::UTF8ToWide(GetChannelStreamName()));
  std::replace(relative.begin(), relative.end(), L'/', L'\\');

  int base_key = base::DIR_APP_DATA;
  if (base::StartsWith(relative, kLocalAppDataPlaceholder,
                       base::CompareCase::SENSITIVE)) {
    base_key = base::DIR_LOCAL_APP_DATA;
    relative.erase(0, arraysize(kLocalAppDataPlaceholder) - 1);
    relative.erase(
        0, std::min(relative.size(), relative.find_first_not_of(L'\\')));
  }
  base::FilePath base_folder;
  if (!base::PathService::Get(base_key, &base_folder))
    return false;
  *path = base_folder.Append(relative);
  return true;
}

}  // namespace internal

}  // namespace installer
