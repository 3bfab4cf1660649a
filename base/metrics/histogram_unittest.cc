/*
 * Exercises the histogram kinds through their factories: the bucket boundaries they choose, how
 * samples are recorded and handed out as snapshots and deltas, the pickled form and its refusal
 * when damaged, the text rendering, the corruption check, and callbacks. The fixture installs a
 * temporary registry before a test's body runs, and factories, lookups and callbacks work against
 * whichever registry is current. Tests that play a second process put another registry on top for
 * the length of a scope. Expected values are mostly written out in full, so a change of layout or
 * rendering shows up as a changed literal.
 */
#include "base/metrics/histogram.h"

#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/sample_map.h"
#include "base/metrics/sample_vector.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace {

typedef HistogramBase::Sample Sample;

// Returns one value more than there are buckets, since the loop includes the end of the last
// bucket. The downcast is unchecked: a sparse histogram has no ranges and must not be passed here.
std::vector<Sample> Ranges(HistogramBase* base) {
  Histogram* histogram = static_cast<Histogram*>(base);
  std::vector<Sample> ranges;
  for (uint32_t i = 0; i <= histogram->bucket_count(); ++i)
    ranges.push_back(histogram->ranges(i));
  return ranges;
}

// Damages pickles at random, seeded so that a failure repeats: a few bytes
// replaced and, one time in four, the rest cut off.
class Corrupter {
 public:
  explicit Corrupter(uint32_t seed) : state_(seed) {}

  // The payload must not be empty, as its size is used as a divisor.
  Pickle Corrupt(const std::string& payload) {
    std::string damaged = payload;
    // One to three bytes change. Two changes may hit the same position or write the byte already
    // there, so a pickle can come through undamaged and be accepted rightly.
    const uint32_t changes = 1 + Next() % 3;
    for (uint32_t i = 0; i < changes; ++i)
      damaged[Next() % damaged.size()] = static_cast<char>(Next());
    // The new length is between 0 and size - 1, so a cut removes at least one byte and may remove
    // all of them.
    if (Next() % 4 == 0)
      damaged.resize(Next() % damaged.size());
    Pickle pickle;
    // The bytes go in with no length in front of them, so a reader meets the damaged fields where
    // it expects the original ones.
    EXPECT_TRUE(pickle.WriteBytes(damaged.data(), damaged.size()));
    return pickle;
  }

 private:
  // A linear congruential generator; the unsigned arithmetic wraps at 32 bits by definition. The
  // low bits of such a state repeat quickly (with this odd multiplier and odd increment the lowest
  // one simply alternates), and callers take small remainders, so the lowest eight bits are
  // dropped.
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }

  uint32_t state_;
};

// The size is passed explicitly because a payload is full of zero bytes, at which a string built
// from the pointer alone would end.
std::string PayloadOf(const Pickle& pickle) {
  return std::string(static_cast<const char*>(pickle.payload()),
                     pickle.payload_size());
}

// Each test gets a registry of its own, so names never meet.
class HistogramTest : public testing::Test {
 protected:
  // Created before the test body and destroyed after it. FindCorruption resets it early to get
  // back to the process's own registry.
  std::unique_ptr<StatisticsRecorder> recorder_ =
      StatisticsRecorder::CreateTemporaryForTesting();
};

// Boundaries grow by a nearly constant factor: at the top 759255 / 576468 and 1000000 / 759255 are
// both about 1.317. At the bottom that factor would round to the same integer again, so the
// boundaries go up by one until 5.
TEST_F(HistogramTest, ExponentialLayouts) {
  std::vector<Sample> large =
      Ranges(Histogram::FactoryGet("Exp.Large", 1, 1000000, 50, 0));
  // 50 buckets have 51 boundaries, counting the 0 in front and INT_MAX at the end.
  ASSERT_EQ(51u, large.size());
  const std::vector<Sample> head = {0, 1, 2, 3, 4, 5, 7, 9, 12, 16, 21, 28};
  EXPECT_EQ(head, std::vector<Sample>(large.begin(), large.begin() + 12));
  const std::vector<Sample> tail = {576468, 759255, 1000000, INT_MAX};
  EXPECT_EQ(tail, std::vector<Sample>(large.end() - 4, large.end()));
  for (size_t i = 1; i < large.size(); ++i)
    EXPECT_LT(large[i - 1], large[i]) << i;

  // Six steps lead from 1 to 64, so the factor is exactly 2. With [0, 1) in front and [64,
  // INT_MAX) behind, that makes 8 buckets. Many tests below use this layout.
  EXPECT_EQ((std::vector<Sample>{0, 1, 2, 4, 8, 16, 32, 64, INT_MAX}),
            Ranges(Histogram::FactoryGet("Exp.64", 1, 64, 8, 0)));

  // One bucket per value when there are enough buckets.
  std::vector<Sample> expected = {0};
  // 31 buckets are just enough here: [0, 1), then one each for 1 to 29, then [30, INT_MAX).
  for (int i = 1; i <= 30; ++i)
    expected.push_back(i);
  expected.push_back(INT_MAX);
  EXPECT_EQ(expected, Ranges(Histogram::FactoryGet("Exp.Each", 1, 30, 31, 1)));
}

TEST_F(HistogramTest, LinearBooleanAndCustomLayouts) {
  // The first and last buckets take what lies below the minimum and from the maximum up; the
  // others share the distance between equally. For Linear.6 that is (21 - 1) / 4 = 5, which gives
  // 1, 6, 11, 16, 21.
  struct Case {
    const char* name;
    int min, max;
    uint32_t buckets;
    std::vector<Sample> expected;
  } cases[] = {
      {"Linear.11", 1, 10, 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, INT_MAX}},
      {"Linear.7", 1, 6, 7, {0, 1, 2, 3, 4, 5, 6, INT_MAX}},
      {"Linear.6", 1, 21, 6, {0, 1, 6, 11, 16, 21, INT_MAX}},
  };
  for (const Case& c : cases) {
    HistogramBase* histogram =
        LinearHistogram::FactoryGet(c.name, c.min, c.max, c.buckets, 0);
    EXPECT_EQ(HistogramBase::LINEAR_HISTOGRAM, histogram->GetHistogramType());
    EXPECT_EQ(c.expected, Ranges(histogram)) << c.name;
  }

  // A boolean histogram is a linear one from 1 to 2 with 3 buckets: 0, 1, and a last bucket for
  // anything larger.
  HistogramBase* boolean = BooleanHistogram::FactoryGet("Boolean", 0);
  EXPECT_EQ(HistogramBase::BOOLEAN_HISTOGRAM, boolean->GetHistogramType());
  EXPECT_EQ((std::vector<Sample>{0, 1, 2, INT_MAX}), Ranges(boolean));
  EXPECT_TRUE(boolean->HasConstructionArguments(1, 2, 3));

  // The boundaries may come unsorted and repeated: {10, 1, 10, 5} becomes 1, 5, 10, with 0 and
  // INT_MAX put around them. The declared minimum and maximum are then 1 and 10, and there are 4
  // buckets.
  HistogramBase* custom =
      CustomHistogram::FactoryGet("Custom", {10, 1, 10, 5}, 0);
  ASSERT_TRUE(custom);
  EXPECT_EQ(HistogramBase::CUSTOM_HISTOGRAM, custom->GetHistogramType());
  EXPECT_EQ((std::vector<Sample>{0, 1, 5, 10, INT_MAX}), Ranges(custom));
  EXPECT_TRUE(custom->HasConstructionArguments(1, 10, 4));

  // Refused are a negative boundary, INT_MAX itself, and lists that hold no boundary above 0,
  // which would leave nothing to divide.
  for (const std::vector<Sample>& bad :
       std::vector<std::vector<Sample>>{{-1, 5}, {5, INT_MAX}, {0}, {}}) {
    EXPECT_EQ(nullptr, CustomHistogram::FactoryGet("Custom.Bad", bad, 0));
  }
}

// The minimum is raised to 1 and the maximum lowered to INT_MAX - 1; a maximum not above the
// minimum becomes minimum + 1. The bucket count is held between 3 and 16383, and to at most max -
// min + 2, so that no two boundaries coincide: 1 to 10 with 100 buckets asked for gets 10 - 1 + 2
// = 11.
TEST_F(HistogramTest, ArgumentsAreBroughtIntoRange) {
  struct Case {
    const char* name;
    int min, max;
    uint32_t buckets;
    int expected_min, expected_max;
    uint32_t expected_buckets;
  } cases[] = {
      {"Arg.Widest", 0, INT_MAX, 20000, 1, INT_MAX - 1, 16383},
      {"Arg.Min", -5, 10, 5, 1, 10, 5},
      {"Arg.TooMany", 1, 10, 100, 1, 10, 11},
      {"Arg.TooFew", 1, 10, 1, 1, 10, 3},
      {"Arg.Empty", 5, 5, 3, 5, 6, 3},
      {"Arg.Reversed", 9, 2, 3, 9, 10, 3},
      {"Arg.Huge", 1, 1000000, 100000, 1, 1000000, 16383},
  };
  for (const Case& c : cases) {
    Histogram* histogram = static_cast<Histogram*>(
        Histogram::FactoryGet(c.name, c.min, c.max, c.buckets, 0));
    ASSERT_TRUE(histogram) << c.name;
    EXPECT_EQ(c.expected_min, histogram->declared_min()) << c.name;
    EXPECT_EQ(c.expected_max, histogram->declared_max()) << c.name;
    EXPECT_EQ(c.expected_buckets, histogram->bucket_count()) << c.name;
    // The same request again finds it.
    EXPECT_EQ(histogram,
              Histogram::FactoryGet(c.name, c.min, c.max, c.buckets, 0));
    // Boundaries have to rise strictly even at 16383 buckets, where rounding could most easily
    // make two neighbours equal and leave a bucket that holds no value.
    std::vector<Sample> ranges = Ranges(histogram);
    for (size_t i = 1; i < ranges.size(); ++i)
      EXPECT_LT(ranges[i - 1], ranges[i]) << c.name << " " << i;
  }
}

TEST_F(HistogramTest, TimeArgumentsAreWholeMilliseconds) {
  // Fractions are cut off, not rounded: 2999 microseconds give 2. What falls to 0 is raised to 1.
  // The huge maximum has to be limited before it is narrowed to an int: INT_MAX * 4 cut to 32 bits
  // would be -4, not a large number.
  struct Case {
    const char* name;
    TimeDelta min, max;
    int expected_min, expected_max;
  } cases[] = {
      {"Time.Plain", TimeDelta::FromMilliseconds(1), TimeDelta::FromSeconds(10),
       1, 10000},
      {"Time.Truncated", TimeDelta::FromMicroseconds(2999),
       TimeDelta::FromMicroseconds(50999), 2, 50},
      {"Time.Below", TimeDelta::FromMicroseconds(10), TimeDelta::FromSeconds(1),
       1, 1000},
      {"Time.Huge", TimeDelta::FromMilliseconds(1),
       TimeDelta::FromMilliseconds(int64_t{INT_MAX} * 4), 1, INT_MAX - 1},
  };
  for (const Case& c : cases) {
    HistogramBase* histogram =
        Histogram::FactoryTimeGet(c.name, c.min, c.max, 50, 0);
    // Time.Truncated is just wide enough to keep its 50 buckets, since 50 - 2 + 2 = 50; a narrower
    // range would have its bucket count reduced and fail here.
    EXPECT_TRUE(
        histogram->HasConstructionArguments(c.expected_min, c.expected_max, 50))
        << c.name;
  }
}

TEST_F(HistogramTest, RecordingClampsValuesAndDropsEmptyCounts) {
  // One bucket for each of 0 to 3, and [4, INT_MAX) for the rest.
  HistogramBase* histogram = LinearHistogram::FactoryGet("Enum", 1, 4, 5, 0);
  histogram->Add(INT_MAX);
  histogram->Add(-7);
  histogram->AddCount(2, 3);
  // Counts of zero or less are ignored altogether: they change neither a bucket nor the sum nor
  // the redundant count checked below.
  histogram->AddCount(2, 0);
  histogram->AddCount(3, -1);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  // One for INT_MAX, one for -7 and three for the value 2.
  EXPECT_EQ(5, samples->TotalCount());
  EXPECT_EQ(1, samples->GetCount(0));  // -7 became 0.
  EXPECT_EQ(3, samples->GetCount(2));
  EXPECT_EQ(0, samples->GetCount(3));
  EXPECT_EQ(1, samples->GetCount(4));  // The last bucket.
  // The sum is made of the clamped values: INT_MAX - 1 for INT_MAX, 0 for -7, and 2 * 3. It
  // exceeds 32 bits signed, so the expected value is computed in 64.
  EXPECT_EQ(int64_t{INT_MAX - 1} + 6, samples->sum());
  EXPECT_EQ(5, samples->redundant_count());
  EXPECT_EQ(HashMetricName("Enum"), histogram->name_hash());
  EXPECT_EQ(histogram->name_hash(), samples->id());

  // A snapshot is a copy.
  histogram->Add(2);
  EXPECT_EQ(3, samples->GetCount(2));
  EXPECT_EQ(4, histogram->SnapshotSamples()->GetCount(2));
}

TEST_F(HistogramTest, NameHashIsTheBigEndianStartOfTheMd5) {
  // MD5("") = d41d8cd98f00b204 e9800998ecf8427e.
  EXPECT_EQ(0xd41d8cd98f00b204ull, HashMetricName(""));
}

TEST_F(HistogramTest, Deltas) {
  HistogramBase* histogram = Histogram::FactoryGet("Delta", 1, 64, 8, 0);
  histogram->Add(1);
  histogram->Add(10);
  // Hands out what was recorded since the previous delta and marks it as handed out.
  std::unique_ptr<HistogramSamples> first = histogram->SnapshotDelta();
  EXPECT_EQ(2, first->TotalCount());
  EXPECT_EQ(11, first->sum());
  // With nothing new the result is an empty store rather than null, and its sum and redundant
  // count are back to zero along with the buckets.
  std::unique_ptr<HistogramSamples> second = histogram->SnapshotDelta();
  EXPECT_EQ(0, second->TotalCount());
  EXPECT_EQ(0, second->sum());
  EXPECT_EQ(0, second->redundant_count());

  histogram->Add(10);
  histogram->Add(40);
  std::unique_ptr<HistogramSamples> third = histogram->SnapshotDelta();
  EXPECT_EQ(2, third->TotalCount());
  // The histogram holds two samples of 10 by now, but the first was already handed out in the
  // first delta.
  EXPECT_EQ(1, third->GetCount(10));
  EXPECT_EQ(0, third->GetCount(1));

  // The final delta does not log what it hands out.
  histogram->Add(3);
  std::unique_ptr<HistogramSamples> last = histogram->SnapshotFinalDelta();
  EXPECT_EQ(1, last->TotalCount());
  // Deltas take nothing away from the full snapshot: 2 + 2 + 1 samples are all still there.
  EXPECT_EQ(5, histogram->SnapshotSamples()->TotalCount());
}

TEST_F(HistogramTest, FinalDeltaWithoutEarlierDeltasIsEverything) {
  HistogramBase* histogram = Histogram::FactoryGet("Final", 1, 64, 8, 0);
  histogram->AddCount(7, 4);
  // There is no earlier delta to subtract, so all 4 samples come back, in the bucket [4, 8) that
  // holds 7.
  EXPECT_EQ(4, histogram->SnapshotFinalDelta()->GetCount(7));
}

TEST_F(HistogramTest, SerializedInfoRoundTrip) {
  HistogramBase* exponential = Histogram::FactoryGet("RT.Exp", 1, 1000, 20, 1);
  HistogramBase* linear = LinearHistogram::FactoryGet("RT.Linear", 1, 9, 10, 0);
  HistogramBase* boolean = BooleanHistogram::FactoryGet("RT.Bool", 0);
  HistogramBase* custom =
      CustomHistogram::FactoryGet("RT.Custom", {3, 30, 300}, 0);
  HistogramBase* sparse = SparseHistogram::FactoryGet("RT.Sparse", 0);
  for (HistogramBase* histogram :
       {exponential, linear, boolean, custom, sparse}) {
    // The three values suit no layout perfectly on purpose of coverage: 500 falls into the last
    // bucket of the linear histogram, and both 7 and 500 into the last one of the boolean.
    histogram->Add(1);
    histogram->AddCount(7, 2);
    histogram->Add(500);
  }

  for (HistogramBase* histogram :
       {exponential, linear, boolean, custom, sparse}) {
    SCOPED_TRACE(histogram->histogram_name());
    Pickle pickle;
    // The order matters: the reader takes buckets until a read fails, so the samples have to come
    // after the description, with nothing behind them.
    ASSERT_TRUE(histogram->SerializeInfo(&pickle));
    ASSERT_TRUE(histogram->SnapshotSamples()->Serialize(&pickle));

    // In the same registry the pickle names the same histogram.
    {
      PickleIterator iter(pickle);
      EXPECT_EQ(histogram, DeserializeHistogramInfo(&iter));
    }

    // In another process (a registry of its own), an equal one.
    std::unique_ptr<StatisticsRecorder> elsewhere =
        StatisticsRecorder::CreateTemporaryForTesting();
    // A fresh iterator starts at the front again. After the description is read it stands at the
    // first sample field, which is where AddSamplesFromPickle() below goes on. The registry above
    // stays current until the end of this pass, so the next histogram is looked up in the test's
    // own again.
    PickleIterator iter(pickle);
    HistogramBase* copy = DeserializeHistogramInfo(&iter);
    ASSERT_TRUE(copy);
    // A different pointer shows that the copy was built from the pickle and not found in the first
    // registry.
    EXPECT_NE(histogram, copy);
    EXPECT_EQ(histogram->histogram_name(), copy->histogram_name());
    EXPECT_EQ(histogram->GetHistogramType(), copy->GetHistogramType());
    EXPECT_EQ(histogram->flags(), copy->flags());
    EXPECT_EQ(histogram->name_hash(), copy->name_hash());
    ASSERT_TRUE(copy->AddSamplesFromPickle(&iter));
    // Comparing the texts covers the bucket labels, the counts, the mean and the flags at once.
    std::string original_text, copy_text;
    histogram->WriteAscii(&original_text);
    copy->WriteAscii(&copy_text);
    EXPECT_EQ(original_text, copy_text);
  }
}

// A pickle comes from elsewhere: what does not fit is refused, never fatal.
TEST_F(HistogramTest, DeserializingRefusesWhatThisProcessWouldNotMake) {
  // The name is registered as a linear histogram here.
  ASSERT_TRUE(LinearHistogram::FactoryGet("Taken", 1, 9, 10, 0));

  // Writes a description field by field in the order the reader expects. Only custom histograms
  // carry boundaries, and only the inner ones: 0 and INT_MAX are implied, though the checksum
  // covers them too.
  auto info = [](int type, const char* name, int min, int max, uint32_t buckets,
                 const std::vector<Sample>& inner, uint32_t checksum) {
    Pickle pickle;
    pickle.WriteInt(type);
    pickle.WriteString(name);
    pickle.WriteInt(0);
    pickle.WriteInt(min);
    pickle.WriteInt(max);
    pickle.WriteUInt32(buckets);
    pickle.WriteUInt32(checksum);
    for (Sample value : inner)
      pickle.WriteInt(value);
    return pickle;
  };
  // The checksum is the true one for this layout, so the refusal must come from the negative
  // boundary and not from a mismatch.
  std::vector<Sample> negative = {0, -3, 7, INT_MAX};
  const uint32_t negative_checksum =
      ChecksumOfRanges(negative.data(), negative.size());
  std::vector<Sample> good = {0, 3, 7, INT_MAX};
  const uint32_t good_checksum = ChecksumOfRanges(good.data(), good.size());
  // A sound linear layout, other than the registered one of its name.
  BucketRanges wider(11);
  // Eleven boundaries make 10 buckets, as many as the registered histogram has. With a matching
  // checksum, only the different range sets this description apart.
  LinearHistogram::InitializeBucketRanges(1, 20, &wider);

  // Rows to note: "custom cut short" announces 3 buckets, which take two inner boundaries, but
  // supplies one. "clamped arguments" asks for 100 buckets where 1 to 10 allows 11, so no
  // histogram could have written it. "boolean layout" differs from the fixed 1, 2, 3 of a boolean
  // histogram.
  struct Case {
    const char* what;
    Pickle pickle;
  } cases[] = {
      {"negative custom boundary", info(HistogramBase::CUSTOM_HISTOGRAM, "C1",
                                        1, 7, 3, {-3, 7}, negative_checksum)},
      {"custom checksum", info(HistogramBase::CUSTOM_HISTOGRAM, "C2", 3, 7, 3,
                               {3, 7}, good_checksum ^ 1)},
      {"custom cut short", info(HistogramBase::CUSTOM_HISTOGRAM, "C3", 3, 7, 3,
                                {3}, good_checksum)},
      {"exponential checksum",
       info(HistogramBase::HISTOGRAM, "E1", 1, 64, 8, {}, 12345)},
      {"clamped arguments",
       info(HistogramBase::HISTOGRAM, "E2", 1, 10, 100, {}, 0)},
      {"negative minimum",
       info(HistogramBase::LINEAR_HISTOGRAM, "L1", -5, 10, 5, {}, 0)},
      {"boolean layout",
       info(HistogramBase::BOOLEAN_HISTOGRAM, "B1", 1, 3, 4, {}, 0)},
      {"registered as another type",
       info(HistogramBase::HISTOGRAM, "Taken", 1, 9, 10, {}, 0)},
      {"registered with another layout",
       info(HistogramBase::LINEAR_HISTOGRAM, "Taken", 1, 20, 10, {},
            wider.checksum())},
      {"unknown type", info(9, "U1", 1, 9, 10, {}, 0)},
  };
  for (const Case& c : cases) {
    PickleIterator iter(c.pickle);
    EXPECT_EQ(nullptr, DeserializeHistogramInfo(&iter)) << c.what;
  }

  // The same custom layout with its true checksum is accepted.
  Pickle valid = info(HistogramBase::CUSTOM_HISTOGRAM, "C4", 3, 7, 3, {3, 7},
                      good_checksum);
  // The counterpart to the refusals: it shows that the helper writes a readable pickle, so the
  // cases above fail for their contents and not for a wrong field order.
  PickleIterator iter(valid);
  HistogramBase* custom = DeserializeHistogramInfo(&iter);
  ASSERT_TRUE(custom);
  // The outer boundaries 0 and INT_MAX are back although they were not pickled.
  EXPECT_EQ(good, Ranges(custom));
}

// Bounded and seeded: random bytes, truncation. Never a crash; whatever is
// accepted is a well-formed histogram.
TEST_F(HistogramTest, CorruptedInfoPicklesNeverCrash) {
  std::vector<HistogramBase*> sources = {
      Histogram::FactoryGet("Fuzz.Exp", 1, 1000, 20, 1),
      LinearHistogram::FactoryGet("Fuzz.Linear", 1, 9, 10, 0),
      BooleanHistogram::FactoryGet("Fuzz.Bool", 0),
      CustomHistogram::FactoryGet("Fuzz.Custom", {3, 30, 300}, 0),
      SparseHistogram::FactoryGet("Fuzz.Sparse", 0)};
  std::vector<std::string> originals;
  for (HistogramBase* histogram : sources) {
    histogram->AddCount(7, 3);
    histogram->Add(100);
    Pickle pickle;
    ASSERT_TRUE(histogram->SerializeInfo(&pickle));
    ASSERT_TRUE(histogram->SnapshotSamples()->Serialize(&pickle));
    // Kept as plain strings, so that every round damages a fresh copy and damage does not pile up.
    originals.push_back(PayloadOf(pickle));
  }

  // The seed is fixed, so a failing round fails again in the next run.
  Corrupter corrupter(27130);
  int refused = 0;
  for (size_t round = 0; round < 1500; ++round) {
    // Every round in a registry of its own, as in a process that reads it.
    std::unique_ptr<StatisticsRecorder> reader =
        StatisticsRecorder::CreateTemporaryForTesting();
    // Taken in turn, the five originals get 300 rounds each. The pickle is a named local because
    // the iterator reads from it until the end of the round.
    const Pickle corrupt =
        corrupter.Corrupt(originals[round % originals.size()]);
    PickleIterator iter(corrupt);
    HistogramBase* histogram = DeserializeHistogramInfo(&iter);
    if (!histogram) {
      ++refused;
      continue;
    }
    (void)histogram->AddSamplesFromPickle(&iter);
    // Rendering visits the buckets and their boundaries, so a badly built histogram would show
    // itself here even if reading the pickle went well.
    std::string text;
    histogram->WriteAscii(&text);
    // Only the sparse kind lacks bucket ranges; for the others the casts to Histogram are valid.
    if (histogram->GetHistogramType() != HistogramBase::SPARSE_HISTOGRAM) {
      const std::vector<Sample> ranges = Ranges(histogram);
      EXPECT_TRUE(static_cast<const Histogram*>(histogram)
                      ->bucket_ranges()
                      ->HasValidChecksum());
      for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_LT(ranges[i - 1], ranges[i]);
    }
  }
  // Guards the test itself: if nothing was ever refused, the damage would not be reaching the
  // fields that are checked.
  EXPECT_GT(refused, 0);
}

// The samples alone, into both kinds of store.
TEST_F(HistogramTest, CorruptedSamplePicklesNeverCrash) {
  HistogramBase* histogram = Histogram::FactoryGet("Fuzz.Samples", 1, 64, 8, 0);
  // Fills four separate buckets, among them the first and the last. The pickle is then a sum, a
  // redundant count and four groups of three integers.
  for (Sample value : {0, 1, 6, INT_MAX})
    histogram->AddCount(value, 3);
  Pickle pickle;
  ASSERT_TRUE(histogram->SnapshotSamples()->Serialize(&pickle));
  const std::string original = PayloadOf(pickle);
  const BucketRanges* ranges =
      static_cast<Histogram*>(histogram)->bucket_ranges();

  Corrupter corrupter(20261213);
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    const Pickle corrupt = corrupter.Corrupt(original);
    // The vector has fixed buckets that pickled ones must line up with; the map has none, so the
    // same bytes take a different path through it.
    SampleVector vector(0, ranges);
    SampleMap map(0);
    // Reading moves an iterator forward, so each store needs its own to start from the front.
    PickleIterator vector_iter(corrupt);
    PickleIterator map_iter(corrupt);
    if (!vector.AddFromPickle(&vector_iter))
      ++refused;
    (void)map.AddFromPickle(&map_iter);
    // What went in stays within the buckets.
    for (std::unique_ptr<SampleCountIterator> it = vector.Iterator();
         !it->Done(); it->Next()) {
      // The index selects a counter in the vector, so it has to stay below the bucket count
      // whatever the pickle said.
      size_t index;
      ASSERT_TRUE(it->GetBucketIndex(&index));
      ASSERT_LT(index, ranges->bucket_count());
    }
  }
  // A cut behind the sum and the redundant count merely ends the list of buckets and is accepted.
  // Refusals come from a missing total or from a bucket whose limits no longer line up.
  EXPECT_GT(refused, 0);
}

TEST_F(HistogramTest, AsciiRendering) {
  // The samples 1, 1 and 3 make a mean of 5 / 3, shown as 1.7.
  HistogramBase* linear = LinearHistogram::FactoryGet("Render", 1, 4, 5, 0);
  linear->Add(1);
  linear->Add(1);
  linear->Add(3);
  // A bar takes 73 characters: dashes in proportion to the fullest bucket, an O, and spaces up to
  // the full width. Bucket 1 with 2 samples gets all 72 dashes, bucket 3 with 1 sample gets 36.
  // The percentage in braces is the share of samples in lower buckets, which the first row leaves
  // out.
  const std::string empty_bar = "O" + std::string(72, ' ');
  const std::string expected =
      "Histogram: Render recorded 3 samples, mean = 1.7\n"
      "0  " +
      empty_bar +
      " (0 = 0.0%)\n"
      "1  " +
      std::string(72, '-') +
      "O (2 = 66.7%) {0.0%}\n"
      "2  " +
      empty_bar +
      " (0 = 0.0%) {66.7%}\n"
      "3  " +
      std::string(36, '-') + "O" + std::string(36, ' ') +
      " (1 = 33.3%) {66.7%}\n"
      "4  " +
      empty_bar + " (0 = 0.0%) {100.0%}\n";
  std::string text;
  linear->WriteAscii(&text);
  EXPECT_EQ(expected, text);
}

TEST_F(HistogramTest, AsciiRenderingFoldsEmptyRunsAndShowsFlags) {
  HistogramBase* histogram = Histogram::FactoryGet("Runs", 1, 64, 8, 1);
  histogram->Add(5);
  // Neighbouring empty buckets fold into one row labelled with the first of them: 0, 1 and 2 into
  // the row for 0, and 8, 16, 32 and 64 into the row for 8. A single empty bucket between filled
  // ones keeps its own row, as in the test above.
  const std::string body = "0  ... \n4  " + std::string(72, '-') +
                           "O (1 = 100.0%) {0.0%}\n8  ... \n";
  std::string text;
  histogram->WriteAscii(&text);
  EXPECT_EQ(
      "Histogram: Runs recorded 1 samples, mean = 5.0 (flags = 0x1)\n" + body,
      text);

  HistogramBase* no_flags = Histogram::FactoryGet("NoFlags", 1, 64, 8, 0);
  no_flags->Add(5);
  std::string html;
  no_flags->WriteHTMLGraph(&html);
  // The HTML form has the same rows with <br> for each line end and <PRE> around the whole. Flags
  // of 0 are not mentioned in the heading.
  EXPECT_EQ(
      "<PRE>Histogram: NoFlags recorded 1 samples, mean = 5.0<br>0  ... "
      "<br>4  " +
          std::string(72, '-') + "O (1 = 100.0%) {0.0%}<br>8  ... <br></PRE>",
      html);

  HistogramBase* empty = Histogram::FactoryGet("Empty", 1, 64, 8, 0);
  text.clear();
  // The mean is left out when there are no samples to divide by.
  empty->WriteAscii(&text);
  // No bucket holds a sample, so no label widens the column.
  EXPECT_EQ("Histogram: Empty recorded 0 samples\n0 ... \n", text);
}

TEST_F(HistogramTest, DescribedBucketsAppearOnlyWithSamples) {
  // The entry with a null description ends the list; its value 0 describes nothing.
  static const LinearHistogram::DescriptionPair kDescriptions[] = {
      {1, "ONE"}, {2, "TWO"}, {3, "THREE"}, {0, nullptr}};
  HistogramBase* histogram = LinearHistogram::FactoryGetWithRangeDescription(
      "Described", 1, 4, 5, 0, kDescriptions);
  histogram->Add(2);
  std::string text;
  histogram->WriteAscii(&text);
  const std::string empty_bar = "O" + std::string(72, ' ');
  // Bucket 1 vanishes into the run that starts at 0. Bucket 3 has a description but no samples, so
  // it gets no row at all, while the undescribed bucket 4 is shown though empty. The label column
  // is the width of TWO plus two.
  EXPECT_EQ(
      "Histogram: Described recorded 1 samples, mean = 2.0\n"
      "0    ... \n"
      "TWO  " +
          std::string(72, '-') +
          "O (1 = 100.0%) {0.0%}\n"
          "4    " +
          empty_bar + " (0 = 0.0%) {100.0%}\n",
      text);
}

TEST_F(HistogramTest, CustomBarsCountEveryBucketAlike) {
  // Three buckets: [0, 10), [10, 1000) and [1000, INT_MAX).
  HistogramBase* custom = CustomHistogram::FactoryGet("Bars", {10, 1000}, 0);
  custom->AddCount(20, 2);
  custom->AddCount(5, 1);
  std::string text;
  custom->WriteAscii(&text);
  // Every bucket's bar is full, even an empty one; the column is as wide
  // as the labels of the buckets that hold samples.
  const std::string bar = std::string(72, '-') + "O";
  // The widest label with samples is 10, so the column is 2 + 2 = 4 wide and the label 1000 runs
  // straight into its bar. The mean is (2 * 20 + 5) / 3 = 15.
  EXPECT_EQ(
      "Histogram: Bars recorded 3 samples, mean = 15.0\n"
      "0   " +
          bar +
          " (1 = 33.3%)\n"
          "10  " +
          bar +
          " (2 = 66.7%) {33.3%}\n"
          "1000" +
          bar + " (0 = 0.0%) {100.0%}\n",
      text);
}

// A histogram over ranges the test can break.
class HistogramOverRanges : public Histogram {
 public:
  // The ranges stay the caller's and must outlive the histogram, which sees later changes to them;
  // the end of the test below depends on that.
  HistogramOverRanges(const std::string& name, const BucketRanges* ranges)
      : Histogram(name, 1, 10, ranges) {}
};

TEST_F(HistogramTest, FindCorruption) {
  // The counts go to histograms got once for the process: this is the only
  // test that makes them, in the process's registry, where it reads them.
  recorder_.reset();
  // Four boundaries make the buckets [0, 1), [1, 10) and [10, INT_MAX); boundary 0 keeps its
  // initial 0.
  BucketRanges ranges(4);
  ranges.set_range(1, 1);
  ranges.set_range(2, 10);
  ranges.set_range(3, INT_MAX);
  // Needed after the last change to a boundary, or each check below would also report a checksum
  // error.
  ranges.ResetChecksum();
  HistogramOverRanges histogram("Corrupt", &ranges);

  // A report histogram does not exist until the first difference of its kind is found, which
  // counts as 0 here.
  auto reported = [](const char* name, Sample value) {
    HistogramBase* report = StatisticsRecorder::FindHistogram(name);
    return report ? report->SnapshotSamples()->GetCount(value) : 0;
  };

  // The redundant count away from the buckets by |skew|: up to 5 is a torn
  // update, more is corruption; each difference is reported.
  struct Case {
    int skew;
    uint32_t expected;
    const char* report;
  } cases[] = {
      {0, HistogramBase::NO_INCONSISTENCIES, nullptr},
      {5, HistogramBase::NO_INCONSISTENCIES, "Histogram.InconsistentCountHigh"},
      {6, HistogramBase::COUNT_HIGH_ERROR, "Histogram.InconsistentCountHigh"},
      {-3, HistogramBase::NO_INCONSISTENCIES, "Histogram.InconsistentCountLow"},
      {-9, HistogramBase::COUNT_LOW_ERROR, "Histogram.InconsistentCountLow"},
  };
  for (const Case& c : cases) {
    // A fresh store for each row, so skews do not add up: ten samples of 6, with a redundant count
    // of 10 as well.
    SampleVector samples(0, &ranges);
    samples.Accumulate(6, 10);
    // Sum and redundant count without buckets.
    Pickle skew;
    // The pickle ends after the two totals, so AddFromPickle() finds no buckets and succeeds
    // having changed only the redundant count. A skew of 6 makes it 16 against 10 in the buckets.
    skew.WriteInt64(0);
    skew.WriteInt(c.skew);
    PickleIterator iter(skew);
    ASSERT_TRUE(samples.AddFromPickle(&iter));
    // The report histograms outlive a row and are shared by rows of the same sign, so the test
    // looks for an increase by one. They record the size of the difference without its sign: -3 is
    // reported as 3.
    const HistogramBase::Count before =
        c.report ? reported(c.report, std::abs(c.skew)) : 0;
    EXPECT_EQ(c.expected, histogram.FindCorruption(samples)) << c.skew;
    if (c.report) {
      EXPECT_EQ(before + 1, reported(c.report, std::abs(c.skew))) << c.skew;
    }
  }
  HistogramBase* high =
      StatisticsRecorder::FindHistogram("Histogram.InconsistentCountHigh");
  ASSERT_TRUE(high);
  EXPECT_TRUE(high->HasConstructionArguments(1, 1000000, 50));
  EXPECT_EQ(HistogramBase::kUmaTargetedHistogramFlag, high->flags());

  // Boundaries changed after their checksum, and out of order.
  SampleVector empty(0, &ranges);
  // Boundary 2 now equals boundary 1, so the bucket between them is empty. The old checksum no
  // longer fits either, and both errors are reported together.
  ranges.set_range(2, 1);
  EXPECT_EQ(
      HistogramBase::RANGE_CHECKSUM_ERROR | HistogramBase::BUCKET_ORDER_ERROR,
      histogram.FindCorruption(empty));
  // With the checksum renewed only the order error is left: a matching checksum does not vouch for
  // the order.
  ranges.ResetChecksum();
  EXPECT_EQ(HistogramBase::BUCKET_ORDER_ERROR, histogram.FindCorruption(empty));
}

TEST_F(HistogramTest, SampleCallbacks) {
  std::vector<Sample> seen;
  // The vector comes in as a bound argument, not a capture. Unretained() keeps the callback from
  // owning it, so the vector has to outlive any recording that can reach the callback.
  auto record = [](std::vector<Sample>* seen, Sample sample) {
    seen->push_back(sample);
  };
  // Registered before the histogram exists; the factory picks it up and sets the flag when it
  // makes the histogram.
  ASSERT_TRUE(StatisticsRecorder::SetCallback("Callback.Early",
                                              Bind(record, Unretained(&seen))));
  HistogramBase* early = Histogram::FactoryGet("Callback.Early", 1, 64, 8, 0);
  EXPECT_TRUE(early->flags() & HistogramBase::kCallbackExists);
  early->Add(INT_MAX);
  early->AddCount(-4, 2);
  // A callback gets the value after clamping, and one call per recording whatever the count:
  // AddCount(-4, 2) yields a single 0.
  EXPECT_EQ((std::vector<Sample>{INT_MAX - 1, 0}), seen);

  // Set after the histogram was made, on a sparse one.
  HistogramBase* late = SparseHistogram::FactoryGet("Callback.Late", 0);
  EXPECT_FALSE(late->flags() & HistogramBase::kCallbackExists);
  ASSERT_TRUE(StatisticsRecorder::SetCallback("Callback.Late",
                                              Bind(record, Unretained(&seen))));
  // A name holds one callback at a time; a second is refused and the first stays in place.
  EXPECT_FALSE(StatisticsRecorder::SetCallback(
      "Callback.Late", Bind(record, Unretained(&seen))));
  late->Add(-12);
  // Sparse histograms do not clamp, so -12 arrives unchanged.
  EXPECT_EQ((std::vector<Sample>{INT_MAX - 1, 0, -12}), seen);

  StatisticsRecorder::ClearCallback("Callback.Early");
  // Clearing also takes the flag off a histogram that already exists, so the sample added next is
  // recorded without a call.
  EXPECT_FALSE(early->flags() & HistogramBase::kCallbackExists);
  early->Add(3);
  EXPECT_EQ(3u, seen.size());
}

TEST_F(HistogramTest, AddFromManyThreads) {
  HistogramBase* linear = LinearHistogram::FactoryGet("Threads", 1, 10, 11, 0);
  HistogramBase* sparse = SparseHistogram::FactoryGet("SparseThreads", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The pointers are captured by value; the histograms stay in place until the threads are
    // joined.
    threads.emplace_back([linear, sparse] {
      for (int i = 0; i < 10000; ++i) {
        // The values 0 to 11 reach every bucket, the last one through both 10 and 11. The sparse
        // histogram gets only three values, so the threads keep meeting on the same counts.
        linear->Add(i % 12);
        sparse->Add(i % 3);
      }
    });
  }
  // Counters are added to with relaxed ordering, which promises nothing about when other threads
  // see them; joining first makes all additions visible to the snapshots.
  for (std::thread& thread : threads)
    thread.join();
  std::unique_ptr<HistogramSamples> samples = linear->SnapshotSamples();
  EXPECT_EQ(40000, samples->TotalCount());
  // 4 threads times 10000 samples. A lost addition would show as a smaller total, and the
  // redundant count has to agree with the buckets once nothing is in flight.
  EXPECT_EQ(40000, samples->redundant_count());
  EXPECT_EQ(40000, sparse->SnapshotSamples()->TotalCount());
}

TEST_F(HistogramTest, ShutdownDelayTimeHistogram) {
  HistogramBase* histogram = GetShutdownDelayTimeHistogram();
  ASSERT_TRUE(histogram);
  EXPECT_EQ(histogram, GetShutdownDelayTimeHistogram());
  EXPECT_EQ("SequencedWorkerPool.ShutdownDelayTime",
            histogram->histogram_name());
  EXPECT_TRUE(histogram->HasConstructionArguments(1, 10000, 50));
  EXPECT_EQ(HistogramBase::kUmaTargetedHistogramFlag, histogram->flags());
  // Compared with the count beforehand, so the test does not depend on the histogram being empty.
  // 12345 lies above the maximum of 10000 and goes to the last bucket.
  const HistogramBase::Count before =
      histogram->SnapshotSamples()->GetCount(12345);
  histogram->Add(12345);
  EXPECT_EQ(before + 1, histogram->SnapshotSamples()->GetCount(12345));
}

TEST_F(HistogramTest, ParametersAndBucketData) {
  HistogramBase* linear = LinearHistogram::FactoryGet("Data", 1, 4, 5, 0);
  DictionaryValue params;
  linear->GetParameters(&params);
  std::string type;
  int min = 0, max = 0, buckets = 0;
  EXPECT_TRUE(params.GetString("type", &type));
  EXPECT_TRUE(params.GetInteger("min", &min));
  EXPECT_TRUE(params.GetInteger("max", &max));
  EXPECT_TRUE(params.GetInteger("bucket_count", &buckets));
  EXPECT_EQ("LINEAR_HISTOGRAM", type);
  EXPECT_EQ(1, min);
  EXPECT_EQ(4, max);
  EXPECT_EQ(5, buckets);

  linear->AddCount(2, 3);
  // Falls into the last bucket, [4, INT_MAX), but enters the sum at its real value: 2 * 3 + 100 =
  // 106.
  linear->Add(100);
  HistogramBase::Count count = 0;
  int64_t sum = 0;
  ListValue list;
  linear->GetCountAndBucketData(&count, &sum, &list);
  EXPECT_EQ(4, count);
  EXPECT_EQ(106, sum);
  ASSERT_EQ(2u, list.GetSize());
  // The last bucket has no upper limit to give, so its entry lacks the key "high" and reading it
  // has to fail.
  struct Expected {
    int low;
    bool has_high;
    int high;
    int count;
  } expected[] = {{2, true, 3, 3}, {4, false, 0, 1}};
  // Only buckets with samples are listed, in rising order; the size was asserted above, so both
  // indexes exist.
  for (size_t i = 0; i < 2; ++i) {
    const DictionaryValue* bucket = nullptr;
    ASSERT_TRUE(list.GetDictionary(i, &bucket));
    int low = -1, high = -1, bucket_count = -1;
    EXPECT_TRUE(bucket->GetInteger("low", &low));
    EXPECT_EQ(expected[i].has_high, bucket->GetInteger("high", &high));
    EXPECT_TRUE(bucket->GetInteger("count", &bucket_count));
    EXPECT_EQ(expected[i].low, low);
    if (expected[i].has_high) {
      EXPECT_EQ(expected[i].high, high);
    }
    EXPECT_EQ(expected[i].count, bucket_count);
  }

  HistogramBase* sparse = SparseHistogram::FactoryGet("Data.Sparse", 0);
  sparse->Add(3);
  DictionaryValue sparse_params;
  sparse->GetParameters(&sparse_params);
  // A sparse histogram has no minimum, maximum or bucket count, so its type is the only parameter.
  EXPECT_EQ(1u, sparse_params.size());
  EXPECT_TRUE(sparse_params.GetString("type", &type));
  EXPECT_EQ("SPARSE_HISTOGRAM", type);
  ListValue sparse_list;
  sparse->GetCountAndBucketData(&count, &sum, &sparse_list);
  // The list stays empty even though a sample was recorded: the sparse kind gives no bucket data.
  EXPECT_EQ(0u, sparse_list.GetSize());
}

TEST_F(HistogramTest, TypeNames) {
  EXPECT_EQ("HISTOGRAM", HistogramTypeToString(HistogramBase::HISTOGRAM));
  EXPECT_EQ("LINEAR_HISTOGRAM",
            HistogramTypeToString(HistogramBase::LINEAR_HISTOGRAM));
  EXPECT_EQ("BOOLEAN_HISTOGRAM",
            HistogramTypeToString(HistogramBase::BOOLEAN_HISTOGRAM));
  EXPECT_EQ("CUSTOM_HISTOGRAM",
            HistogramTypeToString(HistogramBase::CUSTOM_HISTOGRAM));
  EXPECT_EQ("SPARSE_HISTOGRAM",
            HistogramTypeToString(HistogramBase::SPARSE_HISTOGRAM));
  // A number that names no type still yields a printable string.
  EXPECT_EQ("UNKNOWN", HistogramTypeToString(
                           static_cast<HistogramBase::HistogramType>(7)));
}

}  // namespace
}  // namespace base
