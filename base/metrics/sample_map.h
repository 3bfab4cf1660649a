#ifndef BASE_METRICS_SAMPLE_MAP_H_
#define BASE_METRICS_SAMPLE_MAP_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>

#include "base/logging.h"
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

// Walks the non-empty entries of an ordered map from value to its count,
// held in the map (a Count) or elsewhere (a std::atomic<Count>*), as
// one-value buckets [v, v + 1).
template <typename CountHolder>
class SampleMapIterator : public SampleCountIterator {
 public:
  typedef std::map<Sample, CountHolder> SampleToCounts;

  explicit SampleMapIterator(const SampleToCounts& sample_counts)
      : it_(sample_counts.begin()), end_(sample_counts.end()) {
    SkipEmptyBuckets();
  }

  bool Done() const override { return it_ == end_; }

  void Next() override {
    DCHECK(!Done());
    ++it_;
    SkipEmptyBuckets();
  }

  void Get(Sample* min, int64_t* max, Count* count) const override {
    DCHECK(!Done());
    if (min)
      *min = it_->first;
    if (max)
      *max = int64_t{it_->first} + 1;
    if (count)
      *count = CountOf(it_->second);
  }

 private:
  static Count CountOf(Count count) { return count; }
  static Count CountOf(const std::atomic<Count>* count) {
    return count->load(std::memory_order_relaxed);
  }

  void SkipEmptyBuckets() {
    while (it_ != end_ && CountOf(it_->second) == 0)
      ++it_;
  }

  typename SampleToCounts::const_iterator it_;
  const typename SampleToCounts::const_iterator end_;
};

}  // namespace base

#endif  // BASE_METRICS_SAMPLE_MAP_H_
