#ifndef BASE_STRINGS_STRING16_H_
#define BASE_STRINGS_STRING16_H_

#include <string>

namespace base {

// The platform's wide string: wchar_t is a 16-bit UTF-16 unit on Windows.
typedef wchar_t char16;
typedef std::wstring string16;

static_assert(sizeof(char16) == 2, "string16 must hold UTF-16 units");

}  // namespace base

#endif  // BASE_STRINGS_STRING16_H_
