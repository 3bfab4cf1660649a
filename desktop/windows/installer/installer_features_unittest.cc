/*
 * Checks how a distribution's masks and a feature row's masks combine into a default state and a
 * permission to override it. Each check starts from a pair of masks, either this build's own or
 * those looked up for a given token and channel, so that partner and unknown distributions can be
 * tested in the same binary. The masks are tested directly against table rows, and also through a
 * registry that is filled first and then given command line switches. The expected numbers repeat
 * the tables' contents, so a deliberate table change has to be made here too.
 */
#include "desktop/windows/installer/installer_features.h"

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_registry.h"
#include "base/files/file_path.h"
#include "desktop/windows/installer/branding.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The registry after RegisterInstallerFeatures() and then every feature
// switched on by "with-feature:" switches.
base::FeatureRegistry RegisterAndTurnAllOn(const DistributionMasks& masks) {
  base::FeatureRegistry registry;
  // Registration has to come before the reader below: it gives the registry the features, their
  // defaults and whether a switch may change them.
  internal::RegisterInstallerFeaturesFor(&registry, masks);
  base::CommandLine command_line(base::FilePath(L"installer.exe"));
  size_t count = 0;
  const FeatureRow* rows = GetInstallerFeatureTable(&count);
  for (size_t i = 0; i < count; ++i)
    command_line.AppendSwitchASCII(base::MakeFeatureSwitch(rows[i].name), "on");
  // Each feature gets an "on" here whatever its masks say, so one that is still off afterwards was
  // held off by its configurable mask.
  registry.ApplyReader(base::CommandLineFeatureReader(&command_line));
  return registry;
}

// Rows come in blocks of four per token, ordered by channel: "KQD" is the second block, so its
// channel 3 is row 4 + 3 - 1 = 6.
TEST(InstallerFeaturesTest, DistributionTable) {
  struct Case {
    const char* token;
    int channel;
    int row;
    uint32_t default_mask;
    uint32_t configurable_mask;
  } const kCases[] = {
      {"ZRV", 1, 0, 0x7, 0x7},
      {"ZRV", 2, 1, 0x6, 0x6},
      {"ZRV", 3, 2, 0x4, 0x4},
      {"ZRV", 4, 3, 0x4, 0x4},
      {"KQD", 1, 4, 0x8, 0x8},
      {"KQD", 2, 5, 0x8, 0x8},
      {"KQD", 3, 6, 0x8, 0x8},
      {"KQD", 4, 7, 0x8, 0x8},
      // Exact comparison, and only the four channels.
      {"zrv", 3, -1, 0, 0},
      {"ZRV ", 3, -1, 0, 0},
      {"ZRV", 0, -1, 0, 0},
      {"ZRV", 5, -1, 0, 0},
      {"", 3, -1, 0, 0},
      {"XYZ", 3, -1, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.token) + " " + std::to_string(c.channel));
    EXPECT_EQ(c.row, FindDistributionRow(c.token, c.channel));
    // Looked up by token and channel again, not by the row found above, so the cases with row -1
    // also check the fallback to zero masks.
    DistributionMasks masks =
        internal::GetDistributionMasksFor(c.token, c.channel);
    EXPECT_EQ(c.default_mask, masks.default_mask);
    EXPECT_EQ(c.configurable_mask, masks.configurable_mask);
  }
}

TEST(InstallerFeaturesTest, BuildsOwnDistribution) {
  // The numbers below are written for this token and channel. A build with another branding or
  // channel stops here instead of reporting a string of mismatched masks.
  ASSERT_EQ("ZRV", Branding::GetInstance()->GetUserAgentName());
  ASSERT_EQ(CHANNEL_NEXT, kReleaseChannel);
  DistributionMasks masks = GetDistributionMasks();
  EXPECT_EQ(0x4u, masks.default_mask);
  EXPECT_EQ(0x4u, masks.configurable_mask);

  size_t count = 0;
  const FeatureRow* rows = GetInstallerFeatureTable(&count);
  // Must stop the test on failure: the loop below runs to count and indexes kExpected, which has
  // four entries.
  ASSERT_EQ(4u, count);
  struct Expected {
    const char* name;
    uint32_t default_mask;
    uint32_t configurable_mask;
    bool enabled_by_default;
    bool configurable;
  } const kExpected[] = {
      {"installer-experiment-test", 0x0, 0xFFFF, false, true},
      {"installer-hide-from-program-and-features", 0x8, 0x0, false, false},
      {"installer-pref-default-overrides-support", 0x7, 0xFFFF, true, true},
      {"installer-support-x64-download", 0x7, 0xFFFF, true, true},
  };
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(kExpected[i].name);
    EXPECT_STREQ(kExpected[i].name, rows[i].name);
    EXPECT_EQ(kExpected[i].default_mask, rows[i].default_mask);
    EXPECT_EQ(kExpected[i].configurable_mask, rows[i].configurable_mask);
    // With this build's mask 0x4, a default mask of 0x7 shares a bit (0x7 & 0x4 = 0x4) and is on,
    // while 0x8 and 0x0 share none and are off. Configurable masks work the same way: 0xFFFF
    // passes, 0x0 never does.
    EXPECT_EQ(kExpected[i].enabled_by_default,
              IsBrowserFeatureEnabledByDefault(rows[i]));
    EXPECT_EQ(kExpected[i].configurable, IsBrowserFeatureConfigurable(rows[i]));
  }
  EXPECT_STREQ(kFeatureExperimentTest, rows[0].name);
  EXPECT_STREQ(kFeatureHideFromProgramsAndFeatures, rows[1].name);
  EXPECT_STREQ(kFeaturePrefDefaultOverridesSupport, rows[2].name);
  EXPECT_STREQ(kFeatureSupportX64Download, rows[3].name);
}

TEST(InstallerFeaturesTest, RegisteredDefaultsAndOverrides) {
  base::FeatureRegistry registry;
  RegisterInstallerFeatures(&registry);
  EXPECT_FALSE(registry.IsEnabled(kFeatureExperimentTest));
  EXPECT_FALSE(registry.IsEnabled(kFeatureHideFromProgramsAndFeatures));
  EXPECT_TRUE(registry.IsEnabled(kFeaturePrefDefaultOverridesSupport));
  EXPECT_TRUE(registry.IsEnabled(kFeatureSupportX64Download));

  // Every override says "on": only the feature nobody may switch stays off.
  base::FeatureRegistry overridden =
      RegisterAndTurnAllOn(GetDistributionMasks());
  // The one feature here whose state the switch changes: off by default, yet configurable. The
  // last two were on already.
  EXPECT_TRUE(overridden.IsEnabled(kFeatureExperimentTest));
  EXPECT_FALSE(overridden.IsEnabled(kFeatureHideFromProgramsAndFeatures));
  EXPECT_TRUE(overridden.IsEnabled(kFeaturePrefDefaultOverridesSupport));
  EXPECT_TRUE(overridden.IsEnabled(kFeatureSupportX64Download));
}

// The partner's masks are 0x8. Hiding has default mask 0x8, so it is on, and configurable mask
// 0x0, so no switch can change it. The x64 download is the reverse: 0x7 & 0x8 = 0 leaves it off,
// but 0xFFFF & 0x8 lets a switch turn it on.
TEST(InstallerFeaturesTest, PartnerDistributionHidesItselfForGood) {
  DistributionMasks partner = internal::GetDistributionMasksFor("KQD", 4);
  base::FeatureRegistry registry;
  internal::RegisterInstallerFeaturesFor(&registry, partner);
  EXPECT_TRUE(registry.IsEnabled(kFeatureHideFromProgramsAndFeatures));
  EXPECT_FALSE(registry.IsEnabled(kFeatureExperimentTest));
  EXPECT_FALSE(registry.IsEnabled(kFeatureSupportX64Download));

  base::CommandLine command_line(base::FilePath(L"installer.exe"));
  command_line.AppendSwitchASCII(
      base::MakeFeatureSwitch(kFeatureHideFromProgramsAndFeatures), "off");
  command_line.AppendSwitchASCII(
      base::MakeFeatureSwitch(kFeatureSupportX64Download), "on");
  // Applied to the registry whose defaults were just checked, so the expectations below show what
  // the switches changed: "off" is ignored for the first feature, "on" is obeyed for the second.
  registry.ApplyReader(base::CommandLineFeatureReader(&command_line));
  EXPECT_TRUE(registry.IsEnabled(kFeatureHideFromProgramsAndFeatures));
  EXPECT_TRUE(registry.IsEnabled(kFeatureSupportX64Download));
}

TEST(InstallerFeaturesTest, UnknownTokenTurnsEverythingOff) {
  DistributionMasks masks = internal::GetDistributionMasksFor("XYZ", 3);
  EXPECT_EQ(0u, masks.default_mask);
  EXPECT_EQ(0u, masks.configurable_mask);
  // Zero masks share no bit even with 0xFFFF, so the "on" switches have no effect either.
  base::FeatureRegistry registry = RegisterAndTurnAllOn(masks);
  size_t count = 0;
  const FeatureRow* rows = GetInstallerFeatureTable(&count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_FALSE(internal::IsEnabledByDefaultFor(rows[i], masks));
    EXPECT_FALSE(internal::IsConfigurableFor(rows[i], masks));
    EXPECT_FALSE(registry.IsEnabled(rows[i].name)) << rows[i].name;
  }
}

TEST(InstallerFeaturesTest, BrowserFeatureList) {
  size_t count = 0;
  const FeatureRow* rows = internal::GetBrowserFeatureTable(&count);
  // Guards the fixed indexes below, up to row 79.
  ASSERT_EQ(113u, count);
  EXPECT_STREQ("disable-password-manager-by-default", rows[0].name);
  EXPECT_STREQ("search-engines-private-api", rows[1].name);
  EXPECT_STREQ("alternative-crash-logging", rows[70].name);
  EXPECT_STREQ("windows-10-skin", rows[79].name);
  EXPECT_STREQ("ua-suffix", rows[count - 1].name);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(base::IsValidFeatureName(rows[i].name)) << rows[i].name;
    // Searched by name: every name once.
    EXPECT_EQ(&rows[i], FindBrowserFeature(rows[i].name)) << rows[i].name;
  }
  // The installer's own features are in a separate table, which this lookup does not search.
  EXPECT_EQ(nullptr, FindBrowserFeature("installer-experiment-test"));
  EXPECT_EQ(nullptr, FindBrowserFeature("Turbo"));
  EXPECT_EQ(nullptr, FindBrowserFeature(""));

  struct Case {
    const char* name;
    uint32_t default_mask;
    uint32_t configurable_mask;
    bool enabled_by_default;
    bool configurable;
  } const kTelling[] = {
      {"disable-password-manager-by-default", 0x8, 0x0, false, false},
      {"background-tab-throttling", 0x2, 0x7, false, true},
      {"relaunch-elevated-process", 0x0, 0x10007, false, true},
      {"heap-compaction", 0xFFF7, 0x10007, true, true},
      {"media-router", 0x0, 0x7, false, true},
      {"offline-auto-reload", 0xFFFF, 0x7, true, true},
  };
  for (const Case& c : kTelling) {
    SCOPED_TRACE(c.name);
    const FeatureRow* row = FindBrowserFeature(c.name);
    // The row is dereferenced below, so a missing name has to end the test here.
    ASSERT_TRUE(row);
    EXPECT_EQ(c.default_mask, row->default_mask);
    EXPECT_EQ(c.configurable_mask, row->configurable_mask);
    // Worked for this build's 0x4: 0xFFF7 & 0x4 = 0x4 is on, 0x2 & 0x4 = 0 is off. Bits outside
    // the distribution's mask, such as the high one in 0x10007, make no difference.
    EXPECT_EQ(c.enabled_by_default, IsBrowserFeatureEnabledByDefault(*row));
    EXPECT_EQ(c.configurable, IsBrowserFeatureConfigurable(*row));
  }

  // The partner build: the password manager is off by default there.
  DistributionMasks partner = internal::GetDistributionMasksFor("KQD", 1);
  // For the partner's 0x8 the results turn round: 0x8 & 0x8 is on, though this build has it off,
  // and 0x2 & 0x8 = 0 stays off.
  EXPECT_TRUE(internal::IsEnabledByDefaultFor(
      *FindBrowserFeature("disable-password-manager-by-default"), partner));
  EXPECT_FALSE(internal::IsEnabledByDefaultFor(
      *FindBrowserFeature("background-tab-throttling"), partner));
}

}  // namespace
}  // namespace installer
