/*
 * Carries out one job, an install, an upgrade or an uninstall, as tasks on the message loop of the
 * thread that made the engine. Install() posts Run(), which checks the job, gets access to the
 * install folder, clears up after killed jobs, prepares the operation and builds the list of
 * steps; ScheduleNextStep() then posts them one by one. What changes the disk or the registry goes
 * through done_, so that Cancel() can undo it until success makes it final. The job may also be
 * done by another process, elevated or started from the package, and this one then reports the
 * outcome. ResetState() ends a job here by dropping the Settings, the steps and the tasks still
 * queued.
 */
#include "desktop/windows/installer/installer.h"

#include <windows.h>

#include <utility>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_registry.h"
#include "base/features/list_feature_reader.h"
#include "base/files/file_util.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer_folder_access.h"
#include "desktop/windows/installer/installer_step_hook.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/plain_folders.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/relative_path.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/registry_entry_template.h"
#include "desktop/windows/installer/set_aside_copies.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

// FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE: what the
// steps need on the install folder.
const ACCESS_MASK kInstallFolderAccess = 0x1201BF;

// Names the files for the version's own subfolder. An install or upgrade fails if the list is
// missing or empty.
const wchar_t kFilesListName[] = L"files_list";
// Names the files that go directly into the install folder. A package may come without this list.
const wchar_t kRootFilesListName[] = L"root_files_list";
// A pref of the existing installation, expected to be a list; an upgrade applies it before it
// starts.
const char kExperimentsPref[] = "installer-experiments";
// Steers nothing here: a change of its state is only logged.
const char kTestExperiment[] = "installer-experiment-test";

// Reads a package list: one relative path a line, either line-break
// character separating, empty pieces dropped, nothing trimmed.
bool ReadFileList(const base::FilePath& path, std::vector<std::string>* list) {
  // Since both characters separate, "a.dll\r\nb.dll\r\n" gives a.dll and b.dll: the empty pieces
  // between \r and \n and at the end are dropped. A file that cannot be read leaves the list
  // untouched.
  std::string contents;
  if (!base::ReadFileToString(path, &contents))
    return false;
  *list = base::SplitString(contents, "\r\n", base::KEEP_WHITESPACE,
                            base::SPLIT_WANT_NONEMPTY);
  // An empty file is a success with an empty list; whether that is acceptable is for the caller to
  // decide.
  return true;
}

}  // namespace

// The engine is tied to the thread that makes it, which must already have a message loop: all
// tasks of a job are posted to that loop.
Installer::Installer()
    : message_loop_(base::MessageLoop::current()), job_weak_factory_(this) {}

// A running job is cancelled, which also tells the observers. Operations left by a job that is
// neither running nor successful are undone without telling anyone.
Installer::~Installer() {
  // A job under way is never committed half done.
  if (running_)
    Cancel();
  else if (!succeeded_ && !done_.empty())
    RollbackOperations(&done_);
  // The watchers stop before the handles are closed, since a handle must not be closed while
  // something waits on it.
  package_ready_watcher_.StopWatching();
  interrupted_watcher_.StopWatching();
  package_ready_event_.Close();
  interrupted_event_.Close();
  steps_.clear();
  DeleteOperations(&done_);
}

void Installer::AddObserver(InstallerObserver* observer) {
  observers_.AddObserver(observer);
}

void Installer::RemoveObserver(InstallerObserver* observer) {
  observers_.RemoveObserver(observer);
}

// Returns at once; the work begins when the loop reaches Run(). The Settings must outlast the job,
// and there must be neither another job under way nor a Status still pending: breaking either rule
// ends the process.
void Installer::Install(Settings* settings) {
  LOG(INFO) << "Beginning installation";
  CHECK(!settings_) << "An installation is already under way";
  CHECK(!settings->status_pending()) << "The Settings wait for a Status";
  // The operations of an earlier job that succeeded are final: a failure of
  // this job must not take them back.
  DeleteOperations(&done_);
  settings->DisallowChanges();
  settings_ = settings;
  succeeded_ = false;
  // What the last job left in the log and the lists is cleared here and not in ResetState(), so
  // the log can still be read after a job has ended.
  install_log_ = InstallLog();
  files_list_.clear();
  root_files_list_.clear();
  // A plain pointer is enough for this and the other job tasks: PostJobTask() wraps them in a call
  // bound to a weak pointer, which is dropped when the engine goes.
  PostJobTask("Run", base::Bind(&Installer::Run, base::Unretained(this)));
}

// The order matters: undoing needs the folder access that ResetState() gives back, so it comes
// first. The observers hear of it last, when the engine is ready for another job.
void Installer::Cancel() {
  LOG(INFO) << "Installation cancelled";
  RollbackOperations(&done_);
  ResetState();
  for (InstallerObserver& observer : observers_)
    observer.OnInstallerTerminated(false);
}

// Used after success, after cancelling, and when the package's installer takes over. It leaves
// done_, succeeded_ and the install log alone, as these are dealt with by its callers or by the
// next Install().
void Installer::ResetState() {
  if (security_info_ && !RestoreSecurity(&security_info_))
    LOG(WARNING) << "Could not restore the access rules of the install folder";
  // Whoever made the temporary grant waits for this event to take it back. It has to be set before
  // the handle is closed, or the signal could not be given any more.
  if (undo_permission_event_.IsValid()) {
    ::SetEvent(undo_permission_event_.Get());
    undo_permission_event_.Close();
  }
  // The events of this job mean nothing to the next one; a package that
  // becomes ready after the job ended must not start its installer.
  interrupted_watcher_.StopWatching();
  interrupted_event_.Close();
  package_ready_watcher_.StopWatching();
  package_ready_event_.Close();
  // From here on PostJobTask() posts nothing, and GetSettings() must not be called.
  settings_ = nullptr;
  uninstalled_installation_.reset();
  record_folder_.clear();
  leftovers_kept_ = UnfinishedJobEntries();
  recorded_ = UnfinishedJobEntries();
  uninstall_command_.clear();
  running_ = false;
  record_registry_ = false;
  steps_.clear();
  next_step_ = 0;
  // Tasks of this job that are already in the queue hold weak pointers and do nothing when the
  // loop reaches them.
  job_weak_factory_.InvalidateWeakPtrs();
}

// Every task of a job goes through here, so that none outlives its job. A step bound to a free
// function could not be bound to a weak pointer itself; the wrapper around it can.
void Installer::PostJobTask(const char* location_name,
                            const base::Closure& task) {
  // A step that goes on after its job ended (an observer cancelled from
  // OnStep) must not post more of that job.
  if (!settings_)
    return;
  // The location is put together from the name passed in, so that a task shows which method posted
  // it and not just this line.
  message_loop_->task_runner()->PostTask(
      tracked_objects::Location(location_name, __FILE__, __LINE__, nullptr),
      base::Bind(&Installer::RunJobTask, job_weak_factory_.GetWeakPtr(), task));
}

// Exists only to be bound to a weak pointer: once that is invalidated, the call and the task
// inside it are skipped.
void Installer::RunJobTask(const base::Closure& task) {
  task.Run();
}

// Posted in place of a refused step, so the failure arrives when the step would have run and not
// inside ScheduleNextStep().
void Installer::RefuseStep() {
  LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(),
                                     "Step refused by the step hook");
}

// Posts the next step and moves on by one. Without a job under way it only logs, as after a
// cancel; with a job but no step left it fails the job, because a finished job has to end through
// FinishJob().
void Installer::ScheduleNextStep() {
  if (!running_) {
    LOG(ERROR) << "No installation under way to schedule a step of";
    return;
  }
  if (next_step_ >= steps_.size()) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(),
                                       "No step left to schedule");
    return;
  }
  // The hook is asked now, before the task is posted. Without a hook every step runs.
  InstallerStepHook* hook = GetInstallerStepHook();
  // The index is copied into the task, so the increment below does not change which step runs.
  PostJobTask("ScheduleNextStep",
              hook && !hook->ShouldRunStep(next_step_)
                  ? base::Bind(&Installer::RefuseStep, base::Unretained(this))
                  : base::Bind(&Installer::RunStep, base::Unretained(this),
                               next_step_));
  for (InstallerObserver& observer : observers_)
    observer.OnStep();
  // An observer may have cancelled in OnStep, which set the index to 0. It is then left at 1, and
  // BuildSteps() puts it back to 0 for the next job.
  ++next_step_;
}

// Tells the hook which step this is and whether it is the last: with ten steps that is index 9. If
// the hook returns true it has dealt with the step itself, and the real one is not run.
void Installer::RunStep(size_t index) {
  InstallerStepInfo step;
  step.index = index;
  step.copies_files = steps_[index].copies_files;
  step.last = index + 1 == steps_.size();
  InstallerStepHook* hook = GetInstallerStepHook();
  if (hook && hook->RunInstead(step, this))
    return;
  steps_[index].run.Run();
}

// Valid only while the job is under way in this process, since ResetState() clears the pointer.
const Settings& Installer::GetSettings() const {
  return *settings_;
}

// The folder of the running executable, which CheckJob() finds; empty before the first job has got
// that far.
const base::FilePath& Installer::GetPackageFolder() const {
  return package_folder_;
}

// Points to a member that the steps fill during the job; Install() empties it for the next one.
InstallLog* Installer::GetInstallLog() {
  return &install_log_;
}

uint32_t Installer::GetSecondInstallerPid() const {
  return second_installer_pid_;
}

// The event is held exactly as long as the grant is: ResetState() signals and closes it.
bool Installer::HoldsTemporaryFolderGrant() const {
  return undo_permission_event_.IsValid();
}

// The record keeps names relative to the install folder; callers get full paths. These are the
// subfolders of earlier jobs that RemoveLeftovers() could not remove.
std::vector<base::FilePath> Installer::GetLeftoverSubfolders() const {
  std::vector<base::FilePath> folders;
  for (const base::FilePath& name : leftovers_kept_.subfolders)
    folders.push_back(settings_->install_folder().Append(name));
  return folders;
}

bool Installer::RecordShortcuts(const std::vector<base::FilePath>& shortcuts) {
  UnfinishedJobEntries added;
  added.shortcuts = shortcuts;
  return Record(added);
}

// Writes what earlier jobs left together with what this job makes: with leftover A, recorded B and
// new C, the record then names A, B and C. It has to be called before the things are created, so
// that a killed job leaves a record of them.
bool Installer::Record(const UnfinishedJobEntries& added) {
  const base::FilePath& folder = settings_->install_folder();
  UnfinishedJobEntries recorded = recorded_;
  recorded.Append(added);
  UnfinishedJobEntries all = leftovers_kept_;
  all.Append(recorded);
  if (record_folder_.empty()) {
    // The first record is an operation in done_, so cancelling undoes it with the rest. Later
    // calls only rewrite the file it made.
    if (!ExecuteOperation(&done_,
                          std::make_unique<RecordUnfinishedJobOperation>(
                              folder, GetLeftoverScope(folder), all))) {
      return false;
    }
    record_folder_ = folder;
  } else if (!StoreUnfinishedJobRecord(folder, all)) {
    return false;
  }
  // Taken over only after the record was written. After a failure the member still matches what
  // the last successful write stored.
  recorded_ = recorded;
  return true;
}

// The way for steps to change something: the operation joins those that Cancel() undoes.
bool Installer::Execute(std::unique_ptr<Operation> operation) {
  return ExecuteOperation(&done_, std::move(operation));
}

// Ends a job whose steps have all run. The extra OnStep is the one that Run() adds to the total
// beyond the number of steps.
void Installer::FinishJob() {
  for (InstallerObserver& observer : observers_)
    observer.OnStep();
  OnInstallationSucceeded();
}

// Hands the message back so that a caller can report, cancel and log in one statement. The
// cancelling is the point of such a statement, so it must not be dropped as mere logging.
// Observers get OnError first, then OnInstallerTerminated from Cancel().
std::string Installer::ReportErrorAndCancel(int code,
                                            const base::string16& argument,
                                            const std::string& message) {
  for (InstallerObserver& observer : observers_)
    observer.OnError(code, argument, message);
  // The Settings and the steps are gone after this, so a caller has nothing left to do but return.
  Cancel();
  return message;
}

// Trims the record, makes the operations final, tells the observers and resets, in that order. It
// also ends a job that another process did, which has neither a record nor leftovers here.
void Installer::OnInstallationSucceeded() {
  // An observer may have cancelled the job from the last OnStep.
  if (!running_) {
    LOG(ERROR) << "No installation under way to succeed";
    return;
  }
  // The install log, saved by now, owns what the job made; what earlier
  // jobs left and could not be removed stays recorded. Should this fail, the
  // next job finds the log owning this job's entries.
  if (!record_folder_.empty())
    ignore_result(StoreUnfinishedJobRecord(record_folder_, leftovers_kept_));
  // An uninstall's clean-up batch file takes what stays of the record's
  // subfolders, and the install folder after them: no record may keep the
  // folder. (A job handed over to another process kept nothing here, and
  // has no Settings any more.)
  if (!leftovers_kept_.empty() &&
      settings_->operation() == OPERATION_UNINSTALL) {
    ignore_result(StoreUnfinishedJobRecord(settings_->install_folder(),
                                           UnfinishedJobEntries()));
  }
  // Committed before the success is told, not when the engine goes: a
  // process ended after that point (the front end may end it once it heard
  // of the success) must leave no copy that a deletion moved aside, such
  // as a shortcut's.
  DeleteOperations(&done_);
  LOG(INFO) << "Installation succeeded";
  succeeded_ = true;
  for (InstallerObserver& observer : observers_)
    observer.OnSuccess();
  // Last, so that an observer of OnSuccess still finds the job's data, unless the package's
  // installer had taken the job over.
  ResetState();
}

// Gives the values for the placeholders of registry entries. Names are compared exactly, and an
// unknown one comes back unchanged, so a misspelt placeholder shows up as its own name in the
// result.
base::string16 Installer::ExpandVariable(const base::string16& name) const {
  if (name == L"InstallFolder")
    return settings_ ? settings_->install_folder().value() : base::string16();
  if (name == L"Version")
    return base::ASCIIToUTF16(GetFullVersion());
  if (name == L"Executable")
    return base::ASCIIToUTF16(GetExeFileName());
  if (name == L"Product")
    return base::ASCIIToUTF16(GetProductName());
  if (name == L"Company")
    return base::ASCIIToUTF16(Branding::GetInstance()->GetCompanyName());
  if (name == L"CompanyRegistryKey")
    return GetCompanyRegistryKey();
  if (name == L"Stream")
    return base::ASCIIToUTF16(GetStreamName());
  // Empty until a step has set the command, and empty again after ResetState().
  if (name == L"Uninstall")
    return uninstall_command_;
  if (name == L"HelpURL")
    return base::UTF8ToUTF16(Branding::GetInstance()->GetUrl("help"));
  if (name == L"CompanyURL")
    return base::UTF8ToUTF16(Branding::GetInstance()->GetUrl("homepage"));
  if (name == L"DownloadsURL")
    return base::UTF8ToUTF16(Branding::GetInstance()->GetUrl("download"));
  // The space in front belongs to the value: it follows another word directly, and without 64-bit
  // nothing is left over.
  if (name == L"PackageArchitecture")
    return settings_ && settings_->x64_allowed() ? L" x64" : L"";
  return name;
}

// A null log means that entries are written without being noted down. While recording is on, every
// root other than HKEY_LOCAL_MACHINE goes to the user's list.
InstallLog::RegistryList* Installer::GetRegistryLog(HKEY root) {
  if (!record_registry_)
    return nullptr;
  return root == HKEY_LOCAL_MACHINE ? &install_log_.hklm_registry
                                    : &install_log_.hkcu_registry;
}

// Serves both watched events. The interruption is recognised by its handle, and whatever else
// comes in means that the package is ready. WaitForPackage() also calls it directly if the package
// was ready beforehand.
void Installer::OnObjectSignaled(HANDLE object) {
  if (interrupted_event_.IsValid() && object == interrupted_event_.Get()) {
    LOG(INFO) << "Installation was interrupted";
    Cancel();
    return;
  }
  LOG(INFO) << "Package is ready";
  package_ready_event_.Close();

  // The package's own installer does the job with the same Settings; this
  // process only reports how it went.
  base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
  // Has to happen before ResetState() below, which drops the Settings.
  settings_->ToCommandLine(&command_line, /*suppress_launch=*/false);
  // The value of the wait switch is the folder of the package, and the installer to run is the one
  // in it.
  command_line.SetProgram(base::CommandLine::ForCurrentProcess()
                              ->GetSwitchValuePath(kWaitForPackageSwitch)
                              .Append(L"installer.exe"));
  // Tells the new installer that the elevated part is behind it; Run() there then does only the
  // tasks meant for after it.
  if (after_elevation_)
    command_line.AppendSwitch(kPostElevatedInstallTasksSwitch);
  command_line.AppendSwitchASCII(
      crash_reporter::kCrashReporterPidSwitch,
      base::UintToString(crash_reporter::GetCrashReporterPid()));

  for (InstallerObserver& observer : observers_)
    observer.OnStartingNewMainProcess(false);
  // The package's installer takes over the folder: nothing of this job is
  // left to undo or to watch. The job itself stays under way until that
  // installer has ended, as its outcome is this job's.
  ResetState();
  // Set again because ResetState() cleared it: OnInstallationSucceeded() does nothing for a job
  // that is not running.
  running_ = true;

  LOG(INFO) << "Running installer from the package with command line: "
            << command_line.GetCommandLineString();
  base::LaunchOptions options;
  // LaunchProcess returns only when the child has ended, so this thread is blocked until then.
  options.wait = true;
  base::Process process;
  {
    // No other child may inherit handles while this one starts.
    base::AutoLock launch_lock(*GetProcessLaunchLock());
    process = base::LaunchProcess(command_line, options);
  }
  for (InstallerObserver& observer : observers_)
    observer.OnReturnedToPreviousMainProcess();

  if (!process.IsValid()) {
    LOG(ERROR) << ReportErrorAndCancel(
        IDS_INSTALL_ERROR, base::string16(),
        "Failed to start installer process from the package folder.");
    return;
  }
  int exit_code = 0;
  // The child has already ended, so a timeout of zero is enough to fetch its exit code. Any code
  // but 0 is a failure.
  if (process.WaitForExitWithTimeout(base::TimeDelta(), &exit_code) &&
      exit_code == 0) {
    OnInstallationSucceeded();
    return;
  }
  LOG(ERROR) << ReportErrorAndCancel(
      IDS_INSTALL_ERROR, base::string16(),
      "Installer process did not complete successfully.");
}

// Waits for the event that says the package is complete. The event must exist already, as it is
// only opened here; if it does not, the job fails.
void Installer::WaitForPackage(bool after_elevation) {
  LOG(INFO) << "Need to wait for actual package";
  // Kept for OnObjectSignaled(), which may run much later and chooses the new installer's switches
  // by it.
  after_elevation_ = after_elevation;
  const base::string16 event_name =
      GetPackageReadyEventName(settings_->install_folder());
  VLOG(1) << "Event name for package_ready: " << event_name;
  package_ready_event_.Set(
      ::OpenEventW(SYNCHRONIZE, FALSE, event_name.c_str()));
  if (!package_ready_event_.IsValid()) {
    LOG(ERROR) << ReportErrorAndCancel(
        IDS_INSTALL_ERROR, base::string16(),
        "Failed to open a handle to the package ready event");
    return;
  }
  // A package that became ready before this process looked needs no
  // watcher.
  if (::WaitForSingleObject(package_ready_event_.Get(), 0) == WAIT_OBJECT_0) {
    OnObjectSignaled(package_ready_event_.Get());
    return;
  }
  if (!package_ready_watcher_.StartWatchingOnce(package_ready_event_.Get(),
                                                this)) {
    LOG(ERROR) << ReportErrorAndCancel(
        IDS_INSTALL_ERROR, base::string16(),
        "Failed to watch the package ready event");
  }
}

// Turns the result of a run in another process into a report. When it returns false the job has
// already been cancelled, so the caller must only return.
bool Installer::HandleElevationResult(ElevationResult result,
                                      const char* not_possible,
                                      const char* child_failed,
                                      const char* setup_failed) {
  switch (result) {
    case ELEVATION_SUCCEEDED:
      return true;
    // The only result with an error code of its own; the other two failures share the general one
    // and differ in the message.
    case ELEVATION_NOT_POSSIBLE:
      LOG(ERROR) << ReportErrorAndCancel(IDS_ELEVATION_FAILED, base::string16(),
                                         not_possible);
      return false;
    case ELEVATION_CHILD_FAILED:
      LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(),
                                         child_failed);
      return false;
    case ELEVATION_SETUP_FAILED:
      break;
  }
  LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(),
                                     setup_failed);
  return false;
}

// Has the whole job done by an elevated process and ends it here, whether it went well or not. Its
// caller must do no more for the job.
void Installer::RunElevatedJob() {
  AfterElevation after = AFTER_ELEVATION_SUCCEEDED;
  if (!HandleElevationResult(RunElevated(&after),
                             "Elevated installation failed.",
                             "Installer process did not complete successfully.",
                             "Error when setting up the installer process")) {
    return;
  }
  VLOG(2) << "Succeeded elevated run";
  // The package's hand-over has reported the job's end, or will.
  if (after == AFTER_ELEVATION_SUCCEEDED)
    OnInstallationSucceeded();
}

// Does everything before the first step in one task. The order is needed: the folder must be
// accessible before it can be cleaned, and cleaned before its contents decide what the job is and
// which names are free.
void Installer::Run() {
  // Every return below after a report has cancelled the job.
  running_ = true;
  if (!CheckJob())
    return;
  // Here another process has already installed the files, so there is neither folder access to get
  // nor a step to run.
  if (base::CommandLine::ForCurrentProcess()->HasSwitch(
          kPostElevatedInstallTasksSwitch)) {
    LOG(INFO) << "Post elevation installation tasks only";
    RunPostElevationTasks(this);
    OnInstallationSucceeded();
    return;
  }
  if (!WatchInterruptedEvent())
    return;
  ReadParentPid();
  // Both other results mean that this process is done with the job: it was cancelled, or it ran
  // elsewhere.
  if (ObtainFolderAccess() != FolderAccess::kHere)
    return;
  // Only one kind of probe in ObtainFolderAccess() makes the folder, so it is made here for the
  // other cases.
  if (!CreateInstallFolder())
    return;

  for (InstallerObserver& observer : observers_)
    observer.OnInstallerRunning();

  if (base::CommandLine::ForCurrentProcess()->HasSwitch(
          kWaitForPackageSwitch)) {
    VLOG(2) << "Need to wait for package";
    WaitForPackage(false);
    return;
  }

  if (!FinishKilledDeletions())
    return;
  RemoveLeftovers();
  // Only now, because FinishKilledDeletions() may have had the folder examined again and the
  // operation changed with it. It must also come before PrepareOperation(), which names the new
  // subfolder after the version in the log.
  StartInstallLog();
  if (!PrepareOperation())
    return;
  BuildSteps(settings_->operation());
  // One OnStep comes with each scheduled step and one more from FinishJob().
  int total = static_cast<int>(steps_.size()) + 1;
  if (settings_->operation() != OPERATION_UNINSTALL) {
    // Each copying step is already counted once, for its first file. An install of 200 files and 3
    // root files has 10 steps, so the total is 10 + 1 + 199 + 2 = 212.
    total += static_cast<int>(files_list_.size()) - 1 +
             static_cast<int>(root_files_list_.size()) - 1;
  }
  for (InstallerObserver& observer : observers_)
    observer.OnTotalSteps(total);
  ScheduleNextStep();
}

// Refuses jobs that cannot be done at all, before anything is changed, and finds the package
// folder that the later methods rely on.
bool Installer::CheckJob() {
  if (settings_->AutoupdateFindsNothingToUpdate()) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(),
                                       kAutoupdateRefusalDetail);
    return false;
  }
  // An undecided operation has no steps, and the location is what the user can change about it.
  if (settings_->operation() == OPERATION_UNDECIDED) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_INVALID_LOCATION, base::string16(),
                                       "Settings operation invalid");
    return false;
  }
  if (!base::PathService::Get(base::DIR_EXE, &package_folder_)) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(),
                                       "Failed getting our own path");
    return false;
  }
  return true;
}

// The event's name is made from the install folder, and the event must exist already. When it is
// signalled, OnObjectSignaled() cancels the job, and because that arrives through the message loop
// it comes between steps and not within one.
bool Installer::WatchInterruptedEvent() {
  const base::string16 event_name =
      GetInstallationInterruptedEventName(settings_->install_folder());
  VLOG(1) << "Event name for interrupted installation: " << event_name;
  interrupted_event_.Set(::OpenEventW(SYNCHRONIZE, FALSE, event_name.c_str()));
  if (!interrupted_event_.IsValid()) {
    LOG(ERROR) << ReportErrorAndCancel(
        IDS_INSTALL_ERROR, base::string16(),
        "Failed to open a handle to the installation interrupted event");
    return false;
  }
  if (!interrupted_watcher_.StartWatchingOnce(interrupted_event_.Get(), this)) {
    LOG(ERROR) << ReportErrorAndCancel(
        IDS_INSTALL_ERROR, base::string16(),
        "Failed to watch the installation interrupted event");
    return false;
  }
  return true;
}

// A missing or malformed number is no error; the pid then keeps its value.
void Installer::ReadParentPid() {
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  if (!command_line.HasSwitch(kParentPidSwitch))
    return;
  // Read into a local first, because StringToUint fills its output even when it fails: "12x" would
  // leave 12 there.
  unsigned pid = 0;
  if (base::StringToUint(command_line.GetSwitchValueNative(kParentPidSwitch),
                         &pid)) {
    second_installer_pid_ = pid;
  }
  VLOG(1) << "Second installer pid: " << second_installer_pid_;
}

// Collects what can be asked without touching the folder. Folder access, the own grant and the
// linked token are left out; ObtainFolderAccess() finds them out only when the decision needs
// them.
FolderAccessFacts Installer::CheckFolderAccessFacts() const {
  const Status& status = settings_->status();
  FolderAccessFacts facts;
  facts.all_users = settings_->GetFlag(ALL_USERS_FLAG);
  facts.silent = settings_->GetFlag(SILENT);
  facts.single_profile = settings_->GetFlag(SINGLE_PROFILE);
  facts.single_profile_install =
      settings_->operation() == OPERATION_INSTALL && facts.single_profile;
  facts.components =
      base::CommandLine::ForCurrentProcess()->HasSwitch(kComponentsSwitch);
  facts.folder_single_profile = status.single_profile() == 1;
  // The folder counts as present only if the status names the folder itself as the valid parent.
  // Otherwise that is some other folder, and the write access below is that one's.
  facts.folder_missing = status.valid_parent() != settings_->install_folder();
  facts.parent_writable = status.has_write_access();
  // Without the linked token, so an administrator who is not elevated yet counts as no
  // administrator here.
  facts.elevated_admin =
      GetPrivilegeQueries()->IsUserAdmin(/*check_linked_token=*/false);
  VLOG(1) << "is_elevated_admin: " << facts.elevated_admin;
  return facts;
}

// Asks DecideFolderAccess() for the next move, carries it out and asks again with what was learnt.
// A move that stays in the loop has to fill in a fact, or the same move would come back for ever;
// the others return. The result says whether the job goes on here, was handed over or has ended.
Installer::FolderAccess Installer::ObtainFolderAccess() {
  const base::FilePath install_folder = settings_->install_folder();
  PrivilegeQueries* privileges = GetPrivilegeQueries();
  FolderAccessFacts facts = CheckFolderAccessFacts();
  for (;;) {
    const FolderAccessPlan plan = DecideFolderAccess(facts);
    switch (plan.move) {
      case FolderAccessMove::kFail:
        LOG(ERROR) << ReportErrorAndCancel(plan.error, base::string16(),
                                           plan.message);
        return FolderAccess::kEnded;

      case FolderAccessMove::kProbeFolder: {
        // Three kinds of probe: kAskSystem asks about the folder as it is,
        // kMakeFolderThenAskSystem makes it first, and for any other kind the answer is no without
        // asking.
        bool writable = true;
        if (plan.folder_probe != FolderProbe::kAskSystem) {
          VLOG(2) << "Using write permissions from the status";
          writable = plan.folder_probe == FolderProbe::kMakeFolderThenAskSystem;
          if (writable && !CreateInstallFolder())
            return FolderAccess::kEnded;
        }
        // Recorded whatever access the job gets, before it may be handed
        // on.
        if (settings_->operation() != OPERATION_UNINSTALL &&
            !settings_->GetFlag(COPY_ONLY) && !settings_->GetFlag(AUTOUPDATE)) {
          // Only for installs and upgrades the user started: a copy-only job or an automatic
          // update leaves the last path as it was.
          SaveLastInstallPath();
        }
        if (writable) {
          writable = privileges->HasAccess(
              install_folder.value(), SE_FILE_OBJECT, kInstallFolderAccess);
        }
        facts.folder_access = writable ? Probe::kYes : Probe::kNo;
        break;
      }

      case FolderAccessMove::kTakeOwnGrant:
        LOG(INFO) << "Write privileges for install folder: " << false;
        // The process changes the folder's access rules itself. The grant is not permanent: the
        // old rules go into security_info_, and ResetState() restores them.
        facts.own_grant =
            GrantAccessToCurrentUser(install_folder.value(), SE_FILE_OBJECT,
                                     kInstallFolderAccess,
                                     /*permanent=*/false, &security_info_)
                ? Probe::kYes
                : Probe::kNo;
        break;

      case FolderAccessMove::kProbeLinkedAdmin:
        // Finds out whether the user could become an administrator by elevating, which an
        // unelevated token does not show.
        facts.linked_admin =
            privileges->IsUserAdmin(/*check_linked_token=*/true) ? Probe::kYes
                                                                 : Probe::kNo;
        break;

      case FolderAccessMove::kElevateJob:
        if (facts.linked_admin == Probe::kYes)
          VLOG(1) << "Running elevated because of folder privileges";
        else
          VLOG(1) << "All users is set but we have no admin privs -> elevate";
        RunElevatedJob();
        // The same result for success and failure, as RunElevatedJob() has dealt with both.
        return FolderAccess::kHandedOver;

      case FolderAccessMove::kAskHelper:
        LOG(INFO) << "Need temporary write permissions from administrative "
                     "user";
        // Only the access is got by elevating; the job itself goes on in this process.
        if (!HandleElevationResult(
                RunElevatedPermissionHelper(install_folder,
                                            plan.permanent_grant),
                "Failed to elevate the process to give us write permissions "
                "to installation folder",
                "The process for giving us write permission to the installer "
                "folder didn't complete successfully",
                "Error when setting up the process to give us write "
                "permissions to installation folder")) {
          return FolderAccess::kEnded;
        }
        VLOG(2) << "Temporary write permission obtained";
        // A helper that ended well does not prove that this process now has access, so the system
        // is asked once more.
        if (!privileges->HasAccess(install_folder.value(), SE_FILE_OBJECT,
                                   kInstallFolderAccess)) {
          LOG(ERROR) << ReportErrorAndCancel(
              IDS_INSUFFICIENT_PRIVILEGES, base::string16(),
              "No write access to installation folder after attempting to "
              "get it via elevated process");
          return FolderAccess::kEnded;
        }
        return FolderAccess::kHere;

      case FolderAccessMove::kRunHere:
        if (plan.grant_permanently) {
          // The grant stays: a single-profile installation is used by
          // whoever runs it.
          std::unique_ptr<SecurityInfo> discarded;
          // A failure is only logged: the job itself has the access it needs already.
          if (!GrantAccessToCurrentUser(install_folder.value(), SE_FILE_OBJECT,
                                        GENERIC_ALL, /*permanent=*/true,
                                        &discarded)) {
            LOG(WARNING) << "Could not grant access to the install folder";
          }
        }
        if (facts.own_grant == Probe::kNotAsked)
          LOG(INFO) << "Write privileges for install folder: " << true;
        return FolderAccess::kHere;
    }
  }
}

// Puts the folder in order after deletions that were cut off. Returns false only if the job has
// ended because the folder, examined again, allows no operation.
bool Installer::FinishKilledDeletions() {
  const base::FilePath& install_folder = settings_->install_folder();
  // What a killed write left has no use, and no later write may find it:
  // none of this job's writes has begun yet.
  ignore_result(RemoveInterruptedWrites(install_folder));
  SetAsideSweep sweep = SweepSetAsideCopies(install_folder);
  base::FilePath start_menu;
  if (base::PathService::Get(base::DIR_START_MENU, &start_menu) &&
      PutBackSetAsideFolder(
          start_menu,
          base::UTF8ToWide(Branding::GetInstance()->GetCompanyName()))) {
    // The company's Start menu folder counts as one more thing put back, so on its own it is
    // enough to have the install folder examined again.
    ++sweep.put_back;
  }
  // After the sweep, which may have put the log back: the copy is told by
  // the log's bytes. The installation's own log names what the copy names,
  // and its files must not go the way of an older version's.
  RemoveArchivedCopiesOfTheInstallLog(install_folder);
  // Nothing came back, so what was learnt about the folder at the start still holds.
  if (sweep.put_back == 0)
    return true;
  // The folder holds more of its installation than it did when it was
  // examined: a killed uninstall's status file, for one.
  LOG(INFO) << "Examining the install folder again: " << sweep.put_back
            << " files set aside by a job that did not end are back";
  settings_->ExamineFolderAgain();
  LOG(INFO) << "Operation: " << settings_->operation();
  // The same check as in CheckJob(), needed again because examining the folder may change the
  // operation.
  if (settings_->operation() == OPERATION_UNDECIDED) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_INVALID_LOCATION, base::string16(),
                                       "Settings operation invalid");
    return false;
  }
  return true;
}

// Whatever cannot be removed stays in leftovers_kept_, and Record() writes it out again with this
// job's entries, so that a later job can try once more.
void Installer::RemoveLeftovers() {
  const base::FilePath& folder = settings_->install_folder();
  leftovers_kept_ =
      RemoveUnfinishedJobLeftovers(folder, GetLeftoverScope(folder));
}

// Fills in what is known before the first step. The subfolder follows in ReadPackageLists().
void Installer::StartInstallLog() {
  const Status& status = settings_->status();
  install_log_.copy_only = settings_->GetFlag(COPY_ONLY);
  install_log_.all_users = settings_->GetFlag(ALL_USERS_FLAG);
  install_log_.path = settings_->install_folder();
  install_log_.version = GetFullVersion();
  // An upgrade keeps the id of the installation it replaces. Any other job, and an upgrade whose
  // log has no id, gets the current time in seconds as text.
  if (settings_->operation() == OPERATION_UPGRADE &&
      !status.log().app_id.empty()) {
    install_log_.app_id = status.log().app_id;
  } else {
    install_log_.app_id = base::Int64ToString(base::Time::Now().ToTimeT());
    VLOG(1) << "AppId for new installation: " << install_log_.app_id;
  }
}

// Does the part that can still refuse the job: an install or upgrade reads and checks its package,
// and an uninstall makes sure that the program is not in use.
bool Installer::PrepareOperation() {
  const Status& status = settings_->status();
  const InstallationOperation operation = settings_->operation();
  if (operation != OPERATION_UNINSTALL) {
    if (!ReadPackageLists())
      return false;
  } else {
    // What the uninstall needs of the installer prefs is read now, before
    // a step removes the file.
    GetUninstalledInstallation();
    // A log whose subfolder leads out of the install folder names no
    // browser of this installation to look at; a folder that holds only
    // what a killed job left has none at all.
    // A subfolder that the user made a link names none either.
    base::FilePath subfolder;
    // The order of the conditions counts: confining the path fills in the subfolder that the link
    // check and the deletion then use. If one of the first three does not hold, the deletion is
    // skipped and the uninstall goes on. If the deletion fails, the job ends.
    if (status.existing_installation() &&
        ConfineToInstallFolder(settings_->install_folder(),
                               status.log().subfolder, &subfolder) &&
        PlainFolders(settings_->install_folder()).Reaches(subfolder) &&
        !ExecuteOperation(&done_, std::make_unique<DeleteFileOperation>(
                                      subfolder.AppendASCII(GetExeFileName()),
                                      /*check_in_use=*/true,
                                      /*remove_empty_parents=*/true,
                                      settings_->install_folder()))) {
      LOG(ERROR) << ReportErrorAndCancel(
          IDS_UNINSTALL_IN_USE, base::string16(),
          "Can't uninstall when " + GetExeFileName() + " is in use");
      return false;
    }
  }

  // Before the comparison below, which looks at the registry of features that this call may
  // change.
  if (operation == OPERATION_UPGRADE)
    ApplyInstallationExperiments();

  if (status.features().IsEnabled(kTestExperiment) !=
      base::FeatureRegistry::GetInstance()->IsEnabled(kTestExperiment)) {
    LOG(INFO) << "Changing the status of the test experiment.";
  }
  return true;
}

// Creates the folder as an operation, so that cancelling undoes it. One job may call this twice,
// first for the access probe and then from Run().
bool Installer::CreateInstallFolder() {
  const base::FilePath& folder = settings_->install_folder();
  if (ExecuteOperation(&done_, std::make_unique<CreateFolderOperation>(folder)))
    return true;
  LOG(ERROR) << ReportErrorAndCancel(IDS_CANNOT_CREATE_FOLDER, folder.value(),
                                     "Could not create installation folder");
  return false;
}

// A convenience for later runs, so no failure here ends the job. It is written under the user's
// own root and undone with the job if that is cancelled.
void Installer::SaveLastInstallPath() {
  VLOG(1) << "Saving last installation path.";
  std::unique_ptr<Operation> operation;
  // The engine is passed as the resolver, so the row's placeholders are filled by
  // ExpandVariable().
  if (!RegistryEntry(kLastInstallPathRow, this)
           .Apply(HKEY_CURRENT_USER, &operation) ||
      !operation) {
    LOG(ERROR) << "Could not convert kSetLastInstallPathRegOp";
    return;
  }
  if (!ExecuteOperation(&done_, std::move(operation)))
    LOG(WARNING) << "Could not write last installation path";
}

// Reads the lists, picks a free subfolder, checks every entry, records what will be made and only
// then makes the subfolder. Any failure but a missing root list ends the job.
bool Installer::ReadPackageLists() {
  VLOG(1) << "Reading files list";
  if (!ReadFileList(package_folder_.Append(kFilesListName), &files_list_)) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(),
                                       "Could not read files list");
    return false;
  }
  if (files_list_.empty()) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_INSTALL_ERROR, base::string16(),
                                       "No files in files list");
    return false;
  }
  if (ReadFileList(package_folder_.Append(kRootFilesListName),
                   &root_files_list_)) {
    LOG(INFO) << "Read root files list";
  } else {
    // Makes sure that a failed read counts as no root files.
    root_files_list_.clear();
  }

  const base::FilePath& folder = settings_->install_folder();
  const base::string16 version = base::ASCIIToUTF16(install_log_.version);
  base::string16 subfolder = version;
  // Takes the first free name: version 42.0.2393.65, then 42.0.2393.65_0, then 42.0.2393.65_1.
  // Installing the same version again needs this, because the old subfolder is removed only by a
  // later step.
  for (int counter = 0; base::PathExists(folder.Append(subfolder)); ++counter)
    subfolder = version + L"_" + base::IntToString16(counter);
  VLOG(1) << "Installation subfolder " << subfolder;
  // Set before the check below, which reads the subfolder from the log.
  install_log_.subfolder = base::FilePath(subfolder);
  if (!ConfinePackageLists())
    return false;
  UnfinishedJobEntries created;
  created.subfolders.push_back(install_log_.subfolder);
  // A root file that is there already belongs to someone else (an
  // installation being upgraded): the copy only replaces it, and a later
  // job must never remove it. One record for both, written once.
  for (const std::string& entry : root_files_list_) {
    const base::FilePath relative(base::UTF8ToUTF16(entry));
    // Asked before any file is copied; afterwards a file of this job could not be told from one
    // that was there before.
    if (!base::PathExists(folder.Append(relative)))
      created.root_files.push_back(relative);
  }
  // Recorded before the subfolder exists: a job killed between the two leaves a record of
  // something missing, not a folder that no record names.
  if (!Record(created)) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_CANNOT_CREATE_FOLDER, subfolder,
                                       "Could not record the installation "
                                       "subfolder and root files before "
                                       "creating them");
    return false;
  }
  if (!ExecuteOperation(&done_, std::make_unique<CreateFolderOperation>(
                                    folder.Append(subfolder)))) {
    LOG(ERROR) << ReportErrorAndCancel(IDS_CANNOT_CREATE_FOLDER, subfolder,
                                       "Creating installation subfolder "
                                       "failed");
    return false;
  }
  return true;
}

// Checks both lists completely before anything is copied, so a bad entry at the end of a list does
// not leave half an installation to undo.
bool Installer::ConfinePackageLists() {
  const base::FilePath& install_folder = settings_->install_folder();
  const FolderConfinement package(package_folder_);
  const FolderConfinement versioned(
      install_folder.Append(install_log_.subfolder));
  const FolderConfinement root(install_folder);
  // Pairs each list with the folder its files go to: the version's subfolder for the one, the
  // install folder itself for the other.
  const struct {
    const std::vector<std::string>* entries;
    const FolderConfinement* destination;
    base::FilePath destination_folder;
  } lists[] = {
      {&files_list_, &versioned, install_folder.Append(install_log_.subfolder)},
      {&root_files_list_, &root, install_folder},
  };
  // A folder of the install folder that the user made a link would take
  // the copy, and the deletion of what it replaces, somewhere else.
  PlainFolders plain(install_folder);
  for (const auto& list : lists) {
    for (const std::string& entry : *list.entries) {
      // The copy reads the entry from the package and writes it below the
      // destination: it must stay inside both.
      const base::FilePath relative(base::UTF8ToUTF16(entry));
      // A null refusal means that the entry is accepted, so a later check runs only if the earlier
      // ones had nothing against it, and the first reason found is the one reported.
      const char* refusal = package.Refuse(relative);
      if (!refusal)
        refusal = list.destination->Refuse(relative);
      // Looks at the folder that takes the file, not at the file: for an entry a\b.dll that is the
      // folder a below the destination.
      if (!refusal &&
          !plain.Reaches(list.destination_folder.Append(relative).DirName())) {
        refusal = "a folder on its way is a link";
      }
      if (refusal) {
        LOG(ERROR) << ReportErrorAndCancel(
            IDS_COPY_FILE_ERROR,
            list.destination_folder.Append(relative).value(),
            "Failed copying " + entry + ": " + refusal);
        return false;
      }
    }
  }
  return true;
}

// Switches on the experiments that the installation recorded. If the pref is missing or is not a
// list, it returns without changing anything.
void Installer::ApplyInstallationExperiments() {
  Installation installation(settings_->install_folder().value());
  scoped_refptr<JsonPrefStore> store = installation.GetPrefStore();
  const base::Value* value = nullptr;
  // Both pointers lead into the store, which therefore has to stay in scope until they have been
  // used.
  const base::ListValue* experiments = nullptr;
  if (!store || !store->GetValue(kExperimentsPref, &value) ||
      !value->GetAsList(&experiments)) {
    return;
  }
  base::FeatureRegistry* registry = base::FeatureRegistry::GetInstance();
  registry->ApplyReader(base::ListFeatureReader(experiments));
  // The switches of this run win over what the installation recorded.
  registry->ApplyReader(
      base::CommandLineFeatureReader(base::CommandLine::ForCurrentProcess()));
}

// The steps of each operation in the order they run. The total in Run() and the indexes given to
// the step hook follow from these lists, so adding or moving a step changes both.
std::vector<InstallerStep> StepsOf(InstallationOperation operation) {
  using S = InstallerStep;
  switch (operation) {
    case OPERATION_INSTALL:
      return {S::kUninstall32BitBrowser, S::kCopyFiles,
              S::kCopyRootFiles,         S::kInstallLauncher,
              S::kSetupRegistry,         S::kInstallShortcuts,
              S::kWriteInstallerPrefs,   S::kInstallComponents,
              S::kFinalizeInstallation,  S::kPostInstallationTask};
    case OPERATION_UPGRADE:
      // The old files go before the new ones are copied, and the registry is cleaned before the
      // new entries are written; the other way round, the cleaning could take what this job has
      // just made.
      return {S::kRemoveInstalledFiles, S::kCopyFiles,
              S::kRemoveOldRootFiles,   S::kCopyRootFiles,
              S::kInstallLauncher,      S::kCleanupRegistry,
              S::kSetupRegistry,        S::kUpdateShortcuts,
              S::kWriteInstallerPrefs,  S::kPreserveStatus,
              S::kInstallComponents,    S::kFinalizeInstallation,
              S::kPostInstallationTask};
    case OPERATION_UNINSTALL:
      // The installer prefs go near the end, but what the uninstall needs of them was already read
      // in PrepareOperation().
      return {S::kCleanupRegistry,        S::kRemoveShortcuts,
              S::kFinalizeUninstallation, S::kRemoveInstalledFiles,
              S::kUninstallComponents,    S::kRemoveInstallerPrefs,
              S::kCleanupAfterUninstall};
    case OPERATION_UNDECIDED:
      // Refused by Run() before; an empty list fails at the first step.
      break;
  }
  return {};
}

// Marks the steps that work through a list of files. RunStep() passes the mark on to the step
// hook.
bool CopiesFiles(InstallerStep step) {
  return step == InstallerStep::kCopyFiles ||
         step == InstallerStep::kCopyRootFiles;
}

// Binds every step to start at its first file and begins again at index 0, whatever an earlier job
// left there.
void Installer::BuildSteps(InstallationOperation operation) {
  steps_.clear();
  for (InstallerStep step : StepsOf(operation))
    steps_.push_back(Step{BindStep(step, 0), CopiesFiles(step)});
  next_step_ = 0;
}

// Turns a step's name into something to run. Only the two copying steps use first_file, the index
// in their list to start from. The plain pointers suffice because the engine owns the steps, and a
// posted step runs inside the wrapper of PostJobTask().
base::Closure Installer::BindStep(InstallerStep step, int first_file) {
  using S = InstallerStep;
  if (step == S::kCopyFiles) {
    return base::Bind(&Installer::StepCopyFiles, base::Unretained(this),
                      first_file);
  }
  if (step == S::kCopyRootFiles) {
    return base::Bind(&Installer::StepCopyRootFiles, base::Unretained(this),
                      first_file);
  }
  // The steps that are methods because they need more of the engine than the InstallerJob
  // interface offers.
  static const struct {
    InstallerStep step;
    void (Installer::*method)();
  } kMethods[] = {
      {S::kUninstall32BitBrowser, &Installer::StepUninstall32BitBrowser},
      {S::kSetupRegistry, &Installer::StepSetupRegistry},
  };
  for (const auto& entry : kMethods) {
    if (entry.step == step)
      return base::Bind(entry.method, base::Unretained(this));
  }
  // The steps that see no more of the engine than the job.
  static const struct {
    InstallerStep step;
    void (*function)(InstallerJob* job);
  } kJobSteps[] = {
      {S::kInstallLauncher, &StepInstallLauncher},
      {S::kWriteInstallerPrefs, &StepWriteInstallerPrefs},
      {S::kInstallComponents, &StepInstallComponents},
      {S::kFinalizeInstallation, &StepFinalizeInstallation},
      {S::kPostInstallationTask, &StepPostInstallationTask},
      {S::kInstallShortcuts, &StepInstallShortcuts},
      {S::kUpdateShortcuts, &StepUpdateShortcuts},
      {S::kRemoveInstalledFiles, &StepRemoveInstalledFiles},
      {S::kRemoveOldRootFiles, &StepRemoveOldRootFiles},
      {S::kPreserveStatus, &StepPreserveStatus},
      {S::kCleanupRegistry, &StepCleanupRegistry},
      {S::kRemoveShortcuts, &StepRemoveShortcuts},
      {S::kUninstallComponents, &StepUninstallComponents},
      {S::kFinalizeUninstallation, &StepFinalizeUninstallation},
      {S::kRemoveInstallerPrefs, &StepRemoveInstallerPrefs},
      {S::kCleanupAfterUninstall, &StepCleanupAfterUninstall},
  };
  for (const auto& entry : kJobSteps) {
    if (entry.step == step) {
      // Cast first, so that the bound pointer has the type the function takes and the step sees
      // only that interface.
      return base::Bind(entry.function,
                        base::Unretained(static_cast<InstallerJob*>(this)));
    }
  }
  // Reached only by a step that is in neither table and copies no files, so a new step has to be
  // entered above as well as in StepsOf().
  NOTREACHED();
  return base::Closure();
}

// Runs the step at once on the calling thread, without the loop, the step hook or the observers'
// OnStep. A test can start a copying step in the middle of its list through first_file.
void Installer::RunStepForTesting(InstallerStep step, int first_file) {
  BindStep(step, first_file).Run();
}

}  // namespace installer
