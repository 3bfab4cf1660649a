#ifndef BASE_TEST_GUARDED_BUFFER_H_
#define BASE_TEST_GUARDED_BUFFER_H_

#include <stddef.h>
#include <string.h>

#include "base/macros.h"
#include "base/strings/string_piece.h"

namespace base {

// Holds text so that its last unit is the last readable byte before an
// inaccessible page: a read past the end of the text faults at once. With
// PlaceAtStart the text begins right after an inaccessible page instead, and
// a read before its start faults.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t capacity = 64 * 1024);
  ~GuardedBuffer();

  // Copies |text| so that it ends exactly at the inaccessible page. The
  // capacity must hold it.
  template <typename Char>
  const Char* Place(const Char* text, size_t length) {
    const size_t bytes = length * sizeof(Char);
    char* start = Reserve(bytes);
    memcpy(start, text, bytes);
    return reinterpret_cast<const Char*>(start);
  }
  template <typename String>
  const typename String::value_type* Place(const String& text) {
    return Place(text.data(), text.size());
  }
  StringPiece PlacePiece(StringPiece text) {
    return StringPiece(Place(text.data(), text.size()), text.size());
  }

  // Copies |text| so that it starts exactly after the leading inaccessible
  // page. The capacity must hold it.
  template <typename Char>
  const Char* PlaceAtStart(const Char* text, size_t length) {
    const size_t bytes = length * sizeof(Char);
    Reserve(bytes);
    memcpy(base_, text, bytes);
    return reinterpret_cast<const Char*>(base_);
  }
  template <typename String>
  const typename String::value_type* PlaceAtStart(const String& text) {
    return PlaceAtStart(text.data(), text.size());
  }

 private:
  // The start of the last |bytes| bytes before the guard page.
  char* Reserve(size_t bytes);

  // The first usable byte, right after the leading inaccessible page.
  char* base_;
  size_t size_;
  size_t page_;

  DISALLOW_COPY_AND_ASSIGN(GuardedBuffer);
};

}  // namespace base

#endif  // BASE_TEST_GUARDED_BUFFER_H_
