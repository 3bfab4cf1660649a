#ifndef BASE_METRICS_SAMPLE_MAP_H_
#define BASE_METRICS_SAMPLE_MAP_H_

#include <stdint.h>

#include <map>
#include <memory>

#include "base/macros.h"
#include "base/metrics/histogram_samples.h"

namespace base {

// The counts of a sparse histogram: one bucket [v, v + 1) per distinct
// value. Not thread-safe; the histogram serialises access.
class SampleMap : public HistogramSamples {
 public:
  explicit SampleMap(uint64_t id);
  ~SampleMap() override;

  // HistogramSamples:
  void Accumulate(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

 protected:
  // HistogramSamples: only one-value buckets merge in.
  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;

 private:
  std::map<Sample, Count> sample_counts_;

  DISALLOW_COPY_AND_ASSIGN(SampleMap);
};

}  // namespace base

#endif  // BASE_METRICS_SAMPLE_MAP_H_
