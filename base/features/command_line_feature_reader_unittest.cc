#include "base/features/command_line_feature_reader.h"

#include <string>
#include <vector>

#include "base/command_line.h"
#include "gtest/gtest.h"

namespace base {

namespace {

std::vector<FeatureOverride> ReadFrom(const CommandLine::StringVector& argv) {
  CommandLine command_line(argv);
  std::vector<FeatureOverride> overrides;
  CommandLineFeatureReader(&command_line).Read(&overrides);
  return overrides;
}

}  // namespace

TEST(CommandLineFeatureReaderTest, SwitchValues) {
  struct Case {
    const wchar_t* argument;
    bool has_override;
    bool enabled;
  } const kCases[] = {
      {L"--with-feature:x=on", true, true},
      {L"--with-feature:x", true, true},
      {L"--with-feature:x=off", true, false},
      // A value that is not ASCII reads as empty.
      {L"--with-feature:x=\x00f6n", true, true},
      // Values are case-sensitive; anything else leaves the default.
      {L"--with-feature:x=ON", false, false},
      {L"--with-feature:x=yes", false, false},
      {L"--with-feature:x=1", false, false},
      // Switch names are case-insensitive, as every switch is.
      {L"--WITH-FEATURE:X=off", true, false},
      {L"/with-feature:x=off", true, false},
      // Not feature switches.
      {L"--with-featurex=on", false, false},
      {L"--feature:x=on", false, false},
      {L"with-feature:x=on", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    std::vector<FeatureOverride> overrides =
        ReadFrom({L"installer.exe", c.argument});
    ASSERT_EQ(c.has_override ? 1U : 0U, overrides.size());
    if (c.has_override) {
      EXPECT_EQ("x", overrides[0].name);
      EXPECT_EQ(c.enabled, overrides[0].enabled);
    }
  }
}

TEST(CommandLineFeatureReaderTest, InvalidNamesAreIgnored) {
  // Names that would carry text into a child's command line, spaces and
  // quotes among them, are dropped; valid ones next to them are kept.
  std::vector<FeatureOverride> overrides =
      ReadFrom({L"installer.exe", L"--with-feature:=on",
                L"--with-feature:a b --elevated=on", L"--with-feature:a\"b=on",
                L"--with-feature:a\tb=on", L"--with-feature:good=off"});
  ASSERT_EQ(1U, overrides.size());
  EXPECT_EQ("good", overrides[0].name);
  EXPECT_FALSE(overrides[0].enabled);
}

TEST(CommandLineFeatureReaderTest, SwitchesInNameOrderAndAppended) {
  std::vector<FeatureOverride> overrides = {{"earlier", true}};
  CommandLine command_line(CommandLine::StringVector{
      L"installer.exe", L"--with-feature:b=off", L"--other",
      L"--with-feature:a=on", L"loose-argument"});
  CommandLineFeatureReader(&command_line).Read(&overrides);
  ASSERT_EQ(3U, overrides.size());
  EXPECT_EQ("earlier", overrides[0].name);
  EXPECT_EQ("a", overrides[1].name);
  EXPECT_TRUE(overrides[1].enabled);
  EXPECT_EQ("b", overrides[2].name);
  EXPECT_FALSE(overrides[2].enabled);
}

}  // namespace base
