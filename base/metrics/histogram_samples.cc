#include "base/metrics/histogram_samples.h"

#include <limits.h>

#include "base/pickle.h"

namespace base {

namespace {

// The buckets of a pickle written by HistogramSamples::Serialize(), read
// until a read fails.
class PickleSampleCountIterator : public SampleCountIterator {
 public:
  explicit PickleSampleCountIterator(PickleIterator* iter)
      : iter_(iter), done_(false) {
    Next();
  }

  bool Done() const override { return done_; }

  void Next() override {
    if (done_)
      return;
    int max = 0;
    if (!iter_->ReadInt(&min_) || !iter_->ReadInt(&max) ||
        !iter_->ReadInt(&count_)) {
      done_ = true;
      return;
    }
    // A bucket always ends above its start; the end of a one-value bucket
    // of INT_MAX did not fit in 32 bits and was written wrapped.
    max_ = max;
    if (max_ <= min_)
      max_ += int64_t{1} << 32;
  }

  void Get(Sample* min, int64_t* max, Count* count) const override {
    if (min)
      *min = min_;
    if (max)
      *max = max_;
    if (count)
      *count = count_;
  }

 private:
  PickleIterator* const iter_;
  Sample min_ = 0;
  int64_t max_ = 0;
  Count count_ = 0;
  bool done_;
};

}  // namespace

SampleCountIterator::~SampleCountIterator() = default;

bool SampleCountIterator::GetBucketIndex(size_t* index) const {
  return false;
}

HistogramSamples::HistogramSamples(uint64_t id) : meta_(&local_meta_) {
  local_meta_.id.store(id, std::memory_order_relaxed);
  local_meta_.sum.store(0, std::memory_order_relaxed);
  local_meta_.redundant_count.store(0, std::memory_order_relaxed);
}

HistogramSamples::HistogramSamples(uint64_t id, Metadata* meta) : meta_(meta) {
  local_meta_.id.store(0, std::memory_order_relaxed);
  local_meta_.sum.store(0, std::memory_order_relaxed);
  local_meta_.redundant_count.store(0, std::memory_order_relaxed);
  // Another process may be attaching to the same record at the same time.
  // Only an unset id is written: a compare-exchange writes even when it
  // fails, which faults on a segment mapped read-only.
  uint64_t unset = 0;
  if (meta_->id.load(std::memory_order_relaxed) == unset)
    meta_->id.compare_exchange_strong(unset, id, std::memory_order_relaxed);
}

HistogramSamples::~HistogramSamples() = default;

void HistogramSamples::Add(const HistogramSamples& other) {
  IncreaseSumAndCount(other.sum(), other.redundant_count());
  std::unique_ptr<SampleCountIterator> it = other.Iterator();
  // A store of another layout stops the merge; what was merged stays.
  (void)AddSubtractImpl(it.get(), ADD);
}

void HistogramSamples::Subtract(const HistogramSamples& other) {
  // Negated without overflow: counts wrap rather than trap (see
  // IncreaseSumAndCount).
  IncreaseSumAndCount(
      static_cast<int64_t>(0 - static_cast<uint64_t>(other.sum())),
      static_cast<Count>(0 - static_cast<uint32_t>(other.redundant_count())));
  std::unique_ptr<SampleCountIterator> it = other.Iterator();
  (void)AddSubtractImpl(it.get(), SUBTRACT);
}

bool HistogramSamples::AddFromPickle(PickleIterator* iter) {
  int64_t sum;
  int redundant_count;
  if (!iter->ReadInt64(&sum) || !iter->ReadInt(&redundant_count))
    return false;
  IncreaseSumAndCount(sum, redundant_count);
  PickleSampleCountIterator pickle_iter(iter);
  return AddSubtractImpl(&pickle_iter, ADD);
}

bool HistogramSamples::Serialize(Pickle* pickle) const {
  if (!pickle->WriteInt64(sum()) || !pickle->WriteInt(redundant_count()))
    return false;
  for (std::unique_ptr<SampleCountIterator> it = Iterator(); !it->Done();
       it->Next()) {
    Sample min;
    int64_t max;
    Count count;
    it->Get(&min, &max, &count);
    // The end of an INT_MAX bucket wraps; the reader unwraps it.
    if (!pickle->WriteInt(min) ||
        !pickle->WriteInt(static_cast<int>(static_cast<uint32_t>(max))) ||
        !pickle->WriteInt(count)) {
      return false;
    }
  }
  return true;
}

void HistogramSamples::IncreaseSumAndCount(int64_t sum, Count count) {
  // Wrapping, as the counters of any store: a reader copes with a torn or
  // overflowed total through the corruption check.
  meta_->sum.fetch_add(sum, std::memory_order_relaxed);
  meta_->redundant_count.fetch_add(count, std::memory_order_relaxed);
}

}  // namespace base
