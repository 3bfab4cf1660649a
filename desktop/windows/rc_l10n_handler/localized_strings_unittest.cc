#include "desktop/windows/rc_l10n_handler/localized_strings.h"

#include <algorithm>

#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace {

TEST(LocalizedStringsTest, LanguageListHoldsEveryLanguageOnce) {
  std::vector<base::string16> languages = LoadTxtResource();
  ASSERT_EQ(56u, languages.size());
  EXPECT_EQ(L"af", languages.front());
  EXPECT_EQ(L"zu", languages.back());
  for (const base::string16& name : languages) {
    EXPECT_EQ(name, base::TrimWhitespace(name, base::TRIM_ALL)) << name;
    EXPECT_FALSE(name.empty());
  }
}

TEST(LocalizedStringsTest, SelectsTheClosestAvailableLanguage) {
  struct Case {
    const wchar_t* request;
    const wchar_t* chosen;
  } cases[] = {
      {L"fr-CA", L"fr-CA"},  // available as it is
      {L"FR-ca", L"fr-CA"},  // in any case
      {L"de-AT", L"de"},     // the language without its region
      {L"pt", L"pt-BR"},     // the first regional form of a bare language
      {L"xx-YY", L"en-US"},  // English when nothing matches
      {L"", nullptr},        // the system's choice: some available name
  };
  std::vector<base::string16> available = LoadTxtResource();
  for (const Case& c : cases) {
    uint16_t id = 0;
    base::string16 language = c.request;
    SelectUiLanguage(&id, &language);
    if (c.chosen)
      EXPECT_EQ(c.chosen, language) << c.request;
    else
      EXPECT_NE(available.end(),
                std::find(available.begin(), available.end(), language));
    EXPECT_NE(0, id) << c.request;
  }
}

TEST(LocalizedStringsTest, CoreMessagesHaveTexts) {
  EXPECT_EQ(L"The folder $1 could not be created.",
            GetLocalizedString(IDS_CANNOT_CREATE_FOLDER));
  for (int id = IDS_INSTALL_ERROR; id <= IDS_UNINSTALL_IN_USE; ++id)
    EXPECT_FALSE(GetLocalizedString(id).empty()) << id;
  EXPECT_TRUE(GetLocalizedString(1).empty());
}

}  // namespace
