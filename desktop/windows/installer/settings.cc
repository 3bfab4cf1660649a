#include "desktop/windows/installer/settings.h"

// Placeholder bodies so that the library links before the Settings arrive.
namespace installer {

class Settings::StatusRequest
    : public base::RefCountedThreadSafe<Settings::StatusRequest> {
 private:
  friend class base::RefCountedThreadSafe<Settings::StatusRequest>;
  ~StatusRequest() {}
};

Settings::Settings(bool uninstall,
                   bool silent,
                   bool autoupdate,
                   const base::FilePath& install_folder,
                   bool replace_old_engine,
                   bool x64_allowed)
    : status_(new Status(replace_old_engine)), x64_allowed_(x64_allowed) {}

Settings::~Settings() {}

}  // namespace installer
