#include "desktop/windows/installer/installer_folder_access.h"

#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

FolderAccessPlan Plan(FolderAccessMove move) {
  FolderAccessPlan plan;
  plan.move = move;
  return plan;
}

FolderAccessPlan Fail(int error, const char* message) {
  FolderAccessPlan plan = Plan(FolderAccessMove::kFail);
  plan.error = error;
  plan.message = message;
  return plan;
}

}  // namespace

FolderAccessPlan DecideFolderAccess(const FolderAccessFacts& facts) {
  // Nobody could answer the consent prompt of an elevation.
  if (facts.all_users && facts.silent && !facts.elevated_admin) {
    return Fail(IDS_INSTALL_ERROR,
                "Installation requires elevation, but cannot elevate when "
                "silent");
  }

  if (facts.folder_access == Probe::kNotAsked) {
    FolderAccessPlan plan = Plan(FolderAccessMove::kProbeFolder);
    // The status's probe of the parent speaks for this process, unless the
    // job goes to an elevated copy anyway.
    const bool parent_decides =
        facts.folder_missing && (!facts.all_users || facts.elevated_admin);
    if (!parent_decides)
      plan.folder_probe = FolderProbe::kAskSystem;
    else if (facts.parent_writable)
      plan.folder_probe = FolderProbe::kMakeFolderThenAskSystem;
    else
      plan.folder_probe = FolderProbe::kTakeParentRefusal;
    return plan;
  }

  const bool writable = facts.folder_access == Probe::kYes;
  // A single-profile installation into a folder that is not one yet: its
  // user must be able to write there without any grant that ends.
  const bool new_single_profile =
      facts.single_profile_install && !facts.folder_single_profile;
  if (new_single_profile && !writable) {
    return Fail(IDS_INSUFFICIENT_PRIVILEGES,
                "Single profile installations are only allowed to locations "
                "where the user has write access");
  }
  if (facts.all_users && !facts.elevated_admin)
    return Plan(FolderAccessMove::kElevateJob);
  if (writable) {
    FolderAccessPlan plan = Plan(FolderAccessMove::kRunHere);
    // A single-profile installation is used by whoever runs it.
    plan.grant_permanently = new_single_profile && facts.elevated_admin;
    return plan;
  }

  if (facts.own_grant == Probe::kNotAsked)
    return Plan(FolderAccessMove::kTakeOwnGrant);
  if (facts.own_grant == Probe::kYes)
    return Plan(FolderAccessMove::kRunHere);
  if (facts.elevated_admin) {
    return Fail(IDS_INSUFFICIENT_PRIVILEGES,
                "Could not obtain write permissions to installation folder");
  }
  if (facts.linked_admin == Probe::kNotAsked)
    return Plan(FolderAccessMove::kProbeLinkedAdmin);
  if (facts.linked_admin == Probe::kYes)
    return Plan(FolderAccessMove::kElevateJob);
  FolderAccessPlan plan = Plan(FolderAccessMove::kAskHelper);
  // Components and a single profile need the folder after the job.
  plan.permanent_grant = facts.single_profile || facts.components;
  return plan;
}

}  // namespace installer
