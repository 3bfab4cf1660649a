#ifndef BASE_METRICS_HISTOGRAM_H_
#define BASE_METRICS_HISTOGRAM_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/metrics/histogram_base.h"

namespace base {

// A histogram with buckets of exponentially growing width between a
// minimum and a maximum. Bucket 0 holds the samples below the minimum
// (negative ones included), the last bucket those at or above the maximum.
class Histogram : public HistogramBase {
 public:
  // The most buckets a histogram may have.
  static constexpr uint32_t kBucketCount_MAX = 16384;

  // The process-wide histogram |name|, made on first request. A minimum
  // below 1 is taken as 1; a maximum of kSampleType_MAX or more as one less;
  // the bucket count is at least 3 and at most one bucket per value plus
  // the underflow and overflow buckets. A later request for the same name
  // returns the first histogram, whatever its arguments.
  static HistogramBase* FactoryGet(const std::string& name,
                                   Sample minimum,
                                   Sample maximum,
                                   uint32_t bucket_count,
                                   int32_t flags);

  ~Histogram() override;

  Sample declared_min() const { return declared_min_; }
  Sample declared_max() const { return declared_max_; }
  uint32_t bucket_count() const {
    return static_cast<uint32_t>(ranges_.size() - 1);
  }
  // The lower bound of bucket |i|; ranges(bucket_count()) is
  // kSampleType_MAX, the end of the last bucket.
  Sample ranges(uint32_t i) const { return ranges_[i]; }

  // HistogramBase:
  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_minimum,
                                Sample expected_maximum,
                                uint32_t expected_bucket_count) const override;
  void Add(Sample value) override;
  std::unique_ptr<HistogramSamples> SnapshotSamples() const override;

 protected:
  Histogram(const std::string& name,
            Sample minimum,
            Sample maximum,
            std::vector<Sample> ranges,
            int32_t flags);

  // Brings the arguments into the allowed ranges (see FactoryGet).
  static void InspectConstructionArguments(Sample* minimum,
                                           Sample* maximum,
                                           uint32_t* bucket_count);

  // Registers |histogram| under its name unless one exists already; returns
  // the registered one.
  static HistogramBase* Register(std::unique_ptr<HistogramBase> histogram);

 private:
  // The bucket boundaries of an exponential histogram.
  static std::vector<Sample> ExponentialRanges(Sample minimum,
                                               Sample maximum,
                                               uint32_t bucket_count);

  uint32_t BucketIndex(Sample value) const;

  const Sample declared_min_;
  const Sample declared_max_;
  const std::vector<Sample> ranges_;  // bucket_count + 1 boundaries.
  std::unique_ptr<std::atomic<Count>[]> counts_;
  std::atomic<int64_t> sum_;

  DISALLOW_COPY_AND_ASSIGN(Histogram);
};

// A histogram with buckets of equal width; with one bucket per value it
// counts the values of an enumeration.
class LinearHistogram : public Histogram {
 public:
  // As Histogram::FactoryGet, with linear buckets.
  static HistogramBase* FactoryGet(const std::string& name,
                                   Sample minimum,
                                   Sample maximum,
                                   uint32_t bucket_count,
                                   int32_t flags);

  ~LinearHistogram() override;

  HistogramType GetHistogramType() const override;

 private:
  LinearHistogram(const std::string& name,
                  Sample minimum,
                  Sample maximum,
                  std::vector<Sample> ranges,
                  int32_t flags);

  static std::vector<Sample> LinearRanges(Sample minimum,
                                          Sample maximum,
                                          uint32_t bucket_count);

  DISALLOW_COPY_AND_ASSIGN(LinearHistogram);
};

// The timing histogram "SequencedWorkerPool.ShutdownDelayTime": the
// milliseconds that a worker pool's shutdown waited, 1 ms to 10 s in 50
// buckets.
HistogramBase* GetShutdownDelayTimeHistogram();

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_H_
