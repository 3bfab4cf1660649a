// Where the browser goes when the user names no folder, and which older
// 32-bit installation a 64-bit install may replace: the members of Settings
// that read the registry, the drives and the standard folders.

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>

#include "base/base_paths_win.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/service/executable_bitness.h"
#include "desktop/windows/installer/service/known_folders.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/settings.h"

namespace installer {

namespace {

// Null stands for the real drives. GetDriveEnumerator() reads it on each call, so an override
// works even after the system's enumerator has been handed out.
std::atomic<DriveEnumerator*> g_drives_for_testing{nullptr};

// Keeps no state: each answer is asked of Windows anew, so one instance can serve every caller.
class SystemDrives : public DriveEnumerator {
 public:
  DWORD GetLogicalDriveMask() override { return ::GetLogicalDrives(); }

  bool IsDriveReady(wchar_t letter) override {
    wchar_t device[] = L"\\\\.\\X:";
    // Index 4 is the X in \\.\X: once the escapes are resolved. The path has no trailing
    // backslash, because with one it would name the root directory instead of the volume device.
    device[4] = letter;
    // Attribute access is enough for the verify request below and does not need the rights that
    // reading the volume's data would. Sharing both ways lets the open succeed beside other users
    // of the volume.
    base::win::ScopedHandle drive(::CreateFileW(
        device, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, 0, nullptr));
    if (!drive.IsValid()) {
      VLOG(1) << "Drive " << device << " cannot be opened (" << ::GetLastError()
              << ")";
      return false;
    }
    DWORD returned = 0;
    if (::DeviceIoControl(drive.Get(), IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0,
                          nullptr, 0, &returned, nullptr)) {
      return true;
    }
    // A medium changed since the last check is there all the same.
    const DWORD error = ::GetLastError();
    if (error == ERROR_MEDIA_CHANGED)
      return true;
    VLOG(1) << "Drive " << device << " has no medium (" << error << ")";
    return false;
  }

  UINT GetDriveType(wchar_t letter) override {
    wchar_t root[] = L"X:\\";
    root[0] = letter;
    return ::GetDriveTypeW(root);
  }
};

// Removable media first: a stand-alone copy is meant to travel.
int RankOfDriveType(UINT type) {
  // Only the order of the ranks matters, so the gap at 2 is harmless. The values from 5 up must
  // stay the unusable kinds, since ListStandalonePaths() cuts the list there.
  switch (type) {
    case DRIVE_REMOVABLE:
      return 0;
    case DRIVE_REMOTE:
      return 1;
    case DRIVE_FIXED:
      return 3;
    case DRIVE_RAMDISK:
      return 4;
    case DRIVE_CDROM:
      return 5;
    case DRIVE_NO_ROOT_DIR:
      return 7;
    case DRIVE_UNKNOWN:
    default:
      return 6;
  }
}

// From this rank on a drive is no place for a copy of its own (read-only
// or unknown media); such drives are kept only when nothing better exists.
const int kFirstUnusableRank = 5;

// The folder where Windows places per-user programs.
base::FilePath GetUserProgramFilesFolder() {
  base::FilePath local_app_data;
  base::PathService::Get(base::DIR_LOCAL_APP_DATA, &local_app_data);
  // FOLDERID_UserProgramFiles came with Windows 7; before it the same place is composed by hand.
  if (base::win::GetVersion() < base::win::VERSION_WIN7)
    return local_app_data.Append(L"Programs");
  base::FilePath folder;
  const bool found = GetKnownFolderPath(
      FOLDERID_UserProgramFiles, CSIDL_LOCAL_APPDATA, &folder, /*create=*/true);
  // Where the system does not know the per-user Program Files, the lookup
  // answers its fallback, the local application data folder itself, which
  // is no place to install into.
  if (!found || IsSameFolder(folder, local_app_data)) {
    // Handles both a failed lookup and the fallback answer, so the product's folder ends up one
    // level below the application data and not directly in it.
    folder = local_app_data.Append(L"Programs");
    LOG(INFO) << "The per-user program files folder is unknown; using "
              << folder.value();
  }
  return folder;
}

}  // namespace

// An override wins over the system's drives. The caller gets a borrowed pointer and must not
// delete it.
DriveEnumerator* GetDriveEnumerator() {
  DriveEnumerator* drives = g_drives_for_testing.load();
  if (drives)
    return drives;
  // Created on first use and deliberately kept until the process ends, so no destructor runs at
  // exit while someone may still hold the pointer.
  static DriveEnumerator* const system_drives = new SystemDrives;
  return system_drives;
}

ScopedDriveEnumeratorForTesting::ScopedDriveEnumeratorForTesting(
    DriveEnumerator* drives)
    : previous_(g_drives_for_testing.exchange(drives)) {}

ScopedDriveEnumeratorForTesting::~ScopedDriveEnumeratorForTesting() {
  // Puts back whatever was active before, which lets scopes nest if they end in reverse order. The
  // enumerator passed in is not owned and must outlive the scope.
  g_drives_for_testing.store(previous_);
}

base::FilePath Settings::GetDefaultInstallFolder(int sources,
                                                 bool x64,
                                                 bool all_users,
                                                 bool standalone) const {
  VLOG(2) << "Retrieving default installation folder path"
          << " - Using command line: "
          << ((sources & SOURCE_COMMAND_LINE) ? 1 : 0)
          << " - Using the registry: " << ((sources & SOURCE_REGISTRY) ? 1 : 0)
          << " - Using the standard folder: "
          << ((sources & SOURCE_STANDARD_FOLDER) ? 1 : 0);

  // A folder given on the command line is returned whatever the other three arguments say. The
  // sources are tried in a fixed order, and the first that yields a folder ends the search.
  if ((sources & SOURCE_COMMAND_LINE) && !command_line_install_folder_.empty())
    return command_line_install_folder_;
  VLOG(2) << "Default install folder: not from command line";

  // The recorded folder is picked by architecture alone; all_users plays no part. If it is empty,
  // control falls through to the standard folder, provided that bit is set.
  if ((sources & SOURCE_REGISTRY) && !standalone) {
    const base::FilePath& registry_folder =
        x64 ? registry_folder_x64_ : registry_folder_x86_;
    if (!registry_folder.empty())
      return registry_folder;
  }
  VLOG(2) << "Default install folder: not from registry";

  // An empty path tells the caller that none of the permitted sources had a folder.
  if (!(sources & SOURCE_STANDARD_FOLDER))
    return base::FilePath();

  base::string16 name = base::UTF8ToWide(GetVisibleProductNameWithChannel());
  base::FilePath base_folder;
  // With all_users and standalone both set, this branch wins and the drives are not considered.
  // The two Program Files folders already separate the architectures, so the name gets no suffix
  // here.
  if (all_users) {
    VLOG(2) << "Default install folder: for all users";
    if (!base::PathService::Get(
            x64 ? base::DIR_PROGRAM_FILES6432 : base::DIR_PROGRAM_FILESX86,
            &base_folder)) {
      return base::FilePath();
    }
  } else if (standalone) {
    VLOG(2) << "Default install folder: for all standalone";
    // The candidates already end in the product's folder name, so the best one is returned whole
    // and skips the Append() below.
    return standalone_candidates_.empty() ? base::FilePath()
                                          : standalone_candidates_.front();
  } else {
    VLOG(2) << "Default install folder: for current user";
    base_folder = GetUserProgramFilesFolder();
    // Both architectures share the per-user folder; the name tells them
    // apart.
    if (x64)
      name += L" x64";
  }
  // Appending to an empty base would give a relative path, resolved against whatever the current
  // directory happens to be.
  if (base_folder.empty())
    return base::FilePath();
  return base_folder.Append(name);
}

// Fills in the architecture and mode from the current flags, so the answer can change when the
// user switches modes.
base::FilePath Settings::DefaultInstallFolder(int sources) const {
  return GetDefaultInstallFolder(sources, x64_allowed(),
                                 GetFlag(ALL_USERS_FLAG), GetFlag(COPY_ONLY));
}

std::vector<base::FilePath> Settings::GetInstallFolderCandidates() const {
  // A stand-alone copy offers the whole ranked list, which may be empty. The other modes offer
  // exactly one entry, which may itself be an empty path; the command line is left out of its
  // sources.
  if (GetFlag(COPY_ONLY))
    return standalone_candidates_;
  return {GetDefaultInstallFolder(SOURCE_REGISTRY | SOURCE_STANDARD_FOLDER,
                                  x64_allowed(), GetFlag(ALL_USERS_FLAG),
                                  /*standalone=*/false)};
}

base::FilePath Settings::ReadLastInstallPath(bool x64) {
  base::win::RegKey key;
  if (key.Open(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_READ) !=
      ERROR_SUCCESS) {
    return base::FilePath();
  }
  const base::string16 suffix = x64 ? L" x64" : L"";
  // The order is the precedence: the stream's name is tried before the channel's, and the first
  // usable value is returned.
  std::vector<base::string16> names = {
      L"Last " + base::UTF8ToWide(GetStreamName()) + L" Install Path" + suffix,
      L"Last " + base::UTF8ToWide(GetChannelStreamName()) + L" Install Path" +
          suffix,
  };
  // This name carries no architecture suffix, so it answers for x86 and x64 alike, but only after
  // both newer names have failed.
  if (kReleaseChannel == CHANNEL_STABLE)
    names.push_back(L"Last install path");
  for (const base::string16& name : names) {
    base::string16 value;
    // An empty value counts as a missing one, so it does not hide a later name.
    if (key.ReadValue(name.c_str(), &value) != ERROR_SUCCESS || value.empty())
      continue;
    VLOG(1) << "Install folder reg value: " << name;
    VLOG(1) << "Install folder from reg value for " << (x64 ? "x64" : "x86")
            << " architecture : " << value;
    // The row writes "{InstallFolder}\"; taken as it stands, every install
    // into the folder read back would add one separator more.
    return NormalizeInstallFolder(base::FilePath(value));
  }
  return base::FilePath();
}

// Ranks the ready drives and appends the usable ones to standalone_candidates_, best first. It
// does not clear the list, so it relies on starting with an empty one.
void Settings::ListStandalonePaths() {
  struct Candidate {
    base::FilePath path;
    int rank;
  };
  DriveEnumerator* drives = GetDriveEnumerator();
  const base::string16 name =
      base::UTF8ToWide(GetVisibleProductNameWithChannel());
  const DWORD mask = drives->GetLogicalDriveMask();
  std::vector<Candidate> found;
  for (int i = 0; i < 26; ++i) {
    // Bit 0 is drive A. A mask of 0x14 has bits 2 and 4 set and so yields C and E.
    if (!(mask & (1u << i)))
      continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + i);
    // Asked before the type, so an empty card reader cannot take first place merely for being
    // removable.
    if (!drives->IsDriveReady(letter))
      continue;
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    found.push_back({base::FilePath(root).Append(name),
                     RankOfDriveType(drives->GetDriveType(letter))});
  }
  LOG(INFO) << "Found " << found.size()
            << " paths for standalone install mode.";
  // Drives of one rank keep their letter order.
  std::stable_sort(
      found.begin(), found.end(),
      [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
  for (size_t i = 0; i < found.size(); ++i) {
    // The list is sorted, so everything after the first unusable drive is unusable too. Index 0 is
    // exempt: ranks 3, 5 keep just the first, and ranks 5, 6 also keep the first, since nothing
    // better exists.
    if (i > 0 && found[i].rank >= kFirstUnusableRank)
      break;
    standalone_candidates_.push_back(found[i].path);
    VLOG(1) << "Listing default install path for standalone install mode: "
            << found[i].path.value();
  }
}

// static
bool Settings::IsExisting32BitInstallation(const base::FilePath& folder,
                                           InstallLog* log) {
  if (folder.empty() || !base::DirectoryExists(folder))
    return false;
  const base::FilePath log_path = folder.Append(kInstallationStatusFileName);
  const base::FilePath launcher = folder.Append(kLauncherFileName);
  if (!base::PathExists(log_path) || !base::PathExists(launcher))
    return false;
  // Zero means an x86 executable. A launcher whose bitness cannot be read is treated like one of
  // another architecture.
  uint32_t not_x86 = 1;
  if (!GetExecutableBitness(launcher, &not_x86) || not_x86)
    return false;
  // The log is touched only here, after the other tests have passed. Callers may read it only when
  // the result is true; otherwise it can still hold an earlier folder's data.
  return InstallLog::Load(log, log_path);
}

// Fills the all-users and current-user slots from three places in order of precedence; a slot once
// filled is not overwritten.
void Settings::FindExisting32BitInstallations() {
  if (!x64_allowed())
    return;
  InstallLog log;

  // (a) The folder the last 32-bit installation recorded.
  const base::FilePath& registry_folder = registry_folder_x86_;
  if (IsExisting32BitInstallation(registry_folder, &log)) {
    // The log decides the slot, not the place where the folder was found. A stand-alone copy fills
    // neither.
    if (log.all_users)
      existing_32bit_all_users_folder_ = registry_folder;
    else if (!log.copy_only)
      existing_32bit_current_user_folder_ = registry_folder;
  }

  // (b) The 32-bit all-users standard folder.
  const base::FilePath all_users_folder = GetDefaultInstallFolder(
      SOURCE_STANDARD_FOLDER, /*x64=*/false, /*all_users=*/true,
      /*standalone=*/false);
  // A folder equal to the recorded one was already judged in step (a), so it is not examined
  // again.
  if (!IsSameFolder(all_users_folder, registry_folder) &&
      IsExisting32BitInstallation(all_users_folder, &log)) {
    if (log.all_users) {
      if (existing_32bit_all_users_folder_.empty())
        existing_32bit_all_users_folder_ = all_users_folder;
    } else if (!log.copy_only && existing_32bit_current_user_folder_.empty()) {
      existing_32bit_current_user_folder_ = all_users_folder;
    }
  }
  if (!existing_32bit_all_users_folder_.empty() &&
      !existing_32bit_current_user_folder_.empty()) {
    return;
  }

  // (c) The 32-bit current-user standard folder.
  if (!existing_32bit_current_user_folder_.empty())
    return;
  const base::FilePath current_user_folder = GetDefaultInstallFolder(
      SOURCE_STANDARD_FOLDER, /*x64=*/false, /*all_users=*/false,
      /*standalone=*/false);
  // Unlike step (b), an all-users installation found here is ignored, even if that slot is still
  // empty.
  if (!IsSameFolder(current_user_folder, registry_folder) &&
      IsExisting32BitInstallation(current_user_folder, &log) &&
      !log.all_users && !log.copy_only) {
    existing_32bit_current_user_folder_ = current_user_folder;
  }
}

base::FilePath Settings::GetExisting32BitInstallFolder() const {
  // Chooses between the slots by the current flags on each call, so switching modes needs no new
  // search.
  if (GetFlag(COPY_ONLY))
    return base::FilePath();
  return GetFlag(ALL_USERS_FLAG) ? existing_32bit_all_users_folder_
                                 : existing_32bit_current_user_folder_;
}

}  // namespace installer
