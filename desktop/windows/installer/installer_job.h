// What a step of the installer engine sees of the job it belongs to: the
// job's Settings and package, its install log and done list, and the two
// ways a step ends. The engine (Installer) is the one implementation; the
// steps that need no more of it are free functions over it, declared below,
// so that what such a step may touch is written down.
//
//   void StepPreserveStatus(InstallerJob* job) {
//     if (!job->Execute(std::make_unique<CreateFolderOperation>(folder)))
//       LOG(WARNING) << "Could not create " << folder.value();
//     job->ScheduleNextStep();
//   }
//
// On the engine's thread, while the job runs; a step ends exactly once.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_JOB_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_JOB_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string16.h"

namespace installer {

class Installation;
class Operation;
class Settings;
struct InstallLog;

class InstallerJob {
 public:
  // The job's Settings, frozen while it runs.
  virtual const Settings& GetSettings() const = 0;
  // The folder of the package being installed.
  virtual const base::FilePath& GetPackageFolder() const = 0;
  // The install log that the job saves when it succeeds.
  virtual InstallLog* GetInstallLog() = 0;
  // Does |operation| and keeps it on the job's done list, which the job's
  // failure rolls back and its success commits; false (nothing kept) when
  // it failed. See ExecuteOperation() (operation_list.h).
  [[nodiscard]] virtual bool Execute(std::unique_ptr<Operation> operation) = 0;
  // The installation an uninstall removes, read from the install folder
  // when first asked for in the job: the steps after the removal of its
  // "installer_prefs.json" still need its profile and data folders.
  virtual Installation* GetUninstalledInstallation() = 0;
  // The other installer process of the job (the folder-permission helper
  // or the process that started this elevated copy); 0 when none.
  virtual uint32_t GetSecondInstallerPid() const = 0;
  // The folder-permission helper holds a grant on the install folder that
  // ends with the job.
  virtual bool HoldsTemporaryFolderGrant() const = 0;
  // The versioned subfolders that killed jobs left (unfinished_job.h) and
  // that the removal at this job's start could not take whole, as a file
  // in one was in use: an uninstall's own running setup executable, when
  // it runs from one. The uninstall leaves what stays to its clean-up.
  virtual std::vector<base::FilePath> GetLeftoverSubfolders() const = 0;
  // Records the |shortcuts| the job is about to make, before it makes them,
  // so that a later job removes them when this one is killed before its
  // install log lists them (unfinished_job.h). False when the record cannot
  // be written: the job must not make them then.
  [[nodiscard]] virtual bool RecordShortcuts(
      const std::vector<base::FilePath>& shortcuts) = 0;

  // Ends the step: the next one is posted.
  virtual void ScheduleNextStep() = 0;
  // Ends the step and the job: OnError(|code|, |argument|) to the
  // observers, then the job is cancelled. Returns |message| for the
  // caller's ERROR line.
  virtual std::string ReportErrorAndCancel(int code,
                                           const base::string16& argument,
                                           const std::string& message) = 0;
  // Ends the last step and the job: OnStep, then OnSuccess.
  virtual void FinishJob() = 0;

 protected:
  virtual ~InstallerJob() {}
};

// A shortcut folder and the install log field that receives the path of the
// shortcut placed there.
struct ShortcutLocation {
  base::FilePath folder;
  base::FilePath* created_path;
};

// Makes the master shortcut to |target| beside this executable, pinned with
// |pin|, and copies it into each of |locations|, recording each copy's
// path. Named with the major version when |*use_version| is set or when
// the plain name is taken in one of the folders (|*use_version| is set
// then). False when the master shortcut cannot be made.
[[nodiscard]] bool CreateMasterShortcut(
    InstallerJob* job,
    const std::vector<ShortcutLocation>& locations,
    bool pin,
    bool* use_version,
    const base::FilePath& target);

// Deletes from the folders the shortcut steps manage (the desktop and
// start menu of the users of |settings|, the quick launch) the copies of
// this product's shortcuts that a deletion set aside and a run that was
// killed before it ended left there; nothing else.
void RemoveSetAsideShortcuts(const Settings& settings);

// What finishes a job in the user's own context, after an elevated copy
// did the steps: the install log is the copy's, the user's registration
// and the components' own finishing are made, and an install or upgrade is
// finalized.
void RunPostElevationTasks(InstallerJob* job);
// Brings the user's profile in line with the new version and starts the
// browser as the Settings ask.
void FinalizeSuccessfulInstallation(InstallerJob* job);

// The steps of an install or upgrade that need no more of the engine than
// |job|.
// Copies the launcher into the install folder (also as the browser's
// executable where an older installation had it so), the tracking data and
// the pref default overrides the package brings.
void StepInstallLauncher(InstallerJob* job);
// Writes the installer prefs of the installation.
void StepWriteInstallerPrefs(InstallerJob* job);
// Runs the installers of the components the command line names and records
// those that succeeded in the install log.
void StepInstallComponents(InstallerJob* job);
// Saves the install log (an upgrade's in place of the installation's log,
// which a failure puts back), makes the browser the default one as the
// Settings ask, tells the system of the registration and creates the
// autoupdate task.
void StepFinalizeInstallation(InstallerJob* job);
// FinalizeSuccessfulInstallation(), then ends the job.
void StepPostInstallationTask(InstallerJob* job);
// Makes the shortcuts the Settings ask for.
void StepInstallShortcuts(InstallerJob* job);
// Brings the shortcuts of the installation being upgraded in line with the
// Settings: removed, made again, renamed or made anew, and the pin.
void StepUpdateShortcuts(InstallerJob* job);

// The steps of an upgrade (and, for the first, an uninstall) that need no
// more of the engine than |job|.
// Deletes the files of the installations whose logs an earlier upgrade
// archived, and those logs, when their files are gone.
void StepRemoveInstalledFiles(InstallerJob* job);
// Deletes the root files that the log of the installation being upgraded
// lists.
void StepRemoveOldRootFiles(InstallerJob* job);
// Archives a copy of the install log of the installation being upgraded;
// the log itself stays until StepFinalizeInstallation() replaces it.
void StepPreserveStatus(InstallerJob* job);
// Deletes the registry keys and values that the log of the installation
// being upgraded or uninstalled records, only where the registry table
// writes.
void StepCleanupRegistry(InstallerJob* job);

// The steps of an uninstall that need no more of the engine than |job|.
// Unpins the installation's shortcut and deletes its shortcuts, with the
// company's start menu folder when nothing else is in it.
void StepRemoveShortcuts(InstallerJob* job);
// Starts the uninstallers of the components the install log records.
void StepUninstallComponents(InstallerJob* job);
// Deletes the installation's status file, resets the default browser and
// shows the uninstall survey.
void StepFinalizeUninstallation(InstallerJob* job);
// Deletes the installation's installer prefs, which every pref store of
// this process lets go of first.
void StepRemoveInstallerPrefs(InstallerJob* job);
// Deletes the autoupdate task and the installation's files; what stays (in
// use) goes to the clean-up batch file, started now; the profile with the
// Settings' flag. Ends the job.
void StepCleanupAfterUninstall(InstallerJob* job);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_JOB_H_
