// The work that finishes a job in the user's own context: the registration
// for the user after an elevated copy has installed, the profile's files
// and the start of the browser.

#include <windows.h>

#include <memory>
#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/process/launch.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/prefs_task_pool.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_job.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"

namespace installer {

namespace {

const wchar_t kLocalStateFileName[] = L"Local State";
const wchar_t kPreferencesFileName[] = L"Preferences";
const wchar_t kCustomContentFileName[] = L"custom_partner_content.json";
const wchar_t kTrackingUserAgentFileName[] = L"tracking_user_agent.json";
const wchar_t kResourcesFolderName[] = L"resources";

// Copies |from| over |to|, which may be read-only.
bool CopyOverwriting(const base::FilePath& from, const base::FilePath& to) {
  const DWORD attributes = ::GetFileAttributesW(to.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(to.value().c_str(),
                         attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return ::CopyFileW(from.value().c_str(), to.value().c_str(),
                     /*bFailIfExists=*/FALSE) != 0;
}

// Brings the profile's custom content files in line with those of the new
// version's |resources|, and flags a change in |local_state| (may be null).
void UpdateCustomContent(const base::FilePath& resources,
                         const base::FilePath& profile,
                         JsonPrefStore* local_state) {
  const base::FilePath new_content = resources.Append(kCustomContentFileName);
  const base::FilePath new_user_agent =
      resources.Append(kTrackingUserAgentFileName);
  const base::FilePath content = profile.Append(kCustomContentFileName);
  const base::FilePath user_agent = profile.Append(kTrackingUserAgentFileName);
  bool content_updated = false;
  if (!base::PathExists(new_content) && !base::PathExists(new_user_agent)) {
    if (base::PathExists(content))
      content_updated = base::DeleteFile(content, /*recursive=*/false);
    (void)base::DeleteFile(user_agent, /*recursive=*/false);
    VLOG(1) << "Removing tracking ua file from the user profile";
  } else if (!base::PathExists(content) && !base::PathExists(user_agent) &&
             base::PathExists(new_content)) {
    VLOG(1) << "Installed new cutsom edition to the user profile";
    content_updated = CopyOverwriting(new_content, content);
    if (!content_updated)
      LOG(WARNING) << "Failed to copy new custom edition file.";
  }
  if (content_updated && local_state) {
    VLOG(1) << "Flag the fact that custom content was updated in profile.";
    local_state->SetValue(
        "custom_partner_content.updated",
        std::unique_ptr<base::Value>(new base::FundamentalValue(true)), 0);
  }
}

}  // namespace

void RunPostElevationTasks(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  VLOG(1) << "Running post elevation installation tasks.";
  const base::FilePath install_folder = settings.install_folder();

  // The elevated copy did the steps, so its log, not this process's, lists
  // the components and the versioned subfolder.
  InstallLog elevated_log;
  if (InstallLog::Load(&elevated_log,
                       install_folder.Append(kInstallationStatusFileName))) {
    *job->GetInstallLog() = elevated_log;
  } else {
    LOG(WARNING) << "Cannot read the status of the elevated installation";
  }

  if (settings.operation() != OPERATION_UNINSTALL &&
      !settings.GetFlag(COPY_ONLY)) {
    // Windows 10 asks the user in its settings; a silent run has nobody to
    // ask and a handler already ours needs no asking.
    const bool skip =
        GetDefaultProgramsShell()->GetVersion() >= base::win::VERSION_WIN10 &&
        (settings.GetFlag(SILENT) || settings.status().is_http_handler());
    if (!skip) {
      InstallationImpl installation(install_folder.value());
      VLOG(1) << "Ensuring Zorvi is registered for the current user.";
      if (settings.GetFlag(DEFAULT_BROWSER)) {
        LOG(INFO) << "Making Zorvi the default browser for the current user.";
        installation.SavePreviousDefaultBrowser(/*all_users=*/false);
        (void)installation.SetAsDefaultBrowser(/*all_users=*/false);
      } else {
        LOG(INFO) << "Setting up file handlers for the current user.";
        (void)installation.RegisterProgId(/*all_users=*/false);
      }
    }
  }

  for (const InstallLog::Component& component :
       job->GetInstallLog()->components) {
    const base::FilePath program =
        GetComponentInstallerPath(component.path, component.name);
    base::CommandLine command_line(program);
    command_line.AppendSwitch(kPostElevatedInstallTasksSwitch);
    // Not waited for: the component finishes on its own.
    base::Process process =
        base::LaunchProcess(command_line, base::LaunchOptions());
    if (!process.IsValid())
      LOG(WARNING) << "Cannot start " << program.value();
  }

  if (settings.operation() != OPERATION_UNINSTALL)
    FinalizeSuccessfulInstallation(job);
}

void FinalizeSuccessfulInstallation(InstallerJob* job) {
  const Settings& settings = job->GetSettings();
  LOG(INFO) << "Finalizing successful installation";
  const base::FilePath install_folder = settings.install_folder();
  const base::FilePath profile = settings.status().profile_path();
  const bool autoupdate = settings.GetFlag(AUTOUPDATE);
  if (!profile.empty()) {
    VLOG(1) << "User profile modifications";
    scoped_refptr<JsonPrefStore> local_state =
        PrefsTaskPool::CreateInstallerPrefStore(
            profile.Append(kLocalStateFileName));
    if (local_state && local_state->GetValue("intl.app_locale", nullptr)) {
      VLOG(1) << "Updating user profile language";
      local_state->SetValue("intl.app_locale",
                            std::unique_ptr<base::Value>(new base::StringValue(
                                settings.install_language())),
                            0);
    }
    if (!autoupdate) {
      scoped_refptr<JsonPrefStore> preferences =
          PrefsTaskPool::CreateInstallerPrefStore(
              profile.Append(kPreferencesFileName));
      VLOG(1) << "Removing stat pref from the user profile";
      if (preferences)
        preferences->RemoveValue("statistics.collection_enabled", 0);

      // Where the new version's folder is not known (the elevated copy's
      // status did not load), an absent resource says nothing: the
      // profile's files stay.
      base::FilePath versioned;
      if (ConfineToInstallFolder(install_folder,
                                 job->GetInstallLog()->subfolder, &versioned)) {
        UpdateCustomContent(versioned.Append(kResourcesFolderName), profile,
                            local_state.get());
      } else {
        LOG(WARNING) << "The installed version's folder is unknown: the "
                        "profile's custom content stays as it is";
      }
    }
  }

  if (settings.GetFlag(LAUNCH_ZORVI)) {
    const base::CommandLine& own = *base::CommandLine::ForCurrentProcess();
    base::CommandLine command_line(install_folder.Append(kLauncherFileName));
    // The front end's import choices go on to the browser's first start.
    for (const char* name : kBrowserImportSwitches) {
      if (own.HasSwitch(name))
        command_line.AppendSwitchNative(name, own.GetSwitchValueNative(name));
    }
    if (settings.operation() != OPERATION_UPGRADE)
      command_line.AppendSwitch(kStartMaximizedSwitch);
    LOG(INFO) << "Launching zorvi with command line "
              << command_line.GetCommandLineString();
    base::LaunchOptions options;
    options.wait = true;
    (void)base::LaunchProcess(command_line, options);
  }
}

}  // namespace installer
