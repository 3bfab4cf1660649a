#include "base/rand_util.h"

#include <limits.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "base/test/test_child_process_runner.h"
#include "gtest/gtest.h"

namespace base {
namespace {

const char kChildVariable[] = "ZORVI_RAND_UTIL_CHILD";
const DWORD kSurvived = 77;

DWORD RunChild(const std::string& test_name) {
  return RunTestInChildProcess("RandUtilTest." + test_name, kChildVariable);
}

bool IsChild() {
  return IsTestChildProcess(kChildVariable);
}

TEST(RandUtilTest, RandIntStaysInRange) {
  struct Case {
    int min, max;
  } cases[] = {
      {5, 5},
      {0, 1},
      {-3, 3},
      {INT_MIN, INT_MIN + 1},
      {INT_MAX - 1, INT_MAX},
      {INT_MIN, INT_MAX},
      {0, INT_MAX},
      {INT_MIN, 0},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 200; ++i) {
      int value = RandInt(c.min, c.max);
      ASSERT_GE(value, c.min) << c.min << ".." << c.max;
      ASSERT_LE(value, c.max) << c.min << ".." << c.max;
    }
  }
  EXPECT_EQ(5, RandInt(5, 5));
}

TEST(RandUtilTest, FullIntRangeReachesBothHalves) {
  // The range there is 2^32; computed in 32 bits it would overflow to 0.
  bool negative = false, positive = false;
  for (int i = 0; i < 200 && !(negative && positive); ++i) {
    int value = RandInt(INT_MIN, INT_MAX);
    negative |= value < 0;
    positive |= value >= 0;
  }
  EXPECT_TRUE(negative);
  EXPECT_TRUE(positive);
}

TEST(RandUtilTest, RandGeneratorCoversSmallRanges) {
  EXPECT_EQ(0u, RandGenerator(1));
  // Every value of a small range shows up; 6 values in 2000 draws miss one
  // with a probability far below 1e-100.
  std::vector<int> seen(6, 0);
  for (int i = 0; i < 2000; ++i) {
    uint64_t value = RandGenerator(6);
    ASSERT_LT(value, 6u);
    ++seen[value];
  }
  for (int count : seen)
    EXPECT_GT(count, 0);
  // A range just above half of 2^64 rejects almost half of the draws.
  const uint64_t big = (uint64_t{1} << 63) + 1;
  for (int i = 0; i < 100; ++i)
    ASSERT_LT(RandGenerator(big), big);
}

TEST(RandUtilTest, RandBytesFillsTheWholeBuffer) {
  // A zero byte somewhere is likely; a zero 16-byte run at the end, which
  // an unfilled tail would leave, is not.
  for (size_t size : {size_t{1}, size_t{16}, size_t{1000}, size_t{65537}}) {
    std::vector<unsigned char> buffer(size + 16, 0);
    RandBytes(buffer.data(), buffer.size());
    const std::vector<unsigned char> zeros(16, 0);
    EXPECT_NE(0, memcmp(buffer.data() + size, zeros.data(), 16)) << size;
  }
  RandBytes(nullptr, 0);
}

TEST(RandUtilTest, RandUint64Varies) {
  uint64_t first = RandUint64();
  bool differs = false;
  for (int i = 0; i < 10 && !differs; ++i)
    differs = RandUint64() != first;
  EXPECT_TRUE(differs);
}

TEST(RandUtilTest, ZeroRangeStopsTheProcess) {
  if (IsChild()) {
    // FATAL then ends the process with exit code 1 instead of a breakpoint.
    logging::SetSuppressDebugUI(true);
    volatile uint64_t range = 0;
    RandGenerator(range);
    ::ExitProcess(kSurvived);
  }
  EXPECT_EQ(1u, RunChild("ZeroRangeStopsTheProcess"));
}

}  // namespace
}  // namespace base
