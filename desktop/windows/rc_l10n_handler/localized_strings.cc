// Placeholder until the localization stand-in lands: English only.
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace {
uint16_t g_current_ui_language = 0;
}  // namespace

base::string16 GetLocalizedString(int id) {
  return base::string16();
}

uint16_t* GetCurrentUiLanguage() {
  return &g_current_ui_language;
}

void SelectUiLanguage(uint16_t* language_id, base::string16* language) {
  if (language->empty())
    *language = L"en-US";
  *language_id = 0x0409;
}

std::vector<base::string16> LoadTxtResource() {
  return std::vector<base::string16>();
}
