/*
 * Converts between UTF-16 and a code page by asking the Windows converter twice: once without a
 * buffer for the length, then again into a string of that size. Lengths are passed explicitly, so
 * embedded NULs are converted like other characters and no terminator is counted. The UTF-8
 * functions only fix the code page.
 */
#include "base/strings/sys_string_conversions.h"

#include <windows.h>

#include <limits>

namespace base {

std::string SysWideToMultiByte(StringPiece16 wide, uint32_t code_page) {
  // The system takes 32-bit lengths; a longer text is refused rather than
  // cut to a wrong (possibly negative, i.e. "NUL-terminated") length.
  if (wide.empty() ||
      wide.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::string();
  }
  const int wide_length = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(
      code_page, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  // Zero is the converter's failure value, as empty input has already returned above.
  if (length <= 0)
    return std::string();
  std::string mb(static_cast<size_t>(length), '\0');
  const int written = ::WideCharToMultiByte(
      code_page, 0, wide.data(), wide_length, &mb[0], length, nullptr, nullptr);
  if (written <= 0)
    return std::string();
  mb.resize(static_cast<size_t>(written));
  return mb;
}

string16 SysMultiByteToWide(StringPiece mb, uint32_t code_page) {
  if (mb.empty() ||
      mb.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return string16();
  }
  const int mb_length = static_cast<int>(mb.size());
  const int length =
      ::MultiByteToWideChar(code_page, 0, mb.data(), mb_length, nullptr, 0);
  if (length <= 0)
    return string16();
  // Sized in UTF-16 units, not bytes: the five UTF-8 bytes 63 61 66 C3 A9 need four.
  string16 wide(static_cast<size_t>(length), L'\0');
  const int written = ::MultiByteToWideChar(code_page, 0, mb.data(), mb_length,
                                            &wide[0], length);
  if (written <= 0)
    return string16();
  wide.resize(static_cast<size_t>(written));
  return wide;
}

std::string SysWideToUTF8(StringPiece16 wide) {
  return SysWideToMultiByte(wide, CP_UTF8);
}

string16 SysUTF8ToWide(StringPiece utf8) {
  return SysMultiByteToWide(utf8, CP_UTF8);
}

}  // namespace base
