/*
 * Both directions share one loop that decodes a character and appends it in the other encoding,
 * noting a failure without stopping.
 */
#include "base/test/reference_utf_conversions.h"

#include <stdint.h>

#include "base/strings/icu_utf.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

template <typename InString, typename OutString>
bool ConvertOneByOne(const InString& in, OutString* out) {
  bool ok = true;
  const int32_t length = static_cast<int32_t>(in.size());
  for (int32_t i = 0; i < length; ++i) {
    base_icu::UChar32 code_point;
    // Reading leaves i on the last unit consumed, for ++i to step past: a three-byte character at
    // 0 leaves 2.
    if (ReadUnicodeCharacter(in.data(), length, &i, &code_point)) {
      WriteUnicodeCharacter(code_point, out);
    } else {
      WriteUnicodeCharacter(0xFFFD, out);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool ReferenceUTF8ToUTF16(const std::string& in, string16* out) {
  return ConvertOneByOne(in, out);
}

bool ReferenceUTF16ToUTF8(const string16& in, std::string* out) {
  return ConvertOneByOne(in, out);
}

}  // namespace base
