// Sources of feature overrides for base::FeatureRegistry.

#ifndef BASE_FEATURES_FEATURE_READER_H_
#define BASE_FEATURES_FEATURE_READER_H_

#include <string>
#include <vector>

namespace base {

// One override: the named feature is turned on or off.
struct FeatureOverride {
  std::string name;
  bool enabled;
};

class FeatureReader {
 public:
  virtual ~FeatureReader() {}

  // Appends the overrides that this source holds to |overrides|, in the
  // source's order. Entries whose names are not valid feature names
  // (base::IsValidFeatureName) are left out.
  virtual void Read(std::vector<FeatureOverride>* overrides) const = 0;
};

}  // namespace base

#endif  // BASE_FEATURES_FEATURE_READER_H_
