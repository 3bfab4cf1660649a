#ifndef BASE_VERSION_H_
#define BASE_VERSION_H_

#include <stdint.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace base {

// A dotted version number such as "55.0.2883.44": unsigned 32-bit
// components, most significant first, ordered numerically.
class Version {
 public:
  // An invalid version.
  Version();

  // Parses |version_str|: decimal components separated by '.', each without
  // sign or whitespace and at most 4294967295; the first one without leading
  // zeros. Anything else leaves the version invalid.
  explicit Version(const std::string& version_str);

  // A version with these components; invalid when there are none.
  explicit Version(std::vector<uint32_t> components);

  Version(const Version& other);
  Version& operator=(const Version& other);
  ~Version();

  // Whether the version has at least one component.
  bool IsValid() const;

  // -1, 0 or 1 as this version is lower than, equal to or higher than
  // |other|. Missing components count as zero, so 1, 1.0 and 1.0.0 are
  // equal. Both versions must be valid.
  int CompareTo(const Version& other) const;

  // The components joined with '.'; "invalid" for an invalid version.
  std::string GetString() const;

  const std::vector<uint32_t>& components() const { return components_; }

 private:
  std::vector<uint32_t> components_;
};

bool operator==(const Version& v1, const Version& v2);
bool operator!=(const Version& v1, const Version& v2);
bool operator<(const Version& v1, const Version& v2);
bool operator<=(const Version& v1, const Version& v2);
bool operator>(const Version& v1, const Version& v2);
bool operator>=(const Version& v1, const Version& v2);
std::ostream& operator<<(std::ostream& stream, const Version& v);

}  // namespace base

#endif  // BASE_VERSION_H_
