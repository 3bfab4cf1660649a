#include "desktop/windows/installer/installer_runner.h"

#include <stdint.h>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/pickle.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread_task_runner_handle.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/installer/folder_claim.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

// Ids of the localized messages of the front end's own failures.
const int kErrorGeneric = 37057;
const int kErrorFolderInUse = 37059;
const int kErrorInvalidSettings = 37060;

// How long a front end that goes waits for its back end to end. A back end
// that has reported its end or was told to stop needs well under a second;
// one that hangs must not keep the front end forever.
const int kBackendEndWaitSeconds = 30;

// A named manual-reset event of this installation, not signalled. An event
// of that name may outlive an earlier installation of the folder, signalled
// (a stopped front end leaves its interruption event set), as long as some
// process still holds it: creating it then opens that one, whatever the
// initial state asked for, and a back end would take the old signal for
// this installation's. Made while the folder's mutex is held, so the reset
// takes back no signal of an installation that still runs.
base::win::ScopedHandle CreateInstallationEvent(const base::string16& name) {
  base::win::ScopedHandle event(::CreateEventW(
      nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, name.c_str()));
  if (event.IsValid())
    ::ResetEvent(event.Get());
  return event;
}

}  // namespace

std::string FormatInitialProcessHandle(HANDLE handle) {
  const uint64_t value = reinterpret_cast<uintptr_t>(handle);
  uint8_t bytes[sizeof(value)];
  for (size_t i = 0; i < sizeof(value); ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return base::HexEncode(bytes, sizeof(bytes));
}

// Makes every call it gets on each observer of the list.
class InstallerRunner::Notifier : public InstallerObserver {
 public:
  explicit Notifier(base::ObserverList<InstallerObserver>* observers)
      : observers_(observers) {}

  void OnInstallerRunning() override {
    for (InstallerObserver& observer : *observers_)
      observer.OnInstallerRunning();
  }
  void OnStartingNewMainProcess(bool flag) override {
    for (InstallerObserver& observer : *observers_)
      observer.OnStartingNewMainProcess(flag);
  }
  void OnReturnedToPreviousMainProcess() override {
    for (InstallerObserver& observer : *observers_)
      observer.OnReturnedToPreviousMainProcess();
  }
  void OnTotalSteps(int total) override {
    for (InstallerObserver& observer : *observers_)
      observer.OnTotalSteps(total);
  }
  void OnStep() override {
    for (InstallerObserver& observer : *observers_)
      observer.OnStep();
  }
  void OnError(int code,
               const base::string16& message,
               const std::string& detail) override {
    for (InstallerObserver& observer : *observers_)
      observer.OnError(code, message, detail);
  }
  void OnSuccess() override {
    for (InstallerObserver& observer : *observers_)
      observer.OnSuccess();
  }
  void OnInstallerTerminated(bool success) override {
    for (InstallerObserver& observer : *observers_)
      observer.OnInstallerTerminated(success);
  }

 private:
  base::ObserverList<InstallerObserver>* const observers_;

  DISALLOW_COPY_AND_ASSIGN(Notifier);
};

InstallerRunner::InstallerRunner(const base::FilePath& package_folder,
                                 const base::FilePath& components_folder)
    : receiver_(this),
      components_folder_(components_folder),
      package_folder_(package_folder),
      weak_factory_(this) {}

InstallerRunner::~InstallerRunner() {
  Stop();
  if (backend_process_.IsValid())
    backend_watcher_.StopWatching();
  // The front end usually goes right after the back end's last report,
  // while that back end is still ending. Its process going would abandon
  // the mutex, and the next front end could start a second back end on the
  // folder beside it: wait for the end first, as long as an ending back end
  // may take.
  if (backend_running_) {
    VLOG(1) << "Waiting for the installer backend to end";
    if (backend_process_.WaitForExitWithTimeout(
            base::TimeDelta::FromSeconds(kBackendEndWaitSeconds), nullptr)) {
      backend_running_ = false;
      folder_locks_.Release();
    } else {
      LOG(ERROR) << "The installer backend did not end";
    }
  }
  // A back end that still runs keeps the folder claimed: the mutex is not
  // released, so it stays owned by this thread, and the back end's
  // inherited handle keeps it in existence until that back end ends.
  folder_locks_.Close();
  backend_process_.Close();
}

void InstallerRunner::AddObserver(InstallerObserver* observer) {
  observers_.AddObserver(observer);
}

void InstallerRunner::RemoveObserver(InstallerObserver* observer) {
  observers_.RemoveObserver(observer);
}

bool InstallerRunner::Fail(int code, const std::string& text) {
  Notifier(&observers_).OnError(code, base::string16(), text);
  LOG(ERROR) << text;
  return false;
}

bool InstallerRunner::Start(Settings* settings) {
  if (settings == settings_)
    LOG(INFO) << "Duplicate installation attempt detected";
  LOG(INFO) << "Beginning installation";
  // The back end of an earlier Start (stopped or not) still works on its
  // folder, and this thread still owns the folder's mutex: taking it again
  // would succeed recursively and let two back ends work on one folder.
  if (backend_running_)
    return Fail(kErrorFolderInUse, "Installer backend still running");
  if (settings->operation() == OPERATION_UNDECIDED) {
    // The one line that says why the run ends, at the default level; the
    // observers' report says only what failed: the user's folder stays on
    // this machine.
    Notifier(&observers_)
        .OnError(kErrorInvalidSettings, base::string16(),
                 "Attempting to start installation with invalid settings");
    LOG(ERROR) << "Cannot start the installation: "
               << settings->DescribeUndecidedOperation();
    return false;
  }
  if (settings->AutoupdateFindsNothingToUpdate()) {
    // The back end would refuse it the same way, with nobody in the front
    // end's log saying why; refused here, the run ends before it has
    // started anything.
    Notifier(&observers_)
        .OnError(kErrorGeneric, base::string16(), kAutoupdateRefusalDetail);
    LOG(ERROR) << "Cannot start the installation: "
               << settings->DescribeAutoupdateRefusal();
    return false;
  }
  settings->DisallowChanges();
  settings_ = settings;
  const base::FilePath& folder = settings->status().path();

  VLOG(1) << "Installer mutex name: " << GetInstallerMutexName(folder);
  switch (folder_locks_.Take(folder)) {
    case FolderLockResult::kTaken:
      break;
    case FolderLockResult::kCannotCreate:
      return Fail(kErrorFolderInUse, "Could not create installer mutex");
    case FolderLockResult::kInUse:
      // The failure's own text says only what failed; the user needs the
      // folder and what to do, in the words the window would show.
      LOG(ERROR) << "Cannot start the installation: The install folder \""
                 << folder.value() << "\" is held by another installer: "
                 << GetLocalizedStringForLanguage(L"en", kErrorFolderInUse);
      return Fail(kErrorFolderInUse, "Could not acquire installer mutex");
  }
  // A front end killed mid-install left its locks abandoned while its back
  // end may still be undoing its work here.
  switch (WaitForBackendClaim(
      folder, base::TimeDelta::FromSeconds(kBackendEndWaitSeconds))) {
    case FolderLockResult::kTaken:
      break;
    case FolderLockResult::kCannotCreate:
      folder_locks_.Release();
      return Fail(kErrorFolderInUse, "Could not open installer backend claim");
    case FolderLockResult::kInUse:
      folder_locks_.Release();
      return Fail(kErrorFolderInUse,
                  "Installer backend of an earlier installation still running");
  }

  const base::string16 mailslot_name = GetInstallerMailslotName(folder);
  VLOG(1) << "Installer mailslot name: " << mailslot_name;
  // An earlier Start that failed after connecting left the receiver open.
  receiver_.Close();
  if (!receiver_.Connect(mailslot_name)) {
    folder_locks_.Release();
    return Fail(kErrorGeneric, "Could not connect to mailslot");
  }

  base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
  settings->ToCommandLine(&command_line, /*suppress_launch=*/false);
  command_line.AppendSwitchASCII(kServerTrackingDataSwitch,
                                 "server_tracking_data");
  command_line.AppendSwitchASCII(kInitialPidSwitch,
                                 base::UintToString(::GetCurrentProcessId()));
  const uint32_t reporter_pid = crash_reporter::GetCrashReporterPid();
  if (reporter_pid != 0) {
    command_line.AppendSwitchASCII(crash_reporter::kCrashReporterPidSwitch,
                                   base::UintToString(reporter_pid));
  }

  const base::string16 interrupted_name =
      GetInstallationInterruptedEventName(folder);
  VLOG(1) << "Event name for interrupted installation: " << interrupted_name;
  interrupted_event_ = CreateInstallationEvent(interrupted_name);
  if (!interrupted_event_.IsValid()) {
    return Fail(kErrorGeneric,
                "Could not create installation interruption event");
  }

  base::FilePath program;
  if (package_ready_) {
    VLOG(1) << "Package is already available";
    program = package_folder_.Append(L"installer.exe");
  } else {
    const base::string16 package_ready_name = GetPackageReadyEventName(folder);
    VLOG(1) << "Event name for package_ready: " << package_ready_name;
    package_ready_event_ = CreateInstallationEvent(package_ready_name);
    if (!package_ready_event_.IsValid())
      return Fail(kErrorGeneric, "Could not create package ready event");
    if (!base::PathService::Get(base::FILE_EXE, &program))
      return Fail(kErrorGeneric, "Could not launch installer backend process");
    command_line.AppendSwitchPath(kWaitForPackageSwitch, package_folder_);
  }
  command_line.SetProgram(program);
  if (!components_folder_.empty()) {
    command_line.AppendSwitchNative(
        kComponentsSwitch, L"suite:" + components_folder_.BaseName().value());
  }

  {
    // No other child may inherit the handles made here.
    base::AutoLock launch_lock(*GetProcessLaunchLock());
    HANDLE own_handle = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(),
                           ::GetCurrentProcess(), &own_handle, SYNCHRONIZE,
                           /*bInheritHandle=*/TRUE, 0)) {
      return Fail(kErrorGeneric, "Could not duplicate own process handle");
    }
    // The child has its inherited copy once it runs.
    base::win::ScopedHandle own_process(own_handle);
    command_line.AppendSwitchASCII(kInitialProcHandleSwitch,
                                   FormatInitialProcessHandle(own_handle));
    LOG(INFO) << "launching installer backend: "
              << command_line.GetCommandLineString();
    base::LaunchOptions options;
    options.inherit_handles = true;
    backend_process_ = base::LaunchProcess(command_line, options);
  }
  if (!backend_process_.IsValid())
    return Fail(kErrorGeneric, "Could not launch installer backend process");

  backend_running_ = true;
  ::AllowSetForegroundWindow(backend_process_.Pid());
  VLOG(2) << "Installer backend started.";
  if (!backend_watcher_.StartWatchingOnce(backend_process_.Handle(), this)) {
    Notifier(&observers_)
        .OnError(kErrorGeneric, base::string16(),
                 "Could not monitor the installer process handle");
    Stop();
    LOG(ERROR) << "Could not monitor the installer process handle";
    return false;
  }
  return true;
}

void InstallerRunner::OnPackageReady() {
  if (package_ready_)
    return;
  VLOG(2) << "Recording that we have the package";
  package_ready_ = true;
  if (backend_running_) {
    LOG(INFO) << "Informing the installer backend that the package is ready";
    ::SetEvent(package_ready_event_.Get());
  }
}

void InstallerRunner::Stop() {
  LOG(INFO) << "Stopping installer backend (if running)";
  if (backend_running_) {
    ::SetEvent(interrupted_event_.Get());
    VLOG(1) << "Sending installation interrupted event";
  }
  // While the back end runs the folder stays claimed; OnObjectSignaled()
  // lets go of it.
  if (!backend_running_)
    folder_locks_.Release();
  package_ready_event_.Close();
  interrupted_event_.Close();
  receiver_.Close();
  settings_ = nullptr;
}

void InstallerRunner::OnMessageReceived(const base::Pickle& message) {
  Notifier notifier(&observers_);
  DecodeInstallerMessage(message, &notifier);
}

void InstallerRunner::OnObjectSignaled(HANDLE object) {
  VLOG(1) << "Installer backend process signaled";
  DWORD exit_code = 1;
  const bool success =
      ::GetExitCodeProcess(backend_process_.Handle(), &exit_code) &&
      exit_code == 0;
  backend_running_ = false;
  // Stopped meanwhile: the folder was kept only for that back end.
  if (!settings_)
    folder_locks_.Release();
  // The back end wrote its last message before it ended, but the process
  // handle may be signalled before that message has been read: the
  // receiver's closing delivers what is in the mailslot, and the end is
  // reported after it.
  receiver_.Close();
  base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE, base::Bind(&InstallerRunner::NotifyTerminated,
                            weak_factory_.GetWeakPtr(), success));
}

void InstallerRunner::NotifyTerminated(bool success) {
  Notifier(&observers_).OnInstallerTerminated(success);
}

}  // namespace installer
