// The installer's localized strings and the choice of its UI language.
//
//   base::string16 language;                    // empty: the system's choice
//   SelectUiLanguage(GetCurrentUiLanguage(), &language);   // "en-US", ...
//   base::string16 text = GetLocalizedString(IDS_INSTALL_ERROR);

#ifndef DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_
#define DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_

#include <stdint.h>

#include <vector>

#include "base/strings/string16.h"

// Ids of the strings the installer core passes to its observers.
const int IDS_AUTOUPDATE_TASK_DESCRIPTION = 37054;
const int IDS_INSTALL_ERROR = 37057;
const int IDS_UNINSTALL_ERROR = 37058;
const int IDS_ANOTHER_INSTALLER_RUNNING = 37059;
const int IDS_INVALID_LOCATION = 37060;
const int IDS_CANNOT_CREATE_FOLDER = 37061;
const int IDS_INSUFFICIENT_PRIVILEGES = 37062;
const int IDS_ELEVATION_FAILED = 37063;
const int IDS_COPY_FILE_ERROR = 37064;
const int IDS_UNINSTALL_IN_USE = 37065;

// The string |id| in the current UI language; empty for an unknown id.
base::string16 GetLocalizedString(int id);

// The process-wide language id storage: zero until a language is chosen.
uint16_t* GetCurrentUiLanguage();

// Chooses the best available UI language for |language| (the system's
// preferred languages when it is empty), falling back to English; stores
// its id in |language_id| and writes the chosen name back to |language|.
void SelectUiLanguage(uint16_t* language_id, base::string16* language);

// The available languages: the "TXT" resource 134 of the process module,
// one trimmed name per line.
std::vector<base::string16> LoadTxtResource();

#endif  // DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_
