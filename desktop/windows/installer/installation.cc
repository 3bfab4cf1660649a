#include "desktop/windows/installer/installation.h"

#include "base/path_service.h"
#include "components/prefs/json_pref_store.h"

// Placeholder bodies so that the library links before the Installation
// arrives.
namespace installer {

Installation::Installation(const base::string16& folder)
    : folder_(folder), log_given_(false) {}

Installation::~Installation() {}

Installation* GetInstallation() {
  static Installation* installation = [] {
    base::FilePath folder;
    base::PathService::Get(base::DIR_EXE, &folder);
    return new Installation(folder.value());
  }();
  return installation;
}

}  // namespace installer
