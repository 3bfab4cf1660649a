#include "base/metrics/histogram.h"

#include <math.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"

namespace base {

namespace {

// The registered histogram |name|, after checking that a second request
// asks for the same kind of histogram.
HistogramBase* FindExisting(const std::string& name,
                            HistogramBase::HistogramType type,
                            HistogramBase::Sample minimum,
                            HistogramBase::Sample maximum,
                            uint32_t bucket_count) {
  HistogramBase* existing = StatisticsRecorder::FindHistogram(name);
  if (existing &&
      (existing->GetHistogramType() != type ||
       !existing->HasConstructionArguments(minimum, maximum, bucket_count))) {
    // The first definition wins; the samples still land somewhere sensible.
    LOG(ERROR) << "Histogram " << name
               << " requested again with other arguments";
  }
  return existing;
}

}  // namespace

// static
HistogramBase* Histogram::FactoryGet(const std::string& name,
                                     Sample minimum,
                                     Sample maximum,
                                     uint32_t bucket_count,
                                     int32_t flags) {
  InspectConstructionArguments(&minimum, &maximum, &bucket_count);
  if (HistogramBase* existing =
          FindExisting(name, HISTOGRAM, minimum, maximum, bucket_count)) {
    return existing;
  }
  std::unique_ptr<HistogramBase> histogram(
      new Histogram(name, minimum, maximum,
                    ExponentialRanges(minimum, maximum, bucket_count), flags));
  return Register(std::move(histogram));
}

Histogram::Histogram(const std::string& name,
                     Sample minimum,
                     Sample maximum,
                     std::vector<Sample> ranges,
                     int32_t flags)
    : HistogramBase(name, flags),
      declared_min_(minimum),
      declared_max_(maximum),
      ranges_(std::move(ranges)),
      counts_(new std::atomic<Count>[ranges_.size() - 1]),
      sum_(0) {
  for (size_t i = 0; i + 1 < ranges_.size(); ++i)
    counts_[i].store(0, std::memory_order_relaxed);
}

Histogram::~Histogram() = default;

// static
void Histogram::InspectConstructionArguments(Sample* minimum,
                                             Sample* maximum,
                                             uint32_t* bucket_count) {
  // Bucket 0 is [0, minimum): the minimum is at least 1.
  if (*minimum < 1)
    *minimum = 1;
  // The last bucket ends at kSampleType_MAX.
  if (*maximum >= kSampleType_MAX)
    *maximum = kSampleType_MAX - 1;
  if (*maximum <= *minimum)
    *maximum = *minimum + 1;
  // Underflow, overflow and at least one bucket in between; at most one
  // bucket per value in between.
  const int64_t most = static_cast<int64_t>(*maximum) - *minimum + 2;
  if (*bucket_count > most)
    *bucket_count = static_cast<uint32_t>(std::min<int64_t>(most, UINT32_MAX));
  if (*bucket_count > kBucketCount_MAX)
    *bucket_count = kBucketCount_MAX;
  if (*bucket_count < 3)
    *bucket_count = 3;
}

// static
HistogramBase* Histogram::Register(std::unique_ptr<HistogramBase> histogram) {
  return StatisticsRecorder::RegisterOrDeleteDuplicate(std::move(histogram));
}

// static
std::vector<HistogramBase::Sample> Histogram::ExponentialRanges(
    Sample minimum,
    Sample maximum,
    uint32_t bucket_count) {
  std::vector<Sample> ranges(bucket_count + 1, 0);
  // Each boundary is the previous one times the same ratio, chosen anew
  // for the buckets still to place; where rounding would repeat a boundary
  // the bucket is one value wide instead.
  const double log_max = log(static_cast<double>(maximum));
  Sample current = minimum;
  uint32_t index = 1;
  ranges[index] = current;
  while (bucket_count > ++index) {
    const double log_current = log(static_cast<double>(current));
    const double log_ratio = (log_max - log_current) / (bucket_count - index);
    const Sample next =
        static_cast<Sample>(floor(exp(log_current + log_ratio) + 0.5));
    current = next > current ? next : current + 1;
    ranges[index] = current;
  }
  ranges[bucket_count] = kSampleType_MAX;
  return ranges;
}

uint32_t Histogram::BucketIndex(Sample value) const {
  // The last boundary at or below |value|; ranges_[0] is 0 and values are
  // clamped to [0, kSampleType_MAX - 1] first.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), value);
  return static_cast<uint32_t>(it - ranges_.begin()) - 1;
}

HistogramBase::HistogramType Histogram::GetHistogramType() const {
  return HISTOGRAM;
}

bool Histogram::HasConstructionArguments(Sample expected_minimum,
                                         Sample expected_maximum,
                                         uint32_t expected_bucket_count) const {
  return expected_minimum == declared_min_ &&
         expected_maximum == declared_max_ &&
         expected_bucket_count == bucket_count();
}

void Histogram::Add(Sample value) {
  if (value < 0)
    value = 0;
  if (value > kSampleType_MAX - 1)
    value = kSampleType_MAX - 1;
  counts_[BucketIndex(value)].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

std::unique_ptr<HistogramSamples> Histogram::SnapshotSamples() const {
  std::vector<HistogramSamples::Bucket> buckets;
  buckets.reserve(bucket_count());
  for (uint32_t i = 0; i < bucket_count(); ++i) {
    buckets.push_back({ranges_[i], ranges_[i + 1],
                       counts_[i].load(std::memory_order_relaxed)});
  }
  return std::unique_ptr<HistogramSamples>(new HistogramSamples(
      std::move(buckets), sum_.load(std::memory_order_relaxed)));
}

// static
HistogramBase* LinearHistogram::FactoryGet(const std::string& name,
                                           Sample minimum,
                                           Sample maximum,
                                           uint32_t bucket_count,
                                           int32_t flags) {
  InspectConstructionArguments(&minimum, &maximum, &bucket_count);
  if (HistogramBase* existing = FindExisting(name, LINEAR_HISTOGRAM, minimum,
                                             maximum, bucket_count)) {
    return existing;
  }
  std::unique_ptr<HistogramBase> histogram(
      new LinearHistogram(name, minimum, maximum,
                          LinearRanges(minimum, maximum, bucket_count), flags));
  return Register(std::move(histogram));
}

LinearHistogram::LinearHistogram(const std::string& name,
                                 Sample minimum,
                                 Sample maximum,
                                 std::vector<Sample> ranges,
                                 int32_t flags)
    : Histogram(name, minimum, maximum, std::move(ranges), flags) {}

LinearHistogram::~LinearHistogram() = default;

HistogramBase::HistogramType LinearHistogram::GetHistogramType() const {
  return LINEAR_HISTOGRAM;
}

// static
std::vector<HistogramBase::Sample> LinearHistogram::LinearRanges(
    Sample minimum,
    Sample maximum,
    uint32_t bucket_count) {
  std::vector<Sample> ranges(bucket_count + 1, 0);
  const double min = minimum;
  const double max = maximum;
  // Boundaries 1 to bucket_count - 1 spread evenly from minimum to maximum.
  for (uint32_t i = 1; i < bucket_count; ++i) {
    const double boundary =
        (min * (bucket_count - 1 - i) + max * (i - 1)) / (bucket_count - 2);
    ranges[i] = static_cast<Sample>(boundary + 0.5);
  }
  ranges[bucket_count] = kSampleType_MAX;
  return ranges;
}

HistogramBase* GetShutdownDelayTimeHistogram() {
  static HistogramBase* histogram =
      Histogram::FactoryGet("SequencedWorkerPool.ShutdownDelayTime", 1, 10000,
                            50, HistogramBase::kUmaTargetedHistogramFlag);
  return histogram;
}

}  // namespace base
