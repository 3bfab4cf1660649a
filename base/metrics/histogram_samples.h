#ifndef BASE_METRICS_HISTOGRAM_SAMPLES_H_
#define BASE_METRICS_HISTOGRAM_SAMPLES_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/macros.h"
#include "base/metrics/histogram_base.h"

namespace base {

class Pickle;
class PickleIterator;

// Walks the non-empty buckets of a sample store.
class SampleCountIterator {
 public:
  typedef HistogramBase::Sample Sample;
  typedef HistogramBase::Count Count;

  virtual ~SampleCountIterator();

  virtual bool Done() const = 0;
  virtual void Next() = 0;

  // The current bucket [min, max) and its count; any pointer may be null.
  // |max| is 64-bit because a one-value bucket of INT_MAX ends above INT_MAX.
  virtual void Get(Sample* min, int64_t* max, Count* count) const = 0;

  // The current bucket's index, for stores that have one.
  [[nodiscard]] virtual bool GetBucketIndex(size_t* index) const;
};

// The counts of one histogram, bucket by bucket, with the sum of the samples
// and a redundant total count kept apart from the buckets so that a reader
// can tell a torn update (see Histogram::FindCorruption). Counters change by
// atomic additions without a lock.
class HistogramSamples {
 public:
  typedef HistogramBase::Sample Sample;
  typedef HistogramBase::Count Count;

  // What a store says about itself; held in the store or in memory shared
  // with other processes.
  struct Metadata {
    // The histogram's name hash.
    std::atomic<uint64_t> id;
    // The sum of value * count of every sample.
    std::atomic<int64_t> sum;
    // The total of all counts.
    std::atomic<int32_t> redundant_count;
  };

  enum Operator { ADD, SUBTRACT };

  virtual ~HistogramSamples();

  virtual void Accumulate(Sample value, Count count) = 0;
  virtual Count GetCount(Sample value) const = 0;
  virtual Count TotalCount() const = 0;

  // Adds or subtracts |other| bucket by bucket. A store whose buckets do not
  // line up with this one's ends the merge at the first that does not; those
  // before it stay merged.
  virtual void Add(const HistogramSamples& other);
  virtual void Subtract(const HistogramSamples& other);

  // Adds samples written by Serialize(). They must be the last thing in the
  // pickle: the buckets are read until a read fails. False when the sum or
  // the redundant count is missing (nothing is added then) or a bucket does
  // not line up with this store's.
  [[nodiscard]] virtual bool AddFromPickle(PickleIterator* iter);

  virtual std::unique_ptr<SampleCountIterator> Iterator() const = 0;

  // Writes the sum, the redundant count, then (min, max, count) of every
  // non-empty bucket.
  [[nodiscard]] virtual bool Serialize(Pickle* pickle) const;

  uint64_t id() const { return meta_->id.load(std::memory_order_relaxed); }
  int64_t sum() const { return meta_->sum.load(std::memory_order_relaxed); }
  Count redundant_count() const {
    return meta_->redundant_count.load(std::memory_order_relaxed);
  }

 protected:
  // Metadata held in the store itself.
  explicit HistogramSamples(uint64_t id);
  // Metadata at |meta|, which outlives the store; a record whose id is 0
  // takes |id|.
  HistogramSamples(uint64_t id, Metadata* meta);

  // Merges the buckets |iter| yields; true when it got to the end of them.
  [[nodiscard]] virtual bool AddSubtractImpl(SampleCountIterator* iter,
                                             Operator op) = 0;

  void IncreaseSumAndCount(int64_t sum, Count count);

 private:
  Metadata local_meta_;
  Metadata* const meta_;

  DISALLOW_COPY_AND_ASSIGN(HistogramSamples);
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_SAMPLES_H_
