/*
 * Chooses the installer's UI language from a request, the system's list and English, and reads
 * strings in that language from the main module's string table. A tag passes through renaming, the
 * availability list and the id table, and its id is written where the caller points; passing
 * GetCurrentUiLanguage() makes it the language of the process. GetLocalizedString() reads that
 * shared value on each call, so the language must be chosen before the first text is fetched;
 * until then lookups use id 0. Each lookup turns a string id into a block and a position, then
 * walks the block. Lookup failures are logged and give an empty string.
 */
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

#include <windows.h>

#include <string.h>

#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/i18n.h"
#include "base/win/resource_util.h"
#include "desktop/windows/installer/setup/resource_ids.h"

namespace {

const wchar_t kEnglish[] = L"en";

// A string block holds 16 strings; string N is in block N / 16 + 1.
const int kStringsPerBlock = 16;
// Block numbers are resource names, 16-bit integers.
const int kLastStringId = 0xFFFF * kStringsPerBlock - 1;

struct LanguageTag {
  const char* tag;
  uint16_t lcid;
};

// Searched in order, first match wins: several tags share one id, and
// "tl" and "userdefault" name the user's default locale.
const LanguageTag kLanguageTags[] = {
    {"az", 1068},          {"el", 1032},    {"gu", 1095},    {"en", 1033},
    {"userdefault", 1024}, {"fr-ca", 3084}, {"vi", 1066},    {"ca", 1027},
    {"fake-bidi", 1037},   {"am", 1118},    {"it", 1040},    {"iw", 1037},
    {"kn", 1099},          {"zh-hk", 3076}, {"ar", 1025},    {"ml", 1100},
    {"zu", 1077},          {"cs", 1029},    {"et", 1061},    {"gl", 1110},
    {"id", 1057},          {"es", 3082},    {"en-gb", 2057}, {"ru", 1049},
    {"eu", 1069},          {"nl", 1043},    {"nn", 2068},    {"no", 1044},
    {"nb", 1044},          {"af", 1078},    {"tr", 1055},    {"tl", 1024},
    {"lv", 1062},          {"lt", 1063},    {"pa", 1094},    {"sw", 1089},
    {"th", 1054},          {"te", 1098},    {"ro", 1048},    {"is", 1039},
    {"fil", 1124},         {"ta", 1097},    {"be", 1059},    {"fr", 1036},
    {"bg", 1026},          {"ms", 1086},    {"sl", 1060},    {"hr", 1050},
    {"fy", 1122},          {"bn", 1093},    {"de", 1031},    {"hu", 1038},
    {"fa", 1065},          {"neutral", 0},  {"hi", 1081},    {"pt-br", 1046},
    {"sa", 1103},          {"fi", 1035},    {"da", 1030},    {"ja", 1041},
    {"kk", 1087},          {"he", 1037},    {"me", 2074},    {"es-419", 2058},
    {"ne", 1121},          {"pt-pt", 2070}, {"zh-tw", 1028}, {"uz", 1091},
    {"ko", 1042},          {"sv", 1053},    {"mk", 1071},    {"ur", 1056},
    {"sk", 1051},          {"zh-cn", 2052}, {"si", 1115},    {"gd", 1169},
    {"pl", 1045},          {"uk", 1058},    {"sr", 3098},    {"ti", 2163},
    {"mr", 1102},          {"or", 1096},
};

// 0 while the language value does not exist, the "being created" marker
// while the first caller makes it, then the value's address.
base::internal::LazyInstanceState g_ui_language_state{0};

void* CreateUiLanguage(void* unused) {
  return new uint16_t(0);
}

// Ignores its argument and takes the address from the state, because GetCurrentUiLanguage()
// registers it with a null argument. Storing 0 afterwards puts the state back to "does not exist",
// so a later call creates a fresh value of 0 instead of returning freed memory. Pointers obtained
// before this runs must not be used after it.
void DeleteUiLanguage(void* unused) {
  delete reinterpret_cast<uint16_t*>(
      g_ui_language_state.load(std::memory_order_acquire));
  g_ui_language_state.store(0, std::memory_order_release);
}

// A fixed list standing in for the system's. Get() returns a copy, so the same object can answer
// any number of language choices.
class FixedPreferredUiLanguages : public PreferredUiLanguages {
 public:
  explicit FixedPreferredUiLanguages(std::vector<base::string16> languages)
      : languages_(std::move(languages)) {}
  std::vector<base::string16> Get() override { return languages_; }

 private:
  const std::vector<base::string16> languages_;
};

// Not owned here and not synchronised: it is null outside tests, and the scoped override below
// sets and restores it.
PreferredUiLanguages* g_preferred_languages_for_testing = nullptr;

std::vector<base::string16> GetPreferredUiLanguages() {
  // An override replaces the system's list completely, even when it is empty, which is how a test
  // reaches the English fallback on any machine.
  if (g_preferred_languages_for_testing)
    return g_preferred_languages_for_testing->Get();
  // Empty when the system gives none.
  std::vector<base::string16> languages;
  base::win::i18n::GetThreadPreferredUILanguageList(&languages);
  return languages;
}

// |name| must be ASCII, since it is widened character by character. The whole tag has to match, so
// "en" does not match "en-US".
bool IsTag(const base::string16& tag, const char* name) {
  return base::EqualsCaseInsensitiveASCII(tag, base::ASCIIToUTF16(name));
}

// The renames of a requested tag: "no" is Bokmål, a bare "pt" is the
// Portuguese of Portugal, and "tl" is the older tag of Filipino.
base::string16 NormaliseTag(const base::string16& tag) {
  if (IsTag(tag, "no"))
    return L"nb";
  if (IsTag(tag, "pt"))
    return L"pt-PT";
  if (IsTag(tag, "tl"))
    return L"fil";
  return tag;
}

// The tag that stands for |language| spoken in |region| (empty for an entry
// without one): the regional forms the installer carries for Spanish,
// Chinese and English, Bokmål for Norwegian, "fil" for Filipino under
// either tag, else the bare language.
base::string16 AdjustForRegion(const base::string16& language,
                               const base::string16& region) {
  // An empty region also counts as "not Spain", but a plain "es" entry reaches this point only
  // after "es" itself was found unavailable.
  if (IsTag(language, "es") && !IsTag(region, "es"))
    return language + L"-419";
  if (IsTag(language, "zh")) {
    // "zh-MO" becomes "zh-TW" and "zh-SG" becomes "zh-CN". "tw" need not be named here, because
    // TryPreferredLanguage() tries "zh-TW" unchanged first.
    return language +
           (IsTag(region, "hk") || IsTag(region, "mo") ? L"-TW" : L"-CN");
  }
  if (IsTag(language, "en")) {
    // "gb" is absent for the same reason: "en-GB" has been tried as it stands. Regions outside
    // this list get "-US", so "en-IN" becomes "en-US" and, when that is not carried, ends at the
    // bare "en".
    bool british = IsTag(region, "au") || IsTag(region, "ca") ||
                   IsTag(region, "nz") || IsTag(region, "za");
    return language + (british ? L"-GB" : L"-US");
  }
  if (IsTag(language, "no"))
    return L"nb";
  if (IsTag(language, "tl") || IsTag(language, "fil"))
    return L"fil";
  return language;
}

// Writes both outputs or neither, so a failed attempt leaves the caller's tag and id as they were.
// |tag| may be the same object as |*language|, as in SelectUiLanguage(): the self-assignment keeps
// the text, and the id lookup still reads the right tag. Availability comes from the resource list
// and the id from kLanguageTags, so a language has to be in both; one that is only listed would be
// chosen with id 0.
bool UseIfAvailable(const base::string16& tag,
                    uint16_t* language_id,
                    base::string16* language) {
  if (!IsLanguageAvailable(tag))
    return false;
  *language = tag;
  *language_id = LookupLcid(tag);
  return true;
}

// Tries one entry of the system's list: as it is, adjusted for its region,
// then as the bare language, so that "en-US" gives "en" rather than the
// next entry's language.
bool TryPreferredLanguage(const base::string16& entry,
                          uint16_t* language_id,
                          base::string16* language) {
  LOG(INFO) << "Trying language from system preferred list: " << entry;
  if (UseIfAvailable(entry, language_id, language))
    return true;

  // An entry that starts with "-" is no language; one without a region is
  // adjusted as a language with an empty region.
  size_t dash = entry.find(L'-');
  if (dash == 0)
    return false;
  // Without a dash, substr(0, npos) is the whole entry. With one, the region is everything after
  // the first dash: "sr-Latn" splits into "sr" and "Latn".
  const base::string16 bare = entry.substr(0, dash);
  const base::string16 adjusted = AdjustForRegion(
      bare,
      dash == base::string16::npos ? base::string16() : entry.substr(dash + 1));
  LOG(INFO) << "Retrying after adjustments: " << adjusted;
  if (UseIfAvailable(adjusted, language_id, language))
    return true;

  // When the adjustment changed nothing, the bare language has just failed: "yy-ZZ" adjusts to
  // "yy", and a second lookup of "yy" would give the same answer.
  if (base::EqualsCaseInsensitiveASCII(bare, adjusted))
    return false;
  LOG(INFO) << "Retrying with the language alone: " << bare;
  return UseIfAvailable(bare, language_id, language);
}

}  // namespace

namespace internal {

// Strings have no index, so reaching one means stepping over the lengths of those before it. In
// the units 2 'a' 'b' 0 3 'x' 'y' 'z', position 2 is reached by offsets 0, 3 and 4, where the
// length 3 is read. |text| is changed only on success.
bool StringFromBlock(const void* block,
                     size_t size,
                     int position,
                     base::string16* text) {
  const char* bytes = static_cast<const char*>(block);
  // An odd last byte is dropped by the division, so a half unit is never read.
  const size_t units = size / sizeof(uint16_t);
  auto unit_at = [bytes](size_t index) {
    uint16_t unit;
    // Copied rather than read through a uint16_t pointer, so the block needs no particular
    // alignment.
    memcpy(&unit, bytes + index * sizeof(uint16_t), sizeof(unit));
    return unit;
  };
  size_t offset = 0;
  for (int i = 0; i < position; ++i) {
    // Checked before each length is read, because the previous length may have moved the offset
    // past the end.
    if (offset >= units)
      return false;
    offset += 1 + unit_at(offset);
  }
  if (offset >= units)
    return false;
  const size_t length = unit_at(offset);
  // The subtraction cannot wrap, since offset < units holds here. With 8 units and offset 4, up to
  // 3 units of text fit.
  if (length > units - offset - 1)
    return false;
  text->resize(length);
  if (length) {
    memcpy(&(*text)[0], bytes + (offset + 1) * sizeof(uint16_t),
           length * sizeof(uint16_t));
  }
  return true;
}

}  // namespace internal

// The value is created on the first call, and DeleteUiLanguage() is handed over to run at exit.
// The null arguments go to the two callbacks, which do not use them.
uint16_t* GetCurrentUiLanguage() {
  return static_cast<uint16_t*>(base::internal::GetOrCreateLazyPointer(
      &g_ui_language_state, &CreateUiLanguage, nullptr, &DeleteUiLanguage,
      nullptr));
}

void SelectUiLanguage(uint16_t* language_id, base::string16* language) {
  *language = NormaliseTag(*language);
  VLOG(1) << "Language converted from ISO631:" << *language;
  // An empty request is not in the list, so it falls through to the system's preferences without
  // special handling.
  if (UseIfAvailable(*language, language_id, language))
    return;
  LOG(INFO) << "Language not in the available languages list: " << *language;

  for (const base::string16& entry : GetPreferredUiLanguages()) {
    if (TryPreferredLanguage(entry, language_id, language))
      return;
  }

  *language = kEnglish;
  // English is taken without an availability check, so the function always ends with a tag and its
  // id.
  LOG(WARNING) << "Falling back to english";
  *language_id = LookupLcid(*language);
}

uint16_t LookupLcid(const base::string16& tag) {
  VLOG(1) << "Looking up LCID for " << tag;
  if (tag.empty())
    return 0;
  for (const LanguageTag& row : kLanguageTags) {
    if (IsTag(tag, row.tag))
      return row.lcid;
  }
  // The same value as the "neutral" row, so a caller cannot tell an unknown tag from "neutral" by
  // the id.
  return 0;
}

bool IsLanguageAvailable(const base::string16& tag) {
  if (!base::IsStringASCII(tag))
    return false;
  const base::string16 lowered = base::ToLowerASCII(tag);
  // The list is loaded and split again on each call; nothing is cached between attempts.
  for (const base::string16& line : LoadTxtResource()) {
    if (base::EqualsCaseInsensitiveASCII(line, lowered))
      return true;
  }
  return false;
}

std::vector<base::string16> LoadTxtResource() {
  // The main module: the setup executable carries the list, not this
  // library.
  const void* resource = nullptr;
  size_t size = 0;
  if (!base::win::GetResourceFromModule(nullptr, IDR_LANGUAGES, L"TXT",
                                        &resource, &size)) {
    LOG(ERROR) << "The language list resource is missing";
    return std::vector<base::string16>();
  }
  // ASCII text: each byte is one code unit.
  const unsigned char* data = static_cast<const unsigned char*>(resource);
  base::string16 text(data, data + size);
  // Trimming also removes the "\r" of Windows line ends. Empty lines are kept, so the resource
  // must have none, not even after a final newline: an empty entry would make the empty tag count
  // as available.
  return base::SplitString(text, L"\n", base::TRIM_WHITESPACE,
                           base::SPLIT_WANT_ALL);
}

base::string16 LoadResourceString(
    uint16_t language,
    int id,
    const std::vector<base::string16>& substitutions) {
  // Outside this range the arithmetic below breaks down: -1 would give block 1 with position -1,
  // and 1048560 would give block 65536, which does not fit a 16-bit resource name.
  if (id < 0 || id > kLastStringId) {
    LOG(ERROR) << "Failed to find string " << id << ": not a string id";
    return base::string16();
  }
  const int block = id / kStringsPerBlock + 1;
  HRSRC resource =
      ::FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(block), language);
  if (!resource) {
    // Read before the log statement, whose own calls could replace the thread's last error. The
    // two failures below do the same.
    const DWORD error = ::GetLastError();
    LOG(ERROR) << "Failed to find string " << id << " (language " << language
               << "): " << logging::SystemErrorCodeToString(error);
    return base::string16();
  }
  HGLOBAL loaded = ::LoadResource(nullptr, resource);
  if (!loaded) {
    const DWORD error = ::GetLastError();
    LOG(ERROR) << "Failed to load string " << id << ": "
               << logging::SystemErrorCodeToString(error);
    return base::string16();
  }
  const void* data = ::LockResource(loaded);
  if (!data) {
    const DWORD error = ::GetLastError();
    LOG(ERROR) << "Failed to lock string " << id << ": "
               << logging::SystemErrorCodeToString(error);
    return base::string16();
  }
  base::string16 text;
  // The text is copied out, so the result does not depend on the resource memory. An id that is
  // absent from an existing block has length 0 there and gives an empty string with no error
  // logged.
  if (!internal::StringFromBlock(data, ::SizeofResource(nullptr, resource),
                                 id % kStringsPerBlock, &text)) {
    LOG(ERROR) << "Failed to read string " << id
               << ": its block ends before the string";
    return base::string16();
  }
  // Without substitutions the text is returned untouched, so a "$1" in it stays visible.
  if (substitutions.empty())
    return text;
  return base::ReplaceStringPlaceholders(text, substitutions, nullptr);
}

base::string16 GetLocalizedString(int id) {
  return GetLocalizedString(id, std::vector<base::string16>());
}

base::string16 GetLocalizedString(int id, const base::string16& argument) {
  return GetLocalizedString(id, std::vector<base::string16>(1, argument));
}

base::string16 GetLocalizedString(
    int id,
    const std::vector<base::string16>& substitutions) {
  return LoadResourceString(*GetCurrentUiLanguage(), id, substitutions);
}

// Leaves the process's UI language alone. An unknown tag is looked up with id 0.
base::string16 GetLocalizedStringForLanguage(const base::string16& tag,
                                             int id) {
  return LoadResourceString(LookupLcid(tag), id, std::vector<base::string16>());
}

ScopedPreferredUiLanguagesForTesting::ScopedPreferredUiLanguagesForTesting(
    PreferredUiLanguages* languages)
    : previous_(g_preferred_languages_for_testing) {
  // |languages| stays the caller's and must outlive this object. The earlier override was saved
  // first, so scopes can nest if they end in reverse order.
  g_preferred_languages_for_testing = languages;
}

ScopedPreferredUiLanguagesForTesting::ScopedPreferredUiLanguagesForTesting(
    std::vector<base::string16> languages)
    : owned_(new FixedPreferredUiLanguages(std::move(languages))),
      previous_(g_preferred_languages_for_testing) {
  g_preferred_languages_for_testing = owned_.get();
}

ScopedPreferredUiLanguagesForTesting::~ScopedPreferredUiLanguagesForTesting() {
  // Runs before |owned_| is destroyed, so the global does not point at a freed list.
  g_preferred_languages_for_testing = previous_;
}
