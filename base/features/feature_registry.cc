/*
 * Answers whether a named feature is on from two lists: registered features, searched from the
 * front, and overrides, searched from the back. The search directions alone settle duplicates, so
 * nothing is replaced or removed when entries are added. Each query searches afresh, so a feature
 * may be registered after the overrides for it were read. The overrides can also be written out as
 * switches for a child process.
 */
#include "base/features/feature_registry.h"

#include "base/command_line.h"
#include "base/json/string_escape.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

// Lives until the process ends: features are asked about until then, also
// from clean-ups that run at exit.
LazyInstance<FeatureRegistry>::Leaky g_feature_registry =
    LAZY_INSTANCE_INITIALIZER;

// Bytes outside ASCII match none of these, so UTF-8 letters such as an accented e are refused.
bool IsFeatureNameCharacter(char c) {
  return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '.' || c == '_' || c == '-';
}

}  // namespace

const char kFeatureSwitchPrefix[] = "with-feature:";

// Does not check |name|; a caller that builds a command line must do so first, as
// AppendFeatureSwitches does.
std::string MakeFeatureSwitch(StringPiece name) {
  std::string switch_name(kFeatureSwitchPrefix);
  switch_name.append(name.data(), name.size());
  return switch_name;
}

bool IsValidFeatureName(StringPiece name) {
  if (name.empty())
    return false;
  for (char c : name) {
    if (!IsFeatureNameCharacter(c))
      return false;
  }
  return true;
}

FeatureRegistry::FeatureRegistry() {}

FeatureRegistry::FeatureRegistry(const FeatureRegistry& other) = default;

FeatureRegistry& FeatureRegistry::operator=(const FeatureRegistry& other) =
    default;

FeatureRegistry::~FeatureRegistry() {}

// static
FeatureRegistry* FeatureRegistry::GetInstance() {
  return g_feature_registry.Pointer();
}

void FeatureRegistry::Register(const std::string& name,
                               bool enabled_by_default,
                               bool overridable) {
  features_.push_back(Feature{name, enabled_by_default, overridable});
}

void FeatureRegistry::ApplyReader(const FeatureReader& reader) {
  // The reader appends to the list directly, so overrides from earlier readers stay in front of
  // the new ones.
  reader.Read(&overrides_);
}

bool FeatureRegistry::IsEnabled(StringPiece name) const {
  const Feature* feature = nullptr;
  for (const Feature& candidate : features_) {
    if (candidate.name == name) {
      feature = &candidate;
      break;
    }
  }
  // Decided before the overrides are searched, so an override alone cannot turn on an unregistered
  // name.
  if (!feature)
    return false;
  if (!feature->overridable)
    return feature->enabled_by_default;

  // Newest first: after "x" on and then "x" off, the search meets off and stops.
  for (auto it = overrides_.rbegin(); it != overrides_.rend(); ++it) {
    if (it->name == name)
      return it->enabled;
  }
  return feature->enabled_by_default;
}

void FeatureRegistry::AppendFeatureSwitches(CommandLine* command_line) const {
  for (const FeatureOverride& feature_override : overrides_) {
    // Readers only let valid names in; this keeps a name that reached the
    // list some other way out of a child's command line all the same.
    if (!IsValidFeatureName(feature_override.name)) {
      std::string quoted;
      EscapeJSONString(feature_override.name, true, &quoted);
      LOG(WARNING) << "Not passing on feature with invalid name " << quoted;
      continue;
    }
    // Duplicates are written too, in order. The child's command line keeps the last value for a
    // switch, which is the override that wins here.
    command_line->AppendSwitchASCII(MakeFeatureSwitch(feature_override.name),
                                    feature_override.enabled ? "on" : "off");
  }
}

bool IsFeatureEnabled(StringPiece name) {
  return FeatureRegistry::GetInstance()->IsEnabled(name);
}

}  // namespace base
