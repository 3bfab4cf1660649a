#include "desktop/windows/installer/installer_folder_access.h"

#include <string>

#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const char kSilentRefusal[] =
    "Installation requires elevation, but cannot elevate when silent";
const char kSingleProfileRefusal[] =
    "Single profile installations are only allowed to locations where the "
    "user has write access";
const char kNoGrant[] =
    "Could not obtain write permissions to installation folder";

// The facts of a row, but for the probes: a per-user job of a standard
// user into an existing folder, with what the row names.
enum Fact : unsigned {
  kAllUsers = 1 << 0,
  kSilent = 1 << 1,
  kSingleProfileInstall = 1 << 2,
  kSingleProfile = 1 << 3,
  kComponents = 1 << 4,
  kFolderSingleProfile = 1 << 5,
  kFolderMissing = 1 << 6,
  kParentWritable = 1 << 7,
  kElevated = 1 << 8,
};

FolderAccessFacts MakeFacts(unsigned facts,
                            Probe folder_access,
                            Probe own_grant,
                            Probe linked_admin) {
  FolderAccessFacts made;
  made.all_users = facts & kAllUsers;
  made.silent = facts & kSilent;
  made.single_profile_install = facts & kSingleProfileInstall;
  made.single_profile = facts & kSingleProfile;
  made.components = facts & kComponents;
  made.folder_single_profile = facts & kFolderSingleProfile;
  made.folder_missing = facts & kFolderMissing;
  made.parent_writable = facts & kParentWritable;
  made.elevated_admin = facts & kElevated;
  made.folder_access = folder_access;
  made.own_grant = own_grant;
  made.linked_admin = linked_admin;
  return made;
}

// Each row: facts -> the plan. The rows walk the decision in the order the
// engine asks it, each outcome with the rows on either side of its
// boundaries.
TEST(FolderAccessDecisionTest, Table) {
  using M = FolderAccessMove;
  using P = FolderProbe;
  const Probe kUnasked = Probe::kNotAsked;
  const Probe kYes = Probe::kYes;
  const Probe kNo = Probe::kNo;
  const struct {
    const char* name;
    unsigned facts;
    Probe folder_access;
    Probe own_grant;
    Probe linked_admin;
    M move;
    // kFail: the error and the message; kProbeFolder: how; kAskHelper,
    // kRunHere: whether the grant lasts.
    int error;
    const char* message;
    P folder_probe;
    bool lasting_grant;
  } kRows[] = {
      // Nobody can consent to a silent all-users job's elevation.
      {"all users, silent, standard user", kAllUsers | kSilent, kUnasked,
       kUnasked, kUnasked, M::kFail, IDS_INSTALL_ERROR, kSilentRefusal},
      {"all users, silent, elevated", kAllUsers | kSilent | kElevated, kUnasked,
       kUnasked, kUnasked, M::kProbeFolder, 0, nullptr, P::kAskSystem},
      {"all users, standard user", kAllUsers, kUnasked, kUnasked, kUnasked,
       M::kProbeFolder, 0, nullptr, P::kAskSystem},
      {"silent, standard user", kSilent, kUnasked, kUnasked, kUnasked,
       M::kProbeFolder, 0, nullptr, P::kAskSystem},

      // How the folder is probed: the status's probe of the parent of a
      // missing folder speaks for this process, but not for a job that
      // goes to an elevated copy.
      {"existing folder", 0, kUnasked, kUnasked, kUnasked, M::kProbeFolder, 0,
       nullptr, P::kAskSystem},
      {"missing folder, writable parent", kFolderMissing | kParentWritable,
       kUnasked, kUnasked, kUnasked, M::kProbeFolder, 0, nullptr,
       P::kMakeFolderThenAskSystem},
      {"missing folder, parent not writable", kFolderMissing, kUnasked,
       kUnasked, kUnasked, M::kProbeFolder, 0, nullptr, P::kTakeParentRefusal},
      {"existing folder, parent writable", kParentWritable, kUnasked, kUnasked,
       kUnasked, M::kProbeFolder, 0, nullptr, P::kAskSystem},
      {"missing folder, writable parent, all users, standard user",
       kFolderMissing | kParentWritable | kAllUsers, kUnasked, kUnasked,
       kUnasked, M::kProbeFolder, 0, nullptr, P::kAskSystem},
      {"missing folder, parent not writable, all users, elevated",
       kFolderMissing | kAllUsers | kElevated, kUnasked, kUnasked, kUnasked,
       M::kProbeFolder, 0, nullptr, P::kTakeParentRefusal},

      // A new single-profile installation needs a folder its user writes,
      // whoever would do the job.
      {"new single profile, not writable", kSingleProfileInstall, kNo, kUnasked,
       kUnasked, M::kFail, IDS_INSUFFICIENT_PRIVILEGES, kSingleProfileRefusal},
      {"new single profile, not writable, all users, standard user",
       kSingleProfileInstall | kAllUsers, kNo, kUnasked, kUnasked, M::kFail,
       IDS_INSUFFICIENT_PRIVILEGES, kSingleProfileRefusal},
      {"single profile into a single-profile folder, not writable",
       kSingleProfileInstall | kFolderSingleProfile, kNo, kUnasked, kUnasked,
       M::kTakeOwnGrant},
      {"single-profile flag of an upgrade, not writable", kSingleProfile, kNo,
       kUnasked, kUnasked, M::kTakeOwnGrant},

      // An all-users job of a standard user goes to an elevated copy.
      {"all users, standard user, writable", kAllUsers, kYes, kUnasked,
       kUnasked, M::kElevateJob},
      {"all users, standard user, not writable", kAllUsers, kNo, kUnasked,
       kUnasked, M::kElevateJob},
      {"all users, elevated, writable", kAllUsers | kElevated, kYes, kUnasked,
       kUnasked, M::kRunHere},

      // Writable: here; a new single profile of an administrator with a
      // lasting grant to its user.
      {"writable", 0, kYes, kUnasked, kUnasked, M::kRunHere},
      {"new single profile, writable, elevated",
       kSingleProfileInstall | kElevated, kYes, kUnasked, kUnasked, M::kRunHere,
       0, nullptr, P::kAskSystem, true},
      {"new single profile, writable, standard user", kSingleProfileInstall,
       kYes, kUnasked, kUnasked, M::kRunHere},
      {"single profile into a single-profile folder, writable, elevated",
       kSingleProfileInstall | kFolderSingleProfile | kElevated, kYes, kUnasked,
       kUnasked, M::kRunHere},

      // Not writable: this process's own grant, then an elevated copy for
      // an administrator behind user account control, else the helper.
      {"not writable", 0, kNo, kUnasked, kUnasked, M::kTakeOwnGrant},
      {"not writable, elevated", kElevated, kNo, kUnasked, kUnasked,
       M::kTakeOwnGrant},
      {"own grant taken", 0, kNo, kYes, kUnasked, M::kRunHere},
      {"own grant taken, elevated", kElevated, kNo, kYes, kUnasked,
       M::kRunHere},
      {"own grant refused, elevated", kElevated, kNo, kNo, kUnasked, M::kFail,
       IDS_INSUFFICIENT_PRIVILEGES, kNoGrant},
      {"own grant refused, standard user", 0, kNo, kNo, kUnasked,
       M::kProbeLinkedAdmin},
      {"own grant refused, administrator behind user account control", 0, kNo,
       kNo, kYes, M::kElevateJob},
      {"own grant refused, no administrator", 0, kNo, kNo, kNo, M::kAskHelper},
      {"own grant refused, no administrator, single profile", kSingleProfile,
       kNo, kNo, kNo, M::kAskHelper, 0, nullptr, P::kAskSystem, true},
      {"own grant refused, no administrator, components", kComponents, kNo, kNo,
       kNo, M::kAskHelper, 0, nullptr, P::kAskSystem, true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const FolderAccessPlan plan = DecideFolderAccess(MakeFacts(
        row.facts, row.folder_access, row.own_grant, row.linked_admin));
    EXPECT_EQ(row.move, plan.move);
    if (row.move == M::kFail) {
      EXPECT_EQ(row.error, plan.error);
      ASSERT_NE(nullptr, plan.message);
      EXPECT_EQ(std::string(row.message), plan.message);
    }
    if (row.move == M::kProbeFolder) {
      EXPECT_EQ(row.folder_probe, plan.folder_probe);
    }
    if (row.move == M::kAskHelper) {
      EXPECT_EQ(row.lasting_grant, plan.permanent_grant);
    }
    if (row.move == M::kRunHere) {
      EXPECT_EQ(row.lasting_grant, plan.grant_permanently);
    }
  }
}

}  // namespace
}  // namespace installer
