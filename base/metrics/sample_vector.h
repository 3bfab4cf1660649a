#ifndef BASE_METRICS_SAMPLE_VECTOR_H_
#define BASE_METRICS_SAMPLE_VECTOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/macros.h"
#include "base/metrics/histogram_samples.h"

namespace base {

class BucketRanges;

// The counts of a bucketed histogram: one counter per bucket of a shared
// BucketRanges, on the heap or in memory shared with other processes.
class SampleVector : public HistogramSamples {
 public:
  // Counters on the heap, all 0. |bucket_ranges| must outlive the vector
  // and hold at least one bucket.
  SampleVector(uint64_t id, const BucketRanges* bucket_ranges);
  // Counters at |counts| (|counts_size| of them, at least the bucket count)
  // and metadata at |meta|; both outlive the vector.
  SampleVector(uint64_t id,
               std::atomic<Count>* counts,
               size_t counts_size,
               Metadata* meta,
               const BucketRanges* bucket_ranges);
  ~SampleVector() override;

  // HistogramSamples:
  void Accumulate(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

  Count GetCountAtIndex(size_t bucket_index) const;

  const BucketRanges* bucket_ranges() const { return bucket_ranges_; }

 protected:
  // HistogramSamples:
  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;

  // The bucket that holds |value|, which must lie within the ranges.
  virtual size_t GetBucketIndex(Sample value) const;

 private:
  // The buckets that both the ranges and the counters have.
  size_t usable_buckets() const;

  std::unique_ptr<std::atomic<Count>[]> local_counts_;
  std::atomic<Count>* const counts_;
  const size_t counts_size_;
  const BucketRanges* const bucket_ranges_;

  DISALLOW_COPY_AND_ASSIGN(SampleVector);
};

// Walks the non-empty counters of a sample vector.
class SampleVectorIterator : public SampleCountIterator {
 public:
  SampleVectorIterator(const std::atomic<Count>* counts,
                       size_t counts_size,
                       const BucketRanges* bucket_ranges);
  ~SampleVectorIterator() override;

  // SampleCountIterator:
  bool Done() const override;
  void Next() override;
  void Get(Sample* min, int64_t* max, Count* count) const override;
  bool GetBucketIndex(size_t* index) const override;

 private:
  void SkipEmptyBuckets();

  const std::atomic<Count>* const counts_;
  const size_t counts_size_;
  const BucketRanges* const bucket_ranges_;
  size_t index_;
};

}  // namespace base

#endif  // BASE_METRICS_SAMPLE_VECTOR_H_
