// The installer's localized strings and the choice of its UI language. Every
// text comes from the string table of the process's main module (the setup
// executable, or a test executable that carries the same resources), looked
// up in one process-wide UI language.
//
//   base::string16 language = L"de";            // empty: the system's choice
//   SelectUiLanguage(GetCurrentUiLanguage(), &language);  // "de", 1031
//   base::string16 text = GetLocalizedString(IDS_CANNOT_CREATE_FOLDER,
//                                            folder.value());  // "$1" filled
//   base::string16 name = GetLocalizedStringForLanguage(L"fr",
//                                                       IDS_LANGUAGE_NAME);

#ifndef DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_
#define DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "base/macros.h"
#include "base/strings/string16.h"

// The ids of the string table, 37000 to 37067; every language carries all.
const int IDS_FIRST = 37000;
const int IDS_INSTALLER_TITLE = 37000;
const int IDS_OK = 37001;
const int IDS_CANCEL = 37002;
const int IDS_YES = 37003;
const int IDS_NO = 37004;
const int IDS_TERMS_NOTICE = 37005;
const int IDS_OPTIONS = 37006;
const int IDS_ACCEPT_AND_INSTALL = 37007;
const int IDS_ACCEPT_AND_UPGRADE = 37008;
const int IDS_BACK = 37009;
const int IDS_LANGUAGE_LABEL = 37010;
const int IDS_INSTALL_FOR_LABEL = 37011;
const int IDS_INSTALL_PATH_LABEL = 37012;
const int IDS_INSTALL_BUTTON = 37013;
const int IDS_UPGRADE_BUTTON = 37014;
const int IDS_CLOSE = 37015;
const int IDS_CHANGE = 37016;
const int IDS_INVALID_PATH = 37017;
const int IDS_DEFAULT_BROWSER = 37018;
const int IDS_IMPORT_DATA = 37019;
const int IDS_SHARE_USAGE_DATA = 37020;
const int IDS_REPLACE_32_BIT = 37021;
const int IDS_DESKTOP_SHORTCUT = 37022;
const int IDS_SLOGAN = 37023;
const int IDS_SLOGAN_PRODUCT = 37024;
const int IDS_THANK_YOU = 37025;
const int IDS_DOWNLOADING = 37026;
const int IDS_EXTRACTING = 37027;
const int IDS_INSTALLING = 37028;
const int IDS_INSTALLING_FOR_USER = 37029;
const int IDS_UNINSTALLING = 37030;
const int IDS_INSTALLATION_COMPLETE = 37031;
const int IDS_BROWSE_FOR_FOLDER = 37032;
const int IDS_MODE_ALL_USERS = 37033;
const int IDS_MODE_CURRENT_USER = 37034;
const int IDS_MODE_STANDALONE = 37035;
const int IDS_UNINSTALL_QUESTION = 37036;
const int IDS_DELETE_USER_DATA = 37037;
const int IDS_UNINSTALL = 37038;
const int IDS_CONFIRM_QUIT_INSTALL = 37039;
const int IDS_CONFIRM_QUIT_UNINSTALL = 37040;
const int IDS_MODE_ALL_USERS_TITLE = 37041;
const int IDS_MODE_ALL_USERS_HELP = 37042;
const int IDS_MODE_CURRENT_USER_TITLE = 37043;
const int IDS_MODE_CURRENT_USER_HELP = 37044;
const int IDS_MODE_STANDALONE_TITLE = 37045;
const int IDS_MODE_STANDALONE_HELP = 37046;
const int IDS_INSTALL_FAILED = 37047;
const int IDS_UNINSTALL_FAILED = 37048;
const int IDS_TRY_AGAIN = 37049;
const int IDS_GET_FULL_INSTALLER = 37050;
const int IDS_CLOSE_BEFORE_UNINSTALL = 37051;
const int IDS_CLOSE_BROWSER = 37052;
const int IDS_LANGUAGE_NAME = 37053;
const int IDS_AUTOUPDATE_TASK_DESCRIPTION = 37054;
const int IDS_DOWNLOAD_FAILED = 37055;
const int IDS_PACKAGE_CORRUPTED = 37056;
const int IDS_INSTALL_ERROR = 37057;
const int IDS_UNINSTALL_ERROR = 37058;
const int IDS_ANOTHER_INSTALLER_RUNNING = 37059;
const int IDS_INVALID_LOCATION = 37060;
const int IDS_CANNOT_CREATE_FOLDER = 37061;
const int IDS_INSUFFICIENT_PRIVILEGES = 37062;
const int IDS_ELEVATION_FAILED = 37063;
const int IDS_COPY_FILE_ERROR = 37064;
const int IDS_UNINSTALL_IN_USE = 37065;
const int IDS_INCOMPATIBLE_SYSTEM = 37066;
const int IDS_SSE2_REQUIRED = 37067;
const int IDS_LAST = 37067;

// The process-wide UI language id: 0 until SelectUiLanguage() has run.
// Created once, thread-safely, on first use.
uint16_t* GetCurrentUiLanguage();

// Chooses the UI language. |language| is the requested tag on entry (may be
// empty) and the chosen tag on return; the chosen tag's id is written
// through |language_id|. Tries the request (after "no" -> "nb", "pt" ->
// "pt-PT", "tl" -> "fil"), then each of the system's preferred UI languages
// as it is, adjusted for its region, and as the bare language; English
// ("en", 1033) last.
void SelectUiLanguage(uint16_t* language_id, base::string16* language);

// The Windows language id of |tag| from the installer's table of 82 tags
// (ASCII case-insensitive); 0 for an empty or unknown tag.
uint16_t LookupLcid(const base::string16& tag);

// Whether |tag| is a line of the available-languages list (ASCII
// case-insensitive); never for a tag with a non-ASCII character.
[[nodiscard]] bool IsLanguageAvailable(const base::string16& tag);

// The lines of the available-languages list, "TXT" 134 of the main module,
// trimmed; empty when the resource is missing.
std::vector<base::string16> LoadTxtResource();

// The string |id| of the main module's table in |language|, with "$1",
// "$2", ... replaced by |substitutions| when there are any. Empty (and an
// error logged) when the string cannot be found.
base::string16 LoadResourceString(
    uint16_t language,
    int id,
    const std::vector<base::string16>& substitutions);

// The string |id| in the current UI language.
base::string16 GetLocalizedString(int id);
base::string16 GetLocalizedString(int id, const base::string16& argument);
base::string16 GetLocalizedString(
    int id,
    const std::vector<base::string16>& substitutions);

// The string |id| in the language of |tag| (the language list shows each
// language's own name this way).
base::string16 GetLocalizedStringForLanguage(const base::string16& tag, int id);

namespace internal {

// Reads the string at |position| (0 to 15) of a string block of |size| bytes
// into |text|: 16 strings, each a 16-bit length and that many UTF-16 units.
// False when the block ends before the string does.
[[nodiscard]] bool StringFromBlock(const void* block,
                                   size_t size,
                                   int position,
                                   base::string16* text);

}  // namespace internal

// The system's preferred UI languages, in order, as the language choice asks
// for them. Tests give their own list.
class PreferredUiLanguages {
 public:
  virtual ~PreferredUiLanguages() {}
  virtual std::vector<base::string16> Get() = 0;
};

class ScopedPreferredUiLanguagesForTesting {
 public:
  explicit ScopedPreferredUiLanguagesForTesting(
      PreferredUiLanguages* languages);
  // The system prefers |languages| while this exists.
  explicit ScopedPreferredUiLanguagesForTesting(
      std::vector<base::string16> languages);
  ~ScopedPreferredUiLanguagesForTesting();

 private:
  std::unique_ptr<PreferredUiLanguages> owned_;
  PreferredUiLanguages* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedPreferredUiLanguagesForTesting);
};

#endif  // DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_
