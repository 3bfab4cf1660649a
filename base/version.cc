/*
 * Turns dotted version strings into vectors of unsigned 32-bit components, and compares and prints
 * them. An empty vector is the only mark of an invalid version, and a failed parse leaves exactly
 * that. The relational operators all rest on CompareTo, which expects two valid versions, so
 * callers check IsValid first. Printing also works for an invalid one.
 */
#include "base/version.h"

#include <stddef.h>

#include <ostream>
#include <utility>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace base {

namespace {

// Reads the components of |version_str| into |parsed|; false, with |parsed|
// unchanged, when any of them is malformed.
bool ParseVersionNumbers(const std::string& version_str,
                         std::vector<uint32_t>* parsed) {
  // Empty pieces are kept, so "1..2" or "1." yields an empty piece that fails to parse instead of
  // being skipped.
  std::vector<StringPiece> pieces =
      SplitStringPiece(version_str, ".", KEEP_WHITESPACE, SPLIT_WANT_ALL);
  if (pieces.empty())
    return false;

  // Components gather in a local vector that is swapped in only after the last piece has parsed,
  // so a failure midway leaves the output alone.
  std::vector<uint32_t> components;
  components.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    const StringPiece& piece = pieces[i];
    // StringToUint accepts a leading '+', which a version does not.
    if (!piece.empty() && piece[0] == '+')
      return false;
    unsigned value;
    // Also fails for numbers too large for an unsigned int, such as 4294967296.
    if (!StringToUint(piece, &value))
      return false;
    // The first component must be written without leading zeros.
    if (i == 0 && UintToString(value) != piece.as_string())
      return false;
    // Later components may have leading zeros: "1.02" is stored as 1 and 2, while "01.2" was
    // refused above because "1" differs from "01".
    components.push_back(static_cast<uint32_t>(value));
  }
  parsed->swap(components);
  return true;
}

}  // namespace

Version::Version() = default;

// The parse result can be ignored: on failure components_ stays empty, which IsValid reports.
Version::Version(const std::string& version_str) {
  ParseVersionNumbers(version_str, &components_);
}

// Takes the numbers as they are; an empty vector gives an invalid version.
Version::Version(std::vector<uint32_t> components)
    : components_(std::move(components)) {}

Version::Version(const Version& other) = default;
Version& Version::operator=(const Version& other) = default;
Version::~Version() = default;

bool Version::IsValid() const {
  return !components_.empty();
}

// Returns 1, 0 or -1. Components compare as numbers from the left, so 1.2 is lower than 1.10.
int Version::CompareTo(const Version& other) const {
  DCHECK(IsValid());
  DCHECK(other.IsValid());
  const std::vector<uint32_t>& a = components_;
  const std::vector<uint32_t>& b = other.components_;
  size_t count = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < count; ++i) {
    if (a[i] > b[i])
      return 1;
    if (a[i] < b[i])
      return -1;
  }
  // Equal so far: the longer one is higher only with a non-zero extra part.
  for (size_t i = count; i < a.size(); ++i) {
    if (a[i] > 0)
      return 1;
  }
  // Mirrors the loop above for a longer other: 1 against 1.0.1 gives -1, but 1 against 1.0 gives
  // 0.
  for (size_t i = count; i < b.size(); ++i) {
    if (b[i] > 0)
      return -1;
  }
  return 0;
}

// Rebuilds the text from the numbers, so leading zeros are lost: "1.02" prints as "1.2".
std::string Version::GetString() const {
  if (!IsValid())
    return "invalid";
  std::string version_str;
  for (size_t i = 0; i < components_.size(); ++i) {
    if (i > 0)
      version_str += '.';
    version_str += UintToString(components_[i]);
  }
  return version_str;
}

// Equality follows CompareTo, so 1 and 1.0 are equal although GetString differs for them.
bool operator==(const Version& v1, const Version& v2) {
  return v1.CompareTo(v2) == 0;
}

bool operator!=(const Version& v1, const Version& v2) {
  return !(v1 == v2);
}

bool operator<(const Version& v1, const Version& v2) {
  return v1.CompareTo(v2) < 0;
}

bool operator<=(const Version& v1, const Version& v2) {
  return v1.CompareTo(v2) <= 0;
}

bool operator>(const Version& v1, const Version& v2) {
  return v1.CompareTo(v2) > 0;
}

bool operator>=(const Version& v1, const Version& v2) {
  return v1.CompareTo(v2) >= 0;
}

std::ostream& operator<<(std::ostream& stream, const Version& v) {
  return stream << v.GetString();
}

}  // namespace base
