// Elevation: the whole job handed to an elevated copy, or only the install
// folder's access rules widened by an elevated helper process.

#include "desktop/windows/installer/installer.h"

#include <windows.h>

#include <aclapi.h>
#include <shellapi.h>

#include <vector>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/installer/installer_modes.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/service_utils.h"

namespace installer {

namespace {

// GetUserNameW's limit: UNLEN characters and the terminator.
const DWORD kUserNameBufferSize = 257;

// Starts |executable| with |switches| through the shell's "runas" verb,
// which asks the user for an administrator's consent where user account
// control is on. Invalid on failure, with the system error in |*error|.
base::win::ScopedHandle StartElevated(const base::FilePath& executable,
                                      const base::CommandLine& switches,
                                      DWORD* error) {
  // A command line without program: its text starts with the space before
  // the first switch, which the shell passes on as it is.
  const base::string16 parameters = switches.GetCommandLineString();
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // The caller reports a failure itself: the shell's own error box would
  // hold this thread with nobody to answer it in a silent run.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = executable.value().c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOW;
  if (!::ShellExecuteExW(&info)) {
    *error = ::GetLastError();
    return base::win::ScopedHandle();
  }
  base::win::ScopedHandle process(info.hProcess);
  if (!process.IsValid())
    *error = ERROR_INVALID_HANDLE;
  return process;
}

}  // namespace

bool FixEventACL(HANDLE event) {
  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  DWORD error =
      ::GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, &old_dacl, nullptr, &raw_descriptor);
  ScopedLocalMemory descriptor(raw_descriptor);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "FixEventACL: failed to GetSecurityInfo " << error;
    return false;
  }
  SID_IDENTIFIER_AUTHORITY nt_authority = {SECURITY_NT_AUTHORITY};
  PSID raw_administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &raw_administrators)) {
    LOG(ERROR) << "FixEventACL: failed to AllocateAndInitializeSid "
               << ::GetLastError();
    return false;
  }
  std::unique_ptr<void, decltype(&::FreeSid)> administrators(raw_administrators,
                                                             &::FreeSid);
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(administrators.get());
  PACL raw_new_dacl = nullptr;
  if (::SetEntriesInAclW(1, &access, old_dacl, &raw_new_dacl) !=
      ERROR_SUCCESS) {
    LOG(ERROR) << "FixEventACL: failed to SetEntriesInAcl";
    return false;
  }
  ScopedLocalMemory new_dacl(raw_new_dacl);
  if (::SetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, raw_new_dacl,
                        nullptr) != ERROR_SUCCESS) {
    LOG(ERROR) << "FixEventACL: failed to SetSecurityInfo";
    return false;
  }
  return true;
}

namespace internal {

ElevationResult WaitForPermissionGrant(HANDLE process, HANDLE granted) {
  const HANDLE handles[] = {process, granted};
  const DWORD result =
      ::WaitForMultipleObjects(arraysize(handles), handles, FALSE, INFINITE);
  if (result == WAIT_OBJECT_0 + 1)
    return ELEVATION_SUCCEEDED;
  // A permanent grant ends the helper right after its signal: both may be
  // set by the time this thread wakes, and the wait names the process first.
  if (result == WAIT_OBJECT_0 &&
      ::WaitForSingleObject(granted, 0) == WAIT_OBJECT_0) {
    return ELEVATION_SUCCEEDED;
  }
  LOG(ERROR) << "Failed to run the elevated process "
             << (result == WAIT_FAILED ? ::GetLastError() : result);
  return ELEVATION_CHILD_FAILED;
}

}  // namespace internal

bool IsUacEnabled() {
  if (GetPrivilegeQueries()->IsUserAdmin(/*check_linked_token=*/true))
    return true;
  if (base::win::GetVersion() < base::win::VERSION_VISTA)
    return true;
  base::win::RegKey key;
  DWORD enable_lua = 1;
  if (key.Open(HKEY_LOCAL_MACHINE,
               L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\"
               L"System",
               KEY_READ) == ERROR_SUCCESS &&
      key.ReadValueDW(L"EnableLUA", &enable_lua) == ERROR_SUCCESS &&
      enable_lua == 0) {
    return false;
  }
  return true;
}

ElevationResult Installer::RunElevated(AfterElevation* after) {
  *after = AFTER_ELEVATION_SUCCEEDED;
  LOG(INFO) << "Running the installer elevated.";
  if (!IsUacEnabled()) {
    LOG(ERROR) << "Cannot elevate with UAC disabled";
    return ELEVATION_NOT_POSSIBLE;
  }
  const base::CommandLine& current = *base::CommandLine::ForCurrentProcess();
  base::CommandLine switches(base::CommandLine::NO_PROGRAM);
  settings_->ToCommandLine(&switches, /*suppress_launch=*/true);
  switches.AppendSwitchASCII(kParentPidSwitch,
                             base::UintToString(::GetCurrentProcessId()));
  if (current.HasSwitch(kWaitForPackageSwitch)) {
    switches.AppendSwitchNative(
        kWaitForPackageSwitch,
        current.GetSwitchValueNative(kWaitForPackageSwitch));
  }
  base::FilePath executable;
  if (!base::PathService::Get(base::FILE_EXE, &executable)) {
    LOG(ERROR) << "Failed to obtain installer exe file path";
    return ELEVATION_SETUP_FAILED;
  }

  for (InstallerObserver& observer : observers_)
    observer.OnStartingNewMainProcess(false);
  DWORD error = ERROR_SUCCESS;
  base::win::ScopedHandle process = StartElevated(executable, switches, &error);
  if (!process.IsValid()) {
    // Also what a user who declines the consent prompt causes.
    LOG(ERROR) << "Failed to run the elevated process " << error;
    return ELEVATION_NOT_POSSIBLE;
  }
  const DWORD wait = ::WaitForSingleObject(process.Get(), INFINITE);
  error = ::GetLastError();
  for (InstallerObserver& observer : observers_)
    observer.OnReturnedToPreviousMainProcess();
  if (wait == WAIT_FAILED) {
    LOG(ERROR) << "Failed wait for the elevated installer " << error;
    return ELEVATION_CHILD_FAILED;
  }
  if (wait != WAIT_OBJECT_0) {
    LOG(ERROR) << "Unexpected result when waiting for the elevated installer";
    return ELEVATION_CHILD_FAILED;
  }
  DWORD exit_code = 1;
  if (!::GetExitCodeProcess(process.Get(), &exit_code) || exit_code != 0)
    return ELEVATION_CHILD_FAILED;

  if (current.HasSwitch(kWaitForPackageSwitch)) {
    // The package's hand-over ends the job itself: at once, or when its
    // watcher sees the package.
    *after = AFTER_ELEVATION_HANDED_OVER;
    WaitForPackage(/*after_elevation=*/true);
  } else {
    RunPostElevationTasks(this);
  }
  return ELEVATION_SUCCEEDED;
}

ElevationResult Installer::RunElevatedPermissionHelper(
    const base::FilePath& folder,
    bool permanent) {
  LOG(INFO) << "Run an elevated process in order to "
            << (permanent ? "permanently" : "temporarily")
            << " give permissions on the"
            << "install folder to this process";
  if (!IsUacEnabled()) {
    LOG(ERROR) << "Cannot elevate with UAC disabled";
    return ELEVATION_NOT_POSSIBLE;
  }
  wchar_t user_name[kUserNameBufferSize];
  DWORD user_name_size = kUserNameBufferSize;
  if (!::GetUserNameW(user_name, &user_name_size)) {
    LOG(ERROR) << "Failed to obtain user name";
    return ELEVATION_SETUP_FAILED;
  }
  VLOG(1) << "User name is" << user_name;

  const base::CommandLine& current = *base::CommandLine::ForCurrentProcess();
  base::CommandLine switches(base::CommandLine::NO_PROGRAM);
  switches.AppendSwitchNative(kSetFolderPermissionSwitch, folder.value());
  switches.AppendSwitchNative(kPermissionsForUserSwitch, user_name);
  if (permanent)
    switches.AppendSwitch(kPermanentPermissionsSwitch);
  if (settings_->operation() == OPERATION_UNINSTALL)
    switches.AppendSwitch(kRunUninstallBatSwitch);
  switches.AppendSwitchASCII(
      crash_reporter::kCrashReporterPidSwitch,
      base::UintToString(crash_reporter::GetCrashReporterPid()));
  if (current.HasSwitch(kWaitForPackageSwitch)) {
    switches.AppendSwitchNative(
        kWaitForPackageSwitch,
        current.GetSwitchValueNative(kWaitForPackageSwitch));
  }
  switches.AppendSwitchNative(kInitialPidSwitch,
                              current.GetSwitchValueNative(kInitialPidSwitch));
  // Lets the helper take its grant back should this process end without
  // signalling the undo event.
  switches.AppendSwitchASCII(kPermissionRequesterPidSwitch,
                             base::UintToString(::GetCurrentProcessId()));

  base::FilePath executable;
  if (!base::PathService::Get(base::FILE_EXE, &executable)) {
    LOG(ERROR) << "Failed to obtain installer exe file path";
    return ELEVATION_SETUP_FAILED;
  }

  base::win::ScopedHandle granted(
      ::CreateEventW(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE,
                     MakeKernelObjectName(folder, kGiveInstallPermissionEvent,
                                          /*global=*/false)
                         .c_str()));
  base::win::ScopedHandle undo;
  if (granted.IsValid()) {
    undo.Set(::CreateEventW(
        nullptr, /*bManualReset=*/FALSE,
        /*bInitialState=*/FALSE,
        MakeKernelObjectName(folder, kGiveInstallPermissionUndoEvent,
                             /*global=*/false)
            .c_str()));
  }
  if (!undo.IsValid()) {
    LOG(ERROR) << "Failed to create event for communicating with "
               << "the elevated process " << ::GetLastError();
    return ELEVATION_SETUP_FAILED;
  }
  // Before Vista the elevated helper runs as another user, whom the
  // events' default access list leaves out.
  if (base::win::GetVersion() < base::win::VERSION_VISTA &&
      (!FixEventACL(granted.Get()) || !FixEventACL(undo.Get()))) {
    return ELEVATION_SETUP_FAILED;
  }

  DWORD error = ERROR_SUCCESS;
  base::win::ScopedHandle process = StartElevated(executable, switches, &error);
  if (!process.IsValid()) {
    LOG(ERROR) << "Failed to run the elevated process " << error;
    return ELEVATION_NOT_POSSIBLE;
  }
  const ElevationResult result =
      internal::WaitForPermissionGrant(process.Get(), granted.Get());
  if (result != ELEVATION_SUCCEEDED)
    return result;
  // The helper keeps running and holds the grant until ResetState()
  // signals the undo event.
  undo_permission_event_ = std::move(undo);
  second_installer_pid_ = ::GetProcessId(process.Get());
  return ELEVATION_SUCCEEDED;
}

}  // namespace installer
