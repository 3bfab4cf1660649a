#include "base/metrics/histogram_samples.h"

#include <algorithm>
#include <utility>

namespace base {

HistogramSamples::HistogramSamples(std::vector<Bucket> buckets, int64_t sum)
    : buckets_(std::move(buckets)), sum_(sum) {}

HistogramSamples::~HistogramSamples() = default;

HistogramSamples::Count HistogramSamples::GetCount(Sample value) const {
  // The first bucket that ends after |value|.
  auto it = std::upper_bound(
      buckets_.begin(), buckets_.end(), value,
      [](Sample v, const Bucket& bucket) { return v < bucket.max; });
  if (it == buckets_.end() || value < it->min)
    return 0;
  return it->count;
}

HistogramSamples::Count HistogramSamples::TotalCount() const {
  Count total = 0;
  for (const Bucket& bucket : buckets_)
    total += bucket.count;
  return total;
}

}  // namespace base
