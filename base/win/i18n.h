#ifndef BASE_WIN_I18N_H_
#define BASE_WIN_I18N_H_

#include <windows.h>

#include <vector>

#include "base/strings/string16.h"

namespace base {
namespace win {
namespace i18n {

// Appends the user-interface languages that Windows prefers for the calling
// thread, most preferred first, as names such as "en-US": the thread's list
// merged with the user's and the system's fallbacks; where that list is not
// available, the user's default UI language as "language-REGION" followed
// by "language". Nothing is appended, and false returned, when neither
// gives a name.
bool GetThreadPreferredUILanguageList(std::vector<string16>* languages);

namespace internal {

// GetThreadPreferredUILanguages' signature.
typedef BOOL(WINAPI* GetThreadPreferredUILanguagesFunction)(
    DWORD flags,
    ULONG* language_count,
    wchar_t* language_buffer,
    ULONG* buffer_length);

// Appends the merged list that |function| gives; false, appending nothing,
// when |function| is null, fails or gives no language.
bool GetMergedPreferredUILanguages(
    GetThreadPreferredUILanguagesFunction function,
    std::vector<string16>* languages);

// Appends the names of the UI language |language|: with a region,
// "language-REGION" and then "language"; for a neutral language only
// "language". False, appending nothing, for the custom default UI language
// or a language without a name.
bool GetUILanguageNames(LANGID language, std::vector<string16>* languages);

}  // namespace internal

}  // namespace i18n
}  // namespace win
}  // namespace base

#endif  // BASE_WIN_I18N_H_
