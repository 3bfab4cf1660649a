// Placeholder until the installation model is built.
#include "desktop/windows/installer/installation.h"

#include "base/base_paths.h"
#include "base/path_service.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/service/privileges.h"

namespace installer {

Installation::Installation(const base::string16& folder)
    : folder_(folder), log_given_(false) {}
Installation::~Installation() {}

Installation* GetInstallation() {
  static Installation* installation = [] {
    base::FilePath exe;
    base::PathService::Get(base::DIR_EXE, &exe);
    return new InstallationImpl(exe.value());
  }();
  return installation;
}

bool NeedsElevation(bool all_users, bool has_write_access) {
  if (GetPrivilegeQueries()->IsUserAdmin(/*check_linked_token=*/false))
    return false;
  return all_users || !has_write_access;
}

}  // namespace installer
