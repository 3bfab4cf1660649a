// Named on/off features: each has a registered default, and overridable ones
// can be switched by overrides read from the command line ("with-feature:"
// switches) or from a stored experiments list. Overrides are passed on to
// child processes as switches.
//
//   base::FeatureRegistry* registry = base::FeatureRegistry::GetInstance();
//   registry->Register("installer-experiment-test", false, true);
//   registry->ApplyReader(base::CommandLineFeatureReader(command_line));
//   if (base::IsFeatureEnabled("installer-experiment-test")) ...
//
// Not thread-safe: register features and apply readers on the main thread
// before other threads ask.

#ifndef BASE_FEATURES_FEATURE_REGISTRY_H_
#define BASE_FEATURES_FEATURE_REGISTRY_H_

#include <string>
#include <vector>

#include "base/features/feature_reader.h"
#include "base/strings/string_piece.h"

namespace base {

class CommandLine;

// The prefix of the switch that overrides a feature: "with-feature:".
extern const char kFeatureSwitchPrefix[];

// The switch name for the feature |name|: kFeatureSwitchPrefix + |name|.
std::string MakeFeatureSwitch(StringPiece name);

// Whether |name| may name a feature: not empty, and made only of ASCII
// letters, digits, '.', '_' and '-'. Feature names are written into the
// command lines of child processes, which may run elevated, so names that
// could hold a space, a quote or '=' and thus smuggle in further switches or
// values are refused wherever they come from outside.
bool IsValidFeatureName(StringPiece name);

class FeatureRegistry {
 public:
  FeatureRegistry();
  FeatureRegistry(const FeatureRegistry& other);
  FeatureRegistry& operator=(const FeatureRegistry& other);
  ~FeatureRegistry();

  // The registry of the process, created on first use and never destroyed.
  static FeatureRegistry* GetInstance();

  // Adds a feature. When a name is registered twice, the first row counts.
  void Register(const std::string& name,
                bool enabled_by_default,
                bool overridable);

  // Appends the overrides that |reader| holds. The last override added for
  // a name wins, so apply the source that should win last.
  void ApplyReader(const FeatureReader& reader);

  // Off for a name that is not registered; the default for a feature that
  // cannot be overridden; otherwise the last override for the name, or the
  // default when there is none.
  bool IsEnabled(StringPiece name) const;

  // Appends every override, in the order added, as a "with-feature:NAME"
  // switch with the value "on" or "off", so that a child process sees the
  // same states. Overrides of names that are not registered here are passed
  // on too: the child may know them.
  void AppendFeatureSwitches(CommandLine* command_line) const;

  const std::vector<FeatureOverride>& overrides() const { return overrides_; }

 private:
  struct Feature {
    std::string name;
    bool enabled_by_default;
    bool overridable;
  };

  std::vector<Feature> features_;
  std::vector<FeatureOverride> overrides_;
};

// IsEnabled on the registry of the process.
bool IsFeatureEnabled(StringPiece name);

}  // namespace base

#endif  // BASE_FEATURES_FEATURE_REGISTRY_H_
