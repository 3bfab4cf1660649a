/*
 * Checks how dotted version strings are read, ordered and printed. One table pairs an input with
 * the components it must yield, another pairs two versions with the result of comparing them. The
 * second table also drives the six relational operators, so they have to agree with CompareTo().
 */
#include "base/version.h"

#include <stdint.h>

#include <sstream>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(VersionTest, Parsing) {
  const struct {
    const char* input;
    std::vector<uint32_t> components;  // Empty: invalid.
  } cases[] = {
      {"", {}},
      {" ", {}},
      {"\t", {}},
      {".", {}},
      {"1", {1}},
      {"1.2.3", {1, 2, 3}},
      {"55.0.2883.44", {55, 0, 2883, 44}},
      {"0.1", {0, 1}},
      {"1.02", {1, 2}},  // Leading zeros only matter in the first part.
      {"01.2", {}},
      {"00", {}},
      {"1..3", {}},
      {"1.2.", {}},
      {".1", {}},
      {" 1.2", {}},
      {"1.2 ", {}},
      {"1. 2", {}},
      {"1.-2", {}},
      {"-1.2", {}},
      {"+1.2", {}},
      {"1.+2", {}},
      {"1.2a", {}},
      {"1,2", {}},
      {"4294967295.0", {4294967295u, 0}},
      {"4294967296.0", {}},
      {"1.4294967296", {}},
      {"1.99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    Version version(c.input);
    // The expected list doubles as the validity flag: "1.02" must be valid with {1, 2}, while
    // "01.2" has an empty list and must be invalid.
    EXPECT_EQ(!c.components.empty(), version.IsValid())
        << "'" << c.input << "'";
    // A failed parse must not leave the parts read so far: "1.2." has to give no components, not
    // {1, 2}.
    EXPECT_EQ(c.components, version.components()) << "'" << c.input << "'";
  }
}

TEST(VersionTest, Compare) {
  const struct {
    const char* lhs;
    const char* rhs;
    int expected;
  } cases[] = {
      {"1.0", "1", 0},
      {"1", "1.0.0", 0},
      {"1.0.0", "1.0", 0},
      {"1.0.1", "1", 1},
      {"1", "1.0.1", -1},
      {"1.2", "1.10", -1},
      {"1.10", "1.9", 1},
      {"55.0.2883.44", "55.0.2883.44", 0},
      {"55.0.2883.44", "55.0.2883.45", -1},
      {"56", "55.9.9999", 1},
      {"4294967295", "4294967294.9", 1},
      {"1.0.0.0.0.0.0.1", "1", 1},
  };
  for (const auto& c : cases) {
    Version lhs(c.lhs);
    Version rhs(c.rhs);
    // CompareTo() requires valid versions, so a bad table entry ends the test here.
    ASSERT_TRUE(lhs.IsValid() && rhs.IsValid()) << c.lhs << " " << c.rhs;
    EXPECT_EQ(c.expected, lhs.CompareTo(rhs)) << c.lhs << " vs " << c.rhs;
    // Swapping the operands must flip the sign: "1.2" against "1.10" gives -1, the reverse 1.
    EXPECT_EQ(-c.expected, rhs.CompareTo(lhs)) << c.rhs << " vs " << c.lhs;
    EXPECT_EQ(c.expected == 0, lhs == rhs);
    EXPECT_EQ(c.expected != 0, lhs != rhs);
    EXPECT_EQ(c.expected < 0, lhs < rhs);
    EXPECT_EQ(c.expected <= 0, lhs <= rhs);
    EXPECT_EQ(c.expected > 0, lhs > rhs);
    EXPECT_EQ(c.expected >= 0, lhs >= rhs);
  }
}

TEST(VersionTest, GetStringAndCopies) {
  Version version("1.02.3");
  // The text is rebuilt from the numbers, so the leading zero of "02" is gone.
  EXPECT_EQ("1.2.3", version.GetString());
  EXPECT_EQ("invalid", Version().GetString());
  EXPECT_FALSE(Version().IsValid());

  Version copy = version;
  EXPECT_EQ(version.components(), copy.components());
  Version assigned;
  assigned = version;
  EXPECT_EQ(0, assigned.CompareTo(version));

  EXPECT_TRUE(Version(std::vector<uint32_t>{4, 5}).IsValid());
  EXPECT_FALSE(Version(std::vector<uint32_t>()).IsValid());

  std::ostringstream stream;
  stream << version;
  EXPECT_EQ("1.2.3", stream.str());
}

}  // namespace
}  // namespace base
