#ifndef BASE_METRICS_HISTOGRAM_H_
#define BASE_METRICS_HISTOGRAM_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/time/time.h"

namespace base {

class BucketRanges;
class SampleVector;

// A histogram with buckets of exponentially growing width between a
// minimum and a maximum. Bucket 0 holds the samples below the minimum
// (negative ones included), the last bucket those at or above the maximum.
//
// Getters build a histogram on every call unless a StatisticsRecorder is in
// place (only in tests): a call site keeps the histogram it got, in a static.
// They never return null (the custom getter aside, for boundaries it
// refuses): a call site records into what it got without a check.
class Histogram : public HistogramBase {
 public:
  // Bucket counts stay below this.
  static constexpr uint32_t kBucketCount_MAX = 16384;

  // A request for a histogram, turned into one by Build().
  class Factory {
   public:
    Factory(const std::string& name,
            Sample minimum,
            Sample maximum,
            uint32_t bucket_count,
            int32_t flags)
        : Factory(name, HISTOGRAM, minimum, maximum, bucket_count, flags) {}
    virtual ~Factory() = default;

    // The registered histogram of the name or a new one (see the .cc);
    // never null. A call site whose layout differs from the registered
    // one's gets a histogram of its own that nothing else sees.
    HistogramBase* Build();

   protected:
    Factory(const std::string& name,
            HistogramType histogram_type,
            Sample minimum,
            Sample maximum,
            uint32_t bucket_count,
            int32_t flags)
        : name_(name),
          histogram_type_(histogram_type),
          minimum_(minimum),
          maximum_(maximum),
          bucket_count_(bucket_count),
          flags_(flags) {}

    // The boundaries of the requested layout.
    virtual std::unique_ptr<BucketRanges> CreateRanges();
    // A new histogram of the requested kind over |ranges|.
    virtual std::unique_ptr<HistogramBase> HeapAlloc(
        const BucketRanges* ranges);
    // Finishes a new histogram before it is registered.
    virtual void FillHistogram(HistogramBase* histogram) {}

    const std::string& name_;
    const HistogramType histogram_type_;
    Sample minimum_;
    Sample maximum_;
    // 0: the ranges decide (custom layouts).
    uint32_t bucket_count_;
    int32_t flags_;

   private:
    // Whether |histogram| is of the requested kind with the requested
    // boundaries (and, unless the ranges decide them, the requested
    // minimum, maximum and bucket count).
    bool IsRequested(const HistogramBase& histogram);
    // A new, finished histogram of the request on the heap, whatever the
    // registry and the persistent segment hold.
    std::unique_ptr<HistogramBase> MakeHeapHistogram();

    DISALLOW_COPY_AND_ASSIGN(Factory);
  };

  // A histogram with exponential buckets. A minimum below 1 is taken as 1,
  // a maximum of kSampleType_MAX as one less, a maximum not above the
  // minimum as the minimum + 1; the bucket count is at least 3 and at most
  // kBucketCount_MAX - 1 and one per value in between.
  static HistogramBase* FactoryGet(const std::string& name,
                                   Sample minimum,
                                   Sample maximum,
                                   uint32_t bucket_count,
                                   int32_t flags);

  // A timing histogram in whole milliseconds (truncated), otherwise as
  // FactoryGet.
  static HistogramBase* FactoryTimeGet(const std::string& name,
                                       TimeDelta minimum,
                                       TimeDelta maximum,
                                       uint32_t bucket_count,
                                       int32_t flags);

  // Counts from 1 to |maximum| in 50 buckets, targeted for upload.
  static HistogramBase* FactoryGetCounts(const std::string& name,
                                         Sample maximum);

  // The exponential boundaries from |minimum| to |maximum| into |ranges|,
  // with the checksum.
  static void InitializeBucketRanges(Sample minimum,
                                     Sample maximum,
                                     BucketRanges* ranges);

  // Counters and metadata held elsewhere (in a persistent segment), for
  // the live and the logged counts: a counter per bucket in each array.
  // They outlive the histogram made over them.
  struct PersistentCounters {
    std::atomic<Count>* counts;
    std::atomic<Count>* logged_counts;
    HistogramSamples::Metadata* meta;
    HistogramSamples::Metadata* logged_meta;
  };

  // A histogram over |counters|, one per bucket of |ranges|.
  static std::unique_ptr<HistogramBase> PersistentCreate(
      const std::string& name,
      Sample minimum,
      Sample maximum,
      const BucketRanges* ranges,
      const PersistentCounters& counters);

  // Brings FactoryGet's arguments into the allowed ranges.
  static void InspectConstructionArguments(Sample* minimum,
                                           Sample* maximum,
                                           uint32_t* bucket_count);

  ~Histogram() override;

  Sample declared_min() const { return declared_min_; }
  Sample declared_max() const { return declared_max_; }
  // Boundary |i|; ranges(bucket_count()) is kSampleType_MAX.
  virtual Sample ranges(uint32_t i) const;
  virtual uint32_t bucket_count() const;
  const BucketRanges* bucket_ranges() const { return bucket_ranges_; }

  // HistogramBase:
  uint64_t name_hash() const override;
  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_minimum,
                                Sample expected_maximum,
                                uint32_t expected_bucket_count) const override;
  void Add(Sample value) override;
  void AddCount(Sample value, int count) override;
  void AddSamples(const HistogramSamples& samples) override;
  bool AddSamplesFromPickle(PickleIterator* iter) override;
  uint32_t FindCorruption(const HistogramSamples& samples) const override;
  std::unique_ptr<HistogramSamples> SnapshotSamples() const override;
  std::unique_ptr<HistogramSamples> SnapshotDelta() override;
  std::unique_ptr<HistogramSamples> SnapshotFinalDelta() const override;
  void GetParameters(DictionaryValue* params) const override;
  void GetCountAndBucketData(Count* count,
                             int64_t* sum,
                             ListValue* buckets) const override;

  // Reads what SerializeInfoImpl() wrote (after the type) and gets the
  // histogram through its factory; null for data this process would not
  // have written.
  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

 protected:
  // |bucket_ranges| outlives the histogram.
  Histogram(const std::string& name,
            Sample minimum,
            Sample maximum,
            const BucketRanges* bucket_ranges);
  // Over counters held elsewhere, as PersistentCreate() says.
  Histogram(const std::string& name,
            Sample minimum,
            Sample maximum,
            const BucketRanges* bucket_ranges,
            const PersistentCounters& counters);

  // HistogramBase:
  bool SerializeInfoImpl(Pickle* pickle) const override;
  void WriteAsciiImpl(const std::string& newline,
                      std::string* output) const override;

  // Renderings: whether an empty bucket gets a line, the size of a bucket's
  // bar, and the label of a bucket.
  virtual bool PrintEmptyBucket(uint32_t index) const;
  virtual double GetBucketSize(Count current, uint32_t i) const;
  virtual const std::string GetAsciiBucketRange(uint32_t i) const;

 private:
  std::unique_ptr<SampleVector> SnapshotSampleVector() const;

  const BucketRanges* const bucket_ranges_;
  const Sample declared_min_;
  const Sample declared_max_;
  std::unique_ptr<SampleVector> samples_;
  // The counts already handed out by SnapshotDelta(); on the heap none
  // until then, in a persistent segment from the start.
  std::unique_ptr<SampleVector> logged_samples_;
  mutable bool final_delta_created_;

  DISALLOW_COPY_AND_ASSIGN(Histogram);
};

// A histogram with buckets of equal width; with one bucket per value it
// counts the values of an enumeration, whose buckets may carry names.
class LinearHistogram : public Histogram {
 public:
  // A name for the bucket starting at |sample|; a table of them ends with a
  // null description.
  struct DescriptionPair {
    Sample sample;
    const char* description;
  };

  // As Histogram::FactoryGet, with linear buckets.
  static HistogramBase* FactoryGet(const std::string& name,
                                   Sample minimum,
                                   Sample maximum,
                                   uint32_t bucket_count,
                                   int32_t flags);

  // The same, naming the buckets from |descriptions| (may be null).
  static HistogramBase* FactoryGetWithRangeDescription(
      const std::string& name,
      Sample minimum,
      Sample maximum,
      uint32_t bucket_count,
      int32_t flags,
      const DescriptionPair* descriptions);

  // The linear boundaries from |minimum| to |maximum| into |ranges|, with
  // the checksum.
  static void InitializeBucketRanges(Sample minimum,
                                     Sample maximum,
                                     BucketRanges* ranges);

  // As Histogram::PersistentCreate, with linear buckets.
  static std::unique_ptr<HistogramBase> PersistentCreate(
      const std::string& name,
      Sample minimum,
      Sample maximum,
      const BucketRanges* ranges,
      const PersistentCounters& counters);

  ~LinearHistogram() override;

  // HistogramBase:
  HistogramType GetHistogramType() const override;

  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

 protected:
  class Factory;

  LinearHistogram(const std::string& name,
                  Sample minimum,
                  Sample maximum,
                  const BucketRanges* ranges);
  LinearHistogram(const std::string& name,
                  Sample minimum,
                  Sample maximum,
                  const BucketRanges* ranges,
                  const PersistentCounters& counters);

  // Histogram: buckets with a description are listed only when they hold
  // samples, under their description.
  bool PrintEmptyBucket(uint32_t index) const override;
  double GetBucketSize(Count current, uint32_t i) const override;
  const std::string GetAsciiBucketRange(uint32_t i) const override;

 private:
  std::map<Sample, std::string> bucket_description_;

  DISALLOW_COPY_AND_ASSIGN(LinearHistogram);
};

// A linear histogram of the two values false (0) and true (1).
class BooleanHistogram : public LinearHistogram {
 public:
  static HistogramBase* FactoryGet(const std::string& name, int32_t flags);

  // As Histogram::PersistentCreate, over the boolean layout.
  static std::unique_ptr<HistogramBase> PersistentCreate(
      const std::string& name,
      const BucketRanges* ranges,
      const PersistentCounters& counters);

  // HistogramBase:
  HistogramType GetHistogramType() const override;

  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

 private:
  class Factory;

  BooleanHistogram(const std::string& name, const BucketRanges* ranges);
  BooleanHistogram(const std::string& name,
                   const BucketRanges* ranges,
                   const PersistentCounters& counters);

  DISALLOW_COPY_AND_ASSIGN(BooleanHistogram);
};

// A histogram whose bucket boundaries the caller chooses.
class CustomHistogram : public Histogram {
 public:
  // Buckets starting at each of |custom_ranges| (in any order, duplicates
  // allowed) and at 0. Null when a value is negative or INT_MAX, or there
  // is no value above 0.
  static HistogramBase* FactoryGet(const std::string& name,
                                   const std::vector<Sample>& custom_ranges,
                                   int32_t flags);

  // As Histogram::PersistentCreate, the minimum and maximum taken from
  // |ranges|.
  static std::unique_ptr<HistogramBase> PersistentCreate(
      const std::string& name,
      const BucketRanges* ranges,
      const PersistentCounters& counters);

  // HistogramBase:
  HistogramType GetHistogramType() const override;

  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

 protected:
  // HistogramBase: adds the inner boundaries.
  bool SerializeInfoImpl(Pickle* pickle) const override;

  // Histogram: every bucket's bar counts alike.
  double GetBucketSize(Count current, uint32_t i) const override;

 private:
  class Factory;

  CustomHistogram(const std::string& name, const BucketRanges* ranges);
  CustomHistogram(const std::string& name,
                  const BucketRanges* ranges,
                  const PersistentCounters& counters);

  DISALLOW_COPY_AND_ASSIGN(CustomHistogram);
};

// The timing histogram "SequencedWorkerPool.ShutdownDelayTime": the
// milliseconds that a worker pool's shutdown waited, 1 ms to 10 s in 50
// buckets.
HistogramBase* GetShutdownDelayTimeHistogram();

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_H_
