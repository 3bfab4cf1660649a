#include "desktop/windows/installer/ui/progress_value.h"

#include "gtest/gtest.h"

namespace installer {
namespace {

// The installer's phases: start, three download states, package ready,
// package handed to the back end.
const std::vector<int32_t> kWeights = {1, 1000, 200, 1, 1, 100};

struct ProgressCase {
  const char* name;
  int phase;
  uint32_t current_units;
  uint32_t total_units;
  int expected;
};

TEST(ProgressValueTest, ValuesOverThePhases) {
  const ProgressCase kCases[] = {
      {"start", 0, 0, 0, 0},
      {"half of the third phase", 2, 50, 100, 1101},
      {"no total gives nothing of the phase", 2, 50, 0, 1001},
      {"truncated", 1, 1, 3, 1 + 333},
      {"last phase done", 5, 100, 100, 1303},
      {"phase beyond the last", 6, 0, 0, 1303},
      {"negative phase", -1, 5, 10, 0},
      // A finished 5 MB download: 5,000,000 x 1000 needs 33 bits.
      {"5 MB downloaded", 1, 5000000, 5000000, 1001},
      // Sizes near the 32-bit limit, the largest a download can report.
      {"half of 4 GB", 1, 2000000000u, 4000000000u, 501},
      {"all of 4 GB", 1, 4000000000u, 4000000000u, 1001},
      {"largest count", 5, UINT32_MAX, UINT32_MAX, 1303},
      // Units beyond the total never take the bar beyond its range.
      {"units beyond the total", 5, 300, 100, 1303},
      {"units beyond the total, earlier phase", 2, 150, 100, 1301},
  };
  for (const ProgressCase& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(
        test_case.expected,
        ComputeProgressValue(kWeights, test_case.phase, test_case.current_units,
                             test_case.total_units));
  }
}

TEST(ProgressValueTest, TotalWeight) {
  EXPECT_EQ(1303, TotalProgressWeight(kWeights));
  // A bar needs a range of at least 1.
  EXPECT_EQ(1, TotalProgressWeight({}));
  EXPECT_EQ(1, TotalProgressWeight({0, 0}));
  // Without weights there is nothing to show.
  EXPECT_EQ(0, ComputeProgressValue({}, 0, 1, 1));
  EXPECT_EQ(0, ComputeProgressValue({0, 0}, 1, 1, 1));
}

}  // namespace
}  // namespace installer
