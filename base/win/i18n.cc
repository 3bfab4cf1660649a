#include "base/win/i18n.h"

#include <string.h>

namespace base {
namespace win {
namespace i18n {

namespace {

// Language names, with the user's and the system's fallbacks merged in.
const DWORD kMergedLanguageNames =
    MUI_LANGUAGE_NAME | MUI_MERGE_SYSTEM_FALLBACK | MUI_MERGE_USER_FALLBACK;

// ISO 639 and ISO 3166 names fit in 9 characters with their terminator.
const int kLocaleNameBufferSize = 9;

// The custom UI language a user may pick; it has no ISO names.
const LANGID kCustomUIDefault = 0x1400;

}  // namespace

bool GetThreadPreferredUILanguageList(std::vector<string16>* languages) {
  // Only look in kernel32 as it is already loaded; the function exists from
  // Windows Vista on.
  internal::GetThreadPreferredUILanguagesFunction function = nullptr;
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel32) {
    function =
        reinterpret_cast<internal::GetThreadPreferredUILanguagesFunction>(
            reinterpret_cast<void*>(
                ::GetProcAddress(kernel32, "GetThreadPreferredUILanguages")));
  }
  return internal::GetMergedPreferredUILanguages(function, languages) ||
         internal::GetUILanguageNames(::GetUserDefaultUILanguage(), languages);
}

namespace internal {

bool GetMergedPreferredUILanguages(
    GetThreadPreferredUILanguagesFunction function,
    std::vector<string16>* languages) {
  if (!function)
    return false;

  // Ask for the size first, then fill a buffer of exactly that size.
  ULONG language_count = 0;
  ULONG buffer_length = 0;
  if (!function(kMergedLanguageNames, &language_count, nullptr,
                &buffer_length) ||
      buffer_length == 0) {
    return false;
  }
  std::vector<wchar_t> buffer(buffer_length, L'\0');
  if (!function(kMergedLanguageNames, &language_count, buffer.data(),
                &buffer_length) ||
      language_count == 0) {
    return false;
  }

  // Names separated by NULs, ended by an empty name. The buffer's own end
  // bounds the walk in case the final empty name is missing.
  const wchar_t* end = buffer.data() + buffer.size();
  size_t appended = 0;
  for (const wchar_t* name = buffer.data(); name < end && *name;) {
    size_t length = wcsnlen(name, end - name);
    languages->push_back(string16(name, length));
    ++appended;
    name += length + 1;
  }
  return appended > 0;
}

bool GetUILanguageNames(LANGID language, std::vector<string16>* languages) {
  if (language == kCustomUIDefault)
    return false;

  wchar_t buffer[kLocaleNameBufferSize];
  int result = ::GetLocaleInfoW(language, LOCALE_SISO639LANGNAME, buffer,
                                kLocaleNameBufferSize);
  // Below 2 is nothing but the terminator, or a failure.
  if (result < 2)
    return false;
  string16 language_name(buffer, result - 1);

  // A language with a sublanguage has a region.
  string16 region_name;
  if (SUBLANGID(language) != SUBLANG_NEUTRAL) {
    result = ::GetLocaleInfoW(language, LOCALE_SISO3166CTRYNAME, buffer,
                              kLocaleNameBufferSize);
    if (result >= 2)
      region_name.assign(buffer, result - 1);
  }

  if (!region_name.empty())
    languages->push_back(language_name + L"-" + region_name);
  languages->push_back(language_name);
  return true;
}

}  // namespace internal

}  // namespace i18n
}  // namespace win
}  // namespace base
