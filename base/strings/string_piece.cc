/*
 * Compares, prints, searches and slices string pieces, each a pointer with a length. Searches
 * count in units of the string type, not code points, and return an index from the start of the
 * piece or npos. Set searches hand a one-character set to a simpler search and build a SetMatcher
 * for larger ones. Backward searches clamp the position to the last place a match can start.
 */
#include "base/strings/string_piece.h"

#include <string.h>

#include <algorithm>
#include <ostream>

namespace base {

namespace {

// A set of more than one byte is looked up in a table of flags, one per byte
// value, so that a search costs one pass over the piece.
void BuildLookupTable(const StringPiece& characters_wanted, bool* table) {
  // The caller's table arrives uninitialized and must hold 256 entries.
  memset(table, 0, 256 * sizeof(bool));
  // The cast keeps bytes 0x80-0xFF at indexes 128-255 where char is signed.
  for (size_t i = 0; i < characters_wanted.length(); ++i)
    table[static_cast<unsigned char>(characters_wanted.data()[i])] = true;
}

template <typename CHAR>
bool InSet(CHAR c, const CHAR* set, size_t set_len) {
  for (size_t i = 0; i < set_len; ++i) {
    if (set[i] == c)
      return true;
  }
  return false;
}

// Narrow sets use the flag table; wide sets compare each unit with the set.
template <typename STR>
struct SetMatcher {
  typedef typename STR::value_type CHAR;
  SetMatcher(const BasicStringPiece<STR>& set) : set_(set) {}
  bool Contains(CHAR c) const { return InSet(c, set_.data(), set_.size()); }
  BasicStringPiece<STR> set_;
};

// Fills the table once, after which each lookup is a single read whatever the size of the set.
template <>
struct SetMatcher<std::string> {
  SetMatcher(const StringPiece& set) { BuildLookupTable(set, table_); }
  bool Contains(char c) const { return table_[static_cast<unsigned char>(c)]; }
  bool table_[256];
};

}  // namespace

// Sizes are compared first, so memcmp stays within both pieces; for two empty pieces it is not
// called and their pointers do not matter.
bool operator==(const StringPiece& x, const StringPiece& y) {
  if (x.size() != y.size())
    return false;
  return x.size() == 0 || memcmp(x.data(), y.data(), x.size()) == 0;
}

bool operator==(const StringPiece16& x, const StringPiece16& y) {
  if (x.size() != y.size())
    return false;
  // The length counts char16 units, as the traits expect, not bytes.
  return x.size() == 0 ||
         string16::traits_type::compare(x.data(), y.data(), x.size()) == 0;
}

// Writes by length, so an embedded NUL is printed and no terminator is needed.
std::ostream& operator<<(std::ostream& o, const StringPiece& piece) {
  o.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  return o;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::find(
    const BasicStringPiece& s,
    size_type pos) const {
  if (pos > length_)
    return npos;
  const_iterator result = std::search(begin() + pos, end(), s.begin(), s.end());
  const size_type xpos = static_cast<size_type>(result - begin());
  // Without a match the index is length_, and adding a non-empty |s| exceeds the length. An empty
  // |s| at the end still passes and gives length_.
  return xpos + s.length_ <= length_ ? xpos : npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::find(
    value_type c,
    size_type pos) const {
  if (pos >= length_)
    return npos;
  const_iterator result = std::find(begin() + pos, end(), c);
  return result != end() ? static_cast<size_type>(result - begin()) : npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::rfind(
    const BasicStringPiece& s,
    size_type pos) const {
  // Also keeps the subtraction below from wrapping.
  if (length_ < s.length_)
    return npos;
  // std::find_end returns |last| for an empty needle, which would read as not found.
  if (s.empty())
    return std::min(length_, pos);
  // |pos| limits where a match starts, so the range ends s.length_ later: "abc" in "abcabc" with
  // pos 2 searches "abcab" and gives 0.
  const_iterator last =
      begin() + std::min(length_ - s.length_, pos) + s.length_;
  const_iterator result = std::find_end(begin(), last, s.begin(), s.end());
  return result != last ? static_cast<size_type>(result - begin()) : npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::rfind(
    value_type c,
    size_type pos) const {
  if (length_ == 0)
    return npos;
  // The index is unsigned, so the loop ends by testing for 0 after the comparison; a condition i
  // >= 0 would always hold.
  for (size_type i = std::min(pos, length_ - 1);; --i) {
    if (ptr_[i] == c)
      return i;
    if (i == 0)
      break;
  }
  return npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::find_first_of(
    const BasicStringPiece& s,
    size_type pos) const {
  if (length_ == 0 || s.length_ == 0)
    return npos;
  if (s.length_ == 1)
    return find(s.ptr_[0], pos);
  SetMatcher<S> matcher(s);
  for (size_type i = pos; i < length_; ++i) {
    if (matcher.Contains(ptr_[i]))
      return i;
  }
  return npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::find_first_not_of(
    const BasicStringPiece& s,
    size_type pos) const {
  if (length_ == 0)
    return npos;
  // No character is in an empty set, so the one at |pos| already qualifies.
  if (s.length_ == 0)
    return pos < length_ ? pos : npos;
  if (s.length_ == 1)
    return find_first_not_of(s.ptr_[0], pos);
  SetMatcher<S> matcher(s);
  for (size_type i = pos; i < length_; ++i) {
    if (!matcher.Contains(ptr_[i]))
      return i;
  }
  return npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::find_first_not_of(
    value_type c,
    size_type pos) const {
  for (size_type i = pos; i < length_; ++i) {
    if (ptr_[i] != c)
      return i;
  }
  return npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::find_last_of(
    const BasicStringPiece& s,
    size_type pos) const {
  if (length_ == 0 || s.length_ == 0)
    return npos;
  if (s.length_ == 1)
    return rfind(s.ptr_[0], pos);
  SetMatcher<S> matcher(s);
  for (size_type i = std::min(pos, length_ - 1);; --i) {
    if (matcher.Contains(ptr_[i]))
      return i;
    if (i == 0)
      break;
  }
  return npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::find_last_not_of(
    const BasicStringPiece& s,
    size_type pos) const {
  // An empty piece must leave here, as length_ - 1 would wrap.
  if (length_ == 0)
    return npos;
  size_type i = std::min(pos, length_ - 1);
  if (s.length_ == 0)
    return i;
  if (s.length_ == 1)
    return find_last_not_of(s.ptr_[0], pos);
  SetMatcher<S> matcher(s);
  for (;; --i) {
    if (!matcher.Contains(ptr_[i]))
      return i;
    if (i == 0)
      break;
  }
  return npos;
}

template <typename S>
typename BasicStringPiece<S>::size_type BasicStringPiece<S>::find_last_not_of(
    value_type c,
    size_type pos) const {
  if (length_ == 0)
    return npos;
  for (size_type i = std::min(pos, length_ - 1);; --i) {
    if (ptr_[i] != c)
      return i;
    if (i == 0)
      break;
  }
  return npos;
}

template <typename S>
BasicStringPiece<S> BasicStringPiece<S>::substr(size_type pos,
                                                size_type n) const {
  // A start past the end gives an empty piece at the end.
  if (pos > length_)
    pos = length_;
  // Comparing with the remainder avoids pos + n, which could wrap. With length 5, pos 3 and n 10,
  // n becomes 2.
  if (n > length_ - pos)
    n = length_ - pos;
  return BasicStringPiece(ptr_ + pos, n);
}

// The member templates are defined in this source file, so these instantiations provide them to
// other users of the two piece types.
template class BasicStringPiece<std::string>;
template class BasicStringPiece<string16>;

}  // namespace base
