// How a job gets to write its install folder: it runs here, hands the whole
// job to an elevated copy, asks the elevated folder-permission helper to
// widen the folder's access list, or fails. The decision is a pure function
// of plain facts; the facts that only a probe or an attempt can tell (may
// this process write the folder, may it widen the access list itself, is
// the user an administrator behind user account control) start unknown, and
// the decision asks for each one when it needs it. The engine gathers the
// facts, asks, does what the plan says and asks again, on its own thread.
//
//   FolderAccessFacts facts;                  // from Settings, Status, token
//   facts.all_users = ...;
//   for (;;) {
//     const FolderAccessPlan plan = DecideFolderAccess(facts);
//     if (plan.move == FolderAccessMove::kTakeOwnGrant) {
//       facts.own_grant = GrantAccessToCurrentUser(...) ? Probe::kYes
//                                                       : Probe::kNo;
//       continue;
//     }
//     ...                                     // each other move ends the loop
//   }

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_FOLDER_ACCESS_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_FOLDER_ACCESS_H_

namespace installer {

// The answer of a probe or of an attempt, or kNotAsked before it was made.
enum class Probe {
  kNotAsked,
  kYes,
  kNo,
};

struct FolderAccessFacts {
  // From the Settings of the job.
  bool all_users = false;
  bool silent = false;
  // The job installs (not upgrades or uninstalls) with the single-profile
  // flag.
  bool single_profile_install = false;
  // The single-profile flag, whatever the operation.
  bool single_profile = false;
  // The job brings components (the "components" switch): their installers
  // need the folder after this process has ended.
  bool components = false;

  // From the Status of the folder.
  // The folder is a single-profile installation already.
  bool folder_single_profile = false;
  // The folder does not exist: the status probed the nearest folder above
  // it, and |parent_writable| is what it found.
  bool folder_missing = false;
  bool parent_writable = false;

  // From the process token: a member of the Administrators group with the
  // group enabled (elevated).
  bool elevated_admin = false;

  // Found by the moves that the plans ask for.
  // kProbeFolder: may this process write the folder.
  Probe folder_access = Probe::kNotAsked;
  // kTakeOwnGrant: did widening the access list for this user succeed.
  Probe own_grant = Probe::kNotAsked;
  // kProbeLinkedAdmin: is the user an administrator running unelevated.
  Probe linked_admin = Probe::kNotAsked;
};

enum class FolderAccessMove {
  // Report |error| with |message|: the job cannot get the folder.
  kFail,
  // Find |folder_access|, as |folder_probe| says.
  kProbeFolder,
  // Find |own_grant|: widen the folder's access list for this user for the
  // life of the job.
  kTakeOwnGrant,
  // Find |linked_admin|.
  kProbeLinkedAdmin,
  // Hand the whole job to an elevated copy of the installer.
  kElevateJob,
  // Have the elevated folder-permission helper widen the access list, for
  // good with |permanent_grant|, else for the life of the job; then the
  // folder must be writable.
  kAskHelper,
  // Go on in this process: the folder is writable. With |grant_permanently|
  // the current user is first granted full access for good.
  kRunHere,
};

// How the kProbeFolder move finds out.
enum class FolderProbe {
  // Ask the system whether this process may write the folder.
  kAskSystem,
  // The status found the parent of the missing folder writable: make the
  // folder, then ask the system about it.
  kMakeFolderThenAskSystem,
  // The status found the parent of the missing folder not writable: the
  // folder is not writable, without asking.
  kTakeParentRefusal,
};

struct FolderAccessPlan {
  FolderAccessMove move = FolderAccessMove::kFail;
  // kFail: the message id of the report and the detail for the log.
  int error = 0;
  const char* message = nullptr;
  // kProbeFolder.
  FolderProbe folder_probe = FolderProbe::kAskSystem;
  // kAskHelper.
  bool permanent_grant = false;
  // kRunHere.
  bool grant_permanently = false;
};

// The next move of the job towards its folder, given what is known so far.
// Asked first with every Probe kNotAsked; each probe move is asked for once
// at most, and every other move is the last.
FolderAccessPlan DecideFolderAccess(const FolderAccessFacts& facts);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_FOLDER_ACCESS_H_
