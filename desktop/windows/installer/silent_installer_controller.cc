#include "desktop/windows/installer/silent_installer_controller.h"

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/service/service_utils.h"

namespace installer {

constexpr base::TimeDelta SilentInstallerController::kTerminateDelay;

SilentInstallerController::SilentInstallerController()
    : SilentInstallerController(CreateProductFrontEndEnvironment()) {}

SilentInstallerController::SilentInstallerController(
    std::unique_ptr<FrontEndEnvironment> environment)
    : front_end_(std::move(environment), this, this), weak_factory_(this) {}

SilentInstallerController::~SilentInstallerController() {
  if (settings_)
    settings_->RemoveObserver(this);
  front_end_.DestroyParts();
}

bool SilentInstallerController::Run(Settings* settings,
                                    PayloadReader* payload_reader,
                                    const base::FilePath& download_folder) {
  settings_ = settings;
  settings_->AddObserver(this);

  VLOG(1) << "Initializing controller " << (payload_reader ? "with" : "without")
          << " fetcher.";
  front_end_.Prepare(settings_, payload_reader, download_folder);
  // The fetcher starts in RunInstaller, once the back end runs.
  if (!front_end_.fetcher())
    package_complete_ = true;
  front_end_.runner()->AddObserver(this);

  if (!settings_->status_pending()) {
    VLOG(1) << "Settings already obtained. Starting.";
    base::ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("Run"),
        base::Bind(&SilentInstallerController::RunInstaller,
                   weak_factory_.GetWeakPtr()));
  }

  run_loop_.Run();
  LOG(INFO) << "Controller exiting";
  front_end_.runner()->RemoveObserver(this);
  return success_;
}

void SilentInstallerController::OnPathChanged() {
  if (!settings_->GetFlag(AUTOUPDATE)) {
    const Status& status = settings_->status();
    if (NeedsElevation(settings_->GetFlag(ALL_USERS_FLAG),
                       status.has_write_access())) {
      const base::FilePath default_folder = settings_->DefaultInstallFolder(
          Settings::SOURCE_COMMAND_LINE | Settings::SOURCE_STANDARD_FOLDER);
      // The Settings' own equality: a folder they count as the current one
      // brings no new Status, and the run would wait for it forever.
      if (!IsSameFolder(default_folder, status.path())) {
        settings_->SetInstallFolder(default_folder);
        return;
      }
    }
  }
  VLOG(1) << "Settings obtained. Starting.";
  RunInstaller();
}

void SilentInstallerController::RunInstaller() {
  settings_->WriteStats(std::string(), stats());
  if (front_end_.environment()->GetWindowsVersion() < base::win::VERSION_WIN7) {
    LOG(ERROR) << "This version of Zorvi doesn't support windows versions "
                  "prior to Windows 7";
    Terminate();
    return;
  }
  if (!front_end_.environment()->HasSSE2()) {
    LOG(ERROR) << "SSE2 not supported by the computer";
    Terminate();
    return;
  }
  if (package_complete_) {
    VLOG(2) << "Got tracking data from package.";
    // The overrides it selects are fetched once the back end runs.
    ProcessTrackingData();
  }
  VLOG(2) << "Preparing to run the installer.";
  if (!front_end_.runner()->Start(settings_)) {
    Terminate();
    return;
  }
  // Only now: a run refused on its way here (a machine it cannot run on, a
  // folder it cannot take, a back end that cannot start) has no use for the
  // package, and writes and unpacks none.
  if (front_end_.fetcher())
    front_end_.fetcher()->Start();
}

void SilentInstallerController::ProcessTrackingData() {
  // The package is announced to the runner once. A run that has ended
  // (the back end failed while the fetcher still worked) fetches nothing
  // more.
  if (tracking_data_processed_ || termination_done_)
    return;
  tracking_data_processed_ = true;
  front_end_.HandleTrackingData(
      base::Bind(&SilentInstallerController::OnPackageComplete,
                 weak_factory_.GetWeakPtr()));
}

void SilentInstallerController::OnPackageComplete() {
  VLOG(2) << "Tracking data actions done: package complete.";
  front_end_.runner()->OnPackageReady();
}

void SilentInstallerController::NotifyStatusChanged(
    PackageFetcherStatus status) {
  switch (status) {
    case REQUESTING_DOWNLOAD_URL:
      VLOG(2) << "Package will be downloaded.";
      package_downloaded_ = true;
      break;
    case PACKAGE_READY:
      VLOG(1) << "Package fetched successfully.";
      package_complete_ = true;
      // The fetcher starts once RunInstaller has the Status.
      VLOG(2) << "Got tracking data from status.";
      ProcessTrackingData();
      break;
    case INITIALIZATION_FAILED:
    case DOWNLOAD_FAILED:
    case UNPACKING_FAILED:
      VLOG(1) << "Package fetcher failed.";
      stats()->SetString("failure_reason", "Fetcher error");
      Terminate();
      break;
    default:
      break;
  }
}

void SilentInstallerController::RunUICallbackAndPostReply(
    const UICallback& ui_callback,
    const scoped_refptr<base::TaskRunner>& reply_task_runner,
    const ReplyCallback& reply) {
  LOG(ERROR) << "Cannot display UI requested by fetcher when running silently";
  reply_task_runner->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("RunUICallbackAndPostReply"),
      base::Bind(reply, 0));
}

// The outcome is decided once, by the first Terminate: the report's
// "installation_success" and Run's result, the process's exit code, both
// carry that one decision, and nothing the back end says later changes
// either (the report may already be on its way). Which word decides:
// - SUCCESS, then a non-zero exit: the engine says SUCCESS only once every
//   step is done and kept. An exit code that disagrees comes from the end of
//   the process itself (a crash in its teardown) and undoes nothing; the
//   installation stands, so the run succeeded.
// - ERROR, then exit 0: the engine has rolled back and said why; an exit
//   code cannot bring the installation back, so the run failed for that
//   reason.
// - The exit alone (the back end died, or its messages were lost): the exit
//   code is all there is. It is acted on kTerminateDelay later, so that a
//   message already on its way decides instead; an ERROR then is a failure
//   even after exit 0, as above.
void SilentInstallerController::OnError(int code,
                                        const base::string16& message,
                                        const std::string& detail) {
  stats()->SetString("failure_reason", detail);
  VLOG(2) << "Installer error: terminating";
  SetSuccess(false);
  Terminate();
}

void SilentInstallerController::OnSuccess() {
  VLOG(2) << "Installer succeeded: terminating";
  SetSuccess(true);
  Terminate();
}

void SilentInstallerController::OnInstallerTerminated(bool success) {
  VLOG(2) << "Installer ended. Success is " << (success ? 1 : 0)
          << ". terminating";
  SetSuccess(success);
  base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("OnInstallerTerminated"),
      base::Bind(&SilentInstallerController::Terminate,
                 weak_factory_.GetWeakPtr()),
      kTerminateDelay);
}

void SilentInstallerController::SetSuccess(bool success) {
  if (termination_done_) {
    VLOG(2) << "Outcome already recorded; a later " << (success ? 1 : 0)
            << " is ignored.";
    return;
  }
  success_ = success;
}

void SilentInstallerController::Terminate() {
  if (termination_done_) {
    VLOG(2) << "Termination already done.";
    return;
  }
  termination_done_ = true;
  // An installation that succeeded needs its package no more: its deletion
  // runs while the statistics go and the back end ends, instead of after
  // them. A failed one keeps it until the fetcher goes, as the back end
  // may still be undoing its work.
  if (success_ && front_end_.fetcher())
    front_end_.fetcher()->ReleasePackage();
  // An autoupdate that succeeded has nothing worth reporting.
  const bool send = settings_->GetFlag(ENABLE_INSTALLER_STATS) &&
                    (!settings_->GetFlag(AUTOUPDATE) || !success_);
  front_end_.Finish(success_, send, /*wait_for_network=*/package_downloaded_,
                    run_loop_.QuitClosure());
}

}  // namespace installer
