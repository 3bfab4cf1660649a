// The steps only an uninstall runs.

#include "desktop/windows/installer/installer_uninstall_steps.h"

#include <windows.h>

#include <algorithm>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <utility>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/shortcut.h"
#include "base/win/windows_version.h"
#include "base/win/wmi.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/global_storage_win.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_job.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/known_folders.h"
#include "desktop/windows/installer/service/plain_folders.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/shortcut_target.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/set_aside_copies.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

const wchar_t kUserNamePlaceholder[] = L"<USERNAME>";
const wchar_t kSystemBrowserInstallInfo[] =
    L"SOFTWARE\\Clients\\StartMenuInternet\\IEXPLORE.EXE\\InstallInfo";
const wchar_t kSystemBrowserName[] = L"Internet Explorer";

// OAIF_URL_PROTOCOL | OAIF_FORCE_REGISTRATION | OAIF_REGISTER_EXT: the
// "open with" dialog that makes the user choose the "http" handler anew.
const int kOpenWithHttpFlags = 0x4A;

// Switches WOW64 file-system redirection off for its lifetime, when this
// process runs under WOW64: the command read from the 64-bit registry names
// a program of the native system folder. The functions are looked up, as
// systems without WOW64 lack them.
class ScopedWow64RedirectionOff {
 public:
  ScopedWow64RedirectionOff() {
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel32)
      return;
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, BOOL*);
    using DisableFunction = BOOL(WINAPI*)(void**);
    auto is_wow64_process = reinterpret_cast<IsWow64ProcessFunction>(
        ::GetProcAddress(kernel32, "IsWow64Process"));
    auto disable = reinterpret_cast<DisableFunction>(
        ::GetProcAddress(kernel32, "Wow64DisableWow64FsRedirection"));
    revert_ = reinterpret_cast<RevertFunction>(
        ::GetProcAddress(kernel32, "Wow64RevertWow64FsRedirection"));
    BOOL wow64 = FALSE;
    if (is_wow64_process && disable && revert_ &&
        is_wow64_process(::GetCurrentProcess(), &wow64) && wow64) {
      disabled_ = !!disable(&old_value_);
    }
  }
  ~ScopedWow64RedirectionOff() {
    if (disabled_)
      revert_(old_value_);
  }

 private:
  using RevertFunction = BOOL(WINAPI*)(void*);
  RevertFunction revert_ = nullptr;
  void* old_value_ = nullptr;
  bool disabled_ = false;

  DISALLOW_COPY_AND_ASSIGN(ScopedWow64RedirectionOff);
};

// Runs the system browser's reinstall command (which makes it the default
// again for all users) and waits for it; false when there is none or it
// does not start.
bool RunSystemBrowserReinstallCommand() {
  base::win::RegKey key;
  base::string16 command;
  if (key.Open(HKEY_LOCAL_MACHINE, kSystemBrowserInstallInfo,
               KEY_QUERY_VALUE) != ERROR_SUCCESS ||
      key.ReadValue(L"ReinstallCommand", &command) != ERROR_SUCCESS) {
    VLOG(1) << "No reinstall command of the system browser";
    return false;
  }
  base::string16 program;
  base::string16 parameters;
  SplitReinstallCommand(command, &program, &parameters);
  SHELLEXECUTEINFOW info = {sizeof(info)};
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  BOOL started = FALSE;
  {
    ScopedWow64RedirectionOff redirection_off;
    started = ::ShellExecuteExW(&info);
  }
  if (!started) {
    PLOG(WARNING) << "Cannot run " << command;
    return false;
  }
  base::win::ScopedHandle process(info.hProcess);
  if (process.IsValid())
    ::WaitForSingleObject(process.Get(), INFINITE);
  return true;
}

// Gives the "http" handler and the page types back to the system's own
// browser, as far as this Windows release lets a program do that.
void ResetDefaultBrowser(bool all_users) {
  DefaultProgramsShell* shell = GetDefaultProgramsShell();
  if (all_users && !RunSystemBrowserReinstallCommand())
    return;
  if (shell->GetVersion() == base::win::VERSION_WIN8) {
    if (SUCCEEDED(shell->OpenWithDialog(L"http", kOpenWithHttpFlags)))
      ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return;
  }
  const std::pair<const wchar_t*, ASSOCIATIONTYPE> associations[] = {
      {L".htm", AT_FILEEXTENSION},
      {L".html", AT_FILEEXTENSION},
      {L"http", AT_URLPROTOCOL},
      {L"https", AT_URLPROTOCOL}};
  // Each is worth trying whatever became of the one before.
  for (const auto& association : associations) {
    ignore_result(shell->SetAppAsDefault(kSystemBrowserName, association.first,
                                         association.second));
  }
}

// Opens the uninstall survey in the system's browser, started through WMI
// so that it is neither elevated nor a child of this process.
void ShowUninstallSurvey(Installation* installation,
                         const std::string& welcome_url) {
  const std::string survey =
      Branding::GetInstance()->GetUrl("uninstall_survey");
  if (survey.empty() ||
      base::CommandLine::ForCurrentProcess()->HasSwitch(kSilentSwitch)) {
    return;
  }
  VLOG(1) << "Trying to display the uninstall survey";
  GlobalStorage* storage = GetGlobalStorage();
  base::FilePath data_folder;
  if (installation->GetDataFolder(&data_folder, /*whole_profile=*/false))
    storage->Init(data_folder);
  std::string uuid;
  if (storage->Get("UUID", &uuid) != kGlobalStorageOk)
    uuid.clear();
  const std::string url =
      MakeUninstallSurveyUrl(survey, GetVersionString(), uuid, welcome_url);
  base::FilePath program_files;
  if (!base::PathService::Get(base::DIR_PROGRAM_FILES, &program_files))
    return;
  base::string16 command = L"\"" +
                           program_files.Append(L"Internet Explorer")
                               .Append(L"iexplore.exe")
                               .value() +
                           L"\"";
  if (GetDefaultProgramsShell()->GetVersion() >= base::win::VERSION_WIN8)
    command += L" -private";
  command += L" " + base::UTF8ToWide(url);
  int process_id = 0;
  if (!base::win::WmiLaunchProcess(command, &process_id))
    LOG(WARNING) << "Cannot show the uninstall survey";
}

// Whether |path| names the same file as one of |targets| through a shortcut.
bool PointsAtOneOf(const base::FilePath& shortcut,
                   const std::vector<base::FilePath>& targets) {
  for (const base::FilePath& target : targets) {
    if (TestShortcut(shortcut, target, /*target_identity=*/nullptr))
      return true;
  }
  return false;
}

// The company's folder in the start menu is shared by its products: only
// the shortcuts that start this installation go, and the folder goes with
// them only when nothing else is in it.
void RemoveCompanyShortcuts(const base::FilePath& folder,
                            const std::vector<base::FilePath>& targets,
                            InstallerJob* job) {
  std::vector<base::FilePath> ours;
  bool others = false;
  base::FileEnumerator entries(
      folder, /*recursive=*/false,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = entries.Next(); !path.empty();
       path = entries.Next()) {
    if (!entries.GetInfo().IsDirectory() &&
        base::FilePath::CompareEqualIgnoreCase(path.Extension(), L".lnk") &&
        PointsAtOneOf(path, targets)) {
      ours.push_back(path);
    } else {
      others = true;
    }
  }
  if (!others) {
    VLOG(1) << "Removing the company's shortcut folder " << folder.value();
    ignore_result(job->Execute(std::make_unique<DeleteFileOperation>(
        folder, /*check_in_use=*/false, /*remove_empty_parents=*/false)));
    return;
  }
  for (const base::FilePath& shortcut : ours) {
    VLOG(1) << "Removing " << shortcut.value()
            << "; the company's folder keeps other entries";
    ignore_result(job->Execute(std::make_unique<DeleteFileOperation>(
        shortcut, /*check_in_use=*/false, /*remove_empty_parents=*/false)));
  }
}

// The user's and the machine's shell folders: no uninstall removes one, nor
// any folder above one, even when it is empty.
std::vector<base::FilePath> GetShellFolders() {
  std::vector<base::FilePath> folders;
  const int keys[] = {base::DIR_HOME,
                      base::DIR_TEMP,
                      base::DIR_USER_DESKTOP,
                      base::DIR_WINDOWS,
                      base::DIR_SYSTEM,
                      base::DIR_PROGRAM_FILES,
                      base::DIR_PROGRAM_FILESX86,
                      base::DIR_PROGRAM_FILES6432,
                      base::DIR_COMMON_START_MENU,
                      base::DIR_START_MENU,
                      base::DIR_APP_DATA,
                      base::DIR_LOCAL_APP_DATA,
                      base::DIR_COMMON_APP_DATA,
                      base::DIR_COMMON_DESKTOP};
  for (int key : keys) {
    base::FilePath folder;
    if (base::PathService::Get(key, &folder) && !folder.empty())
      folders.push_back(folder);
  }
  // The per-user program files, the default parent of a per-user
  // installation, where the system knows it, and where it does not.
  base::FilePath user_programs;
  if (GetKnownFolderPath(FOLDERID_UserProgramFiles, kNoCsidl, &user_programs,
                         /*create=*/false)) {
    folders.push_back(user_programs);
  }
  base::FilePath local_app_data;
  if (base::PathService::Get(base::DIR_LOCAL_APP_DATA, &local_app_data))
    folders.push_back(local_app_data.Append(L"Programs"));
  return folders;
}

// The folders a profile deletion must never take, nor any folder above
// them: the shell folders and the installation.
std::vector<base::FilePath> GetProtectedFolders(
    const base::FilePath& install_folder) {
  std::vector<base::FilePath> folders = GetShellFolders();
  folders.push_back(install_folder);
  return folders;
}

// The folder of a per-user profile path ("D:\Profiles\<USERNAME>\...")
// that holds the user's name; empty when the path names no user.
base::FilePath GetUserFolder(const base::string16& profile_path) {
  const size_t user = profile_path.find(kUserNamePlaceholder);
  if (user == base::string16::npos)
    return base::FilePath();
  base::string16 user_name;
  if (!GetCurrentUserLogonName(&user_name))
    return base::FilePath();
  size_t end = user + arraysize(kUserNamePlaceholder) - 1;
  while (end < profile_path.size() &&
         !base::FilePath::IsSeparator(profile_path[end])) {
    ++end;
  }
  base::string16 folder = profile_path.substr(0, end);
  base::ReplaceSubstringsAfterOffset(&folder, 0, kUserNamePlaceholder,
                                     user_name);
  return base::FilePath(folder);
}

// Deletes the profile of |installation|, which lies in |install_folder|,
// and the local folder that goes with it, each only when it is safe to.
void DeleteProfile(Installation* installation,
                   const base::FilePath& install_folder) {
  base::FilePath data_folder;
  if (!installation->GetDataFolder(&data_folder, /*whole_profile=*/true))
    return;
  LOG(INFO) << "Deleting user profile.";
  const base::FilePath user_folder =
      GetUserFolder(installation->profile_path());
  // The whole profile of a per-user path is the folder above the user's:
  // every user's profiles. Only this user's own folder may go.
  if (!user_folder.empty() && data_folder.IsParent(user_folder))
    data_folder = user_folder;
  base::FilePath local_folder;
  installation->GetLocalDataFolder(data_folder, &local_folder);
  const std::vector<base::FilePath> protected_folders =
      GetProtectedFolders(install_folder);
  for (const base::FilePath& folder : {data_folder, local_folder}) {
    if (!IsDeletableProfileFolder(folder, protected_folders, user_folder)) {
      LOG(ERROR) << "Not deleting " << folder.value()
                 << ": not a folder of one profile";
      continue;
    }
    // The prefs name the folder: a link on its way leads to another's.
    // The folder itself goes as a link only, when it is one.
    base::FilePath root = folder;
    while (root.DirName() != root)
      root = root.DirName();
    if (GetFolderRoute(root, folder.DirName()) == FolderRoute::kThroughLink) {
      LOG(ERROR) << "Not deleting " << folder.value()
                 << ": a folder on its way is a link";
      continue;
    }
    if (!base::DeleteFile(folder, /*recursive=*/true))
      LOG(WARNING) << "Could not delete " << folder.value();
  }
}

// Whether |path| is |parent| or lies below it, ignoring case.
bool IsSameOrParent(const base::FilePath& parent, const base::FilePath& path) {
  const base::string16 above = parent.StripTrailingSeparators().value();
  const base::string16 below = path.StripTrailingSeparators().value();
  if (above.empty() || below.size() < above.size() ||
      !base::FilePath::CompareEqualIgnoreCase(below.substr(0, above.size()),
                                              above)) {
    return false;
  }
  return below.size() == above.size() ||
         base::FilePath::IsSeparator(above.back()) ||
         base::FilePath::IsSeparator(below[above.size()]);
}

// Whether |folder| is one an uninstall may delete: an absolute path without
// "..", neither a drive root nor one of |protected_folders| or above one.
bool IsOwnFolder(const base::FilePath& folder,
                 const std::vector<base::FilePath>& protected_folders) {
  if (folder.empty() || !folder.IsAbsolute() || folder.ReferencesParent())
    return false;
  const base::FilePath stripped = folder.StripTrailingSeparators();
  if (stripped.DirName() == stripped)
    return false;
  for (const base::FilePath& known : protected_folders) {
    if (IsSameOrParent(folder, known))
      return false;
  }
  return true;
}

// The start of the clean-up batch file's clock: of its wait, and again of
// its retries.
const char kCleanupBatchClockStart[] =
    "SET CLEANUP_WAITED=0\n"
    "CALL :clock\n"
    "SET CLEANUP_START=%CLEANUP_NOW%\n";

// The clean-up batch file's subroutines. ":pause" waits about a second
// (the system has no command that only waits; a ping of the loopback
// waits that long between its two echoes), then ":tick" sets
// CLEANUP_WAITED to the seconds since the start, by the clock: the pauses
// last as long as the system makes them, a second or many. Where there is
// no clock to read, each pass counts as its one-second pause.
//
// ":clock" sets CLEANUP_NOW to the time of day in seconds, counted modulo
// 12 hours so that 12- and 24-hour texts read alike (the bound is far
// shorter), or leaves it empty. "%TIME%" has the seconds where the
// interpreter writes it as H:MM:SS.cc; where it is the locale's short time,
// without seconds, the TIME command's own line ("... 13:44:29.12", or
// "... 1:44:29 PM") has them. ":clock_text" takes the first word of its
// arguments that reads as three numbers apart by ":" or "." (a "," ends an
// argument already); "100" before a number keeps a leading zero from
// making it octal. One command per line inside the FOR: some interpreters
// split "A& B" wrongly there.
const char kCleanupBatchClock[] =
    ":pause\n"
    "ping -n 2 127.0.0.1\n"
    "CALL :tick\n"
    "GOTO :EOF\n"
    ":tick\n"
    "CALL :clock\n"
    "IF NOT DEFINED CLEANUP_START SET CLEANUP_NOW=\n"
    "IF DEFINED CLEANUP_NOW SET /A "
    "\"CLEANUP_WAITED=(CLEANUP_NOW-CLEANUP_START+43200)%%43200\"\n"
    "IF NOT DEFINED CLEANUP_NOW SET /A CLEANUP_WAITED+=1\n"
    "GOTO :EOF\n"
    ":clock\n"
    "SET CLEANUP_NOW=\n"
    "CALL :clock_text %TIME%\n"
    "IF DEFINED CLEANUP_NOW GOTO :EOF\n"
    "FOR /F \"delims=\" %%L IN ('echo.^|time') DO CALL :clock_text %%L\n"
    "GOTO :EOF\n"
    ":clock_text\n"
    "IF DEFINED CLEANUP_NOW GOTO :EOF\n"
    "IF \"%~1\"==\"\" GOTO :EOF\n"
    "SET CLEANUP_H=\n"
    "SET CLEANUP_M=\n"
    "SET CLEANUP_S=\n"
    "FOR /F \"tokens=1-3 delims=:.\" %%A IN (\"%~1\") DO (\n"
    "SET CLEANUP_H=%%A\n"
    "SET CLEANUP_M=%%B\n"
    "SET CLEANUP_S=%%C\n"
    ")\n"
    "IF DEFINED CLEANUP_S FOR /F \"delims=0123456789\" %%D IN "
    "(\"%CLEANUP_H%%CLEANUP_M%%CLEANUP_S%\") DO SET CLEANUP_S=\n"
    "IF DEFINED CLEANUP_S SET /A \"CLEANUP_NOW=(100%CLEANUP_H% %% 100 %% 12)"
    "*3600+(100%CLEANUP_M% %% 100)*60+100%CLEANUP_S% %% 100\"\n"
    "SHIFT\n"
    "GOTO :clock_text\n";

// The batch file's lines that wait while the process in |variable| runs.
// Where FIND has no "/c" the check fails at once and the wait ends.
std::string WaitLines(const std::string& variable, uint32_t pid) {
  return "IF %" + variable + "%==TRUE (\n" + "TASKLIST /FI \"PID eq " +
         base::UintToString(pid) + "\" | FIND /c /i \".exe\"\n" +
         "IF ERRORLEVEL 1 SET " + variable + "=FALSE\n" + ")\n";
}

}  // namespace

namespace {

// |wide| in the console code page; false when a character has no exact
// counterpart there.
bool ToOemText(const base::string16& wide, std::string* narrow) {
  if (wide.empty())
    return false;
  BOOL lossy = FALSE;
  const int size = ::WideCharToMultiByte(
      CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(),
      static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy)
    return false;
  narrow->resize(size);
  ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(),
                        static_cast<int>(wide.size()), &(*narrow)[0], size,
                        nullptr, &lossy);
  return !lossy;
}

// |path| in the console code page, each name the code page cannot hold
// replaced by its short name. Only those names: the others are kept, so the
// file depends on as few short names as possible (some systems make them
// up from a hash of the long name, and two folders may then share one).
bool ToOemPath(const base::FilePath& path, std::string* narrow) {
  if (ToOemText(path.value(), narrow))
    return true;
  const base::FilePath parent = path.DirName();
  if (parent == path)
    return false;
  std::string parent_text;
  if (!ToOemPath(parent, &parent_text))
    return false;
  std::string name;
  if (!ToOemText(path.BaseName().value(), &name)) {
    wchar_t short_path[MAX_PATH];
    const DWORD length = ::GetShortPathNameW(path.value().c_str(), short_path,
                                             arraysize(short_path));
    if (length == 0 || length >= arraysize(short_path) ||
        !ToOemText(base::FilePath(base::string16(short_path, length))
                       .BaseName()
                       .value(),
                   &name)) {
      return false;
    }
  }
  if (!base::FilePath::IsSeparator(parent_text.back()))
    parent_text += '\\';
  *narrow = parent_text + name;
  return true;
}

}  // namespace

bool ToBatchFilePath(const base::FilePath& path, std::string* text) {
  std::string narrow;
  if (!ToOemPath(path, &narrow))
    return false;
  base::ReplaceSubstringsAfterOffset(&narrow, 0, "%", "%%");
  *text = narrow;
  return true;
}

std::string MakeCleanupBatch(const CleanupBatchProcesses& processes,
                             const std::vector<base::FilePath>& files,
                             const std::set<base::FilePath>& folders,
                             const CleanupBatchBounds& bounds) {
  // The clock wraps every 12 hours.
  DCHECK_LT(bounds.wait.InSeconds(), 12 * 3600);
  DCHECK_LT(bounds.retries.InSeconds(), 12 * 3600);
  const std::pair<const char*, uint32_t> waited[] = {
      {"PID1_RUNNING", processes.backend},
      {"PID2_RUNNING", processes.front_end},
      {"PID3_RUNNING", processes.other_installer},
      {"PID4_RUNNING", processes.crash_reporter}};
  // Hidden where the system runs it; elsewhere its subroutines would echo
  // dozens of lines a pass.
  std::string text = "@ECHO OFF\n";
  for (const auto& process : waited) {
    if (process.second)
      text += "SET " + std::string(process.first) + "=TRUE\n";
  }
  // A variable "TIME" that the environment hands down would hide the clock
  // and stop it.
  text += "SET TIME=\n";
  text += kCleanupBatchClockStart;
  text += ":again\n";
  for (const auto& process : waited) {
    if (process.second)
      text += WaitLines(process.first, process.second);
  }
  text += "CALL :pause\n";
  text += "IF %CLEANUP_WAITED% GEQ " +
          base::Int64ToString(bounds.wait.InSeconds()) + " GOTO :delete\n";
  for (const auto& process : waited) {
    if (process.second)
      text += "IF %" + std::string(process.first) + "%==TRUE GOTO :again\n";
  }
  text += ":delete\n";
  // The retries' own time starts once the wait has ended, however that
  // was.
  text += kCleanupBatchClockStart;
  text += ":retry\n";
  auto batch_path = [](const base::FilePath& path, std::string* text) {
    if (ToBatchFilePath(path, text))
      return true;
    LOG(ERROR) << "Leaving " << path.value()
               << " out of the clean-up batch file: the console code page "
                  "cannot name it";
    return false;
  };
  // "del" reports no failure of its own: whether a file is still there
  // tells.
  std::string retries;
  for (const base::FilePath& file : files) {
    std::string path;
    if (!batch_path(file, &path))
      continue;
    text += "del \"" + path + "\"\n";
    retries += "IF EXIST \"" + path + "\" GOTO :retry_later\n";
  }
  text += "IF %CLEANUP_WAITED% GEQ " +
          base::Int64ToString(bounds.retries.InSeconds()) + " GOTO :deleted\n";
  text += retries;
  text += "GOTO :deleted\n";
  text += ":retry_later\n";
  text += "CALL :pause\n";
  text += "GOTO :retry\n";
  text += ":deleted\n";
  // A folder sorts after every folder that contains it.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    if (folder->DirName() == *folder) {
      LOG(ERROR) << "Never removing the drive root " << folder->value();
      continue;
    }
    std::string path;
    if (batch_path(*folder, &path))
      text += "rmdir \"" + path + "\"\n";
  }
  text += "del %0\n";
  // The interpreter may read on from the file it deleted, which still
  // holds the subroutines.
  text += "GOTO :EOF\n";
  text += kCleanupBatchClock;
  return text;
}

std::vector<base::FilePath> GetFoldersRemovedAfterCleanup(
    const base::FilePath& install_folder,
    const std::vector<base::FilePath>& shell_folders,
    const std::vector<base::string16>& company_folder_names) {
  std::vector<base::FilePath> folders;
  const base::FilePath install = install_folder.StripTrailingSeparators();
  if (!IsOwnFolder(install, shell_folders))
    return folders;
  folders.push_back(install);
  // A folder of another name above the installation is the user's own
  // choice of place, which may have been empty before.
  const base::FilePath parent = install.DirName();
  const bool company_folder = std::any_of(
      company_folder_names.begin(), company_folder_names.end(),
      [&parent](const base::string16& name) {
        return !name.empty() && base::FilePath::CompareEqualIgnoreCase(
                                    parent.BaseName().value(), name);
      });
  if (company_folder && IsOwnFolder(parent, shell_folders))
    folders.push_back(parent);
  return folders;
}

base::string16 MakeCleanupCommandLine(
    const base::FilePath& cmd,
    const base::FilePath& batch,
    const std::vector<base::FilePath>& folders) {
  // "/d": no AutoRun command of the registry runs first. "/s": the
  // interpreter takes away exactly the outer pair of quotes, whatever the
  // quoted paths inside hold.
  base::string16 commands = L"\"" + batch.value() + L"\"";
  for (const base::FilePath& folder : folders) {
    if (folder.value().find(L'%') != base::string16::npos) {
      LOG(ERROR) << "Not removing " << folder.value()
                 << " after the clean-up batch file: a command line would "
                    "expand its \"%\"";
      continue;
    }
    // "rmdir" without its "/s" removes only an empty folder.
    commands += L" & rmdir \"" + folder.value() + L"\"";
  }
  return L"\"" + cmd.value() + L"\" /d /s /c \"" + commands + L"\"";
}

base::Process StartCleanupBatch(const base::FilePath& batch,
                                const std::vector<base::FilePath>& folders) {
  base::FilePath system;
  if (!base::PathService::Get(base::DIR_SYSTEM, &system)) {
    LOG(ERROR) << "Could not start " << batch.value()
               << ": the system folder is not known";
    return base::Process();
  }
  const base::string16 command =
      MakeCleanupCommandLine(system.Append(L"cmd.exe"), batch, folders);
  VLOG(1) << "Clean-up command: " << command;
  base::LaunchOptions options;
  options.start_hidden = true;
  options.current_directory = system;
  base::Process process = base::LaunchProcess(command, options);
  if (!process.IsValid())
    LOG(ERROR) << "Could not start " << batch.value();
  return process;
}

base::Process StartInstallFolderCleanupBatch(
    const base::FilePath& install_folder) {
  const base::FilePath batch = install_folder.Append(kCleanupBatchFileName);
  if (!base::PathExists(batch))
    return base::Process();
  LOG(INFO) << "Starting final cleanup batch file.";
  const Branding* branding = Branding::GetInstance();
  return StartCleanupBatch(batch,
                           GetFoldersRemovedAfterCleanup(
                               install_folder, GetShellFolders(),
                               {base::UTF8ToWide(branding->GetProductName()),
                                base::UTF8ToWide(branding->GetCompanyName())}));
}

bool IsDeletableProfileFolder(
    const base::FilePath& folder,
    const std::vector<base::FilePath>& protected_folders,
    const base::FilePath& user_folder) {
  if (!IsOwnFolder(folder, protected_folders))
    return false;
  return user_folder.empty() || IsSameOrParent(user_folder, folder);
}

void SplitReinstallCommand(const base::string16& command,
                           base::string16* program,
                           base::string16* parameters) {
  program->clear();
  parameters->clear();
  size_t start = 0;
  wchar_t end_mark = L' ';
  if (!command.empty() && command[0] == L'"') {
    start = 1;
    end_mark = L'"';
  }
  const size_t end = command.find(end_mark, start);
  if (end == base::string16::npos) {
    *program = command.substr(start);
    return;
  }
  *program = command.substr(start, end - start);
  // A quoted program is followed by its closing quote and a blank.
  const size_t parameters_start = end + (end_mark == L'"' ? 2 : 1);
  if (parameters_start < command.size())
    *parameters = command.substr(parameters_start);
}

std::string MakeUninstallSurveyUrl(const std::string& survey_url,
                                   const std::string& version,
                                   const std::string& uuid,
                                   const std::string& welcome_url) {
  std::string url = survey_url + "?version=" + version + "&uuid=" + uuid;
  const std::vector<std::string> parts = base::SplitString(
      welcome_url, "?", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  if (parts.size() == 2)
    url += "&" + parts[1];
  return url;
}

void StepRemoveShortcuts(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Removing shortctus.";
  // Copies that a killed job set aside, as the other shortcut steps do.
  RemoveSetAsideShortcuts(settings);
  const Status& status = settings.status();
  const InstallLog& log = status.log();
  if (!status.pinned_shortcut_path().empty()) {
    VLOG(1) << "Unpinning shortcut.";
    if (!base::win::TaskbarUnpinShortcutLink(status.pinned_shortcut_path()))
      LOG(WARNING) << "Could not unpin " << status.pinned_shortcut_path();
  }
  // First, so that a shortcut of the start menu inside it is judged with
  // the rest of the folder.
  if (status.temporary_shortcut_folder_exists()) {
    VLOG(1) << "Removing temporary shortcut folder.";
    const base::FilePath install_folder = settings.install_folder();
    const base::string16 exe_name = base::UTF8ToWide(GetExeFileName());
    RemoveCompanyShortcuts(
        status.temporary_shortcut_folder(),
        {install_folder.Append(kLauncherFileName),
         install_folder.Append(exe_name),
         install_folder.Append(log.subfolder).Append(exe_name)},
        job);
  }
  const struct {
    bool exists;
    const base::FilePath& path;
    const char* message;
  } shortcuts[] = {
      {status.desktop_shortcut_exists(), log.desktop_shortcut,
       "Removing desktop shortcut."},
      {status.start_menu_shortcut_exists(), log.start_menu_shortcut,
       "Removing start menu shortcut."},
      {status.quick_launch_shortcut_exists(), log.quick_launch_shortcut,
       "Removing quick launch shortcut."},
  };
  for (const auto& shortcut : shortcuts) {
    if (!shortcut.exists)
      continue;
    VLOG(1) << shortcut.message;
    ignore_result(job->Execute(std::make_unique<DeleteFileOperation>(
        shortcut.path, /*check_in_use=*/false,
        /*remove_empty_parents=*/false)));
  }
  job->ScheduleNextStep();
}

void StepFinalizeUninstallation(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  VLOG(1) << "Finalizing the uninstallation";
  const base::FilePath install_folder = settings.install_folder();
  if (!job->Execute(std::make_unique<DeleteFileOperation>(
          install_folder.Append(kInstallationStatusFileName),
          /*check_in_use=*/false, /*remove_empty_parents=*/true))) {
    LOG(ERROR) << job->ReportErrorAndCancel(
        IDS_UNINSTALL_ERROR, base::string16(),
        "Failed to remove installation status file");
    return;
  }
  BroadcastBrowserRegistrationChange();

  if (!settings.GetFlag(COPY_ONLY)) {
    VLOG(1) << "Attempting to reset the default browser to the system's.";
    const Status& status = settings.status();
    if (status.is_http_handler() &&
        GetDefaultProgramsShell()->GetVersion() >= base::win::VERSION_VISTA) {
      ResetDefaultBrowser(settings.GetFlag(ALL_USERS_FLAG));
    }
    ShowUninstallSurvey(job->GetUninstalledInstallation(),
                        status.welcome_url());
  }
  job->ScheduleNextStep();
}

void StepUninstallComponents(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  const base::FilePath install_folder = settings.install_folder();
  for (const InstallLog::Component& component :
       settings.status().log().components) {
    // The log names the program to run: only one inside the installation.
    const base::FilePath program =
        GetComponentInstallerPath(component.path, component.name);
    if (!install_folder.IsParent(program) || program.ReferencesParent() ||
        program.DirName() != component.path) {
      LOG(ERROR) << "Not uninstalling component " << component.name
                 << ": its installer is outside the install folder";
      continue;
    }
    base::CommandLine command_line(program);
    command_line.AppendSwitch(kUninstallSwitch);
    command_line.AppendSwitchNative(kCopyOnlySwitch,
                                    settings.GetFlag(COPY_ONLY) ? L"1" : L"0");
    command_line.AppendSwitchNative(
        kAllUsersSwitch, settings.GetFlag(ALL_USERS_FLAG) ? L"1" : L"0");
    LOG(INFO) << "Uninstalling component " << component.name;
    // The component removes itself on its own time.
    if (!base::LaunchProcess(command_line, base::LaunchOptions()).IsValid())
      LOG(WARNING) << "Cannot start " << program.value();
  }
  job->ScheduleNextStep();
}

Installation* Installer::GetUninstalledInstallation() {
  if (!uninstalled_installation_) {
    uninstalled_installation_ =
        std::make_unique<InstallationImpl>(settings_->install_folder().value());
  }
  return uninstalled_installation_.get();
}

void StepRemoveInstallerPrefs(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  const base::FilePath install_folder = settings.install_folder();
  const base::FilePath prefs = install_folder.Append(kInstallerPrefsFileName);
  LOG(INFO) << "Removing " << prefs.value();
  // A store on the file writes what it holds when it goes: each one of this
  // process lets go of the file first, so that none writes it back after
  // the deletion, and a rollback finds it as it was left.
  job->GetUninstalledInstallation()->ReleasePrefStore();
  Installation* own = GetInstallation();
  if (base::FilePath::CompareEqualIgnoreCase(own->folder(),
                                             install_folder.value())) {
    own->ReleasePrefStore();
  }
  // The install folder goes after the clean-up batch file that lies in it,
  // so no folder goes with the file.
  if (!job->Execute(std::make_unique<DeleteFileOperation>(
          prefs, /*check_in_use=*/false, /*remove_empty_parents=*/false))) {
    LOG(WARNING) << "Could not remove " << prefs.value()
                 << "; left to the clean-up batch file";
  }
  job->ScheduleNextStep();
}

void StepCleanupAfterUninstall(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Cleaning up files after uninstallation";
  const base::FilePath install_folder = settings.install_folder();
  const InstallLog& log = settings.status().log();
  if (!settings.GetFlag(COPY_ONLY)) {
    VLOG(1) << "Removing scheduled task";
    std::string application_id = log.app_id;
    DeleteAutoupdateTask(&application_id);
  }

  // What cannot go now (a file in use) is left to the batch file, which
  // runs once the installer's processes have ended; the folders it then
  // empties go with it, but never one above the install folder.
  std::vector<base::FilePath> remaining;
  std::set<base::FilePath> folders;
  // The log, the record and the listings name what goes: each path is
  // followed only through plain folders, never through a link that the
  // user made of a subfolder, which could lead anywhere.
  PlainFolders plain(install_folder);
  auto delete_file = [job, &install_folder, &remaining, &folders, &plain](
                         const base::FilePath& path, bool check_in_use,
                         bool leave_to_batch) {
    if (!plain.Reaches(path.DirName()))
      return;
    if (job->Execute(std::make_unique<DeleteFileOperation>(
            path, check_in_use, /*remove_empty_parents=*/true,
            install_folder)) ||
        !leave_to_batch) {
      return;
    }
    remaining.push_back(path);
    // The install folder itself goes after the batch file, which lies in it.
    for (base::FilePath folder = path.DirName();
         install_folder.IsParent(folder); folder = folder.DirName()) {
      folders.insert(folder);
    }
  };
  // A folder that holds only what a killed job left has no installation's
  // subfolder.
  base::FilePath subfolder;
  if (settings.status().existing_installation() &&
      ConfineToInstallFolder(install_folder, log.subfolder, &subfolder)) {
    for (const base::FilePath& file : log.files) {
      base::FilePath path;
      if (ConfineToInstallFolder(subfolder, file, &path))
        delete_file(path, /*check_in_use=*/true, /*leave_to_batch=*/true);
    }
  }
  // What killed jobs left in subfolders of their own, this uninstall's
  // running setup executable among it when it runs from one.
  for (const base::FilePath& leftover : job->GetLeftoverSubfolders()) {
    // A link is listed neither in its place nor through it.
    if (plain.Route(leftover) != FolderRoute::kPlain)
      continue;
    base::FileEnumerator entries(
        leftover, /*recursive=*/true,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = entries.Next(); !path.empty();
         path = entries.Next()) {
      // A folder goes once emptied; a link is never followed nor removed.
      if (entries.GetInfo().IsReparsePoint())
        continue;
      if (entries.GetInfo().IsDirectory())
        folders.insert(path);
      else
        delete_file(path, /*check_in_use=*/true, /*leave_to_batch=*/true);
    }
    folders.insert(leftover);
  }
  delete_file(install_folder.Append(kLauncherFileName),
              /*check_in_use=*/true, /*leave_to_batch=*/true);
  // The package's tracking data, which the launcher's step copied.
  delete_file(install_folder.Append(kServerTrackingDataFileName),
              /*check_in_use=*/false, /*leave_to_batch=*/true);
  if (!Branding::GetInstance()->IsWhiteLabeled()) {
    const base::FilePath backup =
        install_folder.Append(base::UTF8ToWide(GetExeFileName()))
            .ReplaceExtension(L".old");
    if (base::PathExists(backup))
      delete_file(backup, /*check_in_use=*/false, /*leave_to_batch=*/false);
  }
  // Deleted with no copy set aside: nothing can fail after this step to
  // need it back, and a copy's name, "pref_default_overrides.<seconds>.old",
  // could be a user's file, which the set-aside sweep must never take.
  const base::FilePath overrides =
      install_folder.Append(kPrefDefaultOverridesFileName);
  if (!base::DeleteFile(overrides, /*recursive=*/false)) {
    PLOG(WARNING) << "Could not delete " << overrides.value()
                  << "; left to the clean-up batch file";
    remaining.push_back(overrides);
  }
  for (const base::FilePath& file : log.root_files) {
    base::FilePath path;
    if (ConfineToInstallFolder(install_folder, file, &path))
      delete_file(path, /*check_in_use=*/true, /*leave_to_batch=*/false);
  }
  // The step before could not take it.
  const base::FilePath prefs = install_folder.Append(kInstallerPrefsFileName);
  if (base::PathExists(prefs))
    remaining.push_back(prefs);
  // No write into the folder is left to come: what one that was ended left
  // must not keep the folder.
  for (const base::FilePath& path : RemoveInterruptedWrites(install_folder))
    remaining.push_back(path);

  CleanupBatchProcesses processes;
  processes.backend = ::GetCurrentProcessId();
  unsigned front_end = 0;
  if (base::StringToUint(
          base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(
              kInitialPidSwitch),
          &front_end)) {
    processes.front_end = front_end;
  }
  processes.other_installer = job->GetSecondInstallerPid();
  // Started from the same files by the first installer process, it ends
  // only after that one.
  processes.crash_reporter = crash_reporter::GetCrashReporterPid();
  const std::string batch =
      MakeCleanupBatch(processes, remaining, folders, kCleanupBatchBounds);
  VLOG(1) << "Clean-up batch file:\n" << batch;

  // Before the batch file starts: its wait for this process is bounded by
  // the time the processes take after this step, which a large profile's
  // deletion would exceed.
  if (settings.GetFlag(DELETE_PROFILE))
    DeleteProfile(job->GetUninstalledInstallation(), install_folder);

  const base::FilePath batch_path =
      install_folder.Append(kCleanupBatchFileName);
  if (base::WriteFile(batch_path, batch.data(),
                      static_cast<int>(batch.size())) !=
      static_cast<int>(batch.size())) {
    LOG(ERROR) << "Could not write " << batch_path.value();
  } else {
    StartInstallFolderCleanupBatch(install_folder);
  }

  job->FinishJob();
}

}  // namespace installer
