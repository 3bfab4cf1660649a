/*
 * Implements the string helpers for narrow and 16-bit text: case mapping and comparison, trimming,
 * whitespace collapsing, prefix and suffix tests, replacing, joining, placeholder substitution and
 * bounded formatting. The work is done largely by templates in the unnamed namespace, and the
 * public overloads further down forward to them for one character width each. Where a caller's
 * string is changed, the result is built aside and swapped in, or overlapping arguments are copied
 * first, so input and output may share memory. The only lasting state is constant: two whitespace
 * tables and two empty strings.
 */
#include "base/strings/string_util.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <type_traits>

namespace base {

namespace {

// Units of one string, read as unsigned values so that narrow bytes above
// 0x7F never sign-extend.
template <typename Char>
inline typename std::make_unsigned<Char>::type AsUnsigned(Char c) {
  return static_cast<typename std::make_unsigned<Char>::type>(c);
}

// Bit 7 of every byte, or bits 7-15 of every 16-bit unit, of a machine word.
template <size_t kUnitSize>
struct NonASCIIMask;
template <>
struct NonASCIIMask<1> {
  static constexpr uint64_t value = 0x8080808080808080ULL;
};
template <>
struct NonASCIIMask<2> {
  // Bit 7 alone would not do for 16-bit units: 0x0100 has it clear and is still not ASCII.
  static constexpr uint64_t value = 0xFF80FF80FF80FF80ULL;
};

// ORs all units together and tests the result once: unit by unit up to the
// first aligned word, then a word at a time, then the tail.
template <typename Char>
bool DoIsStringASCII(const Char* characters, size_t length) {
  typedef uint64_t MachineWord;
  const size_t kAlignMask = sizeof(MachineWord) - 1;
  MachineWord all_char_bits = 0;
  const Char* end = characters + length;

  while (characters != end &&
         (reinterpret_cast<uintptr_t>(characters) & kAlignMask) != 0) {
    all_char_bits |= AsUnsigned(*characters);
    ++characters;
  }

  const size_t kUnitsPerWord = sizeof(MachineWord) / sizeof(Char);
  // The remaining count is compared, so a word is read only when it lies wholly inside the text.
  while (static_cast<size_t>(end - characters) >= kUnitsPerWord) {
    MachineWord word;
    // memcpy reads the units as one integer without breaking the aliasing rules.
    memcpy(&word, characters, sizeof(word));
    all_char_bits |= word;
    characters += kUnitsPerWord;
  }

  while (characters != end) {
    all_char_bits |= AsUnsigned(*characters);
    ++characters;
  }

  // Single units were ORed into the lowest lane and words into all lanes; the mask covers each
  // lane, so both are caught. Empty text leaves the bits at zero and counts as ASCII.
  return !(all_char_bits & NonASCIIMask<sizeof(Char)>::value);
}

template <typename Str>
Str ToLowerASCIIImpl(BasicStringPiece<Str> str) {
  Str ret;
  ret.reserve(str.size());
  for (size_t i = 0; i < str.size(); ++i)
    ret.push_back(ToLowerASCII(str[i]));
  return ret;
}

template <typename Str>
Str ToUpperASCIIImpl(BasicStringPiece<Str> str) {
  Str ret;
  ret.reserve(str.size());
  for (size_t i = 0; i < str.size(); ++i)
    ret.push_back(ToUpperASCII(str[i]));
  return ret;
}

// Returns -1, 0 or 1. The first unit that differs after lowering decides; if the common part is
// equal the shorter text comes first, so "Ab" against "aBc" gives -1.
template <typename Str>
int CompareCaseInsensitiveASCIIT(BasicStringPiece<Str> a,
                                 BasicStringPiece<Str> b) {
  const size_t common = std::min(a.length(), b.length());
  for (size_t i = 0; i < common; ++i) {
    // Compared as unsigned so that a byte such as 0xE9 sorts after the letters instead of becoming
    // negative.
    const auto lower_a = AsUnsigned(ToLowerASCII(a[i]));
    const auto lower_b = AsUnsigned(ToLowerASCII(b[i]));
    if (lower_a < lower_b)
      return -1;
    if (lower_a > lower_b)
      return 1;
  }
  if (a.length() == b.length())
    return 0;
  return a.length() < b.length() ? -1 : 1;
}

template <typename Char>
struct CaseInsensitiveCompareASCII {
  bool operator()(Char x, Char y) const {
    return ToLowerASCII(x) == ToLowerASCII(y);
  }
};

// Stores the trimmed text in |output| and reports which ends lost something. For "  a" with both
// ends requested, the first and last kept positions are both 2, so one unit is copied and
// TRIM_LEADING is returned.
template <typename Str>
TrimPositions TrimStringT(BasicStringPiece<Str> input,
                          BasicStringPiece<Str> trim_chars,
                          TrimPositions positions,
                          Str* output) {
  typedef BasicStringPiece<Str> Piece;
  // Handled first, since length() - 1 below would wrap for empty input.
  if (input.empty()) {
    output->clear();
    return TRIM_NONE;
  }
  const size_t last_char = input.length() - 1;
  const size_t first_good_char =
      (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
  const size_t last_good_char = (positions & TRIM_TRAILING)
                                    ? input.find_last_not_of(trim_chars)
                                    : last_char;
  // npos means that each unit is in |trim_chars|. Nothing is kept, and the requested ends are
  // reported as they came.
  if (first_good_char == Piece::npos || last_good_char == Piece::npos) {
    output->clear();
    return positions;
  }
  // |input| may view |output| itself: copy before replacing.
  Str trimmed(input.data() + first_good_char,
              last_good_char - first_good_char + 1);
  output->swap(trimmed);
  return static_cast<TrimPositions>(
      (first_good_char == 0 ? TRIM_NONE : TRIM_LEADING) |
      (last_good_char == last_char ? TRIM_NONE : TRIM_TRAILING));
}

template <typename Str>
BasicStringPiece<Str> TrimStringPieceT(BasicStringPiece<Str> input,
                                       BasicStringPiece<Str> trim_chars,
                                       TrimPositions positions) {
  typedef BasicStringPiece<Str> Piece;
  size_t begin =
      (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
  if (begin == Piece::npos)
    return Piece();
  // If only the trailing end is requested and nothing is kept, npos + 1 wraps to 0 and the result
  // is an empty piece at the start. With the leading end requested, the test above has already
  // returned.
  size_t end = (positions & TRIM_TRAILING)
                   ? input.find_last_not_of(trim_chars) + 1
                   : input.size();
  return input.substr(begin, end - begin);
}

inline bool IsCollapsibleWhitespace(char c) {
  return IsAsciiWhitespace(c);
}
inline bool IsCollapsibleWhitespace(char16 c) {
  return IsUnicodeWhitespace(c);
}

// Turns each inner run of whitespace into one space and drops the outer runs. " a \n b " becomes
// "a b", or "ab" when runs with line breaks are to vanish.
template <typename Str>
Str CollapseWhitespaceT(const Str& text, bool trim_sequences_with_line_breaks) {
  Str result;
  // Sized for the worst case and cut at the end: at most one unit is written for each unit read,
  // so |chars_written| never passes the read position.
  result.resize(text.size());

  // Both flags start set, so leading whitespace is dropped.
  bool in_whitespace = true;
  bool already_trimmed = true;
  size_t chars_written = 0;
  for (typename Str::const_iterator i = text.begin(); i != text.end(); ++i) {
    if (IsCollapsibleWhitespace(*i)) {
      if (!in_whitespace) {
        in_whitespace = true;
        result[chars_written++] = static_cast<typename Str::value_type>(' ');
      }
      // A run with a line break vanishes: take back the space written for
      // it. The space exists: |already_trimmed| is only clear after a
      // non-whitespace character, and the run's first unit then wrote one.
      if (trim_sequences_with_line_breaks && !already_trimmed &&
          (*i == '\n' || *i == '\r')) {
        already_trimmed = true;
        --chars_written;
      }
    } else {
      in_whitespace = false;
      already_trimmed = false;
      result[chars_written++] = *i;
    }
  }

  // A trailing run has left one space behind, unless a line break already took it back or no text
  // was written at all.
  if (in_whitespace && !already_trimmed)
    --chars_written;

  result.resize(chars_written);
  return result;
}

// Only |str| is lowered; |lowercase_ascii| is compared as it stands and so must already be in
// lower case.
template <typename Str>
bool LowerCaseEqualsASCIIT(BasicStringPiece<Str> str,
                           StringPiece lowercase_ascii) {
  if (str.size() != lowercase_ascii.size())
    return false;
  for (size_t i = 0; i < str.size(); ++i) {
    // A narrow byte above 0x7F is negative and matches no unit.
    if (ToLowerASCII(str[i]) != lowercase_ascii[i])
      return false;
  }
  return true;
}

template <typename Str>
bool StartsWithT(BasicStringPiece<Str> str,
                 BasicStringPiece<Str> search_for,
                 CompareCase case_sensitivity) {
  // Without this a text shorter than |search_for| would give a short |source|, and std::equal,
  // which is told only where the first range ends, would read past it.
  if (search_for.size() > str.size())
    return false;
  BasicStringPiece<Str> source = str.substr(0, search_for.size());
  switch (case_sensitivity) {
    case CompareCase::SENSITIVE:
      return source == search_for;
    case CompareCase::INSENSITIVE_ASCII:
      return std::equal(
          search_for.begin(), search_for.end(), source.begin(),
          CaseInsensitiveCompareASCII<typename Str::value_type>());
  }
  return false;
}

template <typename Str>
bool EndsWithT(BasicStringPiece<Str> str,
               BasicStringPiece<Str> search_for,
               CompareCase case_sensitivity) {
  // Also keeps the subtraction below from wrapping. An empty |search_for| passes and matches any
  // text, here and in StartsWithT.
  if (search_for.size() > str.size())
    return false;
  BasicStringPiece<Str> source =
      str.substr(str.size() - search_for.size(), search_for.size());
  switch (case_sensitivity) {
    case CompareCase::SENSITIVE:
      return source == search_for;
    case CompareCase::INSENSITIVE_ASCII:
      return std::equal(
          source.begin(), source.end(), search_for.begin(),
          CaseInsensitiveCompareASCII<typename Str::value_type>());
  }
  return false;
}

template <typename Str>
bool ReplaceCharsT(const Str& input,
                   BasicStringPiece<Str> replace_chars,
                   const Str& replace_with,
                   Str* output) {
  // Built in one pass into a separate string: |output| may be |input| or
  // |replace_with|, and inserted text is never searched again.
  Str result;
  bool replaced = false;
  for (size_t i = 0; i < input.size(); ++i) {
    if (replace_chars.find(input[i]) != BasicStringPiece<Str>::npos) {
      result.append(replace_with);
      replaced = true;
    } else {
      result.push_back(input[i]);
    }
  }
  // |output| is set even when nothing was replaced; it then equals the input.
  output->swap(result);
  return replaced;
}

// True when |piece| views memory inside the buffer of |str|.
template <typename Str>
bool PieceIsInside(const Str& str, BasicStringPiece<Str> piece) {
  if (piece.empty() || str.empty())
    return false;
  // std::less and std::less_equal order pointers into unrelated buffers, which the built-in
  // operators don't promise to do.
  std::less_equal<const typename Str::value_type*> le;
  std::less<const typename Str::value_type*> lt;
  const typename Str::value_type* begin = str.data();
  const typename Str::value_type* end = begin + str.size();
  return le(begin, piece.data()) && lt(piece.data(), end);
}

// Replaces matches at or after |initial_offset|, either the first one or all of them without
// overlap. When all are replaced, the lengths decide how: equal lengths overwrite, a shorter
// replacement compacts from the front, and a longer one grows the string and fills it from the
// back. The directions matter, because writing must never reach text that is still to be read.
template <typename Str>
void DoReplaceSubstringsAfterOffset(Str* str,
                                    size_t initial_offset,
                                    BasicStringPiece<Str> find_this,
                                    BasicStringPiece<Str> replace_with,
                                    bool replace_all) {
  typedef typename Str::traits_type Traits;
  // An empty pattern matches everywhere and would never advance.
  if (find_this.empty())
    return;

  // The in-place moves below would overwrite pieces that view |str| itself.
  Str find_copy, replace_copy;
  if (PieceIsInside(*str, find_this)) {
    find_copy = find_this.as_string();
    find_this = find_copy;
  }
  if (PieceIsInside(*str, replace_with)) {
    replace_copy = replace_with.as_string();
    replace_with = replace_copy;
  }

  const size_t find_length = find_this.length();
  const size_t replace_length = replace_with.length();
  size_t first_match = str->find(find_this.data(), initial_offset, find_length);
  if (first_match == Str::npos)
    return;

  if (!replace_all) {
    str->replace(first_match, find_length, replace_with.data(), replace_length);
    return;
  }

  if (find_length == replace_length) {
    // Each match is overwritten where it stands.
    typename Str::value_type* buffer = &(*str)[0];
    // The search goes on behind the match, so inserted text is never matched, even when it
    // contains the pattern.
    for (size_t offset = first_match; offset != Str::npos;
         offset =
             str->find(find_this.data(), offset + find_length, find_length)) {
      Traits::copy(buffer + offset, replace_with.data(), replace_length);
    }
    return;
  }

  if (replace_length < find_length) {
    // Write replacements and pull the gaps forward; the text still to be
    // searched always lies at or after the read position.
    typename Str::value_type* buffer = &(*str)[0];
    size_t write_offset = first_match;
    size_t match = first_match;
    // For "aXXbXXc" with "XX" replaced by "Y": Y goes to 1, "b" moves from 3 to 2, Y goes to 3 and
    // "c" moves from 6 to 4. The text is then "aYbYc" and is cut to 5.
    do {
      Traits::copy(buffer + write_offset, replace_with.data(), replace_length);
      write_offset += replace_length;
      const size_t read_offset = match + find_length;
      match = str->find(find_this.data(), read_offset, find_length);
      const size_t gap_end = match == Str::npos ? str->size() : match;
      const size_t gap_length = gap_end - read_offset;
      // Source and target overlap when the gap is longer than the distance moved, so this must be
      // move, not copy.
      Traits::move(buffer + write_offset, buffer + read_offset, gap_length);
      write_offset += gap_length;
    } while (match != Str::npos);
    str->resize(write_offset);
    return;
  }

  // A longer replacement: find every match left to right first (a reverse
  // search would pick other matches when the pattern overlaps itself), grow
  // the string once, then fill it from the back.
  std::vector<size_t> matches;
  // Each search starts at the end of the last match, so matches don't overlap: "aaa" holds "aa"
  // once, at 0.
  for (size_t offset = first_match; offset != Str::npos;
       offset =
           str->find(find_this.data(), offset + find_length, find_length)) {
    matches.push_back(offset);
  }
  const size_t old_length = str->size();
  // For "aXbX" with "X" replaced by "YY" this is 4 + 2 * (2 - 1) = 6.
  const size_t final_length =
      old_length + matches.size() * (replace_length - find_length);
  str->resize(final_length);
  // Taken after the resize, which may have moved the buffer.
  typename Str::value_type* buffer = &(*str)[0];
  size_t read_end = old_length;
  size_t write_end = final_length;
  // Works back from the last match: the gap behind it moves to its final place, then the
  // replacement goes in front of that. In the example "YY" lands at 4, "b" moves from 2 to 3 and
  // "YY" lands at 1. |write_end| stays ahead of |read_end| by the growth of the matches still to
  // do, so unread text is not overwritten. Text before the first match stays put.
  for (size_t i = matches.size(); i-- > 0;) {
    const size_t gap_start = matches[i] + find_length;
    const size_t gap_length = read_end - gap_start;
    write_end -= gap_length;
    Traits::move(buffer + write_end, buffer + gap_start, gap_length);
    write_end -= replace_length;
    Traits::copy(buffer + write_end, replace_with.data(), replace_length);
    read_end = matches[i];
  }
}

template <typename Str>
Str JoinStringT(const std::vector<Str>& parts,
                BasicStringPiece<Str> separator) {
  // With no parts, size() - 1 would wrap and parts[0] would not exist.
  if (parts.empty())
    return Str();
  // The exact length is reserved, so appending does not reallocate: "a", "b", "c" with ", " need 2
  // * 2 + 3 = 7 units.
  size_t total = separator.size() * (parts.size() - 1);
  for (const Str& part : parts)
    total += part.size();
  Str result;
  result.reserve(total);
  result.append(parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) {
    separator.AppendToString(&result);
    result.append(parts[i]);
  }
  return result;
}

// One $n placeholder met while substituting: which parameter, and where in
// the output it was.
struct ReplacementOffset {
  ReplacementOffset(uintptr_t parameter, size_t offset)
      : parameter(parameter), offset(offset) {}
  uintptr_t parameter;
  size_t offset;
};

bool CompareParameter(const ReplacementOffset& elem1,
                      const ReplacementOffset& elem2) {
  return elem1.parameter < elem2.parameter;
}

// Copies the format in one pass, replacing $1 to $9 by entries of |subst|. Inserted text goes
// straight to the output and is not searched for placeholders. |offsets| may be null; otherwise
// the output position of each placeholder is appended to it, ordered by parameter number, not by
// position.
template <typename Piece, typename Str>
Str DoReplaceStringPlaceholders(Piece format_string,
                                const std::vector<Str>& subst,
                                std::vector<size_t>* offsets) {
  typedef typename Str::value_type Char;
  const size_t substitutions = subst.size();
  size_t sub_length = 0;
  for (const Str& s : subst)
    sub_length += s.length();

  Str formatted;
  formatted.reserve(format_string.length() + sub_length);

  std::vector<ReplacementOffset> r_offsets;
  const Char* end = format_string.data() + format_string.size();
  for (const Char* i = format_string.data(); i != end; ++i) {
    if (*i != '$') {
      formatted.push_back(*i);
      continue;
    }
    // Must come before the increment, which would otherwise step onto |end| and read there.
    if (i + 1 == end)
      break;  // A final '$' is dropped.
    ++i;
    if (*i == '$') {
      // Every '$' after the first of a run is written.
      while (i != end && *i == '$') {
        formatted.push_back('$');
        ++i;
      }
      // The outer loop advances again, so step back onto the last '$' of the run. "$$1" gives
      // "$1": the digit is then copied as plain text.
      --i;
      continue;
    }
    if (*i < '1' || *i > '9')
      continue;  // '$' and the unit after it are dropped.
    // A single digit is read, so "$10" is parameter 0 followed by a literal '0'.
    const uintptr_t index = static_cast<uintptr_t>(*i - '1');
    if (offsets) {
      // The size before appending is where the inserted text will start. It is recorded even when
      // |subst| has no such entry and nothing is inserted.
      ReplacementOffset r_offset(index, formatted.size());
      // lower_bound keeps the list sorted during insertion; an entry for a repeated parameter goes
      // in front of the earlier ones.
      r_offsets.insert(std::lower_bound(r_offsets.begin(), r_offsets.end(),
                                        r_offset, &CompareParameter),
                       r_offset);
    }
    if (index < substitutions)
      formatted.append(subst[index]);
  }
  if (offsets) {
    for (const ReplacementOffset& r : r_offsets)
      offsets->push_back(r.offset);
  }
  return formatted;
}

// The secure formatter failed: |needed| is the counting formatter's length
// of the whole text. When that would have fitted, the failure was no
// truncation but a rejected format or argument (the counting formatter may
// still report a length), and the buffer holds no such text: report the
// error rather than a length.
template <typename Char>
int LengthAfterFailure(int needed, Char* buffer, size_t size) {
  const bool has_buffer = buffer && size > 0;
  // With size 4, a needed length of 5 is a truncation and is returned; a needed length of 3 would
  // have fitted, so the failure has another cause and -1 is returned.
  if (needed < 0 || (has_buffer && static_cast<size_t>(needed) < size)) {
    if (has_buffer)
      buffer[0] = 0;
    return -1;
  }
  return needed;
}

}  // namespace

// Returns the length of the full text, even if it was cut to fit, or -1 on error. A null buffer or
// a size of 0 only counts. Text that doesn't fit is cut to size - 1 units and terminated: "hello"
// with size 4 leaves "hel" and returns 5.
int vsnprintf(char* buffer,
              size_t size,
              const char* format,
              va_list arguments) {
  if (buffer && size > 0) {
    va_list copy;
    // The counting formatter may have to walk the list a second time, and a va_list can't be
    // reused once a formatter has consumed it.
    va_copy(copy, arguments);
    // A count of size - 1 leaves room for the terminator and makes overlong text a plain
    // truncation with a negative result.
    int length = _vsnprintf_s(buffer, size, size - 1, format, copy);
    va_end(copy);
    if (length >= 0)
      return length;
  }
  return LengthAfterFailure(_vscprintf(format, arguments), buffer, size);
}

// The wide counterpart; |size| counts wchar_t units, not bytes.
int vswprintf(wchar_t* buffer,
              size_t size,
              const wchar_t* format,
              va_list arguments) {
  if (buffer && size > 0) {
    va_list copy;
    va_copy(copy, arguments);
    int length = _vsnwprintf_s(buffer, size, size - 1, format, copy);
    va_end(copy);
    if (length >= 0)
      return length;
  }
  return LengthAfterFailure(_vscwprintf(format, arguments), buffer, size);
}

// The public overloads take concrete piece types, so literals and strings convert to them; the
// templates couldn't deduce their argument from those.
std::string ToLowerASCII(StringPiece str) {
  return ToLowerASCIIImpl(str);
}

string16 ToLowerASCII(StringPiece16 str) {
  return ToLowerASCIIImpl(str);
}

std::string ToUpperASCII(StringPiece str) {
  return ToUpperASCIIImpl(str);
}

string16 ToUpperASCII(StringPiece16 str) {
  return ToUpperASCIIImpl(str);
}

int CompareCaseInsensitiveASCII(StringPiece a, StringPiece b) {
  return CompareCaseInsensitiveASCIIT(a, b);
}

int CompareCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b) {
  return CompareCaseInsensitiveASCIIT(a, b);
}

bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b) {
  return a.length() == b.length() && CompareCaseInsensitiveASCIIT(a, b) == 0;
}

bool EqualsCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b) {
  return a.length() == b.length() && CompareCaseInsensitiveASCIIT(a, b) == 0;
}

// Created on first use and never deleted, so the reference stays valid while static objects are
// destroyed at exit.
const std::string& EmptyString() {
  static const std::string* const empty = new std::string;
  return *empty;
}

const string16& EmptyString16() {
  static const string16* const empty = new string16;
  return *empty;
}

// Ends in 0 because the piece constructor measures it; the 0 itself is not part of the set. The
// values must match the cases in IsUnicodeWhitespace, or trimming and collapsing would disagree.
const char16 kWhitespaceWide[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0};

const char kWhitespaceASCII[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0};

bool IsUnicodeWhitespace(char16 c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

TrimPositions TrimString(StringPiece16 input,
                         StringPiece16 trim_chars,
                         TrimPositions positions,
                         string16* output) {
  return TrimStringT(input, trim_chars, positions, output);
}

TrimPositions TrimString(StringPiece input,
                         StringPiece trim_chars,
                         TrimPositions positions,
                         std::string* output) {
  return TrimStringT(input, trim_chars, positions, output);
}

// The result points into |input|, so the text behind it must outlive the result.
StringPiece16 TrimString(StringPiece16 input,
                         StringPiece16 trim_chars,
                         TrimPositions positions) {
  return TrimStringPieceT(input, trim_chars, positions);
}

StringPiece TrimString(StringPiece input,
                       StringPiece trim_chars,
                       TrimPositions positions) {
  return TrimStringPieceT(input, trim_chars, positions);
}

TrimPositions TrimWhitespace(StringPiece16 input,
                             TrimPositions positions,
                             string16* output) {
  return TrimStringT(input, StringPiece16(kWhitespaceWide), positions, output);
}

StringPiece16 TrimWhitespace(StringPiece16 input, TrimPositions positions) {
  return TrimStringPieceT(input, StringPiece16(kWhitespaceWide), positions);
}

TrimPositions TrimWhitespaceASCII(StringPiece input,
                                  TrimPositions positions,
                                  std::string* output) {
  return TrimStringT(input, StringPiece(kWhitespaceASCII), positions, output);
}

StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions) {
  return TrimStringPieceT(input, StringPiece(kWhitespaceASCII), positions);
}

std::string CollapseWhitespaceASCII(const std::string& text,
                                    bool trim_sequences_with_line_breaks) {
  return CollapseWhitespaceT(text, trim_sequences_with_line_breaks);
}

string16 CollapseWhitespace(const string16& text,
                            bool trim_sequences_with_line_breaks) {
  return CollapseWhitespaceT(text, trim_sequences_with_line_breaks);
}

bool IsStringASCII(const char* data, size_t length) {
  return DoIsStringASCII(data, length);
}

bool IsStringASCII(StringPiece str) {
  return DoIsStringASCII(str.data(), str.length());
}

bool IsStringASCII(const char16* data, size_t length) {
  return DoIsStringASCII(data, length);
}

bool IsStringASCII(StringPiece16 str) {
  return DoIsStringASCII(str.data(), str.length());
}

bool LowerCaseEqualsASCII(StringPiece str, StringPiece lowercase_ascii) {
  return LowerCaseEqualsASCIIT(str, lowercase_ascii);
}

bool LowerCaseEqualsASCII(StringPiece16 str, StringPiece lowercase_ascii) {
  return LowerCaseEqualsASCIIT(str, lowercase_ascii);
}

// Exact comparison across widths, with no case mapping. The lengths are compared first, so one
// index is valid in both texts.
bool EqualsASCII(StringPiece16 str, StringPiece ascii) {
  if (str.length() != ascii.length())
    return false;
  for (size_t i = 0; i < str.length(); ++i) {
    if (str[i] != ascii[i])
      return false;
  }
  return true;
}

bool StartsWith(StringPiece str,
                StringPiece search_for,
                CompareCase case_sensitivity) {
  return StartsWithT(str, search_for, case_sensitivity);
}

bool StartsWith(StringPiece16 str,
                StringPiece16 search_for,
                CompareCase case_sensitivity) {
  return StartsWithT(str, search_for, case_sensitivity);
}

bool EndsWith(StringPiece str,
              StringPiece search_for,
              CompareCase case_sensitivity) {
  return EndsWithT(str, search_for, case_sensitivity);
}

bool EndsWith(StringPiece16 str,
              StringPiece16 search_for,
              CompareCase case_sensitivity) {
  return EndsWithT(str, search_for, case_sensitivity);
}

bool ReplaceChars(const std::string& input,
                  StringPiece replace_chars,
                  const std::string& replace_with,
                  std::string* output) {
  return ReplaceCharsT(input, replace_chars, replace_with, output);
}

bool ReplaceChars(const string16& input,
                  StringPiece16 replace_chars,
                  const string16& replace_with,
                  string16* output) {
  return ReplaceCharsT(input, replace_chars, replace_with, output);
}

// Changes |str| in place and at most once. |find_this| and |replace_with| may view |str|.
void ReplaceFirstSubstringAfterOffset(std::string* str,
                                      size_t start_offset,
                                      StringPiece find_this,
                                      StringPiece replace_with) {
  DoReplaceSubstringsAfterOffset(str, start_offset, find_this, replace_with,
                                 false);
}

void ReplaceFirstSubstringAfterOffset(string16* str,
                                      size_t start_offset,
                                      StringPiece16 find_this,
                                      StringPiece16 replace_with) {
  DoReplaceSubstringsAfterOffset(str, start_offset, find_this, replace_with,
                                 false);
}

void ReplaceSubstringsAfterOffset(std::string* str,
                                  size_t start_offset,
                                  StringPiece find_this,
                                  StringPiece replace_with) {
  DoReplaceSubstringsAfterOffset(str, start_offset, find_this, replace_with,
                                 true);
}

void ReplaceSubstringsAfterOffset(string16* str,
                                  size_t start_offset,
                                  StringPiece16 find_this,
                                  StringPiece16 replace_with) {
  DoReplaceSubstringsAfterOffset(str, start_offset, find_this, replace_with,
                                 true);
}

std::string JoinString(const std::vector<std::string>& parts,
                       StringPiece separator) {
  return JoinStringT(parts, separator);
}

string16 JoinString(const std::vector<string16>& parts,
                    StringPiece16 separator) {
  return JoinStringT(parts, separator);
}

// Entries of |subst| past the ninth can't be reached, as placeholders have one digit.
string16 ReplaceStringPlaceholders(const string16& format_string,
                                   const std::vector<string16>& subst,
                                   std::vector<size_t>* offsets) {
  return DoReplaceStringPlaceholders(StringPiece16(format_string), subst,
                                     offsets);
}

std::string ReplaceStringPlaceholders(StringPiece format_string,
                                      const std::vector<std::string>& subst,
                                      std::vector<size_t>* offsets) {
  return DoReplaceStringPlaceholders(format_string, subst, offsets);
}

}  // namespace base
