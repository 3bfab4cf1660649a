#include "desktop/windows/installer/installer_modes.h"

#include <aclapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_entry.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/installer_uninstall_steps.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/service/security_store.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

const wchar_t kGiveInstallPermissionEvent[] =
    L"ZorviInstaller/GiveInstallPermission";
const wchar_t kGiveInstallPermissionUndoEvent[] =
    L"ZorviInstaller/GiveInstallPermission/Undo";

namespace {

// After the undo signal the requesting process is still finishing its job
// (closing files, committing its operations) in the folder; the grant stays
// that much longer.
const DWORD kUndoGraceMilliseconds = 10000;
// Names a log file may take within one second: far more installer processes
// than one machine starts in a second, and still a bounded search.
const int kMaxLogFileSuffix = 999;

// Opens the process of the decimal id in |pid| for waiting on it; invalid
// when |pid| is no number or the process is gone.
base::win::ScopedHandle OpenProcessToWaitFor(const base::string16& pid) {
  unsigned id = 0;
  if (!base::StringToUint(pid, &id))
    return base::win::ScopedHandle();
  return base::win::ScopedHandle(
      ::OpenProcess(SYNCHRONIZE, /*bInheritHandle=*/FALSE, id));
}

// The package hand-over of the folder-permission mode: once the package is
// ready, its own installer does the grant in this mode.
void RunPackageForFolderPermission(const base::CommandLine& command_line,
                                   const base::FilePath& folder) {
  if (!command_line.HasSwitch(kInitialPidSwitch))
    return;
  base::win::ScopedHandle package_ready(::OpenEventW(
      SYNCHRONIZE, FALSE, GetPackageReadyEventName(folder).c_str()));
  base::win::ScopedHandle interrupted(::OpenEventW(
      SYNCHRONIZE, FALSE, GetInstallationInterruptedEventName(folder).c_str()));
  if (!package_ready.IsValid() || !interrupted.IsValid())
    return;
  base::win::ScopedHandle initial_process = OpenProcessToWaitFor(
      command_line.GetSwitchValueNative(kInitialPidSwitch));
  if (!initial_process.IsValid())
    return;
  const HANDLE handles[] = {package_ready.Get(), interrupted.Get(),
                            initial_process.Get()};
  if (::WaitForMultipleObjects(arraysize(handles), handles, FALSE, INFINITE) !=
      WAIT_OBJECT_0) {
    return;
  }
  base::CommandLine package_installer(
      command_line.GetSwitchValuePath(kWaitForPackageSwitch)
          .Append(L"installer.exe"));
  static const char* const kPassedOn[] = {
      crash_reporter::kCrashReporterPidSwitch, kSetFolderPermissionSwitch,
      kPermissionsForUserSwitch, kPermanentPermissionsSwitch,
      kPermissionRequesterPidSwitch};
  package_installer.CopySwitchesFrom(command_line, kPassedOn,
                                     arraysize(kPassedOn));
  base::LaunchOptions options;
  options.wait = true;
  base::LaunchProcess(package_installer, options);
}

// Waits until the grant may be taken back: the undo event, then a grace
// period; or at once when the requesting process has ended (it can no
// longer signal).
void WaitForUndo(const base::CommandLine& command_line, HANDLE undo) {
  if (!command_line.HasSwitch(kPermissionRequesterPidSwitch)) {
    ::WaitForSingleObject(undo, INFINITE);
    ::Sleep(kUndoGraceMilliseconds);
    return;
  }
  base::win::ScopedHandle requester = OpenProcessToWaitFor(
      command_line.GetSwitchValueNative(kPermissionRequesterPidSwitch));
  if (!requester.IsValid())
    return;
  const HANDLE handles[] = {undo, requester.Get()};
  if (::WaitForMultipleObjects(arraysize(handles), handles, FALSE, INFINITE) ==
      WAIT_OBJECT_0) {
    ::Sleep(kUndoGraceMilliseconds);
  }
}

// The grant of the folder-permission mode.
void GrantFolderPermission(const base::CommandLine& command_line,
                           const base::FilePath& folder) {
  base::win::ScopedHandle granted(
      ::OpenEventW(EVENT_ALL_ACCESS, FALSE,
                   MakeKernelObjectName(folder, kGiveInstallPermissionEvent,
                                        /*global=*/false)
                       .c_str()));
  base::win::ScopedHandle undo(
      ::OpenEventW(EVENT_ALL_ACCESS, FALSE,
                   MakeKernelObjectName(folder, kGiveInstallPermissionUndoEvent,
                                        /*global=*/false)
                       .c_str()));
  if (!granted.IsValid() || !undo.IsValid())
    return;
  if (!base::CreateDirectory(folder) || !base::DirectoryExists(folder))
    return;
  PSECURITY_DESCRIPTOR raw_old = nullptr;
  if (GetSecurityStore()->ReadSecurity(folder.value(), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION,
                                       &raw_old) != ERROR_SUCCESS) {
    return;
  }
  ScopedLocalMemory old_descriptor(raw_old);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL old_dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(raw_old, &present, &old_dacl, &defaulted))
    return;
  base::string16 user =
      command_line.GetSwitchValueNative(kPermissionsForUserSwitch);
  EXPLICIT_ACCESSW access = {};
  ::BuildExplicitAccessWithNameW(&access, &user[0], GENERIC_ALL, GRANT_ACCESS,
                                 OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  PACL raw_new_dacl = nullptr;
  if (::SetEntriesInAclW(1, &access, present ? old_dacl : nullptr,
                         &raw_new_dacl) != ERROR_SUCCESS) {
    return;
  }
  ScopedLocalMemory new_dacl(raw_new_dacl);
  if (GetSecurityStore()->WriteSecurity(folder.value(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION, nullptr,
                                        raw_new_dacl) != ERROR_SUCCESS) {
    return;
  }
  if (command_line.HasSwitch(kPermanentPermissionsSwitch)) {
    ::SetEvent(granted.Get());
    return;
  }
  if (::SetEvent(granted.Get()))
    WaitForUndo(command_line, undo.Get());
  WriteOwnerAndDacl(folder.value(), SE_FILE_OBJECT, raw_old);
}

// One public option of the help text. |description| and |default_value| are
// printf templates that may hold one "%s" for the product name.
struct HelpRow {
  const char* name;
  const char* value;  // Null: the option takes no value.
  const char* description;
  const char* default_value;  // Null: no default is printed.
};

const char kFlagValue[] = "[0|1]";
const char kFolderValue[] = "FOLDER";

const HelpRow kHelpRows[] = {
    {kSilentSwitch, nullptr,
     "Run the installer fully unattended. No dialog will be displayed in this "
     "mode. If it isn't running with sufficient privileges, the installer "
     "will fail instead of prompting the user.",
     nullptr},
    {kRunImmediatelySwitch, nullptr,
     "Run the installer mostly unattended. The installation will start "
     "immediately and the progress dialog will be displayed. The installer "
     "will prompt the user for elevation if needed.",
     nullptr},
    {kLanguageSwitch, "LANGUAGE",
     "Install %s in the specified language.This language will also be used "
     "during installation.",
     "The Operating system UI language."},
    {kInstallFolderSwitch, kFolderValue, "Install %s in the specified folder.",
     nullptr},
    {kAllUsersSwitch, kFlagValue,
     "If true, install %s for all users on the system.",
     "True when running from an administrative acount."},
    {kCopyOnlySwitch, kFlagValue,
     "If true, the installer will only copy the files to the installation "
     "folder and will otherwise not perform any modification on the system.",
     "False."},
    {kSingleProfileSwitch, kFlagValue,
     "If true, the installer will set up %s to use a singleprofile located in "
     "the installation folder.",
     "False."},
    {kSetDefaultBrowserSwitch, kFlagValue,
     "If true, make %s the default browser for this user or computer.",
     "True for %s Stable."},
    {kDesktopShortcutSwitch, kFlagValue,
     "If true, create a shortcut for %s on the desktop.", "True."},
    {kStartMenuShortcutSwitch, kFlagValue,
     "If true, create a shortcut for %s on the start menu.", "True."},
    {kQuickLaunchShortcutSwitch, kFlagValue,
     "If true, create a shortcut for %s on the quick launch menu.",
     "False on Window 7 and later. True otherwise"},
    {kPinToTaskbarSwitch, kFlagValue, "If true, pin %s to the taskbar.",
     "True on Window 7 and later. False otherwise."},
    {kImportBrowserDataSwitch, kFlagValue,
     "If true, %s is set up to import user data from the previously default "
     "browser when creating new user profiles.",
     "True."},
    {kEnableStatsSwitch, kFlagValue,
     "If true, %s will by default gather and report statistics.", "True."},
    {kEnableInstallerStatsSwitch, kFlagValue,
     "If true, installer will by default gather and report statistics.",
     "True."},
    {kLaunchBrowserSwitch, kFlagValue,
     "If true, %s is launched once the installation is completed.", "True."},
};

// Ends the process before anything of the installer runs on a processor it
// cannot run on: the code is built for SSE2, and the first SSE2 instruction
// would crash without a word to the user.
struct ProcessorCheck {
  ProcessorCheck() {
    if (IsProcessorSupported(&::IsProcessorFeaturePresent))
      return;
    ::MessageBoxW(nullptr,
                  L"This program requires a computer that supports SSE2 "
                  L"instructions.",
                  L"Error", MB_OK | MB_ICONERROR);
    ::ExitProcess(1);
  }
};
const ProcessorCheck processor_check;

}  // namespace

std::string FormatHelpText(const std::vector<base::string16>& languages) {
  std::string text =
      base::StringPrintf("%s Installer %s %s\n\n", GetProductName().c_str(),
                         GetFullVersion().c_str(), GetStreamName().c_str());
  text +=
      "The following command line parameters affect the behavior of the "
      "installer:\n";
  for (const HelpRow& row : kHelpRows) {
    text += base::StringPrintf("  %s", row.name);
    if (row.value)
      text += base::StringPrintf("=%s", row.value);
    text += base::StringPrintf(
        "\n    %s\n",
        FormatWithProductName(row.description, /*lower_case=*/false).c_str());
    if (row.default_value) {
      text += base::StringPrintf(
          "    Default value: %s\n",
          FormatWithProductName(row.default_value, /*lower_case=*/false)
              .c_str());
    }
  }
  text += base::StringPrintf("\nLanguages available for the %s option:\n",
                             kLanguageSwitch);
  text += base::WideToUTF8(base::JoinString(languages, L", "));
  text += "\n\nFeatures available through command-line switches:\n";
  size_t count = 0;
  const FeatureRow* features = GetInstallerFeatureTable(&count);
  for (size_t i = 0; i < count; ++i) {
    text += base::StringPrintf(
        "\t--%s [Enabled by default: %s]\n",
        base::MakeFeatureSwitch(features[i].name).c_str(),
        IsBrowserFeatureEnabledByDefault(features[i]) ? "true" : "false");
  }
  return text;
}

void PrintHelp() {
  // A windows program has no console; the help text gets one of its own.
  // With one inherited already, AllocConsole fails and that one is used.
  ::AllocConsole();
  if (!_wfreopen(L"CONOUT$", L"w", stdout))
    return;
  setvbuf(stdout, nullptr, _IONBF, 0);
  ConsolePrintf("%s", FormatHelpText(LoadTxtResource()).c_str());
  // The console goes away with the process: let the user read it first.
  system("PAUSE");
}

void ConsolePrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stdout, format, arguments);
  va_end(arguments);
}

std::string FormatWithProductName(const char* format, bool lower_case) {
  static const std::string* const product_name =
      new std::string(GetProductName());
  return base::StringPrintf(
      format, lower_case ? base::ToLowerASCII(*product_name).c_str()
                         : product_name->c_str());
}

base::string16 GetInstallerTempFolderName() {
  return base::UTF8ToWide(
      FormatWithProductName("%s Installer", /*lower_case=*/false));
}

base::FilePath InitInstallerLogging() {
  base::FilePath temp_dir;
  if (!base::PathService::Get(base::DIR_TEMP, &temp_dir))
    temp_dir.clear();
  base::Time::Exploded now;
  base::Time::Now().LocalExplode(&now);
  return ClaimInstallerLogFile(MakeInstallerLogPath(temp_dir, now));
}

base::FilePath ClaimInstallerLogFile(const base::FilePath& path) {
  // The name only tells the second, and the front end starts its back end
  // within one: the file is created exclusively, so that two processes
  // never write into (or delete) one file, and a taken name is passed over.
  const base::FilePath::StringType stem = path.RemoveExtension().value();
  const base::FilePath::StringType extension = path.Extension();
  for (int suffix = 0; suffix <= kMaxLogFileSuffix; ++suffix) {
    const base::FilePath candidate =
        suffix == 0 ? path
                    : base::FilePath(stem + L"_" + base::IntToString16(suffix) +
                                     extension);
    base::win::ScopedHandle file(
        ::CreateFileW(candidate.value().c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid())
      return candidate;
    const DWORD error = ::GetLastError();
    // Anything but a taken name (no such folder, no access) is not cured by
    // another name: the logging's own fall-back takes over.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return path;
  }
  return path;
}

base::FilePath MakeInstallerLogPath(const base::FilePath& temp_dir,
                                    const base::Time::Exploded& now) {
  const base::FilePath name(
      base::UTF8ToWide(
          FormatWithProductName("%s_installer", /*lower_case=*/true)) +
      base::StringPrintf(L"_%02d%02d%02d%02d%02d%02d.log", now.year, now.month,
                         now.day_of_month, now.hour, now.minute, now.second));
  base::FilePath folder = temp_dir;
  if (!temp_dir.empty() && TryWorkDirectory(GetInstallerTempFolderName(),
                                            base::FilePath(), &folder)) {
    return folder.Append(name);
  }
  return name;
}

void RunSetFolderPermission() {
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  if (!command_line.HasSwitch(kPermissionsForUserSwitch))
    return;
  const base::FilePath folder =
      command_line.GetSwitchValuePath(kSetFolderPermissionSwitch);
  if (command_line.HasSwitch(kWaitForPackageSwitch))
    RunPackageForFolderPermission(command_line, folder);
  else
    GrantFolderPermission(command_line, folder);
}

base::Process RunUninstallBat(const base::FilePath& installation_folder) {
  // The batch file waits for the uninstaller to end before it deletes what
  // was in use: it must not be waited for.
  return StartInstallFolderCleanupBatch(installation_folder);
}

bool IsProcessorSupported(BOOL(WINAPI* is_feature_present)(DWORD feature)) {
  return is_feature_present(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
}

}  // namespace installer
