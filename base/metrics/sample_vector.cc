/*
 * Counts samples in a fixed array of atomic counters, one per bucket, with the bucket boundaries
 * held in a separate BucketRanges. The array is either allocated here or supplied by the caller,
 * and the methods reach both kinds through the same pointer. Accumulate and GetCount find the
 * counter by a binary search over the boundaries, while merging and iteration walk the buckets in
 * ascending order. Counter accesses are relaxed, so a reader running beside a writer gets no
 * consistent picture across buckets.
 */
#include "base/metrics/sample_vector.h"

#include <algorithm>

#include "base/logging.h"
#include "base/metrics/bucket_ranges.h"

namespace base {

// The counters start at zero through the trailing parentheses. The boundaries are kept by pointer,
// so they have to outlive the vector.
SampleVector::SampleVector(uint64_t id, const BucketRanges* bucket_ranges)
    : HistogramSamples(id),
      local_counts_(new std::atomic<Count>[bucket_ranges->bucket_count()]()),
      counts_(local_counts_.get()),
      counts_size_(bucket_ranges->bucket_count()),
      bucket_ranges_(bucket_ranges) {
  CHECK_GE(bucket_ranges_->bucket_count(), 1u);
}

// The counters stay where the caller put them and keep their present values; they have to remain
// valid as long as the vector uses them.
SampleVector::SampleVector(uint64_t id,
                           std::atomic<Count>* counts,
                           size_t counts_size,
                           Metadata* meta,
                           const BucketRanges* bucket_ranges)
    : HistogramSamples(id, meta),
      counts_(counts),
      counts_size_(counts_size),
      bucket_ranges_(bucket_ranges) {
  CHECK_GE(bucket_ranges_->bucket_count(), 1u);
  CHECK_GE(counts_size_, bucket_ranges_->bucket_count());
}

SampleVector::~SampleVector() = default;

void SampleVector::Accumulate(Sample value, Count count) {
  const size_t index = GetBucketIndex(value);
  // Three separate additions: a reader may see them apart for a moment,
  // which the histograms' corruption check allows for.
  counts_[index].fetch_add(count, std::memory_order_relaxed);
  IncreaseSumAndCount(int64_t{value} * count, count);
}

HistogramBase::Count SampleVector::GetCount(Sample value) const {
  return counts_[GetBucketIndex(value)].load(std::memory_order_relaxed);
}

HistogramBase::Count SampleVector::TotalCount() const {
  // Wraps as the counters do, never traps on data another process wrote.
  uint32_t total = 0;
  for (size_t i = 0; i < counts_size_; ++i)
    total += static_cast<uint32_t>(counts_[i].load(std::memory_order_relaxed));
  return static_cast<Count>(total);
}

HistogramBase::Count SampleVector::GetCountAtIndex(size_t bucket_index) const {
  DCHECK_LT(bucket_index, counts_size_);
  return counts_[bucket_index].load(std::memory_order_relaxed);
}

// The iterator reads the live counters rather than a copy, so it must not outlive them.
std::unique_ptr<SampleCountIterator> SampleVector::Iterator() const {
  return std::unique_ptr<SampleCountIterator>(
      new SampleVectorIterator(counts_, usable_buckets(), bucket_ranges_));
}

// Walks both bucket lists in step, which relies on the source being in ascending order. With
// boundaries 0, 1, 5, 10, a source bucket [5, 10) passes indexes 0 and 1 and is added at 2. A
// bucket [1, 3) starts at a boundary but ends elsewhere, so it fails. Additions made before a
// failure are not undone.
bool SampleVector::AddSubtractImpl(SampleCountIterator* iter, Operator op) {
  const size_t buckets = usable_buckets();
  size_t index = 0;
  while (index < buckets && !iter->Done()) {
    Sample min;
    int64_t max;
    Count count;
    iter->Get(&min, &max, &count);
    if (min == bucket_ranges_->range(index) &&
        max == bucket_ranges_->range(index + 1)) {
      const Count delta =
          op == ADD ? count
                    : static_cast<Count>(0 - static_cast<uint32_t>(count));
      counts_[index].fetch_add(delta, std::memory_order_relaxed);
      iter->Next();
    } else if (min > bucket_ranges_->range(index)) {
      ++index;
    } else {
      return false;
    }
  }
  // Source buckets left over after the last bucket here have no place to go, so they too make the
  // merge fail.
  return iter->Done();
}

size_t SampleVector::GetBucketIndex(Sample value) const {
  const size_t bucket_count = bucket_ranges_->bucket_count();
  CHECK_GE(bucket_count, 1u);
  // These two checks establish what the search keeps true: range(under) <= value < range(over). A
  // value outside the boundaries ends the process.
  CHECK_GE(value, bucket_ranges_->range(0));
  CHECK_LT(value, bucket_ranges_->range(bucket_count));

  size_t under = 0;
  size_t over = bucket_count;
  size_t mid;
  do {
    DCHECK_GE(over, under);
    mid = under + (over - under) / 2;
    // The midpoint equals the lower end once the two are adjacent, and the bucket is found. For
    // value 3 and boundaries 0, 1, 5, 10, the pair (under, over) goes from (0, 3) to (1, 3) to (1,
    // 2), giving index 1.
    if (mid == under)
      break;
    if (bucket_ranges_->range(mid) <= value)
      under = mid;
    else
      over = mid;
  } while (true);

  CHECK_LE(bucket_ranges_->range(mid), value);
  CHECK_GT(bucket_ranges_->range(mid + 1), value);
  return mid;
}

// The smaller of the two sizes keeps both the counter at an index and the boundary after it within
// bounds.
size_t SampleVector::usable_buckets() const {
  return std::min(counts_size_, bucket_ranges_->bucket_count());
}

SampleVectorIterator::SampleVectorIterator(const std::atomic<Count>* counts,
                                           size_t counts_size,
                                           const BucketRanges* bucket_ranges)
    : counts_(counts),
      counts_size_(counts_size),
      bucket_ranges_(bucket_ranges),
      index_(0) {
  // A bucket needs the boundary after it as its end, so there may be no more counters than
  // buckets.
  CHECK_GE(bucket_ranges_->bucket_count(), counts_size_);
  // Moves to the first non-empty bucket, so that Done is right before any call to Next.
  SkipEmptyBuckets();
}

SampleVectorIterator::~SampleVectorIterator() = default;

bool SampleVectorIterator::Done() const {
  return index_ >= counts_size_;
}

void SampleVectorIterator::Next() {
  DCHECK(!Done());
  ++index_;
  SkipEmptyBuckets();
}

// Loads the counter afresh, so the count may differ from the one seen when empty buckets were
// skipped, if another thread is writing.
void SampleVectorIterator::Get(Sample* min, int64_t* max, Count* count) const {
  DCHECK(!Done());
  if (min)
    *min = bucket_ranges_->range(index_);
  if (max)
    *max = bucket_ranges_->range(index_ + 1);
  if (count)
    *count = counts_[index_].load(std::memory_order_relaxed);
}

bool SampleVectorIterator::GetBucketIndex(size_t* index) const {
  DCHECK(!Done());
  if (index)
    *index = index_;
  return true;
}

void SampleVectorIterator::SkipEmptyBuckets() {
  while (index_ < counts_size_ &&
         counts_[index_].load(std::memory_order_relaxed) == 0) {
    ++index_;
  }
}

}  // namespace base
