#ifndef BASE_METRICS_HISTOGRAM_SAMPLES_H_
#define BASE_METRICS_HISTOGRAM_SAMPLES_H_

#include <stdint.h>

#include <vector>

#include "base/metrics/histogram_base.h"

namespace base {

// The counts of one histogram at one moment, bucket by bucket.
class HistogramSamples {
 public:
  typedef HistogramBase::Sample Sample;
  typedef HistogramBase::Count Count;

  // The samples from |min| up to, not including, |max|.
  struct Bucket {
    Sample min;
    int64_t max;
    Count count;
  };

  // |buckets| in ascending order, without overlaps.
  HistogramSamples(std::vector<Bucket> buckets, int64_t sum);
  ~HistogramSamples();

  // The count of the bucket that holds |value|; 0 outside every bucket.
  Count GetCount(Sample value) const;
  // The count of all buckets.
  Count TotalCount() const;
  // The sum of the samples as they were added.
  int64_t sum() const { return sum_; }

  const std::vector<Bucket>& buckets() const { return buckets_; }

 private:
  std::vector<Bucket> buckets_;
  int64_t sum_;
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_SAMPLES_H_
