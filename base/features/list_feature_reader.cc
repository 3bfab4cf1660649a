#include "base/features/list_feature_reader.h"

#include <string>

#include "base/features/feature_registry.h"
#include "base/json/string_escape.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/values.h"

namespace base {

namespace {

// Values after the '@' of a feature setting.
const int kSettingEnabled = 1;
const int kSettingDisabled = 2;

// Splits a setting into its name and state; false when |text| does not
// have the form of one. The name is not checked.
bool SplitFeatureSetting(StringPiece text, StringPiece* name, bool* enabled) {
  const std::vector<StringPiece> pieces =
      SplitStringPiece(text, '@', TRIM_WHITESPACE, SPLIT_WANT_ALL);
  if (pieces.size() != 2)
    return false;
  int state = 0;
  if (!StringToInt(pieces[1], &state))
    return false;
  if (state != kSettingEnabled && state != kSettingDisabled)
    return false;
  *name = pieces[0];
  *enabled = state == kSettingEnabled;
  return true;
}

}  // namespace

bool ParseFeatureSetting(StringPiece text, FeatureOverride* result) {
  StringPiece name;
  bool enabled = false;
  if (!SplitFeatureSetting(text, &name, &enabled) || !IsValidFeatureName(name))
    return false;
  result->name = name.as_string();
  result->enabled = enabled;
  return true;
}

ListFeatureReader::ListFeatureReader(const ListValue* list) : list_(list) {}

ListFeatureReader::~ListFeatureReader() {}

void ListFeatureReader::Read(std::vector<FeatureOverride>* overrides) const {
  for (const auto& element : *list_) {
    std::string text;
    if (!element->GetAsString(&text))
      continue;
    StringPiece name;
    bool enabled = false;
    if (!SplitFeatureSetting(text, &name, &enabled))
      continue;
    // The list may come from a file that the user can write; a name that
    // could inject switches into a child's command line is refused.
    if (!IsValidFeatureName(name)) {
      // Escaped, so that the text cannot forge log lines either.
      std::string quoted;
      EscapeJSONString(text, true, &quoted);
      LOG(WARNING) << "Ignoring experiment with invalid feature name: "
                   << quoted;
      continue;
    }
    overrides->push_back(FeatureOverride{name.as_string(), enabled});
  }
}

}  // namespace base
