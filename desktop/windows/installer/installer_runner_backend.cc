#include "desktop/windows/installer/installer_runner_backend.h"

#include <stdint.h>

#include <memory>
#include <vector>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/macros.h"
#include "base/pickle.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/ipc/installer_message.h"

namespace installer {

InstallerRunnerBackend::InstallerRunnerBackend() {}

InstallerRunnerBackend::~InstallerRunnerBackend() {
  initial_process_watcher_.StopWatching();
}

bool InstallerRunnerBackend::Run(Settings* settings) {
  settings_ = settings;
  // Before anything else: the front end that started this process may be
  // killed at any moment, and the next one must then find the claim held.
  folder_claim_ =
      std::make_unique<BackendFolderClaim>(settings_->coming_install_folder());
  if (!FindInitialProcess())
    return false;
  if (!initial_process_watcher_.StartWatchingOnce(initial_process_.Get(),
                                                  this)) {
    LOG(ERROR) << "Failed watching initial process";
    return false;
  }
  installer_.AddObserver(this);
  if (settings_->status_pending()) {
    VLOG(1) << "Waiting for settings to be ready";
    settings_->AddObserver(this);
  } else {
    VLOG(1) << "Settings already obtained. Running.";
    StartInstallation();
  }
  run_loop_.Run();
  // The front end may have gone while the Status was still being computed.
  settings_->RemoveObserver(this);
  LOG(INFO) << "Installer backend exiting";
  installer_.RemoveObserver(this);
  // The final message was only queued when the loop quit: closing gives it
  // its last attempt before the process can end, whatever the engine's
  // teardown does after this returns.
  sender_.Close();
  return installer_.succeeded();
}

bool InstallerRunnerBackend::FindInitialProcess() {
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  if (command_line.HasSwitch(kInitialProcHandleSwitch)) {
    const std::string value =
        command_line.GetSwitchValueASCII(kInitialProcHandleSwitch);
    VLOG(1) << "Using initial process handle " << value;
    // The front end writes the inherited handle's 8 bytes, little-endian,
    // as 16 digits; anything shorter names no handle it wrote.
    std::vector<uint8_t> bytes;
    uint64_t handle_value = 0;
    if (!base::HexStringToBytes(value, &bytes) ||
        bytes.size() < sizeof(handle_value)) {
      LOG(ERROR) << "Failed parsing initial process handle";
      return false;
    }
    for (size_t i = sizeof(handle_value); i > 0; --i)
      handle_value = (handle_value << 8) | bytes[i - 1];
    initial_process_.Set(reinterpret_cast<HANDLE>(handle_value));
    return true;
  }
  if (command_line.HasSwitch(kInitialPidSwitch)) {
    const std::string value =
        command_line.GetSwitchValueASCII(kInitialPidSwitch);
    VLOG(1) << "Using initial pid " << value;
    unsigned pid = 0;
    if (!base::StringToUint(value, &pid)) {
      LOG(ERROR) << "Failed parsing initial pid";
      return false;
    }
    initial_process_.Set(
        ::OpenProcess(SYNCHRONIZE, /*bInheritHandle=*/FALSE, pid));
    if (!initial_process_.IsValid()) {
      LOG(ERROR) << "Failed opening initial process";
      return false;
    }
    return true;
  }
  LOG(ERROR) << "Missing information about initial process";
  return false;
}

void InstallerRunnerBackend::StartInstallation() {
  VLOG(2) << "Starting installation";
  // A sender that could not connect discards the messages: the front end
  // then learns the outcome from the exit code alone.
  ignore_result(
      sender_.Connect(GetInstallerMailslotName(settings_->status().path())));
  installer_.Install(settings_);
}

void InstallerRunnerBackend::OnPathChanged() {
  VLOG(1) << "Settings obtained. Running.";
  settings_->RemoveObserver(this);
  StartInstallation();
}

void InstallerRunnerBackend::OnInstallerRunning() {
  sender_.Send(CreateInstallerMessage(IPC_MESSAGE_INSTALLER_RUNNING).release());
}

void InstallerRunnerBackend::OnStartingNewMainProcess(bool flag) {
  VLOG(1) << "Sending IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS(" << flag << ")";
  std::unique_ptr<base::Pickle> message =
      CreateInstallerMessage(IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS);
  message->WriteInt(flag ? 1 : 0);
  sender_.Send(message.release());
}

void InstallerRunnerBackend::OnReturnedToPreviousMainProcess() {
  VLOG(1) << "Sending IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS";
  sender_.Send(
      CreateInstallerMessage(IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS)
          .release());
}

void InstallerRunnerBackend::OnTotalSteps(int total) {
  VLOG(1) << "Sending IPC_MESSAGE_TOTAL_STEPS(" << total << ")";
  std::unique_ptr<base::Pickle> message =
      CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
  message->WriteInt(total);
  sender_.Send(message.release());
}

void InstallerRunnerBackend::OnStep() {
  VLOG(1) << "Sending IPC_MESSAGE_STEP";
  sender_.Send(CreateInstallerMessage(IPC_MESSAGE_STEP).release());
}

void InstallerRunnerBackend::OnError(int code,
                                     const base::string16& message,
                                     const std::string& detail) {
  VLOG(1) << "Sending IPC_MESSAGE_ERROR(" << code << ","
          << base::WideToUTF8(message) << "," << detail << ")";
  sender_.Send(CreateErrorMessage(code, message, detail).release());
  run_loop_.Quit();
}

void InstallerRunnerBackend::OnSuccess() {
  VLOG(1) << "Sending IPC_MESSAGE_SUCCESS";
  sender_.Send(CreateInstallerMessage(IPC_MESSAGE_SUCCESS).release());
  run_loop_.Quit();
}

void InstallerRunnerBackend::OnInstallerTerminated(bool success) {
  VLOG(1) << "Installation is done: " << success;
  run_loop_.Quit();
}

void InstallerRunnerBackend::OnObjectSignaled(HANDLE object) {
  VLOG(1) << "Installer UI process ended";
  run_loop_.Quit();
}

}  // namespace installer
