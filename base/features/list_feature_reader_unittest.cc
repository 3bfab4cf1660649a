/*
 * Checks how text of the form name@number becomes a FeatureOverride and how a list of such texts
 * is read into a vector. The first test puts ParseFeatureSetting alone through a table of cases;
 * the others run ListFeatureReader over a ListValue and look at what was appended.
 */
#include "base/features/list_feature_reader.h"

#include <string>
#include <vector>

#include "base/values.h"
#include "gtest/gtest.h"

namespace base {

TEST(ListFeatureReaderTest, ParseFeatureSetting) {
  // Number 1 enables and 2 disables. Blanks around the name or the number are dropped, but one
  // inside the name makes the text invalid.
  struct Case {
    const char* text;
    bool valid;
    const char* name;
    bool enabled;
  } const kCases[] = {
      {"x@1", true, "x", true},
      {"x@2", true, "x", false},
      {" x @ 1 ", true, "x", true},
      {"installer-experiment-test@2", true, "installer-experiment-test", false},
      {"x@3", false, "", false},
      {"x@0", false, "", false},
      {"x@+1", true, "x", true},
      {"x@1.0", false, "", false},
      {"x", false, "", false},
      {"x@", false, "", false},
      {"@1", false, "", false},
      {"x@1@2", false, "", false},
      {"", false, "", false},
      // Names that could smuggle text into a child's command line.
      {"a b@1", false, "", false},
      {"a\"b@1", false, "", false},
      {"a=b@1", false, "", false},
      {"x --elevated@1", false, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The name starts as one that no case yields, which shows whether a refused text left it
    // alone.
    FeatureOverride result = {"unchanged", true};
    EXPECT_EQ(c.valid, ParseFeatureSetting(c.text, &result));
    if (c.valid) {
      EXPECT_EQ(c.name, result.name);
      EXPECT_EQ(c.enabled, result.enabled);
    } else {
      EXPECT_EQ("unchanged", result.name);
    }
  }
}

TEST(ListFeatureReaderTest, ReadsStringElementsInOrder) {
  ListValue list;
  list.AppendString("x@2");
  list.AppendInteger(1);
  list.AppendString("x@1");
  list.AppendString("y@3");
  list.Append(std::make_unique<DictionaryValue>());
  list.AppendString("bad name@1");
  list.AppendString("z @ 2");

  std::vector<FeatureOverride> overrides = {{"earlier", false}};
  ListFeatureReader(&list).Read(&overrides);
  // One entry was there before, and three of the seven elements are valid: 1 + 3 = 4. Elements
  // that are refused don't end the read, and both settings of x are kept.
  ASSERT_EQ(4U, overrides.size());
  EXPECT_EQ("earlier", overrides[0].name);
  EXPECT_EQ("x", overrides[1].name);
  EXPECT_FALSE(overrides[1].enabled);
  EXPECT_EQ("x", overrides[2].name);
  EXPECT_TRUE(overrides[2].enabled);
  EXPECT_EQ("z", overrides[3].name);
  EXPECT_FALSE(overrides[3].enabled);
}

TEST(ListFeatureReaderTest, EmptyList) {
  ListValue list;
  std::vector<FeatureOverride> overrides;
  ListFeatureReader(&list).Read(&overrides);
  EXPECT_TRUE(overrides.empty());
}

}  // namespace base
