// printf-style formatting into growing strings, with the Microsoft runtime's
// format semantics (in wide formats "%s" takes a wide string; "%I64d" works).

#ifndef BASE_STRINGS_STRINGPRINTF_H_
#define BASE_STRINGS_STRINGPRINTF_H_

#include <stdarg.h>

#include <string>

namespace base {

// Returns the formatted text. A text above 32 Mi units, or a format that the
// runtime rejects, gives an empty (or, for the appending forms, unchanged)
// string.
std::string StringPrintf(const char* format, ...)
    __attribute__((format(ms_printf, 1, 2)));
std::wstring StringPrintf(const wchar_t* format, ...);

// Clears |dst|, formats into it and returns it.
const std::string& SStringPrintf(std::string* dst, const char* format, ...)
    __attribute__((format(ms_printf, 2, 3)));
const std::wstring& SStringPrintf(std::wstring* dst,
                                  const wchar_t* format,
                                  ...);

// Appends the formatted text to |dst|.
void StringAppendF(std::string* dst, const char* format, ...)
    __attribute__((format(ms_printf, 2, 3)));
void StringAppendF(std::wstring* dst, const wchar_t* format, ...);

// The worker of all the above.
void StringAppendV(std::string* dst, const char* format, va_list ap)
    __attribute__((format(ms_printf, 2, 0)));
void StringAppendV(std::wstring* dst, const wchar_t* format, va_list ap);

}  // namespace base

#endif  // BASE_STRINGS_STRINGPRINTF_H_
