#include "base/strings/pattern.h"

#include <stdint.h>

#include "base/strings/icu_utf.h"

namespace base {

namespace {

// Wildcards nested deeper than this never match; it bounds the recursion.
const int kMaxDepth = 16;

bool IsWildcard(base_icu::UChar32 character) {
  return character == '*' || character == '?';
}

// Reads the code point at |*p| and moves |*p| past it. Ill-formed UTF-8
// reads as CBU_SENTINEL.
base_icu::UChar32 NextCharUTF8(const char** p, const char* end) {
  base_icu::UChar32 c;
  int32_t offset = 0;
  CBU8_NEXT(*p, offset, end - *p, c);
  *p += offset;
  return c;
}

// Advances |*pattern| and |*text| over their common literal prefix. Stops at
// an unescaped wildcard; after a failed escaped character |*pattern| is left
// on its '\', which then cannot match.
void EatSameChars(const char** pattern,
                  const char* pattern_end,
                  const char** text,
                  const char* text_end) {
  const char* escape = nullptr;
  while (*pattern != pattern_end && *text != text_end) {
    if (!escape && IsWildcard(**pattern))
      return;

    if (!escape && **pattern == '\\') {
      escape = *pattern;
      NextCharUTF8(pattern, pattern_end);
      continue;
    }

    const char* pattern_next = *pattern;
    const char* text_next = *text;
    base_icu::UChar32 pattern_char = NextCharUTF8(&pattern_next, pattern_end);
    if (pattern_char != CBU_SENTINEL &&
        pattern_char == NextCharUTF8(&text_next, text_end)) {
      *pattern = pattern_next;
      *text = text_next;
    } else {
      if (escape)
        *pattern = escape;
      return;
    }
    escape = nullptr;
  }
}

void EatWildcards(const char** pattern, const char* end) {
  while (*pattern != end && IsWildcard(**pattern))
    NextCharUTF8(pattern, end);
}

bool MatchPatternT(const char* text,
                   const char* text_end,
                   const char* pattern,
                   const char* pattern_end,
                   int depth) {
  if (depth > kMaxDepth)
    return false;

  EatSameChars(&pattern, pattern_end, &text, text_end);

  // At the end of the text only wildcards may remain.
  if (text == text_end) {
    EatWildcards(&pattern, pattern_end);
    return pattern == pattern_end;
  }

  if (pattern == pattern_end)
    return false;

  const char* next_pattern = pattern;
  NextCharUTF8(&next_pattern, pattern_end);

  // '?' matches nothing or one character.
  if (*pattern == '?') {
    if (MatchPatternT(text, text_end, next_pattern, pattern_end, depth + 1))
      return true;
    const char* next_text = text;
    NextCharUTF8(&next_text, text_end);
    return MatchPatternT(next_text, text_end, next_pattern, pattern_end,
                         depth + 1);
  }

  // '*' matches any run: try the rest of the pattern at every position.
  if (*pattern == '*') {
    // A run of wildcards behaves as one '*'; skipping it saves recursion.
    EatWildcards(&next_pattern, pattern_end);
    for (; text != text_end; ++text) {
      if (MatchPatternT(text, text_end, next_pattern, pattern_end, depth + 1))
        return true;
    }
    return next_pattern == pattern_end;
  }

  // A literal that did not match.
  return false;
}

}  // namespace

bool MatchPattern(StringPiece text, StringPiece pattern) {
  return MatchPatternT(text.data(), text.data() + text.size(), pattern.data(),
                       pattern.data() + pattern.size(), 0);
}

}  // namespace base
