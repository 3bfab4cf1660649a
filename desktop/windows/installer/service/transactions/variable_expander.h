// What a registry entry template needs from whoever applies it: the values
// of the {Name} placeholders in its texts, and the list of the install log
// in which the values written under a root are recorded.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_VARIABLE_EXPANDER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_VARIABLE_EXPANDER_H_

#include <windows.h>

#include "base/strings/string16.h"
#include "desktop/windows/installer/service/install_log.h"

namespace installer {

class VariableExpander {
 public:
  virtual ~VariableExpander() {}

  // The value of the placeholder |name| (given without its braces). What an
  // unknown name gives is the implementation's choice; the text is used as
  // it is and never scanned for placeholders again.
  virtual base::string16 ExpandVariable(const base::string16& name) const = 0;

  // Where the values written under |root| are recorded, or null when
  // nothing is recorded.
  virtual InstallLog::RegistryList* GetRegistryLog(HKEY root) = 0;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_VARIABLE_EXPANDER_H_
