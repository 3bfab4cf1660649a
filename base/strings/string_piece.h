/*
 * Gives read-only access to text owned elsewhere, so that literals, strings and parts of either
 * can be passed, searched and cut without copying. One template keeps a pointer and a length and
 * serves both narrow and 16-bit text; characters are copied only when as_string, CopyToString or
 * AppendToString is called. Searches report failure with npos. The ordering operators for both
 * widths rest on compare, and inequality rests on equality.
 */
#ifndef BASE_STRINGS_STRING_PIECE_H_
#define BASE_STRINGS_STRING_PIECE_H_

#include <stddef.h>

#include <iosfwd>
#include <iterator>
#include <string>

#include "base/strings/string16.h"

namespace base {

// A non-owning view of text: a pointer and a length. The viewed text must
// outlive the piece.
template <typename STRING_TYPE>
class BasicStringPiece {
 public:
  typedef size_t size_type;
  typedef typename STRING_TYPE::value_type value_type;
  typedef const value_type* pointer;
  typedef const value_type& reference;
  typedef const value_type& const_reference;
  typedef ptrdiff_t difference_type;
  typedef const value_type* const_iterator;
  typedef std::reverse_iterator<const_iterator> const_reverse_iterator;

  static const size_type npos;

  constexpr BasicStringPiece() : ptr_(nullptr), length_(0) {}
  // Implicit, so a literal can be passed where a piece is expected. A null pointer gives an empty
  // piece; otherwise the length runs to the first NUL, so text with embedded NULs needs the
  // constructor that takes a length.
  BasicStringPiece(const value_type* str)
      : ptr_(str), length_(str ? STRING_TYPE::traits_type::length(str) : 0) {}
  // Views the string's own buffer, so reallocating or destroying the string leaves the piece
  // dangling.
  BasicStringPiece(const STRING_TYPE& str)
      : ptr_(str.data()), length_(str.size()) {}
  constexpr BasicStringPiece(const value_type* offset, size_type len)
      : ptr_(offset), length_(len) {}
  // The range is tested before |begin| is dereferenced, because an empty range may have nothing to
  // point at. An empty or reversed range gives a null, zero-length piece.
  BasicStringPiece(const typename STRING_TYPE::const_iterator& begin,
                   const typename STRING_TYPE::const_iterator& end)
      : ptr_(end > begin ? &(*begin) : nullptr),
        length_(end > begin ? static_cast<size_type>(end - begin) : 0) {}

  const value_type* data() const { return ptr_; }
  size_type size() const { return length_; }
  size_type length() const { return length_; }
  bool empty() const { return length_ == 0; }

  void clear() {
    ptr_ = nullptr;
    length_ = 0;
  }
  void set(const value_type* data, size_type len) {
    ptr_ = data;
    length_ = len;
  }

  // Indexing is unchecked: |i| must be below size(), and front() and back() need a non-empty
  // piece, as length_ - 1 wraps when the length is zero.
  value_type operator[](size_type i) const { return ptr_[i]; }
  value_type front() const { return ptr_[0]; }
  value_type back() const { return ptr_[length_ - 1]; }

  // |n| must not exceed size(): the length is unsigned and would wrap to a huge value. The same
  // holds for remove_suffix.
  void remove_prefix(size_type n) {
    ptr_ += n;
    length_ -= n;
  }
  void remove_suffix(size_type n) { length_ -= n; }

  // Orders by the common prefix first and by length second: "ab" against "abc" finds two equal
  // units, then returns -1 because 2 < 3.
  int compare(BasicStringPiece x) const {
    size_type n = length_ < x.length_ ? length_ : x.length_;
    // The traits are not called for zero units, since either pointer may then be null.
    int r = n ? STRING_TYPE::traits_type::compare(ptr_, x.ptr_, n) : 0;
    if (r == 0) {
      if (length_ < x.length_)
        r = -1;
      else if (length_ > x.length_)
        r = +1;
    }
    return r;
  }

  STRING_TYPE as_string() const {
    return empty() ? STRING_TYPE() : STRING_TYPE(data(), size());
  }
  void CopyToString(STRING_TYPE* target) const {
    if (empty())
      target->clear();
    else
      target->assign(data(), size());
  }
  void AppendToString(STRING_TYPE* target) const {
    if (!empty())
      target->append(data(), size());
  }

  const_iterator begin() const { return ptr_; }
  const_iterator end() const { return ptr_ + length_; }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(ptr_ + length_);
  }
  const_reverse_iterator rend() const { return const_reverse_iterator(ptr_); }

  bool starts_with(BasicStringPiece x) const {
    return length_ >= x.length_ &&
           (x.length_ == 0 ||
            STRING_TYPE::traits_type::compare(ptr_, x.ptr_, x.length_) == 0);
  }
  // The length test must come first, or length_ - x.length_ would wrap and point outside the text.
  // An empty |x| matches at the end of any text.
  bool ends_with(BasicStringPiece x) const {
    return length_ >= x.length_ &&
           (x.length_ == 0 ||
            STRING_TYPE::traits_type::compare(ptr_ + (length_ - x.length_),
                                              x.ptr_, x.length_) == 0);
  }

  size_type find(const BasicStringPiece& s, size_type pos = 0) const;
  size_type find(value_type c, size_type pos = 0) const;
  size_type rfind(const BasicStringPiece& s, size_type pos = npos) const;
  size_type rfind(value_type c, size_type pos = npos) const;
  size_type find_first_of(const BasicStringPiece& s, size_type pos = 0) const;
  size_type find_first_of(value_type c, size_type pos = 0) const {
    return find(c, pos);
  }
  size_type find_first_not_of(const BasicStringPiece& s,
                              size_type pos = 0) const;
  size_type find_first_not_of(value_type c, size_type pos = 0) const;
  size_type find_last_of(const BasicStringPiece& s, size_type pos = npos) const;
  size_type find_last_of(value_type c, size_type pos = npos) const {
    return rfind(c, pos);
  }
  size_type find_last_not_of(const BasicStringPiece& s,
                             size_type pos = npos) const;
  size_type find_last_not_of(value_type c, size_type pos = npos) const;

  BasicStringPiece substr(size_type pos, size_type n = npos) const;

 protected:
  const value_type* ptr_;
  size_type length_;
};

// The largest size_type value. Adding 1 to it wraps to 0.
template <typename STRING_TYPE>
const typename BasicStringPiece<STRING_TYPE>::size_type
    BasicStringPiece<STRING_TYPE>::npos =
        typename BasicStringPiece<STRING_TYPE>::size_type(-1);

typedef BasicStringPiece<std::string> StringPiece;
typedef BasicStringPiece<string16> StringPiece16;

// Stops including files from instantiating these two types implicitly; the explicit instantiation
// definitions must exist in one source file.
extern template class BasicStringPiece<std::string>;
extern template class BasicStringPiece<string16>;

// Plain functions rather than templates, so both operands can convert: a literal or a std::string
// compares directly with a piece.
bool operator==(const StringPiece& x, const StringPiece& y);
inline bool operator!=(const StringPiece& x, const StringPiece& y) {
  return !(x == y);
}
inline bool operator<(const StringPiece& x, const StringPiece& y) {
  return x.compare(y) < 0;
}
inline bool operator<=(const StringPiece& x, const StringPiece& y) {
  return x.compare(y) <= 0;
}
inline bool operator>(const StringPiece& x, const StringPiece& y) {
  return x.compare(y) > 0;
}
inline bool operator>=(const StringPiece& x, const StringPiece& y) {
  return x.compare(y) >= 0;
}
bool operator==(const StringPiece16& x, const StringPiece16& y);
inline bool operator!=(const StringPiece16& x, const StringPiece16& y) {
  return !(x == y);
}
inline bool operator<(const StringPiece16& x, const StringPiece16& y) {
  return x.compare(y) < 0;
}
inline bool operator<=(const StringPiece16& x, const StringPiece16& y) {
  return x.compare(y) <= 0;
}
inline bool operator>(const StringPiece16& x, const StringPiece16& y) {
  return x.compare(y) > 0;
}
inline bool operator>=(const StringPiece16& x, const StringPiece16& y) {
  return x.compare(y) >= 0;
}

// Writes exactly the piece's bytes, embedded NULs included; a short write
// sets badbit.
std::ostream& operator<<(std::ostream& o, const StringPiece& piece);

}  // namespace base

#endif  // BASE_STRINGS_STRING_PIECE_H_
