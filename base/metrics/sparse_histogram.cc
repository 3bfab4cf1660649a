#include "base/metrics/sparse_histogram.h"

#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"

namespace base {

// static
HistogramBase* SparseHistogram::FactoryGet(const std::string& name,
                                           int32_t flags) {
  if (HistogramBase* existing = StatisticsRecorder::FindHistogram(name)) {
    if (existing->GetHistogramType() != SPARSE_HISTOGRAM) {
      LOG(ERROR) << "Histogram " << name
                 << " requested again with other arguments";
    }
    return existing;
  }
  return StatisticsRecorder::RegisterOrDeleteDuplicate(
      std::unique_ptr<HistogramBase>(new SparseHistogram(name, flags)));
}

SparseHistogram::SparseHistogram(const std::string& name, int32_t flags)
    : HistogramBase(name, flags), sum_(0) {}

SparseHistogram::~SparseHistogram() = default;

HistogramBase::HistogramType SparseHistogram::GetHistogramType() const {
  return SPARSE_HISTOGRAM;
}

bool SparseHistogram::HasConstructionArguments(
    Sample expected_minimum,
    Sample expected_maximum,
    uint32_t expected_bucket_count) const {
  // Sparse histograms take no such arguments.
  return false;
}

void SparseHistogram::Add(Sample value) {
  AutoLock auto_lock(lock_);
  ++counts_[value];
  sum_ += value;
}

std::unique_ptr<HistogramSamples> SparseHistogram::SnapshotSamples() const {
  std::vector<HistogramSamples::Bucket> buckets;
  int64_t sum;
  {
    AutoLock auto_lock(lock_);
    buckets.reserve(counts_.size());
    for (const auto& entry : counts_)
      buckets.push_back({entry.first, int64_t{entry.first} + 1, entry.second});
    sum = sum_;
  }
  return std::unique_ptr<HistogramSamples>(
      new HistogramSamples(std::move(buckets), sum));
}

}  // namespace base
