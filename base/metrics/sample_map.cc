/*
 * Keeps a separate counter for each distinct value in an ordered map that grows as values arrive.
 * Accumulate also passes the sample on to the sum and count of the base class, while
 * AddSubtractImpl changes the per-value counters alone.
 */
#include "base/metrics/sample_map.h"

#include "base/logging.h"

namespace base {

namespace {

// Counters wrap rather than trap, as the atomic ones of a sample vector do.
HistogramBase::Count WrappingAdd(HistogramBase::Count a,
                                 HistogramBase::Count b) {
  // Unsigned addition is defined to wrap where signed overflow is not: INT_MAX + 1 gives INT_MIN.
  return static_cast<HistogramBase::Count>(static_cast<uint32_t>(a) +
                                           static_cast<uint32_t>(b));
}

HistogramBase::Count Negated(HistogramBase::Count count) {
  return static_cast<HistogramBase::Count>(0 - static_cast<uint32_t>(count));
}

}  // namespace

SampleMap::SampleMap(uint64_t id) : HistogramSamples(id) {}

SampleMap::~SampleMap() = default;

void SampleMap::Accumulate(Sample value, Count count) {
  Count& stored = sample_counts_[value];
  stored = WrappingAdd(stored, count);
  // Widened before multiplying, as a 32-bit product could overflow.
  IncreaseSumAndCount(int64_t{value} * count, count);
}

// Looks up with find, since operator[] would insert an entry for a value that was merely asked
// about.
HistogramBase::Count SampleMap::GetCount(Sample value) const {
  auto it = sample_counts_.find(value);
  return it == sample_counts_.end() ? 0 : it->second;
}

HistogramBase::Count SampleMap::TotalCount() const {
  Count total = 0;
  for (const auto& entry : sample_counts_)
    total = WrappingAdd(total, entry.second);
  return total;
}

std::unique_ptr<SampleCountIterator> SampleMap::Iterator() const {
  return std::unique_ptr<SampleCountIterator>(
      new SampleMapIterator<Count>(sample_counts_));
}

bool SampleMap::AddSubtractImpl(SampleCountIterator* iter, Operator op) {
  for (; !iter->Done(); iter->Next()) {
    Sample min;
    int64_t max;
    Count count;
    iter->Get(&min, &max, &count);
    // Tested before the map is touched, so a refused bucket adds no entry; buckets merged before
    // it stay.
    if (max != int64_t{min} + 1)
      return false;
    Count& stored = sample_counts_[min];
    stored = WrappingAdd(stored, op == ADD ? count : Negated(count));
  }
  return true;
}

}  // namespace base
