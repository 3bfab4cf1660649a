/*
 * Decodes and encodes one code point at a time for UTF-8 and UTF-16. Both directions rely on
 * IsValidCodepoint: the readers report its verdict, while the writers use it to choose a
 * replacement before encoding.
 */
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

bool ReadUnicodeCharacter(const char* src,
                          int32_t src_len,
                          int32_t* char_index,
                          base_icu::UChar32* code_point_out) {
  base_icu::UChar32 code_point;
  // With C3 A9 at index 1, the macro moves the index to 3 and the decrement below leaves it at 2.
  CBU8_NEXT(src, *char_index, src_len, code_point);
  *code_point_out = code_point;
  // CBU8_NEXT moved past the character; callers expect its last unit.
  (*char_index)--;
  return IsValidCodepoint(code_point);
}

bool ReadUnicodeCharacter(const char16* src,
                          int32_t src_len,
                          int32_t* char_index,
                          base_icu::UChar32* code_point_out) {
  base_icu::UChar32 unit = static_cast<base_icu::UChar>(src[*char_index]);
  if (CBU16_IS_SURROGATE(unit)) {
    // The bounds test must come before the read of the next unit. D83D DE00 combines to U+1F600.
    if (!CBU16_IS_SURROGATE_LEAD(unit) || *char_index + 1 >= src_len ||
        !CBU16_IS_TRAIL(static_cast<base_icu::UChar>(src[*char_index + 1]))) {
      // An unpaired surrogate.
      *code_point_out = unit;
      // The index stays on this unit, so the caller's next step examines the following one by
      // itself.
      return false;
    }
    *code_point_out = CBU16_GET_SUPPLEMENTARY(
        unit, static_cast<base_icu::UChar>(src[*char_index + 1]));
    (*char_index)++;
  } else {
    *code_point_out = unit;
  }
  return IsValidCodepoint(*code_point_out);
}

size_t WriteUnicodeCharacter(base_icu::UChar32 code_point,
                             std::string* output) {
  if (!IsValidCodepoint(code_point))
    code_point = 0xFFFD;
  if (code_point < 0x80) {
    output->push_back(static_cast<char>(code_point));
    return 1;
  }
  // Grow by the longest form, write, and cut back to what was written.
  size_t offset = output->size();
  // The macro advances |offset|. For U+20AC appended at 3, it ends at 6 and the function returns
  // 3.
  const size_t original_offset = offset;
  output->resize(offset + CBU8_MAX_LENGTH);
  char* buffer = &(*output)[0];
  CBU8_APPEND_UNSAFE(buffer, offset, code_point);
  output->resize(offset);
  return offset - original_offset;
}

size_t WriteUnicodeCharacter(base_icu::UChar32 code_point, string16* output) {
  if (!IsValidCodepoint(code_point))
    code_point = 0xFFFD;
  // Surrogates were replaced above, so a single unit is well formed here.
  if (code_point < 0x10000) {
    output->push_back(static_cast<char16>(code_point));
    return 1;
  }
  output->push_back(static_cast<char16>(CBU16_LEAD(code_point)));
  output->push_back(static_cast<char16>(CBU16_TRAIL(code_point)));
  return 2;
}

}  // namespace base
