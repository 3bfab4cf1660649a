// The switches of the command lines that the installer's processes read and
// write, each named once, grouped by the process that reads it. A process
// that writes a switch for another uses the reader's constant:
//
//   base::CommandLine backend(program);
//   backend.AppendSwitchPath(installer::kWaitForPackageSwitch, folder);
//   backend.AppendSwitchASCII(crash_reporter::kCrashReporterPidSwitch, pid);
//
//   if (command_line.HasSwitch(installer::kSilentSwitch)) ...
//
// Constants only: any thread may read them. The entry knows each switch
// that an installer process reads, by kBooleanSwitches and its own list
// (installer_entry.cc), so that none of them is reported as ignored; a new
// one goes there too. The features' switches (base::kFeatureSwitchPrefix)
// and base's own ("vmodule", "profiler-timing", ...) are named by base.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_

namespace installer {

// Read by the entry (RunInstaller), which chooses the process's role.
// Prints the full version and ends.
inline constexpr char kVersionSwitch[] = "version";
// Prints the internal version and ends; the package fetcher asks a
// downloaded setup executable with it.
inline constexpr char kInternalVersionSwitch[] = "internal-version";
// Prints the stream name and ends; asked like kInternalVersionSwitch.
inline constexpr char kStreamSwitch[] = "stream";
// Prints the help text (also "?").
inline constexpr char kHelpSwitch[] = "help";
inline constexpr char kHelpShortSwitch[] = "?";
// The folder-permission role, on the folder it names.
inline constexpr char kSetFolderPermissionSwitch[] = "set-folder-permission";
// With kSetFolderPermissionSwitch: runs the uninstall batch file after it.
inline constexpr char kRunUninstallBatSwitch[] = "run-uninstall-bat";
// The back-end role, which the front end starts with the Settings.
inline constexpr char kBackendSwitch[] = "backend";
// Uninstalls. The launcher of an installed browser takes it too.
inline constexpr char kUninstallSwitch[] = "uninstall";
// Runs without a window. The launcher of an installed browser takes it too.
inline constexpr char kSilentSwitch[] = "silent";
// Shows the progress at once, without the first page.
inline constexpr char kRunImmediatelySwitch[] = "runimmediately";
// An upgrade started by the autoupdate.
inline constexpr char kAutoupdateSwitch[] = "autoupdate";
// Replaces an installation of the old engine.
inline constexpr char kReplaceOldEngineSwitch[] = "replacebrimelinstallation";
// The install folder. A component's installer takes it too.
inline constexpr char kInstallFolderSwitch[] = "installfolder";
// The server's tracking data as text, written to a file for the back end.
inline constexpr char kServerTrackingBlobSwitch[] = "server-tracking-blob";
// The folder under which the installer makes its temporary folder.
inline constexpr char kTempFolderSwitch[] = "temp-folder";

// Read by the Settings: from the user in the front end, and from the
// front end's Settings::ToCommandLine in the back end. The boolean ones
// take "0" or "1".
inline constexpr char kAllUsersSwitch[] = "allusers";
// The components to install with the browser ("suite:<folder name>").
inline constexpr char kComponentsSwitch[] = "components";
// Only copies the files (boolean). A component's installer takes it too.
inline constexpr char kCopyOnlySwitch[] = "copyonly";
inline constexpr char kDeleteUserProfileSwitch[] = "deleteuserprofile";
inline constexpr char kDesktopShortcutSwitch[] = "desktopshortcut";
inline constexpr char kEnableInstallerStatsSwitch[] = "enable-installer-stats";
inline constexpr char kEnableStatsSwitch[] = "enable-stats";
inline constexpr char kImportBrowserDataSwitch[] = "import-browser-data";
// The front end's process id, which the back end reports to and watches.
inline constexpr char kInitialPidSwitch[] = "initial-pid";
// Marks the back end's command line of an install or an upgrade (an
// uninstall's carries kUninstallSwitch instead).
inline constexpr char kInstallSwitch[] = "install";
inline constexpr char kInstallAssistantSwitch[] = "install-assistant";
// The UI and install language, a language tag.
inline constexpr char kLanguageSwitch[] = "language";
// The old name of kLaunchZorviSwitch, still read.
inline constexpr char kLaunchBrowserSwitch[] = "launchbrowser";
inline constexpr char kLaunchZorviSwitch[] = "launchzorvi";
inline constexpr char kPinToTaskbarSwitch[] = "pintotaskbar";
// The profile folder of a single-profile installation.
inline constexpr char kProfileFolderSwitch[] = "profile-folder";
inline constexpr char kQuickLaunchShortcutSwitch[] = "quicklaunchshortcut";
inline constexpr char kReplace32BitWith64BitSwitch[] = "replace32bitwith64bit";
// The server's tracking data file, beside the installer.
inline constexpr char kServerTrackingDataSwitch[] = "server-tracking-data";
inline constexpr char kSetDefaultBrowserSwitch[] = "setdefaultbrowser";
inline constexpr char kSingleProfileSwitch[] = "singleprofile";
inline constexpr char kStartMenuShortcutSwitch[] = "startmenushortcut";
// The verbose log level, which base's logging reads; the back end gets the
// front end's.
inline constexpr char kVerboseSwitch[] = "v";

// The Settings' switches that take a boolean: "1" or "0", "yes" or "no",
// "true" or "false", or a number (not 0 is true). The entry warns about a
// value of them that cannot be read.
inline constexpr const char* kBooleanSwitches[] = {
    kAllUsersSwitch,
    kCopyOnlySwitch,
    kDeleteUserProfileSwitch,
    kDesktopShortcutSwitch,
    kEnableInstallerStatsSwitch,
    kEnableStatsSwitch,
    kImportBrowserDataSwitch,
    kLaunchBrowserSwitch,
    kLaunchZorviSwitch,
    kPinToTaskbarSwitch,
    kQuickLaunchShortcutSwitch,
    kReplace32BitWith64BitSwitch,
    kSetDefaultBrowserSwitch,
    kSingleProfileSwitch,
    kStartMenuShortcutSwitch,
};

// Read by the browser's launcher, which the installer starts.
// The front end's import choices, passed on to the browser's first start.
inline constexpr char kImportBookmarksSwitch[] = "import-bookmarks";
inline constexpr char kImportSessionSwitch[] = "import-session";
inline constexpr char kImportTopSitesSwitch[] = "import-topsites-to-speeddial";
inline constexpr const char* kBrowserImportSwitches[] = {
    kImportBookmarksSwitch, kImportSessionSwitch, kImportTopSitesSwitch};
// The first start of a new installation opens a maximized window.
inline constexpr char kStartMaximizedSwitch[] = "start-maximized";
// The scheduled autoupdate task's run.
inline constexpr char kScheduledAutoupdateSwitch[] = "scheduledautoupdate";

// Read by the back end, and by the package's installer it hands over to.
// The front end's process handle, inherited, as 16 hex digits.
inline constexpr char kInitialProcHandleSwitch[] = "initial-proc-handle";
// The folder where the package's installer will appear: the process waits
// for it and hands the job over.
inline constexpr char kWaitForPackageSwitch[] = "wait-for-package";
// Runs only the tasks left after an elevated run (also a component
// installer's).
inline constexpr char kPostElevatedInstallTasksSwitch[] =
    "post-elevated-install-tasks";
// The id of the process that started this elevated one.
inline constexpr char kParentPidSwitch[] = "parent-pid";

// Read by the folder-permission process (kSetFolderPermissionSwitch).
// The user that gets the access.
inline constexpr char kPermissionsForUserSwitch[] = "permissions-for-user";
// The access stays; without it, it is taken back on the undo event.
inline constexpr char kPermanentPermissionsSwitch[] = "permanent-permissions";
// The id of the process that asked for the grant: the grant is taken back
// when that process ends without signalling the undo event.
inline constexpr char kPermissionRequesterPidSwitch[] =
    "permission-requester-pid";

// Read where a local server stands in for a service (tests, development).
// The package server: its URL.
inline constexpr char kInternalPackageServerSwitch[] =
    "internal-package-server";
// The statistics collector on the loopback host; a port number as its value
// replaces the collector's port.
inline constexpr char kLocalStatsServerSwitch[] = "local-stats-server";
// The preference default overrides service: its URL, or empty for the
// loopback default.
inline constexpr char kLocalPrefDefaultOverridesServerSwitch[] =
    "local-pref-default-overrides-server";

}  // namespace installer

namespace crash_reporter {

// Read by the crash reporter's roles of an installer process.
// The running reporter's process id: an installer process hands its
// reporter on to the processes it starts.
inline constexpr char kCrashReporterPidSwitch[] = "crash-reporter-pid";
// The reporter role, serving the process of this id.
inline constexpr char kCrashReporterParentIdSwitch[] =
    "crash-reporter-parent-id";
// A crashed reporter's second copy: the address of its dump-request record.
inline constexpr char kCrashReporterExceptionInfoSwitch[] =
    "crash-reporter-exception-info";
// The second copy writes only the minidump.
inline constexpr char kCrashReporterMinidumpSwitch[] =
    "crash-reporter-minidump";
// The browser's profile folder, kept as a crash key.
inline constexpr char kUserDataDirSwitch[] = "user-data-dir";

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_
