// The back end's engine for one install, upgrade or uninstall. It decides
// whether it must elevate or obtain write access, builds the step list of
// the operation and runs it one step per posted task on the thread's message
// loop, reporting to its observers. Every file, folder, registry and
// shortcut change is an operation on the done list: a failure, a cancel or
// the destruction of a running engine rolls them all back; success commits
// them before it is reported. What the job is about to create outside its
// install log's reach until the log is saved (the versioned subfolder, the
// uninstall entry, the shortcuts) it records first in the install folder,
// and each job removes what the record of a killed one names
// (unfinished_job.h). Most steps are free functions that see the job
// through InstallerJob (installer_job.h); the list of each operation is
// data (StepsOf()). On the thread that made it.
//
//   installer::Installer installer;          // on a thread with a loop
//   installer.AddObserver(&runner);          // OnTotalSteps, OnStep, ...
//   installer.Install(&settings);            // the Status must be applied
//   run_loop.Run();                          // until OnSuccess or
//                                            // OnInstallerTerminated(false)

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_H_

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/process/process.h"
#include "base/strings/string16.h"
#include "base/win/object_watcher.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_job.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/installer_step_hook.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/variable_expander.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/unfinished_job.h"

namespace base {
class Lock;
class MessageLoop;
}  // namespace base

namespace installer {

class Installation;
struct FolderAccessFacts;

// Results of the hand-overs to an elevated process.
enum ElevationResult {
  ELEVATION_SUCCEEDED = 0,
  ELEVATION_NOT_POSSIBLE = 1,
  ELEVATION_CHILD_FAILED = 2,
  ELEVATION_SETUP_FAILED = 3,
};

// Who ends the job after an elevated copy did it.
enum AfterElevation {
  // The post-elevation tasks ran: the caller reports the job's success.
  AFTER_ELEVATION_SUCCEEDED,
  // The package's hand-over reports the job's end itself: it has already
  // (success or error), or its watcher will when the package is ready.
  AFTER_ELEVATION_HANDED_OVER,
};

// The steps of the engine's lists, by name.
enum class InstallerStep {
  kUninstall32BitBrowser,
  kCopyFiles,
  kCopyRootFiles,
  kInstallLauncher,
  kSetupRegistry,
  kInstallShortcuts,
  kWriteInstallerPrefs,
  kInstallComponents,
  kFinalizeInstallation,
  kPostInstallationTask,
  kCleanupRegistry,
  kRemoveInstalledFiles,
  kRemoveOldRootFiles,
  kUpdateShortcuts,
  kPreserveStatus,
  kRemoveShortcuts,
  kFinalizeUninstallation,
  kUninstallComponents,
  kRemoveInstallerPrefs,
  kCleanupAfterUninstall,
};

// The steps of an |operation|'s job, in order; none for
// OPERATION_UNDECIDED.
std::vector<InstallerStep> StepsOf(InstallationOperation operation);

// Whether |step| copies the package's files (in batches, a task each).
bool CopiesFiles(InstallerStep step);

class Installer : public base::win::ObjectWatcher::Delegate,
                  public VariableExpander,
                  private InstallerJob,
                  private InstallerStepControl {
 public:
  Installer();
  // Cancels (rolls back) a job under way; otherwise commits the done list.
  ~Installer() override;

  void AddObserver(InstallerObserver* observer);
  void RemoveObserver(InstallerObserver* observer);

  // Starts a job with |settings|, which must have their Status applied and
  // outlive the job; they are frozen from now on. Nothing may be under way.
  void Install(Settings* settings);

  // Rolls back every operation done, resets the state and tells the
  // observers OnInstallerTerminated(false). Steps already posted do nothing.
  void Cancel();

  bool running() const { return running_; }
  // The folder-permission process holding its grant for this job, or the
  // process that started this elevated copy; 0 when none.
  uint32_t second_installer_pid() const { return second_installer_pid_; }
  bool succeeded() const { return succeeded_; }
  const InstallLog& install_log() const { return install_log_; }
  InstallLog* mutable_install_log() { return &install_log_; }
  // The Settings of the job under way; null when idle.
  Settings* settings() const { return settings_; }
  // While set, GetRegistryLog() hands out the install log's lists, so that
  // the registry rows applied are recorded.
  void set_record_registry(bool record) { record_registry_ = record; }

  // VariableExpander:
  base::string16 ExpandVariable(const base::string16& name) const override;
  InstallLog::RegistryList* GetRegistryLog(HKEY root) override;

  // Posts the next step of the list and tells the observers OnStep.
  void ScheduleNextStep() override;
  // Ends the job successfully: its record of what it was about to create
  // gives way to its install log, the done list is committed, then
  // OnSuccess and the state is reset.
  void OnInstallationSucceeded();

  // For tests that run single steps: a job with |settings| is under way,
  // its package lies in |package_folder| and one step is left to schedule.
  void PrepareStepForTesting(Settings* settings,
                             const base::FilePath& package_folder);
  // Runs |step| at once, as the job's list would; a copy step from the
  // file at |first_file| of its list.
  void RunStepForTesting(InstallerStep step, int first_file = 0);

  // For tests of what the steps share: the engine as its steps see it.
  InstallerJob* JobForTesting() { return this; }

 private:
  // base::win::ObjectWatcher::Delegate: the interrupted event cancels the
  // job; the package-ready event hands over to the package's installer.
  void OnObjectSignaled(HANDLE object) override;

  // The decisions that precede the steps, then the first step.
  void Run();
  // InstallerJob: OnError to the observers, then Cancel(); returns
  // |message| for the caller's ERROR line.
  std::string ReportErrorAndCancel(int code,
                                   const base::string16& argument,
                                   const std::string& message) override;

  // Hand-overs. RunElevated() also runs what follows an elevated copy's
  // success and says in |*after| who ends the job.
  ElevationResult RunElevated(AfterElevation* after);
  ElevationResult RunElevatedPermissionHelper(const base::FilePath& folder,
                                              bool permanent);
  void WaitForPackage(bool after_elevation);

  // Restores the folder's access rules, signals the folder-permission
  // process, forgets the Settings and drops every step still posted.
  void ResetState();
  // Posts |task| for the current job only: a task of a job that has ended
  // (cancelled, succeeded, destroyed) does nothing when it runs.
  void PostJobTask(const char* location_name, const base::Closure& task);
  void RunJobTask(const base::Closure& task);
  // Runs in place of a step that the test's step hook refuses: the step
  // fails as a step that reports an error does.
  void RefuseStep();
  // Runs the step at |index| of the list, or what the test's step hook
  // does in its place.
  void RunStep(size_t index);
  // InstallerStepControl and InstallerJob: the last step's OnStep, then the
  // success.
  void FinishJob() override;
  // InstallerJob:
  const Settings& GetSettings() const override;
  const base::FilePath& GetPackageFolder() const override;
  InstallLog* GetInstallLog() override;
  [[nodiscard]] bool Execute(std::unique_ptr<Operation> operation) override;
  Installation* GetUninstalledInstallation() override;
  uint32_t GetSecondInstallerPid() const override;
  bool HoldsTemporaryFolderGrant() const override;
  std::vector<base::FilePath> GetLeftoverSubfolders() const override;
  [[nodiscard]] bool RecordShortcuts(
      const std::vector<base::FilePath>& shortcuts) override;

  // Adds |added| to the job's record of what it is about to create
  // (unfinished_job.h) before it creates them: the first time through an
  // operation on the done list, whose rollback removes what the record
  // names. False, with an ERROR line, when the record cannot be written;
  // the job must not create them then.
  [[nodiscard]] bool Record(const UnfinishedJobEntries& added);

  // Where ObtainFolderAccess() leaves the job.
  enum class FolderAccess {
    // The folder is writable: the job goes on in this process.
    kHere,
    // An elevated copy had the job and its end has been reported, or the
    // package's hand-over will report it.
    kHandedOver,
    // An error was reported and the job cancelled.
    kEnded,
  };

  // The phases of Run(), in order. Each that returns a bool returns false
  // after reporting an error (the job is cancelled then).
  // The operation is one this process can do, and its package folder.
  [[nodiscard]] bool CheckJob();
  [[nodiscard]] bool WatchInterruptedEvent();
  // The process that started this elevated copy, if one did.
  void ReadParentPid();
  // What DecideFolderAccess() needs of the Settings, the status and the
  // token; the probes left unknown.
  FolderAccessFacts CheckFolderAccessFacts() const;
  // Follows DecideFolderAccess() until the folder is writable or the job
  // went elsewhere or failed.
  FolderAccess ObtainFolderAccess();
  // Removes the temporary files of killed jobs' writes, and puts back, or
  // removes, what their deletions set aside in the folder
  // (set_aside_copies.h), and examines the folder again when something came
  // back, before this job reads it for its names and steps; then removes
  // the copies of the install log that a killed upgrade archived, before a
  // step acts on the archived logs.
  [[nodiscard]] bool FinishKilledDeletions();
  // Removes what killed jobs of the folder left and their records name,
  // before this job chooses names of its own.
  void RemoveLeftovers();
  // The fields of the install log known before the steps.
  void StartInstallLog();
  // The package's lists, or the uninstall's first removal; the
  // installation's experiments.
  [[nodiscard]] bool PrepareOperation();

  // What the phases share; the same contract about errors.
  [[nodiscard]] bool HandleElevationResult(ElevationResult result,
                                           const char* not_possible,
                                           const char* child_failed,
                                           const char* setup_failed);
  // Hands the whole job to an elevated copy and ends the job by what came
  // of it: exactly one success or one error.
  void RunElevatedJob();
  [[nodiscard]] bool CreateInstallFolder();
  void SaveLastInstallPath();
  // The package's file lists and the versioned subfolder, recorded with
  // the root files that are not there yet before anything is made
  // (unfinished_job.h).
  [[nodiscard]] bool ReadPackageLists();
  // Every entry of both file lists, before anything is copied: the lists
  // are package files, and one that leaves the package or the install
  // folder fails the job with the copy error.
  [[nodiscard]] bool ConfinePackageLists();
  // The experiments recorded by the installation being upgraded.
  void ApplyInstallationExperiments();
  void BuildSteps(InstallationOperation operation);
  // |step| bound to this engine; a copy step from |first_file| on.
  base::Closure BindStep(InstallerStep step, int first_file);

  // The steps that need more of the engine than InstallerJob: the copies
  // report each file, and the registry step and the replacement of a 32-bit
  // installation share its uninstaller's process. Each ends by scheduling
  // the next step or by reporting an error.
  void StepUninstall32BitBrowser();
  void StepCopyFiles(int index);
  void StepCopyRootFiles(int index);
  // Copies the next files of |list| from |index| on, then posts
  // |continuation| with the index after them.
  void StepCopyFile(int index,
                    const std::vector<std::string>& list,
                    const base::Callback<void(int)>& continuation,
                    std::vector<base::FilePath>* copied,
                    bool root);
  void StepSetupRegistry();

  base::MessageLoop* message_loop_;
  std::unique_ptr<SecurityInfo> security_info_;
  OperationList done_;
  base::ObserverList<InstallerObserver> observers_;
  base::FilePath package_folder_;
  std::vector<std::string> files_list_;
  std::vector<std::string> root_files_list_;
  Settings* settings_ = nullptr;
  InstallLog install_log_;
  base::string16 uninstall_command_;
  bool running_ = false;
  bool succeeded_ = false;
  bool record_registry_ = false;
  base::win::ScopedHandle undo_permission_event_;
  uint32_t second_installer_pid_ = 0;
  base::win::ScopedHandle package_ready_event_;
  base::win::ScopedHandle interrupted_event_;
  base::Process child_process_;
  base::win::ObjectWatcher package_ready_watcher_;
  base::win::ObjectWatcher interrupted_watcher_;
  bool after_elevation_ = false;
  std::unique_ptr<Installation> uninstalled_installation_;
  // The record of what this job creates (unfinished_job.h): the folder it
  // lies in, once the job has written it; what earlier jobs left and could
  // not be removed, which stays in it; and this job's own entries.
  base::FilePath record_folder_;
  UnfinishedJobEntries leftovers_kept_;
  UnfinishedJobEntries recorded_;
  // The job's steps, in order.
  struct Step {
    base::Closure run;
    bool copies_files;
  };
  std::vector<Step> steps_;
  size_t next_step_ = 0;
  // Invalidated by ResetState(): the posted steps of an ended job are bound
  // to weak pointers and do nothing.
  base::WeakPtrFactory<Installer> job_weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(Installer);
};

// The uninstall key of this version, followed by |suffix|.
base::string16 UninstallKeyPath(const base::string16& suffix);

// Deletes the message center's shortcuts of older versions from the user's
// start menu.
void RemoveMessageCenterShortcuts();

// Deletes the autoupdate task of the installation |*application_id| and
// the orphaned tasks, then empties |*application_id|.
void DeleteAutoupdateTask(std::string* application_id);

// Elevation is possible: the user is an administrator, the system is older
// than user account control, or its policy leaves it on.
bool IsUacEnabled();

// Grants the built-in Administrators group full access to |event|, which
// an elevated process of another user must open. Logs its failures.
[[nodiscard]] bool FixEventACL(HANDLE event);

namespace internal {

// Waits for the folder-permission |process| to end or to signal |granted|;
// ELEVATION_SUCCEEDED when the grant was signalled, even by a process that
// has ended since.
ElevationResult WaitForPermissionGrant(HANDLE process, HANDLE granted);

}  // namespace internal

// Tells the shell and every window that the browsers' registration
// changed.
void BroadcastBrowserRegistrationChange();

// The experiment entry of a feature: its name, "@", then "1" (enabled) or
// "2" (disabled).
std::string MakeExperimentEntry(const std::string& feature, bool enabled);

// Where |recorded|, a path an install log names relative to |folder|, lies:
// |folder| joined with it, in |*path|. The log is a file in the install
// folder and not trusted (damaged, edited, or written by an older version),
// yet deletions follow it: false, with an ERROR line, when the rule of
// RefuseRelativePath() (relative_path.h), which the package's file lists
// follow too, refuses it: empty, rooted, with a colon, a parent folder
// ("..") or a device name, or resolving, once the system has normalised the
// name, to |folder| itself or outside it.
[[nodiscard]] bool ConfineToInstallFolder(const base::FilePath& folder,
                                          const base::FilePath& recorded,
                                          base::FilePath* path);

// Deletes the archived install logs of |install_folder|
// (ListArchivedInstallLogs()) that are copies of its install log
// (GetInstallLogFile()): their bytes are the log's, or the first of them
// (a copy cut short). An upgrade archives the log by copy and its final
// save replaces the log; one that ended before (killed) leaves a copy that
// names the files of the installation still there, and a later upgrade
// deletes for good the files of every archived log. Nothing is lost with
// the copy: the log names the same. A log the engine archived whole is one
// document, which no other log it wrote begins with. How many were
// deleted.
int RemoveArchivedCopiesOfTheInstallLog(const base::FilePath& install_folder);

struct RegistryEntryTemplate;

// Makes the registry step apply |count| |rows| instead of the registry table
// for the life of the object.
class ScopedSetupRegistryRowsForTesting {
 public:
  ScopedSetupRegistryRowsForTesting(const RegistryEntryTemplate* rows,
                                    size_t count);
  ~ScopedSetupRegistryRowsForTesting();

 private:
  const RegistryEntryTemplate* previous_rows_;
  size_t previous_count_;

  DISALLOW_COPY_AND_ASSIGN(ScopedSetupRegistryRowsForTesting);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_H_
