#include "desktop/windows/installer/installer_features.h"

#include "base/features/feature_registry.h"
#include "base/macros.h"

// Placeholder bodies so that the library links before the features arrive.
namespace installer {

const char kFeatureExperimentTest[] = "installer-experiment-test";
const char kFeatureHideFromProgramsAndFeatures[] =
    "installer-hide-from-program-and-features";
const char kFeaturePrefDefaultOverridesSupport[] =
    "installer-pref-default-overrides-support";
const char kFeatureSupportX64Download[] = "installer-support-x64-download";

namespace {

const FeatureRow kInstallerFeatures[] = {
    {kFeatureExperimentTest, 0x0, 0xFFFF, 41235, 41235, 7, 0},
    {kFeatureHideFromProgramsAndFeatures, 0x8, 0x0, 41235, 41235, 7, 0},
    {kFeaturePrefDefaultOverridesSupport, 0x7, 0xFFFF, 41235, 41235, 7, 0},
    {kFeatureSupportX64Download, 0x7, 0xFFFF, 41235, 41235, 7, 0},
};

const uint32_t kDistributionMask = 0x4;

}  // namespace

bool IsBrowserFeatureEnabledByDefault(const FeatureRow& row) {
  return (row.default_mask & kDistributionMask) != 0;
}

bool IsBrowserFeatureConfigurable(const FeatureRow& row) {
  return (row.configurable_mask & kDistributionMask) != 0;
}

const FeatureRow* GetInstallerFeatureTable(size_t* count) {
  *count = arraysize(kInstallerFeatures);
  return kInstallerFeatures;
}

void RegisterInstallerFeatures(base::FeatureRegistry* registry) {
  for (const FeatureRow& row : kInstallerFeatures) {
    registry->Register(row.name, IsBrowserFeatureEnabledByDefault(row),
                       IsBrowserFeatureConfigurable(row));
  }
}

}  // namespace installer
