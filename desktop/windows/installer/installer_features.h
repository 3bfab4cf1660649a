// Which features are on by default, and which the user or an experiment may
// switch, for the distribution this build belongs to (the branding's
// user-agent token and the build's release channel).
//
//   base::FeatureRegistry* registry = base::FeatureRegistry::GetInstance();
//   installer::RegisterInstallerFeatures(registry);  // before any reading
//   registry->ApplyReader(base::CommandLineFeatureReader(command_line));
//   if (registry->IsEnabled(installer::kFeatureSupportX64Download)) ...

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_FEATURES_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_FEATURES_H_

#include <stddef.h>
#include <stdint.h>

#include "base/strings/string_piece.h"

namespace base {
class FeatureRegistry;
}

namespace installer {

extern const char kFeatureExperimentTest[];  // "installer-experiment-test"
extern const char kFeatureHideFromProgramsAndFeatures[];
extern const char kFeaturePrefDefaultOverridesSupport[];
extern const char kFeatureSupportX64Download[];

// One row of a feature table. The masks hold one bit per distribution; a
// feature is on by default (configurable) where its mask and the
// distribution's share a bit.
struct FeatureRow {
  const char* name;
  uint32_t default_mask;
  uint32_t configurable_mask;
  // Texts of the browser; not used by the installer.
  uint32_t title_id;
  uint32_t description_id;
  uint32_t platform_mask;
  uint32_t reserved;
};

struct DistributionMasks {
  uint32_t default_mask;
  uint32_t configurable_mask;
};

// The row of the distribution table for |token| (exact comparison) and
// |channel|; -1 when there is none.
int FindDistributionRow(base::StringPiece token, int channel);

// The masks of this build's distribution; {0, 0} when the table has no row
// for it.
DistributionMasks GetDistributionMasks();

// Recomputed from the tables on every call.
bool IsBrowserFeatureEnabledByDefault(const FeatureRow& row);
bool IsBrowserFeatureConfigurable(const FeatureRow& row);

// The installer's four features, in table order.
const FeatureRow* GetInstallerFeatureTable(size_t* count);

// The row of the browser's feature list named |name|, or null.
const FeatureRow* FindBrowserFeature(base::StringPiece name);

// Registers the installer's features on |registry| with their distribution
// defaults, in table order.
void RegisterInstallerFeatures(base::FeatureRegistry* registry);

namespace internal {

// The functions above for a given distribution instead of this build's.
DistributionMasks GetDistributionMasksFor(base::StringPiece token, int channel);
bool IsEnabledByDefaultFor(const FeatureRow& row,
                           const DistributionMasks& masks);
bool IsConfigurableFor(const FeatureRow& row, const DistributionMasks& masks);
void RegisterInstallerFeaturesFor(base::FeatureRegistry* registry,
                                  const DistributionMasks& masks);

// The browser's feature list, in table order.
const FeatureRow* GetBrowserFeatureTable(size_t* count);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_FEATURES_H_
