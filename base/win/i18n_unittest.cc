/*
 * Checks how the preferred UI languages are collected, mostly without depending on the machine's
 * settings. A fake of the Windows function, steered by one global record, lets the tests set the
 * result of the size query and of the filling call separately. Each use of the fake resets that
 * record first, since it outlives a test. The last test calls the real function and compares its
 * list with the public entry point's answer.
 */
#include "base/win/i18n.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace win {
namespace i18n {

namespace {

// What the stand-in for GetThreadPreferredUILanguages answers.
struct FakeLanguages {
  BOOL size_result = TRUE;
  // Counted in characters, including the NULs.
  ULONG size = 0;
  BOOL fill_result = TRUE;
  // Reported by the filling call only; the size query reports 0.
  ULONG count = 0;
  std::wstring list;  // NUL-separated names; the final NULs are added.
  DWORD flags_seen = 0;
};
// Global because the function's signature has no parameter for caller data.
FakeLanguages g_fake;

BOOL WINAPI FakeGetThreadPreferredUILanguages(DWORD flags,
                                              ULONG* language_count,
                                              wchar_t* language_buffer,
                                              ULONG* buffer_length) {
  g_fake.flags_seen = flags;
  // A null buffer marks the size query, the first of the two calls.
  if (!language_buffer) {
    *buffer_length = g_fake.size;
    *language_count = 0;
    return g_fake.size_result;
  }
  if (!g_fake.fill_result)
    return FALSE;
  // The first NUL ends the last name, the second is the empty name that ends the list.
  std::wstring terminated = g_fake.list + std::wstring(2, L'\0');
  // The copy stops at the caller's buffer length, which is in characters and so is scaled to
  // bytes.
  memcpy(language_buffer, terminated.data(),
         std::min<size_t>(*buffer_length, terminated.size()) * sizeof(wchar_t));
  *language_count = g_fake.count;
  return TRUE;
}

std::vector<string16> Names(std::initializer_list<const wchar_t*> names) {
  return std::vector<string16>(names.begin(), names.end());
}

}  // namespace

TEST(I18nTest, TakesTheMergedListInItsOrder) {
  g_fake = FakeLanguages();
  // The explicit length keeps the embedded NULs: three names of 5 characters and two separators
  // make 17. Without it the string would end after "de-DE".
  g_fake.list = std::wstring(L"de-DE\0fr-FR\0en-US", 17);
  g_fake.size = static_cast<ULONG>(g_fake.list.size() + 2);
  g_fake.count = 3;
  // An entry already present must survive, as the function appends.
  std::vector<string16> languages = Names({L"kept"});

  EXPECT_TRUE(internal::GetMergedPreferredUILanguages(
      &FakeGetThreadPreferredUILanguages, &languages));

  EXPECT_EQ(Names({L"kept", L"de-DE", L"fr-FR", L"en-US"}), languages);
  // The three flags are 0x8 for names, 0x10 for the system fallback and 0x20 for the user
  // fallback.
  EXPECT_EQ(static_cast<DWORD>(0x38), g_fake.flags_seen);
}

TEST(I18nTest, MergedListFailuresAppendNothing) {
  // Each row spoils one answer and keeps the others good, so each check is needed by itself. In
  // the last row the buffer does hold "en-US", and only the count of 0 rejects it. Size 8 leaves
  // room for the 7 characters of that list.
  struct Case {
    const char* name;
    BOOL size_result;
    ULONG size;
    BOOL fill_result;
    ULONG count;
  } const kCases[] = {
      {"size query fails", FALSE, 8, TRUE, 1},
      {"empty size", TRUE, 0, TRUE, 1},
      {"fill fails", TRUE, 8, FALSE, 1},
      {"no languages", TRUE, 8, TRUE, 0},
  };
  for (const Case& c : kCases) {
    g_fake = FakeLanguages();
    g_fake.list = L"en-US";
    g_fake.size_result = c.size_result;
    g_fake.size = c.size;
    g_fake.fill_result = c.fill_result;
    g_fake.count = c.count;
    std::vector<string16> languages;
    EXPECT_FALSE(internal::GetMergedPreferredUILanguages(
        &FakeGetThreadPreferredUILanguages, &languages))
        << c.name;
    EXPECT_TRUE(languages.empty()) << c.name;
  }
  std::vector<string16> languages;
  // A null function is what the lookup gives where Windows does not export it.
  EXPECT_FALSE(internal::GetMergedPreferredUILanguages(nullptr, &languages));
  EXPECT_TRUE(languages.empty());
}

TEST(I18nTest, UserDefaultLanguageNames) {
  // The order counts: the name with the region comes before the bare language, so that the more
  // specific one is preferred.
  struct Case {
    LANGID language;
    bool expected_result;
    std::vector<string16> expected;
  } const kCases[] = {
      {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH_CANADIAN), true,
       Names({L"fr-CA", L"fr"})},
      {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), true, Names({L"de-DE", L"de"})},
      // A neutral language has no region.
      {MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL), true, Names({L"en"})},
      // The custom UI default has no names.
      {0x1400, false, Names({})},
  };
  for (const Case& c : kCases) {
    std::vector<string16> languages;
    EXPECT_EQ(c.expected_result,
              internal::GetUILanguageNames(c.language, &languages))
        << std::hex << c.language;
    EXPECT_EQ(c.expected, languages) << std::hex << c.language;
  }
}

// Where Windows has the merged list, the answer is exactly that list.
TEST(I18nTest, ThreadListIsWindowsList) {
  std::vector<string16> expected;
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  internal::GetThreadPreferredUILanguagesFunction function =
      reinterpret_cast<internal::GetThreadPreferredUILanguagesFunction>(
          reinterpret_cast<void*>(
              ::GetProcAddress(kernel32, "GetThreadPreferredUILanguages")));
  // Without the function the public call would fall back to the default UI language, and there
  // would be no list to compare with.
  ASSERT_NE(nullptr, function);
  ULONG count = 0;
  ULONG size = 0;
  ASSERT_TRUE(function(
      MUI_LANGUAGE_NAME | MUI_MERGE_SYSTEM_FALLBACK | MUI_MERGE_USER_FALLBACK,
      &count, nullptr, &size));
  std::wstring buffer(size, L'\0');
  ASSERT_TRUE(function(
      MUI_LANGUAGE_NAME | MUI_MERGE_SYSTEM_FALLBACK | MUI_MERGE_USER_FALLBACK,
      &count, &buffer[0], &size));
  // Steps from name to name until an empty one: for "de-DE", "fr-FR" the names start at 0 and 6,
  // and the NUL at 12 ends the walk.
  for (size_t start = 0; start < buffer.size() && buffer[start];) {
    size_t end = buffer.find(L'\0', start);
    expected.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  // An empty list would also send the public call to its fallback.
  ASSERT_FALSE(expected.empty());

  std::vector<string16> languages;
  EXPECT_TRUE(GetThreadPreferredUILanguageList(&languages));
  // Equality covers the order too, and shows that no fallback names were added after the merged
  // list.
  EXPECT_EQ(expected, languages);
}

}  // namespace i18n
}  // namespace win
}  // namespace base
