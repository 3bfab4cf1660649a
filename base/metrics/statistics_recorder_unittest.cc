/*
 * Runs the histogram getters and the registry calls against a temporary registry and checks what
 * each leaves registered. Comparing pointers tells a shared object from one built anew. Registries
 * stack and the calls see only the one on top, so a test that adds another has to drop it before
 * the one below counts again. Registered histograms outlive their registry, so pointers to them
 * stay usable after it is gone.
 */
#include "base/metrics/statistics_recorder.h"

#include <limits.h>

#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/sparse_histogram.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class StatisticsRecorderTest : public testing::Test {
 protected:
  // Put in place before the test body runs and taken away after it, so each test starts with an
  // empty registry. Registries that a test body adds are locals, destroyed before this member,
  // which keeps the stack in order.
  std::unique_ptr<StatisticsRecorder> recorder_ =
      StatisticsRecorder::CreateTemporaryForTesting();
};

TEST_F(StatisticsRecorderTest, OneHistogramPerName) {
  HistogramBase* first = Histogram::FactoryGet("Same", 1, 100, 10, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ("Same", first->histogram_name());
  EXPECT_EQ(first, Histogram::FactoryGet("Same", 1, 100, 10, 0));
  EXPECT_EQ(first, StatisticsRecorder::FindHistogram("Same"));
  EXPECT_NE(first, Histogram::FactoryGet("Other", 1, 100, 10, 0));
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("None"));
}

// A call site asking for another layout under a registered name gets a
// histogram of its own, with its layout, that counts apart; the registered
// one stays.
TEST_F(StatisticsRecorderTest, AnotherLayoutUnderANameCountsApart) {
  HistogramBase* first = Histogram::FactoryGet("Same", 1, 100, 10, 0);
  ASSERT_TRUE(first);
  // Each case differs from the registered 1..100/10 in one argument alone: bucket count, then
  // maximum, then minimum. A comparison that skipped one of them would hand back |first| here.
  const struct {
    Histogram::Sample minimum;
    Histogram::Sample maximum;
    uint32_t bucket_count;
  } kCases[] = {{1, 100, 11}, {1, 50, 10}, {2, 100, 10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.minimum << ".." << c.maximum << "/" << c.bucket_count);
    HistogramBase* apart =
        Histogram::FactoryGet("Same", c.minimum, c.maximum, c.bucket_count, 0);
    ASSERT_TRUE(apart);
    EXPECT_NE(first, apart);
    EXPECT_TRUE(
        apart->HasConstructionArguments(c.minimum, c.maximum, c.bucket_count));
    // Three samples of value 7. Were they to land in |first|, its total checked after the loop
    // would not be 0.
    apart->AddCount(7, 3);
    EXPECT_EQ(3, apart->SnapshotSamples()->TotalCount());
  }
  EXPECT_EQ(first, StatisticsRecorder::FindHistogram("Same"));
  EXPECT_EQ(0, first->SnapshotSamples()->TotalCount());
}

TEST_F(StatisticsRecorderTest, AnotherKindUnderANameStopsTheProcess) {
  // The arguments equal those of the Histogram getter below, so only the kind can clash.
  // EXPECT_DEATH runs its statement in a child process, so this process goes on to the second
  // check with its registry unchanged.
  ASSERT_TRUE(LinearHistogram::FactoryGet("Linear", 1, 10, 11, 0));
  EXPECT_DEATH(Histogram::FactoryGet("Linear", 1, 10, 11, 0), "");
  EXPECT_DEATH(SparseHistogram::FactoryGet("Linear", 0), "");
}

TEST_F(StatisticsRecorderTest, EqualLayoutsShareRanges) {
  Histogram* a =
      static_cast<Histogram*>(Histogram::FactoryGet("A", 1, 1000, 20, 0));
  Histogram* b =
      static_cast<Histogram*>(Histogram::FactoryGet("B", 1, 1000, 20, 0));
  Histogram* c =
      static_cast<Histogram*>(Histogram::FactoryGet("C", 1, 1000, 21, 0));
  // Takes the same three numbers as A and B but spaces its buckets evenly, so its boundaries
  // differ.
  Histogram* d =
      static_cast<Histogram*>(LinearHistogram::FactoryGet("D", 1, 1000, 20, 0));
  EXPECT_EQ(a->bucket_ranges(), b->bucket_ranges());
  EXPECT_NE(a->bucket_ranges(), c->bucket_ranges());
  EXPECT_NE(a->bucket_ranges(), d->bucket_ranges());
  // One for A and B together, one for C and one for D.
  EXPECT_EQ(3u, StatisticsRecorder::GetBucketRanges().size());
}

TEST_F(StatisticsRecorderTest, RegisterRangesKeepsTheFirstOfEqualOnes) {
  // Makes a fresh object on every call, so equal ones can only be matched by content. The registry
  // call takes the object over and may delete it.
  auto make = [](HistogramBase::Sample middle) {
    BucketRanges* ranges = new BucketRanges(3);
    ranges->set_range(1, middle);
    ranges->set_range(2, INT_MAX);
    // Has to come after the last set_range(): the registry files ranges by checksum, and a stale
    // one would file them under the wrong key.
    ranges->ResetChecksum();
    return ranges;
  };
  const BucketRanges* first =
      StatisticsRecorder::RegisterOrDeleteDuplicateRanges(make(4));
  EXPECT_EQ(first,
            StatisticsRecorder::RegisterOrDeleteDuplicateRanges(make(4)));
  const BucketRanges* other =
      StatisticsRecorder::RegisterOrDeleteDuplicateRanges(make(5));
  EXPECT_NE(first, other);
  EXPECT_EQ(2u, StatisticsRecorder::GetBucketRanges().size());
}

TEST_F(StatisticsRecorderTest, RegisterKeepsTheFirstOfOneName) {
  HistogramBase* first = SparseHistogram::FactoryGet("Dup", 0);
  // Registering the same object again has to change nothing: treating it as a duplicate would
  // delete the very histogram that is returned.
  EXPECT_EQ(first, StatisticsRecorder::RegisterOrDeleteDuplicate(first));
  // Another process's copy of the name, say: deleted, the first returned.
  std::unique_ptr<StatisticsRecorder> elsewhere =
      StatisticsRecorder::CreateTemporaryForTesting();
  // |elsewhere| is the current registry and holds no "Dup", so the getter builds a second object
  // instead of finding |first|.
  HistogramBase* second = SparseHistogram::FactoryGet("Dup", 0);
  // Brings back |recorder_|, where |first| holds the name. It also has to go before |second| is
  // deleted, since the keys of its map point at the name |second| holds.
  elsewhere.reset();
  EXPECT_EQ(first, StatisticsRecorder::RegisterOrDeleteDuplicate(second));
}

TEST_F(StatisticsRecorderTest, HistogramsAreListedShorterNamesFirst) {
  for (const char* name : {"bb", "a", "ab", "c", "abc"})
    SparseHistogram::FactoryGet(name, 0);
  std::vector<std::string> names;
  for (HistogramBase* histogram : StatisticsRecorder::GetHistograms())
    names.push_back(histogram->histogram_name());
  // Plain bytewise order would give a, ab, abc, bb, c. Length decides first, and bytes only
  // between names of one length.
  EXPECT_EQ((std::vector<std::string>{"a", "c", "ab", "bb", "abc"}), names);
}

TEST_F(StatisticsRecorderTest, ReportHistogramCountsActivity) {
  // Made before it becomes the report histogram, so its own creation is not counted. 1..11 in 12
  // buckets gives each activity value a bucket of its own: (11 - 1) / (12 - 2) = 1 wide.
  HistogramBase* report = LinearHistogram::FactoryGet("Report", 1, 11, 12, 0);
  recorder_->set_report_histogram(report);

  HistogramBase* first = Histogram::FactoryGet(
      "Reported", 1, 100, 10, HistogramBase::kUmaTargetedHistogramFlag);
  std::unique_ptr<HistogramSamples> created = report->SnapshotSamples();
  EXPECT_EQ(1, created->GetCount(StatisticsRecorder::kCreated));
  EXPECT_EQ(1, created->GetCount(StatisticsRecorder::kCreatedExponential));
  EXPECT_EQ(1, created->GetCount(StatisticsRecorder::kCreatedTargeted));
  EXPECT_EQ(0, created->GetCount(StatisticsRecorder::kLookedUp));
  // One creation adds three values: that it happened, the kind and the flag. The total rules out
  // any further one.
  EXPECT_EQ(3, created->TotalCount());

  EXPECT_EQ(first,
            Histogram::FactoryGet("Reported", 1, 100, 10,
                                  HistogramBase::kUmaTargetedHistogramFlag));
  EXPECT_EQ(1,
            report->SnapshotSamples()->GetCount(StatisticsRecorder::kLookedUp));

  // |kind| has to go up by exactly one, while |flag| only has to rise. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  struct Case {
    HistogramBase* (*get)();
    StatisticsRecorder::Activity kind;
    StatisticsRecorder::Activity flag;
  } cases[] = {
      {[] {
         return LinearHistogram::FactoryGet(
             "R.Linear", 1, 5, 6, HistogramBase::kUmaStabilityHistogramFlag);
       },
       StatisticsRecorder::kCreatedLinear,
       StatisticsRecorder::kCreatedStability},
      {[] { return BooleanHistogram::FactoryGet("R.Bool", 0); },
       StatisticsRecorder::kCreatedBoolean, StatisticsRecorder::kCreated},
      {[] { return CustomHistogram::FactoryGet("R.Custom", {3}, 0); },
       StatisticsRecorder::kCreatedCustom, StatisticsRecorder::kCreated},
      {[] { return SparseHistogram::FactoryGet("R.Sparse", 0); },
       StatisticsRecorder::kCreatedSparse,
       StatisticsRecorder::kCreatedTargeted},
  };
  for (const Case& c : cases) {
    // Counts pile up over the cases, so each one compares the counts just before and just after
    // its single get. The names are new, which makes that get a creation and not a lookup.
    std::unique_ptr<HistogramSamples> before = report->SnapshotSamples();
    ASSERT_TRUE(c.get());
    std::unique_ptr<HistogramSamples> after = report->SnapshotSamples();
    EXPECT_EQ(before->GetCount(c.kind) + 1, after->GetCount(c.kind)) << c.kind;
    EXPECT_LT(before->GetCount(c.flag), after->GetCount(c.flag)) << c.kind;
  }
}

// The product's state: every get builds a histogram nobody registers, and
// the call site keeps it.
TEST_F(StatisticsRecorderTest, WithoutARegistryEveryGetIsNew) {
  // Stacked on |recorder_|, which stays hidden until this is destroyed at the end of the test.
  std::unique_ptr<StatisticsRecorder> absent =
      StatisticsRecorder::CreateAbsentForTesting();
  EXPECT_FALSE(StatisticsRecorder::IsActive());
  HistogramBase* first = Histogram::FactoryGet("Unregistered", 1, 100, 10, 1);
  HistogramBase* second = Histogram::FactoryGet("Unregistered", 1, 100, 10, 1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  // Neither result is freed, so both exist at once and cannot share an address.
  EXPECT_NE(SparseHistogram::FactoryGet("Unregistered.Sparse", 0),
            SparseHistogram::FactoryGet("Unregistered.Sparse", 0));
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("Unregistered"));
  EXPECT_TRUE(StatisticsRecorder::GetHistograms().empty());
  EXPECT_FALSE(StatisticsRecorder::SetCallback(
      "Unregistered", Bind([](HistogramBase::Sample) {})));
  first->Add(5);
  EXPECT_EQ(1, first->SnapshotSamples()->GetCount(5));
  EXPECT_EQ(0, second->SnapshotSamples()->GetCount(5));

  // Even another kind under the same name: nothing to clash with.
  EXPECT_TRUE(LinearHistogram::FactoryGet("Unregistered", 1, 100, 10, 1));
}

TEST_F(StatisticsRecorderTest, TemporaryRegistriesNest) {
  HistogramBase* outer = SparseHistogram::FactoryGet("Outer", 0);
  {
    std::unique_ptr<StatisticsRecorder> inner =
        StatisticsRecorder::CreateTemporaryForTesting();
    EXPECT_TRUE(StatisticsRecorder::IsActive());
    // The lookup asks the current registry alone and does not fall through to the one below.
    EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("Outer"));
    // The histogram outlives the block, but its name goes away with |inner|.
    SparseHistogram::FactoryGet("Inner", 0);
  }
  EXPECT_EQ(outer, StatisticsRecorder::FindHistogram("Outer"));
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("Inner"));
}

}  // namespace
}  // namespace base
