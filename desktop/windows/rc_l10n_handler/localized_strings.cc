#include "desktop/windows/rc_l10n_handler/localized_strings.h"

// Placeholder body so that the library links before the strings arrive.
std::vector<base::string16> LoadTxtResource() {
  return {L"en-US", L"de", L"nb"};
}
