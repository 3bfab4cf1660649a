// Conversions through the system's own converter (MultiByteToWideChar and
// WideCharToMultiByte). UTF-8 is the only code page the system uses.

#ifndef BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
#define BASE_STRINGS_SYS_STRING_CONVERSIONS_H_

#include <stdint.h>

#include <string>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

// CP_UTF8, without pulling <windows.h> into every includer.
const uint32_t kCodePageUTF8 = 65001;

// Any failure of the system converter gives an empty string; ill-formed
// input is handled as the system does with flags 0.
std::string SysWideToMultiByte(StringPiece16 wide,
                               uint32_t code_page = kCodePageUTF8);
string16 SysMultiByteToWide(StringPiece mb, uint32_t code_page = kCodePageUTF8);

// The two above with CP_UTF8.
std::string SysWideToUTF8(StringPiece16 wide);
string16 SysUTF8ToWide(StringPiece utf8);

}  // namespace base

#endif  // BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
