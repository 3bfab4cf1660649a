// The installer library's exported entry points.

#include <windows.h>

#include <stdio.h>

#include <memory>
#include <string>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_registry.h"
#include "base/features/list_feature_reader.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_handle_verifier.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/prefs_task_pool.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer_entry.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_modes.h"
#include "desktop/windows/installer/installer_runner_backend.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/set_aside_copies.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/silent_installer_controller.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/ui/installer_ui_controller.h"

namespace {

// The information switches print one value, without a newline, and end the
// run before anything else of the installer starts.
void PrintValue(const std::string& value) {
  printf("%s", value.c_str());
  fflush(stdout);
}

// The log file of the run, and nowhere else: the front and back ends of one
// installation each write their own.
void StartLogging(const base::CommandLine& command_line) {
  const base::FilePath log_path = installer::InitInstallerLogging();
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_FILE;
  settings.log_file = log_path.value().c_str();
  // The file was made empty for this process; an older one of the same name
  // is another process's log.
  settings.delete_old = logging::APPEND_TO_OLD_LOG_FILE;
  // Without a log file the run goes on: it is no reason to fail an install.
  if (!logging::InitLogging(settings))
    LOG(ERROR) << "Cannot open the log file " << log_path.value();
  LOG(INFO) << installer::FormatWithProductName(
                   "%s installer starting - version ",
                   /*lower_case=*/false)
            << installer::GetFullVersion() << " " << installer::GetStreamName();
  LOG(INFO) << "Command line: " << command_line.GetCommandLineString();
}

// Experiment states: an uninstall keeps those the installation recorded;
// every other run takes them from its switches.
void ReadExperiments(const base::CommandLine& command_line,
                     bool uninstall,
                     const base::FilePath& installation_folder) {
  base::FeatureRegistry* features = base::FeatureRegistry::GetInstance();
  if (uninstall) {
    VLOG(1) << "Retrieving experiment states from installation folder...";
    scoped_refptr<JsonPrefStore> prefs =
        installer::OpenInstallerPrefs(installation_folder);
    const base::Value* value = nullptr;
    const base::ListValue* list = nullptr;
    if (prefs->GetValue("installer-experiments", &value) &&
        value->GetAsList(&list)) {
      features->ApplyReader(base::ListFeatureReader(list));
      VLOG(1) << "Retrieved experiment states from installation folder";
    }
  } else {
    features->ApplyReader(base::CommandLineFeatureReader(&command_line));
    VLOG(1) << "Obtained experiment states from command line";
  }
  if (features->IsEnabled(installer::kFeatureExperimentTest))
    LOG(INFO) << "Test experiment is enabled";
}

// Acts on the payload of the running executable; a missing or broken one is
// no reason to stop.
void ReadPayload(const base::CommandLine& command_line,
                 installer::PayloadReader* payload_reader,
                 bool* x64_ok) {
  switch (payload_reader->type()) {
    case installer::PAYLOAD_TYPE_TRACKING_DATA:
      LOG(INFO) << "Tracking data: " << payload_reader->GetTrackingData();
      return;
    case installer::PAYLOAD_TYPE_EXTERNAL_TRACKING_DATA:
      LOG(ERROR) << "External should only ever be reported after calling"
                 << "SetPayload";
      return;
    case installer::PAYLOAD_TYPE_FULL_PACKAGE:
      *x64_ok = true;
      LOG(INFO) << "Found full package";
      return;
    case installer::PAYLOAD_TYPE_CORRUPTED:
      LOG(ERROR) << "Corrupted payload";
      break;
    case installer::PAYLOAD_TYPE_NONE:
      break;
  }
  LOG(WARNING) << "Failed reading payload";
  if (command_line.HasSwitch(installer::kServerTrackingBlobSwitch)) {
    LOG(INFO) << "Using tracking data from command line";
    payload_reader->SetExternalTrackingData(
        command_line.GetSwitchValueASCII(installer::kServerTrackingBlobSwitch));
  }
}

// The front end's working folder: below "temp-folder" when given, else the
// first usable of the standard candidates. A value that is no absolute path
// is refused rather than read relative to whatever the current folder is.
bool GetWorkFolder(const base::CommandLine& command_line,
                   const base::FilePath& own_exe,
                   base::FilePath* folder) {
  const base::string16 folder_name = installer::GetInstallerTempFolderName();
  if (command_line.HasSwitch(installer::kTempFolderSwitch)) {
    VLOG(1) << "Using download folder from command line";
    const base::FilePath base =
        command_line.GetSwitchValuePath(installer::kTempFolderSwitch);
    *folder = base.Append(folder_name);
    // The one line that says why the run ends: what the command line made
    // of the value, and why it cannot be used.
    std::string refusal = installer::DescribeUnusableFolderValue(base);
    if (refusal.empty() && !base::DirectoryExists(*folder) &&
        !base::CreateDirectory(*folder)) {
      refusal = "cannot hold a new folder: " +
                logging::SystemErrorCodeToString(::GetLastError());
    }
    if (!refusal.empty()) {
      LOG(ERROR) << "Could not create temporary installer folder: the folder \""
                 << base.value() << "\" of --temp-folder " << refusal;
      return false;
    }
  } else if (!installer::ChooseWorkDirectory(folder_name, own_exe, folder)) {
    LOG(ERROR) << "Could not obtain temporary installer folder";
    return false;
  }
  LOG(INFO) << "Installer download folder: " << folder->value();
  return true;
}

// The install folder that the command line gives the run (empty: the
// Settings choose), with the role's switches |*silent| and
// |*run_immediately| as it leaves them; false, after the line that says
// why, when the run is refused for it.
[[nodiscard]] bool TakeInstallFolderSwitch(
    const base::CommandLine& command_line,
    bool* silent,
    bool* run_immediately,
    base::FilePath* install_folder) {
  installer::InstallFolderFacts facts;
  facts.switch_present =
      command_line.HasSwitch(installer::kInstallFolderSwitch);
  facts.switch_value = base::FilePath(
      command_line.GetSwitchValueNative(installer::kInstallFolderSwitch));
  facts.last_token_folder = installer::RecoverInstallFolder(command_line);
  facts.autoupdate = command_line.HasSwitch(installer::kAutoupdateSwitch);
  facts.uninstall = command_line.HasSwitch(installer::kUninstallSwitch);
  facts.silent = *silent;
  facts.run_immediately = *run_immediately;
  const installer::InstallFolderChoice choice =
      installer::DecideInstallFolder(facts);

  if (facts.switch_present) {
    LOG(INFO) << "Install folder from command line: "
              << facts.switch_value.value();
  }
  if (choice.from_last_token) {
    LOG(INFO) << "It looks like we are autoupdating from Z12.";
    LOG(INFO) << "Recovered install folder from command line: "
              << choice.folder.value();
    if (facts.silent && !choice.silent)
      LOG(INFO) << "Configuring for Z12 autoupdate.";
  }
  if (!choice.refusal.empty()) {
    LOG(ERROR) << "Cannot start the installation: " << choice.refusal;
    return false;
  }
  *silent = choice.silent;
  *run_immediately = choice.run_immediately;
  *install_folder = choice.folder;
  return true;
}

// The front and back ends, from the log file on.
bool RunInstallerRole(const base::CommandLine& command_line,
                      const base::FilePath& installation_folder) {
  StartLogging(command_line);
  installer::WarnAboutUnusedSwitches(command_line);

  const bool backend = command_line.HasSwitch(installer::kBackendSwitch);
  const bool uninstall = command_line.HasSwitch(installer::kUninstallSwitch);
  bool silent = command_line.HasSwitch(installer::kSilentSwitch);
  bool run_immediately =
      command_line.HasSwitch(installer::kRunImmediatelySwitch);
  const bool autoupdate = command_line.HasSwitch(installer::kAutoupdateSwitch);
  const bool replace_old_engine =
      command_line.HasSwitch(installer::kReplaceOldEngineSwitch);

  base::FilePath exe_dir;
  if (!base::PathService::Get(base::DIR_EXE, &exe_dir)) {
    LOG(ERROR) << "Cannot find own dir";
    return false;
  }
  base::FilePath exe_path;
  if (!base::PathService::Get(base::FILE_EXE, &exe_path)) {
    LOG(ERROR) << "Cannot find own file path";
    return false;
  }

  // Inside an unpacked package the browser's executable and the list of the
  // package's files lie beside the package's own "installer.exe"; a setup
  // executable of another name is the downloaded installer, wherever it is.
  const base::string16 browser_exe =
      base::UTF8ToWide(installer::GetExeFileName());
  const bool browser_exe_exists = base::PathExists(exe_dir.Append(browser_exe));
  bool inside_package;
  if (uninstall) {
    // An uninstall that was killed sets the browser's executable aside
    // first: its copy still marks an installation's folder, and the
    // uninstall run again puts it back and finishes.
    if (!installer::HoldsFileOrSetAsideCopy(exe_dir, browser_exe)) {
      LOG(ERROR) << "Requested to uninstall, but we are not in a valid "
                 << "installation folder";
      return false;
    }
    inside_package = true;
  } else {
    inside_package = browser_exe_exists &&
                     base::PathExists(exe_dir.Append(L"files_list")) &&
                     exe_path.BaseName().value() == L"installer.exe";
  }

  base::FilePath install_folder;
  if (!TakeInstallFolderSwitch(command_line, &silent, &run_immediately,
                               &install_folder)) {
    return false;
  }

  LOG(INFO) << "Uninstall:" << uninstall;
  LOG(INFO) << "Replace Brimel installation:" << replace_old_engine;
  LOG(INFO) << "Silent:" << silent;
  LOG(INFO) << "Run Immediately" << run_immediately;
  LOG(INFO) << "Backend" << backend;
  LOG(INFO) << "Inside package" << inside_package;
  LOG(INFO) << "Autoupdate:" << autoupdate;

  DCHECK(!base::MessageLoop::current());
  std::unique_ptr<base::MessageLoop> message_loop;
  if (backend || silent) {
    message_loop.reset(new base::MessageLoop(base::MessageLoop::TYPE_DEFAULT));
    VLOG(1) << "Using default message loop";
  } else {
    message_loop.reset(new base::MessageLoop(base::MessageLoop::TYPE_UI));
    VLOG(1) << "Using UI message loop";
  }
  // Each worker of the pool holds a reference to it until its thread ends,
  // after the pool's shutdown at exit. Were this thread's reference not the
  // last, the pool would go on a worker, long after this thread's loop,
  // where it can be deleted, is gone: the exit waits for the workers.
  PrefsTaskPool::GetInstance()->set_wait_on_shutdown(true);

  ReadExperiments(command_line, uninstall, installation_folder);

  // Inside a package the package itself decides the architecture.
  bool x64_ok = true;
  std::unique_ptr<installer::PayloadReader> payload_reader;
  if (!inside_package) {
    x64_ok = base::win::OSInfo::GetInstance()->architecture() ==
             base::win::OSInfo::X64_ARCHITECTURE;
    payload_reader.reset(new installer::PayloadReader(exe_path));
    ReadPayload(command_line, payload_reader.get(), &x64_ok);
  }

  const bool x64_allowed = base::FeatureRegistry::GetInstance()->IsEnabled(
                               installer::kFeatureSupportX64Download) &&
                           x64_ok;
  // The Settings and the roles use shell and COM objects on this thread. A
  // failed initialisation does not stop the run; it is undone only when it
  // succeeded, after the Settings are gone.
  base::win::ScopedCOMInitializer com_initializer;
  VLOG(2) << "Instanciating settings";
  std::unique_ptr<installer::Settings> settings(
      new installer::Settings(uninstall, silent, autoupdate, install_folder,
                              replace_old_engine, x64_allowed));

  if (backend) {
    VLOG(2) << "Running backend";
    installer::InstallerRunnerBackend runner;
    return runner.Run(settings.get());
  }

  base::FilePath work_folder;
  if (!GetWorkFolder(command_line, exe_path, &work_folder))
    return false;
  bool result;
  if (!silent) {
    VLOG(2) << "Running UI controller";
    result = installer::InstallerUIController::RunUI(
        settings.get(), payload_reader.get(), work_folder, run_immediately);
  } else {
    VLOG(2) << "Running silent controller";
    installer::SilentInstallerController controller;
    result = controller.Run(settings.get(), payload_reader.get(), work_folder);
  }
  // Only an empty folder goes: the log file or a kept package stays.
  ::RemoveDirectoryW(work_folder.value().c_str());
  return result;
}

// Every role but the information switches, in the order that decides
// between them; the first switch found wins.
bool RunRole(const base::CommandLine& command_line) {
  if (command_line.HasSwitch(crash_reporter::kCrashReporterParentIdSwitch)) {
    crash_reporter::InstallCrashFilter();
    // The reporter's own outcome is not the installer's.
    if (command_line.HasSwitch(
            crash_reporter::kCrashReporterExceptionInfoSwitch))
      crash_reporter::RunCrashReporterForCrash();
    else
      crash_reporter::RunCrashReporterServer();
    return true;
  }

  crash_reporter::DisableProcessCallbackExceptionFilter();
  if (crash_reporter::StartCrashReporter())
    crash_reporter::ConnectToCrashReporter();
  crash_reporter::SetInstallerCrashKeys();

  // Before any feature is read.
  installer::RegisterInstallerFeatures(base::FeatureRegistry::GetInstance());
  const base::FilePath installation_folder(
      installer::GetInstallation()->folder());

  if (command_line.HasSwitch(installer::kHelpSwitch) ||
      command_line.HasSwitch(installer::kHelpShortSwitch)) {
    installer::PrintHelp();
    return true;
  }
  if (command_line.HasSwitch(installer::kSetFolderPermissionSwitch)) {
    installer::RunSetFolderPermission();
    if (command_line.HasSwitch(installer::kRunUninstallBatSwitch))
      installer::RunUninstallBat(installation_folder);
    return true;
  }
  return RunInstallerRole(command_line, installation_folder);
}

}  // namespace

extern "C" __declspec(dllexport) bool RunInstaller() {
  base::CommandLine::Init();
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();

  if (command_line.HasSwitch(installer::kVersionSwitch)) {
    PrintValue(installer::GetVersionString());
    return true;
  }
  if (command_line.HasSwitch(installer::kInternalVersionSwitch)) {
    PrintValue(installer::GetInternalVersion());
    return true;
  }
  if (command_line.HasSwitch(installer::kStreamSwitch)) {
    PrintValue(installer::GetStreamName());
    return true;
  }

  // Created after the information switches, destroyed after everything
  // else of the run.
  base::AtExitManager at_exit_manager;
  return RunRole(command_line);
}

// The process's handle verifier, shared with a host that carries its own.
extern "C" __declspec(dllexport) void* GetHandleVerifier() {
  return base::win::GetHandleVerifier();
}
