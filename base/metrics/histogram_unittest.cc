#include "base/metrics/histogram.h"

#include <limits.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/metrics/histogram_samples.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Histograms are process-wide: every test uses names of its own.

std::vector<HistogramBase::Sample> Ranges(HistogramBase* base) {
  Histogram* histogram = static_cast<Histogram*>(base);
  std::vector<HistogramBase::Sample> ranges;
  for (uint32_t i = 0; i <= histogram->bucket_count(); ++i)
    ranges.push_back(histogram->ranges(i));
  return ranges;
}

TEST(HistogramTest, FactoryGetReturnsOneHistogramPerName) {
  HistogramBase* first =
      Histogram::FactoryGet("HistogramTest.Same", 1, 100, 10, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ("HistogramTest.Same", first->histogram_name());
  EXPECT_EQ(HistogramBase::HISTOGRAM, first->GetHistogramType());
  EXPECT_EQ(first, Histogram::FactoryGet("HistogramTest.Same", 1, 100, 10, 0));
  EXPECT_EQ(first, StatisticsRecorder::FindHistogram("HistogramTest.Same"));
  EXPECT_NE(first, Histogram::FactoryGet("HistogramTest.Other", 1, 100, 10, 0));
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("HistogramTest.None"));

  // A second request with other arguments or of another kind gets the
  // first histogram.
  EXPECT_EQ(first, Histogram::FactoryGet("HistogramTest.Same", 1, 50, 10, 0));
  EXPECT_EQ(first,
            LinearHistogram::FactoryGet("HistogramTest.Same", 1, 100, 10, 0));
  EXPECT_EQ(first, SparseHistogram::FactoryGet("HistogramTest.Same", 0));
}

TEST(HistogramTest, ExponentialRanges) {
  HistogramBase* small = Histogram::FactoryGet("HistogramTest.Exp64", 1, 64, 8,
                                               HistogramBase::kNoFlags);
  EXPECT_EQ(
      (std::vector<HistogramBase::Sample>{0, 1, 2, 4, 8, 16, 32, 64, INT_MAX}),
      Ranges(small));

  // One bucket per value when there are enough buckets.
  std::vector<HistogramBase::Sample> expected = {0};
  for (int i = 1; i <= 30; ++i)
    expected.push_back(i);
  expected.push_back(INT_MAX);
  EXPECT_EQ(expected, Ranges(Histogram::FactoryGet(
                          "HistogramTest.WriteCount", 1, 30, 31,
                          HistogramBase::kUmaTargetedHistogramFlag)));

  std::vector<HistogramBase::Sample> kilobytes =
      Ranges(Histogram::FactoryGet("HistogramTest.Kilobytes", 1, 10000, 50, 1));
  ASSERT_EQ(51u, kilobytes.size());
  EXPECT_EQ(0, kilobytes[0]);
  EXPECT_EQ(1, kilobytes[1]);
  EXPECT_EQ(10000, kilobytes[49]);
  EXPECT_EQ(INT_MAX, kilobytes[50]);
  for (size_t i = 1; i < kilobytes.size(); ++i)
    EXPECT_LT(kilobytes[i - 1], kilobytes[i]) << i;
}

TEST(HistogramTest, LinearRanges) {
  struct Case {
    const char* name;
    int min, max;
    uint32_t buckets;
    std::vector<HistogramBase::Sample> expected;
  } cases[] = {
      {"HistogramTest.Linear7", 1, 6, 7, {0, 1, 2, 3, 4, 5, 6, INT_MAX}},
      {"HistogramTest.Linear5", 1, 4, 5, {0, 1, 2, 3, 4, INT_MAX}},
      {"HistogramTest.Linear6", 1, 21, 6, {0, 1, 6, 11, 16, 21, INT_MAX}},
  };
  for (const Case& c : cases) {
    HistogramBase* histogram =
        LinearHistogram::FactoryGet(c.name, c.min, c.max, c.buckets, 0);
    EXPECT_EQ(HistogramBase::LINEAR_HISTOGRAM, histogram->GetHistogramType());
    EXPECT_EQ(c.expected, Ranges(histogram)) << c.name;
  }
}

TEST(HistogramTest, ArgumentsAreBroughtIntoRange) {
  struct Case {
    const char* name;
    int min, max;
    uint32_t buckets;
    int expected_min, expected_max;
    uint32_t expected_buckets;
  } cases[] = {
      {"HistogramTest.ArgMin", 0, 10, 5, 1, 10, 5},
      {"HistogramTest.ArgMax", 1, INT_MAX, 5, 1, INT_MAX - 1, 5},
      {"HistogramTest.ArgTooMany", 1, 10, 100, 1, 10, 11},
      {"HistogramTest.ArgTooFew", 1, 10, 1, 1, 10, 3},
      {"HistogramTest.ArgEmpty", 5, 5, 3, 5, 6, 3},
      {"HistogramTest.ArgHuge", 1, 1000000, 100000, 1, 1000000,
       Histogram::kBucketCount_MAX},
  };
  for (const Case& c : cases) {
    Histogram* histogram = static_cast<Histogram*>(
        Histogram::FactoryGet(c.name, c.min, c.max, c.buckets, 0));
    EXPECT_EQ(c.expected_min, histogram->declared_min()) << c.name;
    EXPECT_EQ(c.expected_max, histogram->declared_max()) << c.name;
    EXPECT_EQ(c.expected_buckets, histogram->bucket_count()) << c.name;
    EXPECT_TRUE(histogram->HasConstructionArguments(
        c.expected_min, c.expected_max, c.expected_buckets));
    // The same request again finds it without complaint.
    EXPECT_EQ(histogram,
              Histogram::FactoryGet(c.name, c.min, c.max, c.buckets, 0));
  }
}

TEST(HistogramTest, AddCountsUnderflowAndOverflow) {
  HistogramBase* histogram =
      LinearHistogram::FactoryGet("HistogramTest.Enum", 1, 4, 5, 0);
  for (int sample : {0, 1, 1, 2, 3, 3, 3, 4, 7, INT_MAX, -1, INT_MIN})
    histogram->Add(sample);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(12, samples->TotalCount());
  EXPECT_EQ(3, samples->GetCount(0));  // 0 and the negative samples.
  EXPECT_EQ(2, samples->GetCount(1));
  EXPECT_EQ(1, samples->GetCount(2));
  EXPECT_EQ(3, samples->GetCount(3));
  EXPECT_EQ(3, samples->GetCount(4));  // 4 and above.
  EXPECT_EQ(3, samples->GetCount(1000));
  EXPECT_EQ(5u, samples->buckets().size());

  // Samples are counted after clamping into [0, INT_MAX - 1].
  EXPECT_EQ(1 + 1 + 2 + 3 * 3 + 4 + 7 + int64_t{INT_MAX - 1}, samples->sum());

  // A snapshot is a copy.
  histogram->Add(2);
  EXPECT_EQ(1, samples->GetCount(2));
  EXPECT_EQ(2, histogram->SnapshotSamples()->GetCount(2));
}

TEST(HistogramTest, ExponentialBucketsHoldRanges) {
  HistogramBase* histogram =
      Histogram::FactoryGet("HistogramTest.ExpAdd", 1, 64, 8, 0);
  for (int sample : {5, 6, 7, 8, 63, 64, 100000})
    histogram->Add(sample);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(3, samples->GetCount(4));   // [4, 8)
  EXPECT_EQ(1, samples->GetCount(8));   // [8, 16)
  EXPECT_EQ(1, samples->GetCount(32));  // [32, 64)
  EXPECT_EQ(2, samples->GetCount(64));  // [64, INT_MAX)
  EXPECT_EQ(0, samples->GetCount(1));
}

TEST(HistogramTest, SparseCountsEachValue) {
  HistogramBase* histogram =
      SparseHistogram::FactoryGet("HistogramTest.Sparse", 0);
  EXPECT_EQ(HistogramBase::SPARSE_HISTOGRAM, histogram->GetHistogramType());
  EXPECT_EQ(histogram, SparseHistogram::FactoryGet("HistogramTest.Sparse", 0));
  for (int sample : {183, 183, 5, INT_MAX, INT_MIN, -2})
    histogram->Add(sample);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(6, samples->TotalCount());
  EXPECT_EQ(2, samples->GetCount(183));
  EXPECT_EQ(1, samples->GetCount(5));
  EXPECT_EQ(1, samples->GetCount(INT_MAX));
  EXPECT_EQ(1, samples->GetCount(INT_MIN));
  EXPECT_EQ(1, samples->GetCount(-2));
  EXPECT_EQ(0, samples->GetCount(184));
  EXPECT_EQ(5u, samples->buckets().size());
  EXPECT_EQ(183 * 2 + 5 + int64_t{INT_MAX} + INT_MIN - 2, samples->sum());
}

TEST(HistogramTest, AddFromManyThreads) {
  HistogramBase* linear =
      LinearHistogram::FactoryGet("HistogramTest.Threads", 1, 10, 11, 0);
  HistogramBase* sparse =
      SparseHistogram::FactoryGet("HistogramTest.SparseThreads", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([linear, sparse] {
      for (int i = 0; i < 10000; ++i) {
        linear->Add(i % 12);
        sparse->Add(i % 3);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(40000, linear->SnapshotSamples()->TotalCount());
  EXPECT_EQ(40000, sparse->SnapshotSamples()->TotalCount());
}

TEST(HistogramTest, ShutdownDelayTimeHistogram) {
  HistogramBase* histogram = GetShutdownDelayTimeHistogram();
  ASSERT_TRUE(histogram);
  EXPECT_EQ(histogram, GetShutdownDelayTimeHistogram());
  EXPECT_EQ("SequencedWorkerPool.ShutdownDelayTime",
            histogram->histogram_name());
  EXPECT_TRUE(histogram->HasConstructionArguments(1, 10000, 50));
  EXPECT_EQ(HistogramBase::kUmaTargetedHistogramFlag, histogram->flags());
  const HistogramBase::Count before =
      histogram->SnapshotSamples()->GetCount(12345);
  histogram->Add(12345);
  EXPECT_EQ(before + 1, histogram->SnapshotSamples()->GetCount(12345));
}

}  // namespace
}  // namespace base
