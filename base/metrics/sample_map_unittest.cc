/*
 * Tests per-value counting at two levels. The SampleMapTest cases drive a map directly, through
 * accumulation, merging and a pickle round trip, with values at both ends of the int range and
 * with buckets a map must refuse. The SparseHistogramTest cases go through a histogram obtained by
 * name and check its snapshots, its deltas and the text it renders.
 */
#include "base/metrics/sample_map.h"

#include <limits.h>

#include <memory>
#include <string>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/sample_vector.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(SampleMapTest, AccumulateCountsEachValue) {
  SampleMap samples(1);
  samples.Accumulate(7, 1);
  samples.Accumulate(7, 1);
  samples.Accumulate(1000000, 1);
  EXPECT_EQ(2, samples.GetCount(7));
  EXPECT_EQ(1, samples.GetCount(1000000));
  EXPECT_EQ(0, samples.GetCount(8));
  EXPECT_EQ(3, samples.TotalCount());
  // The redundant count is kept apart from the counters that TotalCount adds up, so the two
  // agreeing shows that Accumulate updated both.
  EXPECT_EQ(3, samples.redundant_count());
  EXPECT_EQ(1000014, samples.sum());
}

TEST(SampleMapTest, AddSubtractAndPickleKeepExtremeValues) {
  SampleMap a(1);
  a.Accumulate(INT_MIN, 2);
  a.Accumulate(INT_MAX, 3);
  a.Accumulate(-1, 1);
  SampleMap b(1);
  b.Add(a);
  b.Add(a);
  EXPECT_EQ(4, b.GetCount(INT_MIN));
  EXPECT_EQ(6, b.GetCount(INT_MAX));
  b.Subtract(a);
  EXPECT_EQ(3, b.GetCount(INT_MAX));
  // Added twice and subtracted once, so the sum is back at that of one copy: 2 * INT_MIN + 3 *
  // INT_MAX - 1 = 2147483644.
  EXPECT_EQ(a.sum(), b.sum());

  // The bucket of INT_MAX ends past 32 bits and still round-trips.
  Pickle pickle;
  ASSERT_TRUE(a.Serialize(&pickle));
  SampleMap copy(1);
  PickleIterator iter(pickle);
  EXPECT_TRUE(copy.AddFromPickle(&iter));
  EXPECT_EQ(2, copy.GetCount(INT_MIN));
  EXPECT_EQ(3, copy.GetCount(INT_MAX));
  EXPECT_EQ(1, copy.GetCount(-1));
  EXPECT_EQ(a.sum(), copy.sum());
}

TEST(SampleMapTest, MergingWideBucketsFails) {
  std::unique_ptr<BucketRanges> ranges(new BucketRanges(4));
  ranges->set_range(1, 1);
  ranges->set_range(2, 5);
  ranges->set_range(3, INT_MAX);
  ranges->ResetChecksum();
  SampleVector vector(0, ranges.get());
  vector.Accumulate(0, 1);
  // Falls in [1, 5), which is wider than one value, so the merge below stops at this bucket.
  vector.Accumulate(3, 1);
  Pickle pickle;
  ASSERT_TRUE(vector.Serialize(&pickle));
  SampleMap map(0);
  PickleIterator iter(pickle);
  EXPECT_FALSE(map.AddFromPickle(&iter));
  // The one-value bucket [0, 1) before it went in.
  EXPECT_EQ(1, map.GetCount(0));
  EXPECT_EQ(1, map.TotalCount());
}

// Gives each test a temporary recorder of its own, so histograms registered by name in one test do
// not turn up in another.
class SparseHistogramTest : public testing::Test {
 protected:
  std::unique_ptr<StatisticsRecorder> recorder_ =
      StatisticsRecorder::CreateTemporaryForTesting();
};

TEST_F(SparseHistogramTest, CountsEachValueUnclamped) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Sparse", 0);
  EXPECT_EQ(HistogramBase::SPARSE_HISTOGRAM, histogram->GetHistogramType());
  EXPECT_EQ(histogram, SparseHistogram::FactoryGet("Sparse", 0));
  // Targeted whatever the caller asks.
  EXPECT_EQ(HistogramBase::kUmaTargetedHistogramFlag, histogram->flags());
  EXPECT_FALSE(histogram->HasConstructionArguments(0, 0, 0));
  for (int sample : {183, 183, 5, INT_MAX, INT_MIN, -2})
    histogram->Add(sample);
  // Counts of zero or less leave no trace: the value 5 still has count 1 below, and the total is
  // the six samples of the loop.
  histogram->AddCount(5, 0);
  histogram->AddCount(5, -1);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(6, samples->TotalCount());
  EXPECT_EQ(2, samples->GetCount(183));
  EXPECT_EQ(1, samples->GetCount(5));
  EXPECT_EQ(1, samples->GetCount(INT_MAX));
  EXPECT_EQ(1, samples->GetCount(INT_MIN));
  EXPECT_EQ(1, samples->GetCount(-2));
  // Widened to 64 bits because the partial sum 371 + INT_MAX does not fit an int; the result is
  // 368.
  EXPECT_EQ(183 * 2 + 5 + int64_t{INT_MAX} + INT_MIN - 2, samples->sum());
  EXPECT_EQ(HashMetricName("Sparse"), samples->id());
  EXPECT_EQ(0u, histogram->FindCorruption(*samples));
}

TEST_F(SparseHistogramTest, Deltas) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Deltas", 0);
  histogram->Add(4);
  EXPECT_EQ(1, histogram->SnapshotDelta()->GetCount(4));
  // The first delta marked its sample as reported, so nothing is left for the second.
  EXPECT_EQ(0, histogram->SnapshotDelta()->TotalCount());
  histogram->AddCount(4, 2);
  histogram->Add(9);
  std::unique_ptr<HistogramSamples> final_delta =
      histogram->SnapshotFinalDelta();
  // The value 4 has been counted three times by now, and one of those went out in the first delta.
  EXPECT_EQ(2, final_delta->GetCount(4));
  EXPECT_EQ(1, final_delta->GetCount(9));
}

TEST_F(SparseHistogramTest, AsciiRendering) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Codes", 0);
  std::string text;
  histogram->WriteAscii(&text);
  EXPECT_EQ("Histogram: Codes recorded 0 samples (flags = 0x1)\n", text);

  histogram->Add(7);
  histogram->Add(7);
  histogram->Add(1000000);
  text.clear();
  histogram->WriteAscii(&text);
  // The fullest row gets 72 dashes before its O. The row with half that count gets 36, then 36
  // spaces so that the figures line up. Percentages are of all three samples, so 2 is 66.7%.
  EXPECT_EQ(
      "Histogram: Codes recorded 3 samples (flags = 0x1)\n"
      "7        " +
          std::string(72, '-') +
          "O (2 = 66.7%)\n"
          "1000000  " +
          std::string(36, '-') + "O" + std::string(36, ' ') + " (1 = 33.3%)\n",
      text);
  std::string html;
  histogram->WriteHTMLGraph(&html);
  EXPECT_EQ(0u, html.find("<PRE>Histogram: Codes recorded 3 samples"));
  EXPECT_NE(std::string::npos, html.find("(2 = 66.7%)<br>"));
}

}  // namespace
}  // namespace base
