/*
 * Exercises the boundary list behind bucketed histograms: a new list is all zero, its checksum has
 * known values, a change makes a stored checksum stale, and data from elsewhere is accepted or
 * refused as a whole. MakeRanges builds a list through set_range, while the last test goes through
 * CreateFromUntrusted. A list built the first way has no valid checksum until ResetChecksum runs;
 * an accepted one of the second kind has it at once.
 */
#include "base/metrics/bucket_ranges.h"

#include <limits.h>
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// Leaves the checksum as the constructor set it. A list has one entry more than it has buckets, so
// {0, 1, 5, INT_MAX} makes three buckets.
std::unique_ptr<BucketRanges> MakeRanges(
    const std::vector<BucketRanges::Sample>& values) {
  std::unique_ptr<BucketRanges> ranges(new BucketRanges(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    ranges->set_range(i, values[i]);
  return ranges;
}

TEST(BucketRangesTest, NewRangesAreZeroWithoutChecksum) {
  BucketRanges ranges(5);
  EXPECT_EQ(5u, ranges.size());
  EXPECT_EQ(4u, ranges.bucket_count());
  for (size_t i = 0; i < ranges.size(); ++i)
    EXPECT_EQ(0, ranges.range(i));
  EXPECT_EQ(0u, ranges.checksum());
}

// The register starts at the number of entries, bytes go in least
// significant first, and nothing is inverted at the end.
TEST(BucketRangesTest, ChecksumExamples) {
  struct Case {
    std::vector<BucketRanges::Sample> values;
    uint32_t checksum;
  } cases[] = {
      {{0, INT_MAX}, 0x7126A4BEu},
      {{0, 1, 2, INT_MAX}, 0x3EB2A456u},
  };
  for (const Case& c : cases) {
    std::unique_ptr<BucketRanges> ranges = MakeRanges(c.values);
    EXPECT_EQ(c.checksum, ranges->CalculateChecksum()) << c.values.size();
    // The free function works on a bare array and must agree with the method for the same values.
    EXPECT_EQ(c.checksum, ChecksumOfRanges(c.values.data(), c.values.size()));
  }
  // With no entries the register starts at 0 and takes in no bytes, so the result is 0.
  EXPECT_EQ(0u, ChecksumOfRanges(nullptr, 0));
}

TEST(BucketRangesTest, ChecksumIsValidOnlyWhileTheRangesStayAsTheyWere) {
  std::unique_ptr<BucketRanges> ranges = MakeRanges({0, 1, 5, INT_MAX});
  EXPECT_FALSE(ranges->HasValidChecksum());
  ranges->ResetChecksum();
  EXPECT_TRUE(ranges->HasValidChecksum());
  // 5 becomes 6, so the boundaries still ascend; the stale checksum alone gives the change away.
  ranges->set_range(2, 6);
  EXPECT_FALSE(ranges->HasValidChecksum());
}

TEST(BucketRangesTest, EqualsComparesBoundaries) {
  std::unique_ptr<BucketRanges> a = MakeRanges({0, 1, 5, INT_MAX});
  std::unique_ptr<BucketRanges> b = MakeRanges({0, 1, 5, INT_MAX});
  std::unique_ptr<BucketRanges> c = MakeRanges({0, 1, 6, INT_MAX});
  // Agrees with the first list up to 5 but has five entries instead of four.
  std::unique_ptr<BucketRanges> d = MakeRanges({0, 1, 5, 7, INT_MAX});
  EXPECT_TRUE(a->Equals(b.get()));
  EXPECT_FALSE(a->Equals(c.get()));
  EXPECT_FALSE(a->Equals(d.get()));
}

TEST(BucketRangesTest, NegativeBoundaryOfALayoutStopsTheProcess) {
  BucketRanges ranges(3);
  // Index 1 lies within the three entries, so it is the value that is refused.
  EXPECT_DEATH(ranges.set_range(1, -1), "");
}

// Boundaries another process wrote are refused, never a fatal check.
TEST(BucketRangesTest, UntrustedRangesAreCheckedAndRefused) {
  const std::vector<BucketRanges::Sample> good = {0, 1, 5, INT_MAX};
  const uint32_t good_checksum = ChecksumOfRanges(good.data(), good.size());
  struct Case {
    const char* what;
    std::vector<BucketRanges::Sample> values;
    bool accepted;
  } cases[] = {
      {"valid", good, true},
      {"negative", {0, -5, 5, INT_MAX}, false},
      {"negative first", {-1, 1, 5, INT_MAX}, false},
      {"repeated", {0, 1, 1, INT_MAX}, false},
      {"decreasing", {0, 5, 1, INT_MAX}, false},
      {"too short", {0}, false},
  };
  for (const Case& c : cases) {
    // Each with its own correct checksum, so only the layout decides.
    const uint32_t checksum =
        ChecksumOfRanges(c.values.data(), c.values.size());
    std::unique_ptr<BucketRanges> ranges = BucketRanges::CreateFromUntrusted(
        c.values.data(), c.values.size(), checksum);
    EXPECT_EQ(c.accepted, ranges != nullptr) << c.what;
  }

  std::unique_ptr<BucketRanges> ranges = BucketRanges::CreateFromUntrusted(
      good.data(), good.size(), good_checksum);
  ASSERT_TRUE(ranges);
  EXPECT_EQ(3u, ranges->bucket_count());
  EXPECT_EQ(5, ranges->range(2));
  EXPECT_TRUE(ranges->HasValidChecksum());
  // The same boundaries were accepted above; one flipped bit in the checksum is enough for a null
  // result.
  EXPECT_FALSE(BucketRanges::CreateFromUntrusted(good.data(), good.size(),
                                                 good_checksum ^ 1));
}

}  // namespace
}  // namespace base
