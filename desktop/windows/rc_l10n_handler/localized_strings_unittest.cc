/*
 * Checks the language choice, the tag and availability lookups, the string block reader and the
 * contents of the string table, against the resources linked into the test executable. Most tests
 * are tables of cases run through one loop, with a captured log showing which path was taken. The
 * fixture saves and restores the process-wide language around each test, so tests may write to it
 * directly. The last test needs a process where nothing has touched that language, so it runs
 * itself again in a child.
 */
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

#include <windows.h>

#include <memory>
#include <set>
#include <string>

#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/test_child_process_runner.h"
#include "base/test/test_source_root.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace {

const uint16_t kEnglish = 1033;

// The placeholders ("$1", "$2", ...) of |text|, as a set.
std::set<base::string16> Placeholders(const base::string16& text) {
  std::set<base::string16> placeholders;
  // Written as i + 1 < size() because size() - 1 would wrap round for an empty text.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    // One digit only: "$10" would count as "$1". Being a set, the result ignores order and
    // repeats, so a translation may move its placeholders.
    if (text[i] == L'$' && text[i + 1] >= L'1' && text[i + 1] <= L'9')
      placeholders.insert(text.substr(i, 2));
  }
  return placeholders;
}

// Both ends of the range are included. It looks at single UTF-16 units, so it suits ranges below
// the surrogates or, like the CJK one used here, clear of them.
bool HasUnitIn(const base::string16& text, wchar_t first, wchar_t last) {
  for (wchar_t unit : text) {
    if (unit >= first && unit <= last)
      return true;
  }
  return false;
}

// Keeps the process's UI language as it found it: other tests of the
// executable choose languages too.
class LocalizedStringsTest : public testing::Test {
 protected:
  void SetUp() override { saved_language_ = *GetCurrentUiLanguage(); }
  void TearDown() override { *GetCurrentUiLanguage() = saved_language_; }

 private:
  uint16_t saved_language_ = 0;
};

// The first and last names pin the ends of the list, and the count pins its size. Adding or
// removing a language means changing the 56 here and in EveryLanguageCarriesEveryString.
TEST_F(LocalizedStringsTest, LanguageListHoldsEveryLanguageOnce) {
  std::vector<base::string16> languages = LoadTxtResource();
  ASSERT_EQ(56u, languages.size());
  EXPECT_EQ(L"af", languages.front());
  EXPECT_EQ(L"zu", languages.back());
  std::set<uint16_t> ids;
  for (const base::string16& name : languages) {
    EXPECT_EQ(name, base::TrimWhitespace(name, base::TRIM_ALL)) << name;
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(IsLanguageAvailable(name)) << name;
    EXPECT_NE(0, LookupLcid(name)) << name;
    ids.insert(LookupLcid(name));
  }
  // A set drops duplicates, so equal sizes mean that no two listed tags share an id. Listing both
  // "he" and "iw", which are both 1037, would fail here.
  EXPECT_EQ(languages.size(), ids.size());
}

// Each case gives a request and the system's list, and expects a tag and id. The last two fields
// are null when a case leaves them out. The tag keeps the case of the request or entry, as "FR-ca"
// shows, except where a rename or adjustment supplies its own.
TEST_F(LocalizedStringsTest, ChoosesTheRequestOrTheSystemsPreferredLanguage) {
  const struct {
    const wchar_t* request;
    std::vector<base::string16> preferred;
    const wchar_t* tag;
    uint16_t id;
    // A line the choice logs, or null.
    const char* logged;
    // A preferred entry the choice never tries, or null.
    const wchar_t* not_tried;
  } cases[] = {
      {L"de", {L"fr"}, L"de", 1031, nullptr, L"fr"},
      {L"FR-ca", {}, L"FR-ca", 3084},
      {L"fil", {}, L"fil", 1124},
      {L"tl", {}, L"fil", 1124},
      {L"PT", {}, L"pt-PT", 2070},
      {L"no", {}, L"nb", 1044},
      {L"", {L"fil"}, L"fil", 1124},
      {L"", {L"fil-PH"}, L"fil", 1124, "Retrying after adjustments: fil"},
      // Filipino under its older tag, with or without a region.
      {L"", {L"tl-PH", L"de"}, L"fil", 1124, nullptr, L"de"},
      {L"", {L"tl", L"de"}, L"fil", 1124, nullptr, L"de"},
      {L"", {L"en", L"de"}, L"en", kEnglish, nullptr, L"de"},
      // English of the United States is carried as "en": the bare language
      // comes before the next entry.
      {L"",
       {L"en-US", L"de"},
       L"en",
       kEnglish,
       "Retrying with the language alone: en",
       L"de"},
      {L"", {L"en-IN"}, L"en", kEnglish, "Retrying after adjustments: en-US"},
      {L"", {L"en-GB", L"de"}, L"en-GB", 2057, nullptr, L"de"},
      {L"", {L"en-ZA"}, L"en-GB", 2057, "Retrying after adjustments: en-GB"},
      // A bare "pt" is a request's shorthand only.
      {L"", {L"pt", L"de"}, L"de", 1031},
      {L"", {L"pt-BR"}, L"pt-BR", 1046},
      {L"", {L"zh-TW"}, L"zh-TW", 1028},
      {L"", {L"zh-Hant-TW"}, L"zh-CN", 2052},
      {L"", {L"zh-SG"}, L"zh-CN", 2052},
      {L"", {L"zh-MO"}, L"zh-TW", 1028},
      {L"", {L"es-MX"}, L"es-419", 2058},
      {L"", {L"es-ES"}, L"es", 3082, "Retrying after adjustments: es"},
      {L"", {L"de-CH"}, L"de", 1031},
      {L"", {L"sr-Latn"}, L"sr", 3098},
      {L"xx-YY",
       {L"de-AT", L"fr-FR"},
       L"de",
       1031,
       "Language not in the available languages list: xx-YY",
       L"fr-FR"},
      {L"",
       {L"xx", L"yy-ZZ", L"-de"},
       L"en",
       kEnglish,
       "Falling back to english"},
      {L"", {}, L"en", kEnglish, "Falling back to english"},
      // Tags with non-ASCII units are never available.
      {L"d\u00e9", {}, L"en", kEnglish},
      {L"", {L"\u0440\u0443", L"ru-RU"}, L"ru", 1049},
  };
  for (const auto& c : cases) {
    // Replaces the machine's own list for this iteration only, so the results do not depend on
    // where the test runs.
    ScopedPreferredUiLanguagesForTesting preferred(c.preferred);
    base::ScopedLogCapture log(logging::LOG_INFO);
    // A local id, so these choices do not change the process-wide language.
    uint16_t id = 0;
    base::string16 tag = c.request;
    SelectUiLanguage(&id, &tag);
    const std::string name =
        base::WideToUTF8(c.request + base::string16(L" | ") +
                         base::JoinString(c.preferred, L", "));
    EXPECT_EQ(c.tag, tag) << name;
    EXPECT_EQ(c.id, id) << name;
    // The log tells apart routes with the same result: "es-ES" must reach "es" by the region
    // adjustment, which the tag and id alone would not show.
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << name << ": " << c.logged;
    }
    // TryPreferredLanguage() logs each entry before trying it, so a missing line proves that the
    // loop stopped earlier. With "en-US" then "de", the bare "en" succeeds and "de" must not
    // appear.
    if (c.not_tried) {
      EXPECT_FALSE(log.Contains("Trying language from system preferred list: " +
                                base::WideToUTF8(c.not_tried)))
          << name;
    }
  }
}

// Covers tags that share an id, such as "iw", "he" and "fake-bidi" at 1037, and whole-tag
// matching: "en-US" gives 0 although "en" has a row. "tl" gives 1024 here because the rename to
// "fil" belongs to SelectUiLanguage(), not to the lookup.
TEST_F(LocalizedStringsTest, LooksUpTheFirstRowOfTheTag) {
  const struct {
    const wchar_t* tag;
    uint16_t lcid;
  } cases[] = {
      {L"en", 1033},          {L"EN-gb", 2057}, {L"es", 3082},
      {L"es-419", 2058},      {L"iw", 1037},    {L"he", 1037},
      {L"fake-bidi", 1037},   {L"no", 1044},    {L"nb", 1044},
      {L"userdefault", 1024}, {L"tl", 1024},    {L"fil", 1124},
      {L"neutral", 0},        {L"ti", 2163},    {L"or", 1096},
      {L"me", 2074},          {L"zh-HK", 3076}, {L"", 0},
      {L"en-US", 0},          {L"xx", 0},       {L"e\u0274", 0},
  };
  // The last case guards against narrowing the tag to bytes: the low byte of U+0274 is 0x74, 't',
  // so a cut-down tag would read "et" and give 1061 instead of 0.
  for (const auto& c : cases)
    EXPECT_EQ(c.lcid, LookupLcid(c.tag)) << c.tag;
}

// "en-US" is unavailable because the list carries it as "en"; the fallback to the bare language
// happens in the choice, not here.
TEST_F(LocalizedStringsTest, AvailabilityIgnoresCaseButNotOtherScripts) {
  EXPECT_TRUE(IsLanguageAvailable(L"ZH-tw"));
  EXPECT_TRUE(IsLanguageAvailable(L"es-419"));
  EXPECT_FALSE(IsLanguageAvailable(L""));
  EXPECT_FALSE(IsLanguageAvailable(L"en-US"));
  // "de" with a Cyrillic "е".
  EXPECT_FALSE(IsLanguageAvailable(L"d\u0435"));
}

// Reads the same strings by a hand-computed block and position and through LoadResourceString(),
// so a mistake in its arithmetic shows as a difference. The ids lie on both sides of a block
// boundary: 37007 is the last position of one block and 37008 the first of the next.
TEST_F(LocalizedStringsTest, FindsStringsInTheirBlocks) {
  // 37000 / 16 + 1 = 2313, position 37000 % 16 = 8; 37008 starts block 2314.
  const struct {
    int block;
    int position;
    int id;
  } cases[] = {
      {2313, 8, IDS_INSTALLER_TITLE},
      {2313, 15, IDS_ACCEPT_AND_INSTALL},
      {2314, 0, IDS_ACCEPT_AND_UPGRADE},
  };
  for (const auto& c : cases) {
    HRSRC resource = ::FindResourceExW(nullptr, RT_STRING,
                                       MAKEINTRESOURCEW(c.block), kEnglish);
    ASSERT_TRUE(resource) << c.block;
    const void* block = ::LockResource(::LoadResource(nullptr, resource));
    ASSERT_TRUE(block);
    base::string16 text;
    ASSERT_TRUE(internal::StringFromBlock(
        block, ::SizeofResource(nullptr, resource), c.position, &text));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, LoadResourceString(kEnglish, c.id, {})) << c.id;
  }
  EXPECT_EQ(L"Zorvi Installer",
            LoadResourceString(kEnglish, IDS_INSTALLER_TITLE, {}));
  EXPECT_EQ(L"Accept and Upgrade",
            LoadResourceString(kEnglish, IDS_ACCEPT_AND_UPGRADE, {}));
  // Ids 36992 to 36999 share block 2313 and are absent.
  EXPECT_EQ(L"", LoadResourceString(kEnglish, 36999, {}));

  // Starts after the lookups above so that only the next ones are captured. Id 1 belongs to block
  // 1, which the table does not have, so it takes the logged failure path, unlike 36999, whose
  // block exists.
  base::ScopedLogCapture log(logging::LOG_ERROR);
  EXPECT_EQ(L"", LoadResourceString(kEnglish, 1, {}));
  EXPECT_TRUE(log.Contains("Failed to find string"));
  // Refused by the range check before any resource is looked up.
  EXPECT_EQ(L"", LoadResourceString(kEnglish, -1, {}));
}

// The block is 8 units, 16 bytes, and the string at position 2 has its length at offset 4. With 14
// bytes, 7 units remain and only 2 follow that length, so its 3 do not fit; 15 bytes round down to
// the same 7. With 9 bytes there are 4 units, and offset 4 is already past the end.
TEST_F(LocalizedStringsTest, ReadsNoFurtherThanTheBlock) {
  // Two strings, "ab" and "", then "xyz" at position 2.
  const uint16_t block[] = {2, 'a', 'b', 0, 3, 'x', 'y', 'z'};
  const struct {
    size_t size;
    int position;
    bool read;
    const wchar_t* text;
  } cases[] = {
      {sizeof(block), 0, true, L"ab"},
      {sizeof(block), 1, true, L""},
      {sizeof(block), 2, true, L"xyz"},
      // Past the last string.
      {sizeof(block), 3, false, L""},
      // The last string's length promises more units than remain.
      {sizeof(block) - 2, 2, false, L""},
      {sizeof(block) - 1, 2, false, L""},
      // The length unit itself is cut.
      {9, 2, false, L""},
      {1, 0, false, L""},
      {0, 0, false, L""},
  };
  for (const auto& c : cases) {
    base::string16 text;
    EXPECT_EQ(c.read,
              internal::StringFromBlock(block, c.size, c.position, &text))
        << c.size << " " << c.position;
    // Also checked for failed reads: |text| must still be empty, since nothing may be written
    // before the length has passed its check.
    EXPECT_EQ(c.text, text) << c.size << " " << c.position;
  }
}

// Sets the language by id, without SelectUiLanguage(), to exercise the overloads alone; TearDown()
// puts the old value back. The overload without arguments must leave "$1" in place, while the
// other two fill it.
TEST_F(LocalizedStringsTest, FillsPlaceholdersInTheCurrentLanguage) {
  *GetCurrentUiLanguage() = kEnglish;
  EXPECT_EQ(L"Installing for current user (C:\\Users\\\u0416)\u2026",
            GetLocalizedString(IDS_INSTALLING_FOR_USER,
                               base::string16(L"C:\\Users\\\u0416")));
  EXPECT_EQ(L"The folder $1 could not be created.",
            GetLocalizedString(IDS_CANNOT_CREATE_FOLDER));
  EXPECT_EQ(L"Error when copying file to D:\\x.",
            GetLocalizedString(IDS_COPY_FILE_ERROR,
                               std::vector<base::string16>{L"D:\\x"}));
  // These ids are consecutive, 37057 to 37065, so the loop covers a new string only if its id
  // falls in that range.
  for (int id = IDS_INSTALL_ERROR; id <= IDS_UNINSTALL_IN_USE; ++id)
    EXPECT_FALSE(GetLocalizedString(id).empty()) << id;

  *GetCurrentUiLanguage() = 1049;
  // Id 1049 is the table's id for "ru", so the lookup by current language and the lookup by tag
  // must give the same text.
  EXPECT_EQ(GetLocalizedStringForLanguage(L"ru", IDS_LANGUAGE_NAME),
            GetLocalizedString(IDS_LANGUAGE_NAME));
}

// Every language carries every string as its file in strings/ writes it
// (non-ASCII text included), with English's placeholders and, where
// English has one, an accelerator; every language names itself differently.
TEST_F(LocalizedStringsTest, EveryLanguageCarriesEveryString) {
  const base::FilePath strings = base::GetTestSourceRoot().Append(
      L"desktop\\windows\\installer\\setup\\strings");
  std::set<base::string16> names;
  std::vector<base::string16> languages = LoadTxtResource();
  ASSERT_EQ(56u, languages.size());
  for (const base::string16& language : languages) {
    std::string json;
    ASSERT_TRUE(
        base::ReadFileToString(strings.Append(language + L".json"), &json))
        << language;
    std::unique_ptr<base::Value> value = base::JSONReader::Read(json);
    const base::DictionaryValue* table = nullptr;
    // |value| is null when the text is not valid JSON, so it is tested first. |table| points into
    // |value| and is valid only as long as that lives.
    ASSERT_TRUE(value && value->GetAsDictionary(&table)) << language;
    // The exact size also catches ids in the file that lie outside IDS_FIRST to IDS_LAST, which
    // the loop below would not visit.
    EXPECT_EQ(static_cast<size_t>(IDS_LAST - IDS_FIRST + 1), table->size());
    for (int id = IDS_FIRST; id <= IDS_LAST; ++id) {
      const base::string16 english = LoadResourceString(kEnglish, id, {});
      const base::string16 text = GetLocalizedStringForLanguage(language, id);
      base::string16 written;
      // The keys are the ids in decimal, such as "37000".
      EXPECT_TRUE(table->GetString(base::IntToString(id), &written));
      EXPECT_FALSE(text.empty()) << language << " " << id;
      EXPECT_EQ(written, text) << language << " " << id;
      EXPECT_EQ(Placeholders(english), Placeholders(text))
          << language << " " << id;
      // Checked in one direction only: a translation may have an "&" where English has none.
      if (english.find(L'&') != base::string16::npos) {
        EXPECT_NE(base::string16::npos, text.find(L'&'))
            << language << " " << id;
      }
    }
    names.insert(GetLocalizedStringForLanguage(language, IDS_LANGUAGE_NAME));
  }
  // Two languages with the same name would collapse into one set entry and make the sizes differ.
  EXPECT_EQ(languages.size(), names.size());
  EXPECT_EQ(L"English (United States)",
            GetLocalizedStringForLanguage(L"en", IDS_LANGUAGE_NAME));
  // Cyrillic and CJK text reaches the table intact.
  EXPECT_TRUE(HasUnitIn(GetLocalizedStringForLanguage(L"ru", IDS_LANGUAGE_NAME),
                        0x0400, 0x04FF));
  EXPECT_TRUE(
      HasUnitIn(GetLocalizedStringForLanguage(L"zh-CN", IDS_LANGUAGE_NAME),
                0x4E00, 0x9FFF));
}

const char kChildVariable[] = "ZORVI_UI_LANGUAGE_CHILD";

// In a process of its own: the language exists before anything chose one.
TEST(LocalizedStringsProcessTest, LanguageIsZeroUntilChosenAndFreedAtExit) {
  if (!base::IsTestChildProcess(kChildVariable)) {
    const testing::TestInfo* info =
        testing::UnitTest::GetInstance()->current_test_info();
    // The name comes from the running test itself, so renaming the test or its suite keeps the
    // child's filter right. An exit code of 0 means that the child's checks passed.
    EXPECT_EQ(0u, base::RunTestInChildProcess(
                      std::string(info->test_suite_name()) + "." + info->name(),
                      kChildVariable));
    return;
  }
  {
    // Must exist before the first GetCurrentUiLanguage(), so that the deletion is registered with
    // this manager. Declared first, it is destroyed last in the block, after |preferred| has
    // restored the list.
    base::AtExitManager exit_manager;
    ASSERT_EQ(0, *GetCurrentUiLanguage());
    EXPECT_EQ(GetCurrentUiLanguage(), GetCurrentUiLanguage());
    // Before any choice, the current language behaves exactly like an explicit id 0.
    EXPECT_EQ(LoadResourceString(0, IDS_OK, {}), GetLocalizedString(IDS_OK));
    // The extra parentheses matter: without them the line would declare a function instead of an
    // object.
    ScopedPreferredUiLanguagesForTesting preferred(
        (std::vector<base::string16>()));
    base::string16 tag = L"ru";
    SelectUiLanguage(GetCurrentUiLanguage(), &tag);
    EXPECT_EQ(1049, *GetCurrentUiLanguage());
  }
  // Freed with the manager; the next use makes it again, unchosen.
  EXPECT_EQ(0, *GetCurrentUiLanguage());
}

}  // namespace
