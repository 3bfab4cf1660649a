// Until the UI's string table is built, the strings the installer core
// reports come from the English table below, and the UI language is chosen
// among the names of the language list resource.

#include "desktop/windows/rc_l10n_handler/localized_strings.h"

#include <windows.h>

#include <string>

#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/i18n.h"
#include "desktop/windows/installer/setup/resource_ids.h"

namespace {

const wchar_t kFallbackLanguage[] = L"en-US";

struct LocalizedString {
  int id;
  const wchar_t* text;
};

const LocalizedString kEnglishStrings[] = {
    {IDS_AUTOUPDATE_TASK_DESCRIPTION, L"Keeps Zorvi up to date."},
    {IDS_INSTALL_ERROR,
     L"An error occurred while attempting to install Zorvi!"},
    {IDS_UNINSTALL_ERROR,
     L"An error occurred while attempting to uninstall Zorvi!"},
    {IDS_ANOTHER_INSTALLER_RUNNING,
     L"Another instance of the Zorvi installer is already working on this "
     L"folder. You can either cancel the installation, try again in a few "
     L"minutes, or install in a different folder."},
    {IDS_INVALID_LOCATION,
     L"The installation cannot be performed in the selected location."},
    {IDS_CANNOT_CREATE_FOLDER, L"The folder $1 could not be created."},
    {IDS_INSUFFICIENT_PRIVILEGES,
     L"Insufficient privileges for installing to the desired location."},
    {IDS_ELEVATION_FAILED,
     L"Failed to obtain administrator-level execution privileges."},
    {IDS_COPY_FILE_ERROR, L"Error when copying file to $1."},
    {IDS_UNINSTALL_IN_USE,
     L"Unable to uninstall Zorvi.exe. Please make sure Zorvi is not running, "
     L"and try again."},
};

uint16_t g_current_ui_language = 0;

// The available name matching |request|: the same name in any case, else
// the request's language without its region ("de-AT" gives "de"), else the
// first regional form of a bare language ("pt" gives "pt-BR"). Empty when
// none matches.
base::string16 MatchLanguage(const std::vector<base::string16>& available,
                             const base::string16& request) {
  for (const base::string16& name : available) {
    if (base::EqualsCaseInsensitiveASCII(name, request))
      return name;
  }
  size_t dash = request.find(L'-');
  if (dash != base::string16::npos) {
    base::string16 language = request.substr(0, dash);
    for (const base::string16& name : available) {
      if (base::EqualsCaseInsensitiveASCII(name, language))
        return name;
    }
    return base::string16();
  }
  for (const base::string16& name : available) {
    if (base::StartsWith(name, request + L"-",
                         base::CompareCase::INSENSITIVE_ASCII))
      return name;
  }
  return base::string16();
}

}  // namespace

base::string16 GetLocalizedString(int id) {
  for (const LocalizedString& entry : kEnglishStrings) {
    if (entry.id == id)
      return entry.text;
  }
  return base::string16();
}

uint16_t* GetCurrentUiLanguage() {
  return &g_current_ui_language;
}

void SelectUiLanguage(uint16_t* language_id, base::string16* language) {
  std::vector<base::string16> available = LoadTxtResource();
  std::vector<base::string16> requests;
  if (!language->empty())
    requests.push_back(*language);
  else
    base::win::i18n::GetThreadPreferredUILanguageList(&requests);

  base::string16 chosen;
  for (const base::string16& request : requests) {
    chosen = MatchLanguage(available, request);
    if (!chosen.empty())
      break;
  }
  if (chosen.empty())
    chosen = kFallbackLanguage;

  // Names the system does not know (such as "es-419" on older systems) keep
  // the English id; the name itself is what the installer passes on.
  LCID lcid = ::LocaleNameToLCID(chosen.c_str(), 0);
  *language_id = lcid ? LANGIDFROMLCID(lcid)
                      : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  *language = chosen;
}

std::vector<base::string16> LoadTxtResource() {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC resource =
      ::FindResourceW(module, MAKEINTRESOURCEW(IDR_LANGUAGES), L"TXT");
  if (!resource) {
    LOG(ERROR) << "The language list resource is missing";
    return std::vector<base::string16>();
  }
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  DWORD size = ::SizeofResource(module, resource);
  if (!data || !size)
    return std::vector<base::string16>();
  base::string16 text =
      base::UTF8ToWide(base::StringPiece(static_cast<const char*>(data), size));
  return base::SplitString(text, L"\r\n", base::TRIM_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY);
}

// Stand-ins until the string table is built.
uint16_t LookupLcid(const base::string16& tag) {
  return 0;
}

bool IsLanguageAvailable(const base::string16& tag) {
  return false;
}

base::string16 LoadResourceString(
    uint16_t language,
    int id,
    const std::vector<base::string16>& substitutions) {
  return base::string16();
}

base::string16 GetLocalizedString(int id, const base::string16& argument) {
  return GetLocalizedString(id);
}

base::string16 GetLocalizedString(
    int id,
    const std::vector<base::string16>& substitutions) {
  return GetLocalizedString(id);
}

base::string16 GetLocalizedStringForLanguage(const base::string16& tag,
                                             int id) {
  return base::string16();
}

ScopedPreferredUiLanguagesForTesting::ScopedPreferredUiLanguagesForTesting(
    PreferredUiLanguages* languages)
    : previous_(nullptr) {}

ScopedPreferredUiLanguagesForTesting::~ScopedPreferredUiLanguagesForTesting() {}
