/*
 * Tests the registry by itself and together with the two real readers. Most tests build their own
 * registry, so their features and overrides do not mix; the last one uses the registry of the
 * process, whose contents outlast the test. A reader with a fixed list feeds in overrides that the
 * real readers would drop, and one test follows overrides through a child's command line into a
 * second registry.
 */
#include "base/features/feature_registry.h"

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/list_feature_reader.h"
#include "base/files/file_path.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// Hands out a fixed list of overrides, whatever their names.
class FixedFeatureReader : public FeatureReader {
 public:
  explicit FixedFeatureReader(std::vector<FeatureOverride> overrides)
      : overrides_(std::move(overrides)) {}

  void Read(std::vector<FeatureOverride>* overrides) const override {
    // Appends without checking names, unlike the real readers, so that invalid names reach the
    // registry and its own check can be tested.
    overrides->insert(overrides->end(), overrides_.begin(), overrides_.end());
  }

 private:
  std::vector<FeatureOverride> overrides_;
};

}  // namespace

TEST(FeatureRegistryTest, FeatureNames) {
  EXPECT_EQ("with-feature:x", MakeFeatureSwitch("x"));
  EXPECT_STREQ("with-feature:", kFeatureSwitchPrefix);

  struct Case {
    const char* name;
    bool valid;
  } const kCases[] = {
      {"installer-experiment-test", true},
      {"Feature_2.beta", true},
      {"x", true},
      {"", false},
      {"a b", false},
      {"a\tb", false},
      {"a\"b", false},
      {"a=b", false},
      {"a:b", false},
      {"a/b", false},
      {"--elevated", true},  // Harmless inside "with-feature:--elevated".
      {"caf\xC3\xA9", false},
  };
  for (const Case& c : kCases) {
    // Names the row in a failure message, as the expectation below is shared by all rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.valid, IsValidFeatureName(c.name));
  }
}

TEST(FeatureRegistryTest, DefaultsAndOverrides) {
  FeatureRegistry registry;
  registry.Register("on-fixed", true, false);
  registry.Register("off-fixed", false, false);
  registry.Register("on", true, true);
  registry.Register("off", false, true);
  // The two rows differ in both default and overridability, so the results show which one is used.
  registry.Register("twice", true, true);
  registry.Register("twice", false, false);

  EXPECT_TRUE(registry.IsEnabled("on-fixed"));
  EXPECT_FALSE(registry.IsEnabled("off-fixed"));
  EXPECT_TRUE(registry.IsEnabled("on"));
  EXPECT_FALSE(registry.IsEnabled("off"));
  EXPECT_FALSE(registry.IsEnabled("unknown"));
  // The first registration counts.
  EXPECT_TRUE(registry.IsEnabled("twice"));

  // Each fixed feature gets the opposite of its default, so an override that wrongly took effect
  // would show. "off" gets three overrides, ending with on.
  registry.ApplyReader(FixedFeatureReader({{"on-fixed", false},
                                           {"off-fixed", true},
                                           {"on", false},
                                           {"off", true},
                                           {"off", false},
                                           {"off", true},
                                           {"twice", false},
                                           {"unknown", true}}));
  // Features that cannot be overridden keep their defaults.
  EXPECT_TRUE(registry.IsEnabled("on-fixed"));
  EXPECT_FALSE(registry.IsEnabled("off-fixed"));
  EXPECT_FALSE(registry.IsEnabled("on"));
  // The last override wins.
  EXPECT_TRUE(registry.IsEnabled("off"));
  // The first row for "twice" allows overrides, so this one turns it off.
  EXPECT_FALSE(registry.IsEnabled("twice"));
  // A switch cannot make up a feature.
  EXPECT_FALSE(registry.IsEnabled("unknown"));
}

TEST(FeatureRegistryTest, LaterReadersWin) {
  // The stored experiments list first, then the command line.
  FeatureRegistry registry;
  // On by default, so the off state seen after the first reader can only come from the list.
  registry.Register("x", true, true);
  ListValue experiments;
  // The 2 after the '@' means off.
  experiments.AppendString("x@2");
  CommandLine command_line(
      CommandLine::StringVector{L"installer.exe", L"--with-feature:x=on"});

  // The reader is a temporary: its overrides are copied into the registry during the call, so it
  // need not live longer. The list it points to must last until the call returns.
  registry.ApplyReader(ListFeatureReader(&experiments));
  EXPECT_FALSE(registry.IsEnabled("x"));
  // The list's "off" stays stored; the switch's "on" is added behind it and is found first.
  registry.ApplyReader(CommandLineFeatureReader(&command_line));
  EXPECT_TRUE(registry.IsEnabled("x"));
}

TEST(FeatureRegistryTest, AppendFeatureSwitchesPassesOverridesOn) {
  FeatureRegistry registry;
  registry.Register("x", false, true);
  registry.Register("fixed", false, false);
  // Seven overrides: four have valid names, with "x" among them twice, and three have names that
  // must not reach the child: one with spaces, one with '=' and an empty one.
  registry.ApplyReader(FixedFeatureReader({{"x", true},
                                           {"fixed", true},
                                           {"unknown", true},
                                           {"x", false},
                                           {"a b --evil", true},
                                           {"a=b", true},
                                           {"", true}}));

  CommandLine child(FilePath(L"child.exe"));
  registry.AppendFeatureSwitches(&child);

  // Every override with a valid name, even for features unknown here; the
  // child's command line keeps the last value for a name.
  EXPECT_EQ("off", child.GetSwitchValueASCII("with-feature:x"));
  // "fixed" cannot be overridden in this registry, yet its override is passed on: the child may
  // register it differently.
  EXPECT_EQ("on", child.GetSwitchValueASCII("with-feature:fixed"));
  EXPECT_EQ("on", child.GetSwitchValueASCII("with-feature:unknown"));
  // Four switches were appended, but the two for "x" share one entry in the map.
  EXPECT_EQ(3U, child.GetSwitches().size());
  // The text, unlike the map, keeps both switches for "x" in the order added, so a process that
  // parses it also ends with "off".
  EXPECT_EQ(
      L"child.exe --with-feature:x=on --with-feature:fixed=on "
      L"--with-feature:unknown=on --with-feature:x=off",
      child.GetCommandLineString());

  // Read back by the child, the states are the same.
  FeatureRegistry child_registry;
  // The default here is on, the opposite of the parent's, so the result below must come from the
  // switch that was passed on.
  child_registry.Register("x", true, true);
  child_registry.ApplyReader(CommandLineFeatureReader(&child));
  EXPECT_FALSE(child_registry.IsEnabled("x"));
}

// Each step changes the registry through the pointer and checks it through IsFeatureEnabled, which
// shows that both reach the same object.
TEST(FeatureRegistryTest, ProcessWideRegistry) {
  FeatureRegistry* registry = FeatureRegistry::GetInstance();
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry, FeatureRegistry::GetInstance());

  // Names of their own, as the registry lives for the whole test run.
  EXPECT_FALSE(IsFeatureEnabled("feature-registry-test-global"));
  // Neither this row nor the override below can be removed again, so other tests in the process
  // must not use this name.
  registry->Register("feature-registry-test-global", true, true);
  EXPECT_TRUE(IsFeatureEnabled("feature-registry-test-global"));
  registry->ApplyReader(
      FixedFeatureReader({{"feature-registry-test-global", false}}));
  EXPECT_FALSE(IsFeatureEnabled("feature-registry-test-global"));
}

}  // namespace base
