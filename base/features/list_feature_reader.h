// Reads feature overrides from a stored experiments list.

#ifndef BASE_FEATURES_LIST_FEATURE_READER_H_
#define BASE_FEATURES_LIST_FEATURE_READER_H_

#include <vector>

#include "base/features/feature_reader.h"
#include "base/macros.h"
#include "base/strings/string_piece.h"

namespace base {

class ListValue;

// Parses a feature setting: a feature name, '@' and 1 (on) or 2 (off), with
// optional whitespace around the name and the number, e.g. "x@1" or
// "x @ 2". False, leaving |result| unchanged, for any other text and for a
// name that is not a valid feature name.
bool ParseFeatureSetting(StringPiece text, FeatureOverride* result);

// Reads the string elements of a list as feature settings, in order. Other
// elements and strings that are not settings are skipped; a setting with an
// invalid feature name is skipped with a warning.
class ListFeatureReader : public FeatureReader {
 public:
  // |list| is not owned and must outlive the reader.
  explicit ListFeatureReader(const ListValue* list);
  ~ListFeatureReader() override;

  void Read(std::vector<FeatureOverride>* overrides) const override;

 private:
  const ListValue* list_;

  DISALLOW_COPY_AND_ASSIGN(ListFeatureReader);
};

}  // namespace base

#endif  // BASE_FEATURES_LIST_FEATURE_READER_H_
