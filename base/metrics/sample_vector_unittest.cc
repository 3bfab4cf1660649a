/*
 * Exercises a vector of per-bucket counters by recording values, walking the non-empty buckets,
 * merging and pickling. Expected results are compared either counter by counter or as the list
 * that BucketsOf() gathers through an iterator. Merges go straight from one store to another, or
 * through AddThroughPickle(), which serializes the source and reads it into the target. The
 * closing tests supply counters and metadata of their own instead of letting the vector allocate
 * them. Ranges are created ahead of the vectors that point at them, so they are destroyed later.
 */
#include "base/metrics/sample_vector.h"

#include <limits.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "base/metrics/bucket_ranges.h"
#include "base/pickle.h"
#include "gtest/gtest.h"

namespace base {
namespace {

typedef HistogramBase::Sample Sample;
typedef HistogramBase::Count Count;

// N boundaries give N - 1 buckets: {0, 1, 2, INT_MAX} makes [0, 1), [1, 2) and [2, INT_MAX). The
// caller owns the result and has to keep it alive as long as a vector uses it.
std::unique_ptr<BucketRanges> MakeRanges(const std::vector<Sample>& values) {
  std::unique_ptr<BucketRanges> ranges(new BucketRanges(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    ranges->set_range(i, values[i]);
  // Done after the loop, so that the checksum matches the final boundaries.
  ranges->ResetChecksum();
  return ranges;
}

// One bucket as the iterator reports it, |min| inclusive and |max| exclusive. The field types
// match the pointers that SampleCountIterator::Get() takes, which is why |max| has 64 bits.
struct Bucket {
  Sample min;
  int64_t max;
  Count count;
  bool operator==(const Bucket& other) const {
    return min == other.min && max == other.max && count == other.count;
  }
};

// Lets gtest print a mismatch as "[4, 8): 2". It has to sit in the namespace of Bucket to be found
// by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Bucket& bucket) {
  return out << "[" << bucket.min << ", " << bucket.max
             << "): " << bucket.count;
}

// Keeps the iterator's order, so comparing two lists checks the order of the buckets too. A store
// without counts gives an empty list.
std::vector<Bucket> BucketsOf(const HistogramSamples& samples) {
  std::vector<Bucket> buckets;
  for (std::unique_ptr<SampleCountIterator> it = samples.Iterator();
       !it->Done(); it->Next()) {
    Bucket bucket;
    it->Get(&bucket.min, &bucket.max, &bucket.count);
    buckets.push_back(bucket);
  }
  return buckets;
}

// Adds |from| to |to| through the pickle form, as another process would.
bool AddThroughPickle(const HistogramSamples& from, HistogramSamples* to) {
  // |pickle| owns the bytes that |iter| reads, so it has to live until the merge returns. The
  // result tells only about the reading; a failed write is reported by the expectation.
  Pickle pickle;
  EXPECT_TRUE(from.Serialize(&pickle));
  PickleIterator iter(pickle);
  return to->AddFromPickle(&iter);
}

class SampleVectorTest : public testing::Test {
 protected:
  // Buckets [0, 1), [1, 2), [2, 4), [4, 8), [8, INT_MAX).
  std::unique_ptr<BucketRanges> ranges_ = MakeRanges({0, 1, 2, 4, 8, INT_MAX});
};

TEST_F(SampleVectorTest, AccumulateCountsSumAndRedundantCount) {
  SampleVector samples(7, ranges_.get());
  EXPECT_EQ(7u, samples.id());
  samples.Accumulate(1, 2);
  samples.Accumulate(3, 1);
  samples.Accumulate(2, 4);
  samples.Accumulate(2000000000, 3);
  // GetCount() takes a value, not an index: asking for 3 also returns what was recorded for 2, and
  // asking for 8 returns the samples of 2000000000.
  EXPECT_EQ(0, samples.GetCount(0));
  EXPECT_EQ(2, samples.GetCount(1));
  EXPECT_EQ(5, samples.GetCount(3));  // The bucket [2, 4).
  EXPECT_EQ(3, samples.GetCount(8));
  EXPECT_EQ(5, samples.GetCountAtIndex(2));
  EXPECT_EQ(10, samples.TotalCount());
  EXPECT_EQ(10, samples.redundant_count());
  // The last term is 6000000000, more than 32 bits hold, so the factor is widened before the
  // multiplication.
  EXPECT_EQ(2 + 3 + 8 + int64_t{2000000000} * 3, samples.sum());
}

TEST_F(SampleVectorTest, BucketIndexBoundaries) {
  std::unique_ptr<BucketRanges> ranges = MakeRanges({0, 1, 2, INT_MAX});
  SampleVector samples(0, ranges.get());
  samples.Accumulate(1, 1);
  samples.Accumulate(2000000000, 1);
  EXPECT_EQ(0, samples.GetCountAtIndex(0));
  EXPECT_EQ(1, samples.GetCountAtIndex(1));
  EXPECT_EQ(1, samples.GetCountAtIndex(2));

  // 0 falls in a bucket without samples. 2 is the first value of the last bucket and INT_MAX - 1
  // the largest it can hold, so both find the sample recorded as 2000000000.
  struct Case {
    Sample value;
    Count expected_in_bucket_of_value;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {INT_MAX - 1, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(c.expected_in_bucket_of_value, samples.GetCount(c.value));
}

TEST_F(SampleVectorTest, ValueOutsideTheRangesStopsTheProcess) {
  SampleVector samples(0, ranges_.get());
  // -1 lies below the first boundary; INT_MAX equals the last one, which is exclusive.
  EXPECT_DEATH(samples.Accumulate(-1, 1), "");
  EXPECT_DEATH(samples.Accumulate(INT_MAX, 1), "");
}

TEST_F(SampleVectorTest, IteratorSkipsEmptyBuckets) {
  SampleVector samples(0, ranges_.get());
  EXPECT_TRUE(samples.Iterator()->Done());
  samples.Accumulate(1, 1);
  samples.Accumulate(9, 2);
  EXPECT_EQ((std::vector<Bucket>{{1, 2, 1}, {8, INT_MAX, 2}}),
            BucketsOf(samples));

  // The indexes are positions in the ranges, not in the list of non-empty buckets: [1, 2) is 1,
  // and Next() passes the empty buckets 2 and 3 to reach 4.
  std::unique_ptr<SampleCountIterator> it = samples.Iterator();
  size_t index = 0;
  ASSERT_TRUE(it->GetBucketIndex(&index));
  EXPECT_EQ(1u, index);
  it->Next();
  ASSERT_TRUE(it->GetBucketIndex(&index));
  EXPECT_EQ(4u, index);
  it->Get(nullptr, nullptr, nullptr);  // Every output is optional.
}

TEST_F(SampleVectorTest, AddAndSubtract) {
  SampleVector a(0, ranges_.get());
  SampleVector b(0, ranges_.get());
  a.Accumulate(1, 3);
  a.Accumulate(5, 1);
  b.Accumulate(1, 1);
  b.Accumulate(9, 4);

  a.Add(b);
  EXPECT_EQ((std::vector<Bucket>{{1, 2, 4}, {4, 8, 1}, {8, INT_MAX, 4}}),
            BucketsOf(a));
  EXPECT_EQ(9, a.redundant_count());
  EXPECT_EQ(3 + 5 + 1 + 36, a.sum());

  // 4 - 1 leaves 3 in [1, 2), while 4 - 4 leaves 0 in [8, INT_MAX), so the iterator no longer
  // reports that bucket. The sum drops from 45 to 8.
  a.Subtract(b);
  EXPECT_EQ((std::vector<Bucket>{{1, 2, 3}, {4, 8, 1}}), BucketsOf(a));
  EXPECT_EQ(4, a.redundant_count());
  EXPECT_EQ(3 + 5, a.sum());
}

// A store with a bucket [1, 5) against the layout 0, 1, 2, ...: the merge
// stops there, after the buckets before it went in.
TEST_F(SampleVectorTest, MergeOfAnotherLayoutStopsAtTheMismatch) {
  std::unique_ptr<BucketRanges> fine = MakeRanges({0, 1, 2, 3, 4, 5, INT_MAX});
  std::unique_ptr<BucketRanges> coarse = MakeRanges({0, 1, 5, INT_MAX});
  SampleVector source(0, coarse.get());
  source.Accumulate(0, 2);
  source.Accumulate(3, 1);

  SampleVector target(0, fine.get());
  // False does not mean that nothing changed: [0, 1) exists in both layouts and was merged before
  // [1, 5) failed to match [1, 2).
  EXPECT_FALSE(AddThroughPickle(source, &target));
  EXPECT_EQ(2, target.GetCountAtIndex(0));
  EXPECT_EQ(2, target.TotalCount());

  // The direct merge has to stop at the same bucket as the pickled one.
  SampleVector target2(0, fine.get());
  target2.Add(source);
  EXPECT_EQ(2, target2.GetCountAtIndex(0));
  EXPECT_EQ(2, target2.TotalCount());
}

TEST_F(SampleVectorTest, PickleRoundTrip) {
  SampleVector samples(0, ranges_.get());
  samples.Accumulate(0, 1);
  samples.Accumulate(3, 2);
  samples.Accumulate(100, 5);
  SampleVector copy(0, ranges_.get());
  EXPECT_TRUE(AddThroughPickle(samples, &copy));
  EXPECT_EQ(BucketsOf(samples), BucketsOf(copy));
  // 0 * 1 + 3 * 2 + 100 * 5 = 506 for the sum, and 8 for the count.
  EXPECT_EQ(samples.sum(), copy.sum());
  EXPECT_EQ(samples.redundant_count(), copy.redundant_count());
}

TEST_F(SampleVectorTest, EmptyVectorPicklesOnlySumAndCount) {
  SampleVector samples(0, ranges_.get());
  Pickle pickle;
  ASSERT_TRUE(samples.Serialize(&pickle));
  // 8 + 4 bytes: neither buckets nor a number of buckets are written, so a reader finds the end of
  // the buckets by running out of data.
  EXPECT_EQ(sizeof(int64_t) + sizeof(int32_t), pickle.payload_size());

  SampleVector copy(0, ranges_.get());
  PickleIterator iter(pickle);
  EXPECT_TRUE(copy.AddFromPickle(&iter));
  EXPECT_EQ(0, copy.TotalCount());
  EXPECT_EQ(0, copy.redundant_count());
}

TEST_F(SampleVectorTest, MissingSumOrCountAddsNothing) {
  Pickle only_sum;
  ASSERT_TRUE(only_sum.WriteInt64(42));
  Pickle empty;
  // With |only_sum| the 42 can be read but the count cannot, and the 42 must still not reach the
  // samples.
  for (const Pickle* pickle : {&only_sum, &empty}) {
    SampleVector samples(0, ranges_.get());
    PickleIterator iter(*pickle);
    EXPECT_FALSE(samples.AddFromPickle(&iter));
    EXPECT_EQ(0, samples.sum());
    EXPECT_EQ(0, samples.redundant_count());
  }
}

// Samples must end their pickle: what follows is read as more buckets.
TEST_F(SampleVectorTest, DataAfterTheSamplesIsReadAsBuckets) {
  SampleVector samples(0, ranges_.get());
  samples.Accumulate(1, 1);
  Pickle pickle;
  ASSERT_TRUE(samples.Serialize(&pickle));
  // These three ints have the form of a bucket's min, max and count, and match the existing bucket
  // [4, 8).
  ASSERT_TRUE(pickle.WriteInt(4));
  ASSERT_TRUE(pickle.WriteInt(8));
  ASSERT_TRUE(pickle.WriteInt(6));
  ASSERT_TRUE(pickle.WriteInt(99));  // A triple cut short ends the merge.

  SampleVector copy(0, ranges_.get());
  PickleIterator iter(pickle);
  EXPECT_TRUE(copy.AddFromPickle(&iter));
  EXPECT_EQ((std::vector<Bucket>{{1, 2, 1}, {4, 8, 6}}), BucketsOf(copy));
}

TEST_F(SampleVectorTest, CountersInMemoryOfTheCaller) {
  // Room for more counters than buckets, as a shared segment may give.
  std::unique_ptr<std::atomic<Count>[]> counts(new std::atomic<Count>[8]());
  HistogramSamples::Metadata meta{};  // All 0, as in a new segment.
  SampleVector samples(99, counts.get(), 8, &meta, ranges_.get());
  EXPECT_EQ(99u, meta.id.load());
  samples.Accumulate(5, 2);
  // 5 falls in [4, 8), the bucket at index 3, and adds 5 * 2 = 10 to the sum.
  EXPECT_EQ(2, counts[3].load());
  EXPECT_EQ(10, meta.sum.load());
  EXPECT_EQ(2, meta.redundant_count.load());

  // A record that has an id keeps it.
  SampleVector again(12345, counts.get(), 8, &meta, ranges_.get());
  // The second vector takes over the counters as they stand: 4 shares a bucket with the 5 recorded
  // through the first one.
  EXPECT_EQ(99u, again.id());
  EXPECT_EQ(2, again.GetCount(4));
  EXPECT_EQ((std::vector<Bucket>{{4, 8, 2}}), BucketsOf(again));
}

TEST_F(SampleVectorTest, TooFewCountersStopTheProcess) {
  std::unique_ptr<std::atomic<Count>[]> counts(new std::atomic<Count>[4]());
  HistogramSamples::Metadata meta{};  // All 0, as in a new segment.
  // Five buckets need five counters; with four the constructor stops the process.
  EXPECT_DEATH(SampleVector(0, counts.get(), 4, &meta, ranges_.get()), "");
}

}  // namespace
}  // namespace base
