/*
 * Finds or makes bucketed histograms by name, records samples into them, and takes snapshots,
 * renders and pickles them. A request is clamped first, then Factory::Build() looks in the
 * registry, and makes and registers a histogram when the name is new. The linear, boolean and
 * custom kinds reuse that path and replace the steps that make the ranges and the object. Samples
 * collect in samples_, while logged_samples_ remembers what earlier deltas handed out, so no delta
 * may be asked for after the final one. Pickled descriptions go through the same factories, with
 * checks before and after.
 */
#include "base/metrics/histogram.h"

#include <limits.h>
#include <math.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/persistent_histogram_allocator.h"
#include "base/metrics/sample_vector.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"

namespace base {

namespace {

// Recording does not lock, so a reader may catch the redundant count a few
// additions ahead of or behind the buckets; only a larger difference is
// corruption.
constexpr int kCommonRaceBasedCountMismatch = 5;

// Widths above this no longer shrink a bucket's bar in a rendering.
constexpr double kTransitionWidth = 5;

// Flags that describe this process's copy of a histogram, never taken from
// data another process wrote.
constexpr int32_t kLocalFlags =
    HistogramBase::kCallbackExists | HistogramBase::kIsPersistent;

// Whether |histogram| is of |type| and has exactly this layout.
bool MatchesDeserializedLayout(HistogramBase* histogram,
                               HistogramBase::HistogramType type,
                               uint32_t bucket_count,
                               uint32_t range_checksum) {
  // The type is compared before the cast, because a sparse histogram has no bucket ranges to ask
  // for. The cast holds as long as callers pass one of the bucketed kinds, as those here do. Null
  // counts as no match, so a factory result can be handed in unchecked.
  if (!histogram || histogram->GetHistogramType() != type)
    return false;
  const Histogram* bucketed = static_cast<const Histogram*>(histogram);
  // Two layouts count as equal when the number of buckets and the stored checksum agree; the
  // boundaries are not compared one by one.
  return bucketed->bucket_count() == bucket_count &&
         bucketed->bucket_ranges()->checksum() == range_checksum;
}

// Whether a bucketed histogram of |name| exists with another type or
// layout than the data describe: the factory would give the data a
// histogram of their own that nothing reads, so they are refused first.
bool RegisteredOtherwise(const std::string& name,
                         HistogramBase::HistogramType type,
                         int declared_min,
                         int declared_max,
                         uint32_t bucket_count,
                         uint32_t range_checksum) {
  // A name that nobody has registered gives false, and the caller goes on to create the histogram.
  HistogramBase* existing = StatisticsRecorder::FindHistogram(name);
  return existing && (!MatchesDeserializedLayout(existing, type, bucket_count,
                                                 range_checksum) ||
                      !existing->HasConstructionArguments(
                          declared_min, declared_max, bucket_count));
}

// Reads what Histogram::SerializeInfoImpl() wrote.
bool ReadHistogramArguments(PickleIterator* iter,
                            std::string* name,
                            int* flags,
                            int* declared_min,
                            int* declared_max,
                            uint32_t* bucket_count,
                            uint32_t* range_checksum) {
  // The reads must follow the order in which the fields are written. They stop at the first
  // failure and leave the later outputs unset, so callers must not use any of them after false.
  if (!iter->ReadString(name) || !iter->ReadInt(flags) ||
      !iter->ReadInt(declared_min) || !iter->ReadInt(declared_max) ||
      !iter->ReadUInt32(bucket_count) || !iter->ReadUInt32(range_checksum)) {
    return false;
  }
  // Every layout this process makes stays within these bounds; the
  // factories would clamp other values into a histogram that does not match.
  if (*declared_min < 1 || *declared_max > HistogramBase::kSampleType_MAX - 1 ||
      *declared_min > *declared_max || *bucket_count < 2 ||
      *bucket_count >= Histogram::kBucketCount_MAX) {
    // Two buckets is the least a custom layout can have, as with the boundaries 0, 5 and INT_MAX.
    // The other factories make no fewer than three, so for those kinds a stored count of 2 passes
    // here but fails the match afterwards.
    return false;
  }
  *flags &= ~kLocalFlags;
  return true;
}

// The bucketed histogram of |type| that |iter| describes, got through
// |factory_get| (as FactoryGet with the stored arguments).
template <typename FactoryGetFunction>
HistogramBase* DeserializeBucketed(PickleIterator* iter,
                                   HistogramBase::HistogramType type,
                                   FactoryGetFunction factory_get) {
  std::string name;
  int flags, declared_min, declared_max;
  uint32_t bucket_count, range_checksum;
  if (!ReadHistogramArguments(iter, &name, &flags, &declared_min, &declared_max,
                              &bucket_count, &range_checksum) ||
      RegisteredOtherwise(name, type, declared_min, declared_max, bucket_count,
                          range_checksum)) {
    return nullptr;
  }
  // The name is either free or registered with this very layout by now, so the factory creates the
  // histogram or finds the matching one.
  HistogramBase* histogram =
      factory_get(name, declared_min, declared_max, bucket_count, flags);
  // Checked again because the factory may still change the request. A stored minimum and maximum
  // of 1 pass the reader, for example, but the factory raises the maximum to 2, and the result is
  // refused here. A null from the factory ends here too.
  if (!MatchesDeserializedLayout(histogram, type, bucket_count,
                                 range_checksum) ||
      !histogram->HasConstructionArguments(declared_min, declared_max,
                                           bucket_count)) {
    return nullptr;
  }
  return histogram;
}

}  // namespace

// The request is turned into a histogram in these steps:
// 1. With a registry in place, histograms that other users of the global
//    persistent segment made are imported first. A registered histogram of
//    the name is the result, once checked.
// 2. Otherwise the layout's ranges are made and shared with an equal
//    registered layout, if there is one.
// 3. A custom layout (bucket count 0) takes its bucket count, minimum and
//    maximum from the ranges.
// 4. The histogram is made in the global persistent segment, if there is
//    one and it has room, else on the heap; then finished and registered.
//    When another thread registered one of the name first, that one is the
//    result and the persistent record made here is abandoned.
// 5. An imported result of another kind or layout than requested is data
//    another process wrote, not a disagreement between call sites of this
//    one: a heap histogram of the request takes its place in the registry,
//    and the record stays with its writer.
// 6. A result of this process's making and another layout gets the call
//    site a heap histogram of its own, unregistered: recording never needs
//    a null check. Another kind is a bug at a call site and stops the
//    process.
// The product keeps no persistent histogram allocator, so there its
// counters always live on the heap.
HistogramBase* Histogram::Factory::Build() {
  PersistentHistogramAllocator* allocator =
      PersistentHistogramAllocator::GetGlobal();
  if (allocator)
    allocator->ImportHistogramsToStatisticsRecorder();
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name_);
  if (histogram) {
    StatisticsRecorder::ReportHistogramActivity(
        *histogram, StatisticsRecorder::HISTOGRAM_LOOKUP);
  } else {
    // The recorder takes over the new ranges and may delete them in favour of equal ones, so from
    // here on only the returned pointer may be used.
    const BucketRanges* registered_ranges =
        StatisticsRecorder::RegisterOrDeleteDuplicateRanges(
            CreateRanges().release());
    // For the custom boundaries 0, 1, 5 and INT_MAX this gives three buckets, a minimum of 1 and a
    // maximum of 5, the same values that the CustomHistogram constructor derives. It has to happen
    // before the allocation below, which is given these arguments.
    if (bucket_count_ == 0) {
      bucket_count_ = static_cast<uint32_t>(registered_ranges->bucket_count());
      minimum_ = registered_ranges->range(1);
      maximum_ = registered_ranges->range(bucket_count_ - 1);
    }
    // Stays 0 unless the allocator makes a persistent record, and 0 later means there is nothing
    // to finalize.
    PersistentMemoryAllocator::Reference record = 0;
    std::unique_ptr<HistogramBase> tentative;
    if (allocator) {
      tentative = allocator->AllocateHistogram(histogram_type_, name_, minimum_,
                                               maximum_, registered_ranges,
                                               flags_, &record);
    }
    // Reached without an allocator as well as when the allocator returned nothing. The persistent
    // flag is dropped because the counters of this histogram live in ordinary memory. The
    // allocator was given the flags as an argument, so they are set by hand only here.
    if (!tentative) {
      flags_ &= ~kIsPersistent;
      tentative = HeapAlloc(registered_ranges);
      tentative->SetFlags(flags_);
    }
    // Must come before registration: once registered, other threads can find the histogram, and
    // the descriptions filled in here are read without a lock.
    FillHistogram(tentative.get());
    // Registration takes ownership and may delete the object, so its address is kept to tell
    // afterwards whether this one won. It is only compared, never followed.
    const HistogramBase* const made = tentative.get();
    histogram =
        StatisticsRecorder::RegisterOrDeleteDuplicate(tentative.release());
    if (record)
      allocator->FinalizeHistogram(record, /*registered=*/histogram == made);
    StatisticsRecorder::ReportHistogramActivity(
        *histogram, StatisticsRecorder::HISTOGRAM_CREATED);
  }

  if (StatisticsRecorder::IsImported(histogram) && !IsRequested(*histogram)) {
    LOG(WARNING) << "Histogram " << name_
                 << " of the persistent segment has another kind or layout;"
                    " this process counts apart";
    HistogramBase* const own = MakeHeapHistogram().release();
    // The registry decides which histogram holds the name. It may answer with one other than the
    // new one, so the creation is reported only when the new one was taken.
    histogram = StatisticsRecorder::ReplaceImported(histogram, own);
    if (histogram == own) {
      StatisticsRecorder::ReportHistogramActivity(
          *histogram, StatisticsRecorder::HISTOGRAM_CREATED);
    }
  }

  // One name, one kind among this process's call sites.
  CHECK_EQ(histogram_type_, histogram->GetHistogramType()) << name_;
  if (bucket_count_ != 0 &&
      !histogram->HasConstructionArguments(minimum_, maximum_, bucket_count_)) {
    LOG(ERROR) << "Histogram " << name_
               << " requested again with another layout; this call site"
                  " counts apart";
    // Ownership goes to the caller. The registry does not know this histogram, and a second such
    // request makes another one.
    return MakeHeapHistogram().release();
  }
  return histogram;
}

bool Histogram::Factory::IsRequested(const HistogramBase& histogram) {
  // Comes first because the cast at the end needs a bucketed histogram of the same kind.
  if (histogram.GetHistogramType() != histogram_type_)
    return false;
  // A count of 0 marks a custom request whose arguments have not been derived, so there is nothing
  // to compare yet and the boundaries below decide alone.
  if (bucket_count_ != 0 &&
      !histogram.HasConstructionArguments(minimum_, maximum_, bucket_count_)) {
    return false;
  }
  // The boundaries too: another process's record may pair the arguments
  // with boundaries of its own.
  const std::unique_ptr<BucketRanges> requested = CreateRanges();
  return static_cast<const Histogram&>(histogram).bucket_ranges()->Equals(
      requested.get());
}

// Makes a histogram of the request outside the persistent segment and leaves registering to the
// caller. It also works for a custom request whose bucket count is still 0, because that kind
// reads its arguments from the ranges.
std::unique_ptr<HistogramBase> Histogram::Factory::MakeHeapHistogram() {
  std::unique_ptr<HistogramBase> histogram =
      HeapAlloc(StatisticsRecorder::RegisterOrDeleteDuplicateRanges(
          CreateRanges().release()));
  histogram->SetFlags(flags_ & ~kIsPersistent);
  FillHistogram(histogram.get());
  return histogram;
}

// A layout of n buckets needs n + 1 boundaries. The list starts out all zero and the initializer
// begins at index 1, which leaves 0 as the first boundary.
std::unique_ptr<BucketRanges> Histogram::Factory::CreateRanges() {
  std::unique_ptr<BucketRanges> ranges(new BucketRanges(bucket_count_ + 1));
  Histogram::InitializeBucketRanges(minimum_, maximum_, ranges.get());
  return ranges;
}

std::unique_ptr<HistogramBase> Histogram::Factory::HeapAlloc(
    const BucketRanges* ranges) {
  return std::unique_ptr<HistogramBase>(
      new Histogram(name_, minimum_, maximum_, ranges));
}

// static
HistogramBase* Histogram::FactoryGet(const std::string& name,
                                     Sample minimum,
                                     Sample maximum,
                                     uint32_t bucket_count,
                                     int32_t flags) {
  // Clamping comes before the lookup, so that a repeated request compares equal to the stored
  // arguments. A minimum of 0 is stored as 1, and the next request with 0 becomes 1 as well before
  // the two are compared.
  InspectConstructionArguments(&minimum, &maximum, &bucket_count);
  return Factory(name, minimum, maximum, bucket_count, flags).Build();
}

// static
HistogramBase* Histogram::FactoryTimeGet(const std::string& name,
                                         TimeDelta minimum,
                                         TimeDelta maximum,
                                         uint32_t bucket_count,
                                         int32_t flags) {
  // Saturated into 32 bits; FactoryGet then clamps as for any histogram.
  auto milliseconds = [](TimeDelta span) {
    // A span of 30 days is 2592000000 ms, more than an int holds. It becomes INT_MAX here and is
    // lowered by one more in FactoryGet. A plain cast could turn it negative.
    return static_cast<Sample>(std::min<int64_t>(
        std::max<int64_t>(span.InMilliseconds(), INT_MIN), INT_MAX));
  };
  return FactoryGet(name, milliseconds(minimum), milliseconds(maximum),
                    bucket_count, flags);
}

// static
HistogramBase* Histogram::FactoryGetCounts(const std::string& name,
                                           Sample maximum) {
  return FactoryGet(name, 1, maximum, 50, kUmaTargetedHistogramFlag);
}

// static
void Histogram::InspectConstructionArguments(Sample* minimum,
                                             Sample* maximum,
                                             uint32_t* bucket_count) {
  // Bucket 0 is [0, minimum): the minimum is at least 1.
  if (*minimum < 1)
    *minimum = 1;
  // The last bucket is [maximum, INT_MAX): the maximum is below INT_MAX.
  if (*maximum >= kSampleType_MAX)
    *maximum = kSampleType_MAX - 1;
  // At least one value between underflow and overflow.
  if (*minimum > kSampleType_MAX - 2)
    *minimum = kSampleType_MAX - 2;
  // The minimum is at most two below the top by now, so adding one cannot overflow and the maximum
  // stays below the top. This also repairs a negative maximum.
  if (*maximum <= *minimum)
    *maximum = *minimum + 1;
  if (*bucket_count >= kBucketCount_MAX)
    *bucket_count = kBucketCount_MAX - 1;
  // Underflow, overflow and one in between; at most one bucket per value in
  // between, or boundaries would repeat.
  if (*bucket_count < 3)
    *bucket_count = 3;
  // With values from 1 to 5 and 50 buckets asked for, the limit is 5 - 1 + 2 = 6: one bucket below
  // 1, one each for 1, 2, 3 and 4, and one from 5 up. As the maximum exceeds the minimum, the
  // limit is at least 3 and does not undo the step above.
  const int64_t most = int64_t{*maximum} - *minimum + 2;
  if (*bucket_count > most)
    *bucket_count = static_cast<uint32_t>(most);
}

// static
void Histogram::InitializeBucketRanges(Sample minimum,
                                       Sample maximum,
                                       BucketRanges* ranges) {
  // Each boundary is the previous one times the (n - i)-th root of the
  // ratio still to cover; where rounding would not grow, the bucket is one
  // value wide instead.
  const double log_max = log(static_cast<double>(maximum));
  // Traced for a minimum of 1, a maximum of 64 and 8 buckets: index 1 gets 1, the sixth root of 64
  // is 2, and each later step doubles again. The boundaries become 0, 1, 2, 4, 8, 16, 32, 64 and
  // INT_MAX.
  const size_t bucket_count = ranges->bucket_count();
  size_t bucket_index = 1;
  Sample current = minimum;
  ranges->set_range(bucket_index, current);
  while (bucket_count > ++bucket_index) {
    const double log_current = log(static_cast<double>(current));
    // Worked out anew from the boundary actually stored, so rounding in one step is made up for in
    // those that follow. The divisor is at least 1 inside the loop, and on the last round it is
    // exactly 1, which aims at the maximum itself.
    const double log_ratio = (log_max - log_current) /
                             static_cast<double>(bucket_count - bucket_index);
    const Sample next =
        static_cast<Sample>(floor(exp(log_current + log_ratio) + 0.5));
    // From 1 to 10 in 8 buckets the first step gives about 1.47, which rounds back to 1. The
    // boundary is then set to 2, because a repeated boundary would make an empty bucket and break
    // the ascending order.
    current = next > current ? next : current + 1;
    ranges->set_range(bucket_index, current);
  }
  // The last boundary closes the overflow bucket. The checksum is taken after it, since a later
  // set_range would make the checksum stale.
  ranges->set_range(bucket_count, kSampleType_MAX);
  ranges->ResetChecksum();
}

// The ranges are borrowed and must outlive the histogram. logged_samples_ stays null here, which
// is how SnapshotDelta() recognizes that nothing has been handed out yet.
Histogram::Histogram(const std::string& name,
                     Sample minimum,
                     Sample maximum,
                     const BucketRanges* bucket_ranges)
    : HistogramBase(name, kNoFlags),
      bucket_ranges_(bucket_ranges),
      declared_min_(minimum),
      declared_max_(maximum),
      samples_(new SampleVector(HashMetricName(name), bucket_ranges)),
      final_delta_created_(false) {}

// Both sample vectors work on counters supplied by the caller, each with one count per bucket.
// logged_samples_ exists from the start here, so a first delta subtracts what those counters
// already record as logged.
Histogram::Histogram(const std::string& name,
                     Sample minimum,
                     Sample maximum,
                     const BucketRanges* bucket_ranges,
                     const PersistentCounters& counters)
    : HistogramBase(name, kNoFlags),
      bucket_ranges_(bucket_ranges),
      declared_min_(minimum),
      declared_max_(maximum),
      samples_(new SampleVector(HashMetricName(name),
                                counters.counts,
                                bucket_ranges->bucket_count(),
                                counters.meta,
                                bucket_ranges)),
      logged_samples_(new SampleVector(samples_->id(),
                                       counters.logged_counts,
                                       bucket_ranges->bucket_count(),
                                       counters.logged_meta,
                                       bucket_ranges)),
      final_delta_created_(false) {}

Histogram::~Histogram() = default;

// static
std::unique_ptr<HistogramBase> Histogram::PersistentCreate(
    const std::string& name,
    Sample minimum,
    Sample maximum,
    const BucketRanges* ranges,
    const PersistentCounters& counters) {
  return std::unique_ptr<HistogramBase>(
      new Histogram(name, minimum, maximum, ranges, counters));
}

// The index may equal the bucket count, as there is one boundary more than there are buckets; code
// that needs the upper end of bucket i asks for i + 1.
HistogramBase::Sample Histogram::ranges(uint32_t i) const {
  return bucket_ranges_->range(i);
}

uint32_t Histogram::bucket_count() const {
  return static_cast<uint32_t>(bucket_ranges_->bucket_count());
}

uint64_t Histogram::name_hash() const {
  return samples_->id();
}

HistogramBase::HistogramType Histogram::GetHistogramType() const {
  return HISTOGRAM;
}

// Compares with the arguments as stored, after any clamping, so callers have to pass clamped
// values.
bool Histogram::HasConstructionArguments(Sample expected_minimum,
                                         Sample expected_maximum,
                                         uint32_t expected_bucket_count) const {
  return expected_minimum == declared_min_ &&
         expected_maximum == declared_max_ &&
         expected_bucket_count == bucket_count();
}

void Histogram::Add(Sample value) {
  AddCount(value, 1);
}

void Histogram::AddCount(Sample value, int count) {
  // Clamped, never refused: the last bucket ends before INT_MAX.
  if (value > kSampleType_MAX - 1)
    value = kSampleType_MAX - 1;
  // Dropped before anything is recorded, so a count of zero or less does not run the callback
  // either.
  if (count <= 0)
    return;
  // Negative values count as 0 and land in the first bucket. Add(-7), for instance, records 0, and
  // the callback is given 0 as well.
  if (value < 0)
    value = 0;
  samples_->Accumulate(value, count);
  FindAndRunCallback(value);
}

// Merges whole sets of counts. Unlike AddCount(), it runs no callback.
void Histogram::AddSamples(const HistogramSamples& samples) {
  samples_->Add(samples);
}

bool Histogram::AddSamplesFromPickle(PickleIterator* iter) {
  return samples_->AddFromPickle(iter);
}

// Returns a set of flag bits, so several kinds of damage can be reported at once; no bit set means
// nothing was found. The ranges examined are those of this histogram, and the counts are those of
// the samples passed in.
uint32_t Histogram::FindCorruption(const HistogramSamples& samples) const {
  uint32_t inconsistencies = NO_INCONSISTENCIES;
  // Starting below 0 lets a first boundary of 0 pass, while a negative or repeated one sets the
  // order bit.
  Sample previous_range = -1;
  for (uint32_t index = 0; index < bucket_count(); ++index) {
    const Sample new_range = ranges(index);
    if (previous_range >= new_range)
      inconsistencies |= BUCKET_ORDER_ERROR;
    previous_range = new_range;
  }

  if (!bucket_ranges_->HasValidChecksum())
    inconsistencies |= RANGE_CHECKSUM_ERROR;

  // Kept once per process: the corruption check runs on any histogram.
  static HistogramBase* const count_high =
      FactoryGetCounts("Histogram.InconsistentCountHigh", 1000000);
  static HistogramBase* const count_low =
      FactoryGetCounts("Histogram.InconsistentCountLow", 1000000);

  // In 64 bits, then held to the int range: the counts may be anything.
  int64_t delta = int64_t{samples.redundant_count()} - samples.TotalCount();
  // The lower limit is -INT_MAX rather than INT_MIN, so that the negated difference below still
  // fits into a sample.
  delta = std::min<int64_t>(std::max<int64_t>(delta, -INT_MAX), INT_MAX);
  if (delta > 0) {
    // Small differences are recorded although they raise no flag. A redundant count of 12 against
    // a total of 7 adds a sample of 5 and nothing more; 13 against 7 gives 6 and sets the bit.
    count_high->Add(static_cast<Sample>(delta));
    if (delta > kCommonRaceBasedCountMismatch)
      inconsistencies |= COUNT_HIGH_ERROR;
  } else if (delta < 0) {
    count_low->Add(static_cast<Sample>(-delta));
    if (-delta > kCommonRaceBasedCountMismatch)
      inconsistencies |= COUNT_LOW_ERROR;
  }
  return inconsistencies;
}

// Copies the counts into a vector of its own on the same ranges, so the numbers a caller works
// with no longer change while other threads record.
std::unique_ptr<SampleVector> Histogram::SnapshotSampleVector() const {
  std::unique_ptr<SampleVector> samples(
      new SampleVector(samples_->id(), bucket_ranges_));
  samples->Add(*samples_);
  return samples;
}

std::unique_ptr<HistogramSamples> Histogram::SnapshotSamples() const {
  return SnapshotSampleVector();
}

// Hands out what was recorded since the previous delta. If 10 samples are logged and the total is
// now 14, the result holds 4 and logged_samples_ ends at 14.
std::unique_ptr<HistogramSamples> Histogram::SnapshotDelta() {
  DCHECK(!final_delta_created_);
  std::unique_ptr<SampleVector> snapshot = SnapshotSampleVector();
  if (!logged_samples_) {
    // The first delta is everything so far.
    logged_samples_ = std::move(snapshot);
    return SnapshotSampleVector();
  }
  snapshot->Subtract(*logged_samples_);
  // Adds exactly the delta being returned, so samples that arrive after the snapshot fall into the
  // next one. The object is updated in place because a persistent histogram keeps these counts in
  // memory it was given.
  logged_samples_->Add(*snapshot);
  return std::move(snapshot);
}

// Leaves logged_samples_ as it is and only marks the histogram as finished. From then on, both
// delta methods fail their DCHECK in builds that have it enabled.
std::unique_ptr<HistogramSamples> Histogram::SnapshotFinalDelta() const {
  DCHECK(!final_delta_created_);
  final_delta_created_ = true;
  std::unique_ptr<SampleVector> snapshot = SnapshotSampleVector();
  if (logged_samples_)
    snapshot->Subtract(*logged_samples_);
  return std::move(snapshot);
}

void Histogram::GetParameters(DictionaryValue* params) const {
  params->SetString("type", HistogramTypeToString(GetHistogramType()));
  params->SetInteger("min", declared_min());
  params->SetInteger("max", declared_max());
  params->SetInteger("bucket_count", static_cast<int>(bucket_count()));
}

void Histogram::GetCountAndBucketData(Count* count,
                                      int64_t* sum,
                                      ListValue* buckets) const {
  // The total, the sum and the buckets are all taken from one snapshot, so recording in the
  // meantime does not set them apart.
  std::unique_ptr<SampleVector> snapshot = SnapshotSampleVector();
  *count = snapshot->TotalCount();
  *sum = snapshot->sum();
  for (uint32_t i = 0; i < bucket_count(); ++i) {
    const Count count_in_bucket = snapshot->GetCountAtIndex(i);
    if (count_in_bucket <= 0)
      continue;
    std::unique_ptr<DictionaryValue> bucket(new DictionaryValue());
    bucket->SetInteger("low", ranges(i));
    // The last bucket has no upper end worth reporting, as its closing boundary is just the
    // largest sample value.
    if (i != bucket_count() - 1)
      bucket->SetInteger("high", ranges(i + 1));
    bucket->SetInteger("count", count_in_bucket);
    buckets->Append(std::move(bucket));
  }
}

void Histogram::WriteAsciiImpl(const std::string& newline,
                               std::string* output) const {
  std::unique_ptr<SampleVector> snapshot = SnapshotSampleVector();
  const Count sample_count = snapshot->TotalCount();

  std::string mean_text;
  // An empty histogram has no mean; leaving the text out avoids a division by zero.
  if (sample_count != 0) {
    // Single precision, as the rendering has always shown it.
    const float mean =
        static_cast<float>(snapshot->sum()) / static_cast<float>(sample_count);
    mean_text = StringPrintf(", mean = %.1f", mean);
  }
  WriteAsciiHeader(sample_count, mean_text, output);
  output->append(newline);

  const uint32_t buckets = bucket_count();
  // A first pass finds the longest bar and the widest label in use, because each line of the
  // second pass is scaled and padded to them. Labels of empty buckets do not widen the column.
  double max_size = 0;
  size_t print_width = 1;
  for (uint32_t i = 0; i < buckets; ++i) {
    const Count count = snapshot->GetCountAtIndex(i);
    max_size = std::max(max_size, GetBucketSize(count, i));
    if (count != 0)
      print_width = std::max(print_width, GetAsciiBucketRange(i).size() + 1);
  }

  // On each line past, current and remaining add up to the total. With counts 3, 0 and 1, the last
  // line shows 1 = 25.0% and then 75.0% for what lies below it.
  int64_t remaining = sample_count;
  int64_t past = 0;
  for (uint32_t i = 0; i < buckets; ++i) {
    const Count current = snapshot->GetCountAtIndex(i);
    if (current == 0 && !PrintEmptyBucket(i))
      continue;
    remaining -= current;
    const std::string range = GetAsciiBucketRange(i);
    output->append(range);
    if (range.size() < print_width + 1)
      output->append(print_width + 1 - range.size(), ' ');
    // The label of the first empty bucket stands for the whole run. With counts 0, 0, 0 and 4 the
    // inner loop moves i from 0 to 2, and the outer loop goes on with 3. A single empty bucket
    // gets an ordinary line instead.
    if (current == 0 && i < buckets - 1 &&
        snapshot->GetCountAtIndex(i + 1) == 0) {
      // A run of empty buckets takes one line.
      while (i < buckets - 1 && snapshot->GetCountAtIndex(i + 1) == 0)
        ++i;
      output->append("... ");
      output->append(newline);
      continue;
    }
    WriteAsciiBucketGraph(GetBucketSize(current, i), max_size, output);
    const double scaled_sum = (past + current + remaining) / 100.0;
    StringAppendF(output, " (%d = %3.1f%%)", current, current / scaled_sum);
    // The first bucket has nothing below it, so its line carries no cumulative share.
    if (i > 0)
      StringAppendF(output, " {%3.1f%%}", past / scaled_sum);
    output->append(newline);
    past += current;
  }
}

// ReadHistogramArguments() depends on this order of fields. The type that
// DeserializeHistogramInfo() reads first is not among them. Flags are written unfiltered, and the
// reader removes those that are local to a process.
bool Histogram::SerializeInfoImpl(Pickle* pickle) const {
  return pickle->WriteString(histogram_name()) && pickle->WriteInt(flags()) &&
         pickle->WriteInt(declared_min()) && pickle->WriteInt(declared_max()) &&
         pickle->WriteUInt32(bucket_count()) &&
         pickle->WriteUInt32(bucket_ranges_->checksum());
}

bool Histogram::PrintEmptyBucket(uint32_t index) const {
  return true;
}

// Gives the height of a bar as samples per unit of width. 40 samples in a bucket from 8 to 16 give
// 40 / 5 = 8, because the width of 8 is capped at 5; the same 40 in a bucket from 1 to 2 give 40.
double Histogram::GetBucketSize(Count current, uint32_t i) const {
  // Wide buckets would flatten every bar; past a few values the width no
  // longer counts.
  double denominator = static_cast<double>(ranges(i + 1)) - ranges(i);
  if (denominator > kTransitionWidth)
    denominator = kTransitionWidth;
  return current / denominator;
}

const std::string Histogram::GetAsciiBucketRange(uint32_t i) const {
  return StringPrintf("%d", ranges(i));
}

// static
HistogramBase* Histogram::DeserializeInfoImpl(PickleIterator* iter) {
  return DeserializeBucketed(iter, HISTOGRAM, &Histogram::FactoryGet);
}

// Reads the type and leaves the rest of the data to the reader of that kind. The number comes from
// the data and may be anything, so an unknown one gives null.
HistogramBase* DeserializeHistogramInfo(PickleIterator* iter) {
  int type;
  if (!iter->ReadInt(&type))
    return nullptr;
  switch (type) {
    case HistogramBase::HISTOGRAM:
      return Histogram::DeserializeInfoImpl(iter);
    case HistogramBase::LINEAR_HISTOGRAM:
      return LinearHistogram::DeserializeInfoImpl(iter);
    case HistogramBase::BOOLEAN_HISTOGRAM:
      return BooleanHistogram::DeserializeInfoImpl(iter);
    case HistogramBase::CUSTOM_HISTOGRAM:
      return CustomHistogram::DeserializeInfoImpl(iter);
    case HistogramBase::SPARSE_HISTOGRAM:
      return SparseHistogram::DeserializeInfoImpl(iter);
  }
  return nullptr;
}

// LinearHistogram -----------------------------------------------------------

class LinearHistogram::Factory : public Histogram::Factory {
 public:
  // The descriptions are borrowed and read while Build() runs. The array may be null; otherwise it
  // has to end with an entry whose description is null, or the loop that copies it would run on.
  Factory(const std::string& name,
          Sample minimum,
          Sample maximum,
          uint32_t bucket_count,
          int32_t flags,
          const DescriptionPair* descriptions)
      : Histogram::Factory(name,
                           LINEAR_HISTOGRAM,
                           minimum,
                           maximum,
                           bucket_count,
                           flags),
        descriptions_(descriptions) {}

 protected:
  std::unique_ptr<BucketRanges> CreateRanges() override {
    std::unique_ptr<BucketRanges> ranges(new BucketRanges(bucket_count_ + 1));
    LinearHistogram::InitializeBucketRanges(minimum_, maximum_, ranges.get());
    return ranges;
  }

  std::unique_ptr<HistogramBase> HeapAlloc(
      const BucketRanges* ranges) override {
    return std::unique_ptr<HistogramBase>(
        new LinearHistogram(name_, minimum_, maximum_, ranges));
  }

  // Runs for newly made histograms only. When a request finds its name registered with the same
  // layout, the descriptions it brings are ignored.
  void FillHistogram(HistogramBase* base_histogram) override {
    if (!descriptions_)
      return;
    LinearHistogram* histogram = static_cast<LinearHistogram*>(base_histogram);
    for (const DescriptionPair* pair = descriptions_; pair->description;
         ++pair) {
      // Keyed by sample value, not by bucket index. Lookups use the lower boundary of a bucket, so
      // a description shows only if its sample is such a boundary.
      histogram->bucket_description_[pair->sample] = pair->description;
    }
  }

 private:
  const DescriptionPair* const descriptions_;

  DISALLOW_COPY_AND_ASSIGN(Factory);
};

// static
HistogramBase* LinearHistogram::FactoryGet(const std::string& name,
                                           Sample minimum,
                                           Sample maximum,
                                           uint32_t bucket_count,
                                           int32_t flags) {
  return FactoryGetWithRangeDescription(name, minimum, maximum, bucket_count,
                                        flags, nullptr);
}

// static
HistogramBase* LinearHistogram::FactoryGetWithRangeDescription(
    const std::string& name,
    Sample minimum,
    Sample maximum,
    uint32_t bucket_count,
    int32_t flags,
    const DescriptionPair* descriptions) {
  InspectConstructionArguments(&minimum, &maximum, &bucket_count);
  return Factory(name, minimum, maximum, bucket_count, flags, descriptions)
      .Build();
}

// static
void LinearHistogram::InitializeBucketRanges(Sample minimum,
                                             Sample maximum,
                                             BucketRanges* ranges) {
  // Boundaries 1 to n - 1 spread evenly from the minimum to the maximum.
  const double min = minimum;
  const double max = maximum;
  const size_t bucket_count = ranges->bucket_count();
  for (size_t i = 1; i < bucket_count; ++i) {
    // From 1 to 10 in 6 buckets the inner results are 1, 3.25, 5.5, 7.75 and 10, stored as 1, 3,
    // 6, 8 and 10. The divisor is at least 1, as clamped layouts have three buckets or more, and
    // their limit on the count keeps neighbours at least one apart, so none repeat.
    const double linear_range =
        (min * (bucket_count - 1 - i) + max * (i - 1)) / (bucket_count - 2);
    ranges->set_range(i, static_cast<Sample>(linear_range + 0.5));
  }
  ranges->set_range(bucket_count, kSampleType_MAX);
  ranges->ResetChecksum();
}

LinearHistogram::LinearHistogram(const std::string& name,
                                 Sample minimum,
                                 Sample maximum,
                                 const BucketRanges* ranges)
    : Histogram(name, minimum, maximum, ranges) {}

LinearHistogram::LinearHistogram(const std::string& name,
                                 Sample minimum,
                                 Sample maximum,
                                 const BucketRanges* ranges,
                                 const PersistentCounters& counters)
    : Histogram(name, minimum, maximum, ranges, counters) {}

LinearHistogram::~LinearHistogram() = default;

// static
std::unique_ptr<HistogramBase> LinearHistogram::PersistentCreate(
    const std::string& name,
    Sample minimum,
    Sample maximum,
    const BucketRanges* ranges,
    const PersistentCounters& counters) {
  return std::unique_ptr<HistogramBase>(
      new LinearHistogram(name, minimum, maximum, ranges, counters));
}

HistogramBase::HistogramType LinearHistogram::GetHistogramType() const {
  return LINEAR_HISTOGRAM;
}

// An empty bucket is left out of the rendering only if it has a description. Without descriptions
// all buckets are candidates, as in the base class.
bool LinearHistogram::PrintEmptyBucket(uint32_t index) const {
  return bucket_description_.find(ranges(index)) == bucket_description_.end();
}

// Divides by the full width, without the cap of the base class: 100 samples in a bucket 50 wide
// give 2 here, where the base class would give 20.
double LinearHistogram::GetBucketSize(Count current, uint32_t i) const {
  const double denominator = static_cast<double>(ranges(i + 1)) - ranges(i);
  return current / denominator;
}

const std::string LinearHistogram::GetAsciiBucketRange(uint32_t i) const {
  auto it = bucket_description_.find(ranges(i));
  if (it == bucket_description_.end())
    return Histogram::GetAsciiBucketRange(i);
  return it->second;
}

// static
HistogramBase* LinearHistogram::DeserializeInfoImpl(PickleIterator* iter) {
  return DeserializeBucketed(iter, LINEAR_HISTOGRAM,
                             &LinearHistogram::FactoryGet);
}

// BooleanHistogram ----------------------------------------------------------

class BooleanHistogram::Factory : public Histogram::Factory {
 public:
  // The arguments are fixed and skip the clamping, which would leave 1, 2 and 3 unchanged. They
  // must stay equal to what the constructors and CreateRanges() use, or a second request for the
  // name would not match the first.
  Factory(const std::string& name, int32_t flags)
      : Histogram::Factory(name, BOOLEAN_HISTOGRAM, 1, 2, 3, flags) {}

 protected:
  std::unique_ptr<BucketRanges> CreateRanges() override {
    std::unique_ptr<BucketRanges> ranges(new BucketRanges(3 + 1));
    // Gives the boundaries 0, 1, 2 and INT_MAX: the value 0 goes to the first bucket, 1 to the
    // second, and anything larger to the third.
    LinearHistogram::InitializeBucketRanges(1, 2, ranges.get());
    return ranges;
  }

  std::unique_ptr<HistogramBase> HeapAlloc(
      const BucketRanges* ranges) override {
    return std::unique_ptr<HistogramBase>(new BooleanHistogram(name_, ranges));
  }

 private:
  DISALLOW_COPY_AND_ASSIGN(Factory);
};

// static
HistogramBase* BooleanHistogram::FactoryGet(const std::string& name,
                                            int32_t flags) {
  return Factory(name, flags).Build();
}

BooleanHistogram::BooleanHistogram(const std::string& name,
                                   const BucketRanges* ranges)
    : LinearHistogram(name, 1, 2, ranges) {}

BooleanHistogram::BooleanHistogram(const std::string& name,
                                   const BucketRanges* ranges,
                                   const PersistentCounters& counters)
    : LinearHistogram(name, 1, 2, ranges, counters) {}

// static
std::unique_ptr<HistogramBase> BooleanHistogram::PersistentCreate(
    const std::string& name,
    const BucketRanges* ranges,
    const PersistentCounters& counters) {
  return std::unique_ptr<HistogramBase>(
      new BooleanHistogram(name, ranges, counters));
}

HistogramBase::HistogramType BooleanHistogram::GetHistogramType() const {
  return BOOLEAN_HISTOGRAM;
}

// static
HistogramBase* BooleanHistogram::DeserializeInfoImpl(PickleIterator* iter) {
  // The boolean factory takes no layout, so the lambda adapts it to the common signature. A null
  // result is turned down by the match that follows.
  return DeserializeBucketed(
      iter, BOOLEAN_HISTOGRAM,
      [](const std::string& name, Sample minimum, Sample maximum,
         uint32_t bucket_count, int32_t flags) -> HistogramBase* {
        // Only the one layout: anything else does not match.
        if (minimum != 1 || maximum != 2 || bucket_count != 3)
          return nullptr;
        return FactoryGet(name, flags);
      });
}

// CustomHistogram -----------------------------------------------------------

class CustomHistogram::Factory : public Histogram::Factory {
 public:
  // |ranges|: every boundary, sorted, 0 and INT_MAX included.
  Factory(const std::string& name,
          const std::vector<Sample>* ranges,
          int32_t flags)
      : Histogram::Factory(name, CUSTOM_HISTOGRAM, 0, 0, 0, flags),
        ranges_(ranges) {}

 protected:
  // The vector already holds both ends, so its size is the number of entries and nothing is added.
  // Negative values have to be refused before this point, because set_range stops the process on
  // them.
  std::unique_ptr<BucketRanges> CreateRanges() override {
    std::unique_ptr<BucketRanges> ranges(new BucketRanges(ranges_->size()));
    for (size_t i = 0; i < ranges_->size(); ++i)
      ranges->set_range(i, (*ranges_)[i]);
    ranges->ResetChecksum();
    return ranges;
  }

  std::unique_ptr<HistogramBase> HeapAlloc(
      const BucketRanges* ranges) override {
    return std::unique_ptr<HistogramBase>(new CustomHistogram(name_, ranges));
  }

 private:
  // Points to the vector that FactoryGet() holds on its stack, so the factory must not be used
  // after that call returns.
  const std::vector<Sample>* const ranges_;

  DISALLOW_COPY_AND_ASSIGN(Factory);
};

// static
HistogramBase* CustomHistogram::FactoryGet(
    const std::string& name,
    const std::vector<Sample>& custom_ranges,
    int32_t flags) {
  bool has_valid_range = false;
  for (Sample value : custom_ranges) {
    // The largest sample value is refused as input too, since it is reserved for the closing
    // boundary added below.
    if (value < 0 || value > kSampleType_MAX - 1) {
      LOG(ERROR) << "Histogram " << name << ": bucket boundary " << value
                 << " out of range";
      return nullptr;
    }
    if (value > 0)
      has_valid_range = true;
  }
  // With nothing but 0 the list would become 0 and INT_MAX, a single bucket. The derived minimum
  // would then be INT_MAX and the maximum 0.
  if (!has_valid_range) {
    LOG(ERROR) << "Histogram " << name << ": no bucket above 0";
    return nullptr;
  }
  // Callers may pass boundaries in any order and repeat them: 5, 1, 5 becomes 0, 1, 5, INT_MAX.
  // Sorting has to precede the removal of duplicates, which only sees neighbours. A 0 given by the
  // caller merges with the one added here.
  std::vector<Sample> ranges = custom_ranges;
  ranges.push_back(0);
  ranges.push_back(kSampleType_MAX);
  std::sort(ranges.begin(), ranges.end());
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  // The size counts boundaries, one more than buckets, so a list of exactly the limit has one
  // bucket less than it and is still allowed.
  if (ranges.size() > kBucketCount_MAX) {
    LOG(ERROR) << "Histogram " << name << ": too many buckets";
    return nullptr;
  }
  return Factory(name, &ranges, flags).Build();
}

// The minimum is the first boundary above 0 and the maximum the last one below INT_MAX. This needs
// at least two buckets, which FactoryGet() ensures by asking for a value above 0.
CustomHistogram::CustomHistogram(const std::string& name,
                                 const BucketRanges* ranges)
    : Histogram(name,
                ranges->range(1),
                ranges->range(ranges->bucket_count() - 1),
                ranges) {}

CustomHistogram::CustomHistogram(const std::string& name,
                                 const BucketRanges* ranges,
                                 const PersistentCounters& counters)
    : Histogram(name,
                ranges->range(1),
                ranges->range(ranges->bucket_count() - 1),
                ranges,
                counters) {}

// static
std::unique_ptr<HistogramBase> CustomHistogram::PersistentCreate(
    const std::string& name,
    const BucketRanges* ranges,
    const PersistentCounters& counters) {
  return std::unique_ptr<HistogramBase>(
      new CustomHistogram(name, ranges, counters));
}

HistogramBase::HistogramType CustomHistogram::GetHistogramType() const {
  return CUSTOM_HISTOGRAM;
}

// Minimum, maximum and count cannot reproduce a custom layout, so the boundaries follow the common
// fields. For 0, 1, 5 and INT_MAX these are 1 and 5.
bool CustomHistogram::SerializeInfoImpl(Pickle* pickle) const {
  if (!Histogram::SerializeInfoImpl(pickle))
    return false;
  // The inner boundaries; 0 and INT_MAX are implied.
  for (uint32_t i = 1; i < bucket_count(); ++i) {
    if (!pickle->WriteInt(ranges(i)))
      return false;
  }
  return true;
}

double CustomHistogram::GetBucketSize(Count current, uint32_t i) const {
  return 1;
}

// static
HistogramBase* CustomHistogram::DeserializeInfoImpl(PickleIterator* iter) {
  std::string name;
  int flags, declared_min, declared_max;
  uint32_t bucket_count, range_checksum;
  if (!ReadHistogramArguments(iter, &name, &flags, &declared_min, &declared_max,
                              &bucket_count, &range_checksum)) {
    return nullptr;
  }
  // The count was checked to be at least 2 and below the maximum, which bounds this allocation and
  // leaves room for at least one inner boundary.
  std::vector<Sample> values(bucket_count + 1);
  values[0] = 0;
  values[bucket_count] = kSampleType_MAX;
  for (uint32_t i = 1; i < bucket_count; ++i) {
    if (!iter->ReadInt(&values[i]))
      return nullptr;
  }
  // Boundaries from elsewhere: negative, unordered or not matching their
  // checksum, they are refused here rather than stopping the process in
  // the factory.
  std::unique_ptr<BucketRanges> checked = BucketRanges::CreateFromUntrusted(
      values.data(), values.size(), range_checksum);
  if (!checked ||
      RegisteredOtherwise(name, CUSTOM_HISTOGRAM, declared_min, declared_max,
                          bucket_count, range_checksum)) {
    return nullptr;
  }
  // The ends are taken off again because FactoryGet() refuses INT_MAX as input and adds both
  // itself. The inner values were found to be ascending, so sorting and removing duplicates there
  // change nothing and the bucket count is kept.
  const std::vector<Sample> inner(values.begin() + 1, values.end() - 1);
  HistogramBase* histogram = FactoryGet(name, inner, flags);
  // Another thread may have registered the name since the check above, so the result is compared
  // with the data once more; null fails this as well.
  if (!MatchesDeserializedLayout(histogram, CUSTOM_HISTOGRAM, bucket_count,
                                 range_checksum)) {
    return nullptr;
  }
  return histogram;
}

HistogramBase* GetShutdownDelayTimeHistogram() {
  // Looked up on the first call and kept from then on. The range runs from 1 to 10000 ms, so
  // longer delays share the last of the 50 buckets.
  static HistogramBase* const histogram = Histogram::FactoryTimeGet(
      "SequencedWorkerPool.ShutdownDelayTime", TimeDelta::FromMilliseconds(1),
      TimeDelta::FromSeconds(10), 50, HistogramBase::kUmaTargetedHistogramFlag);
  return histogram;
}

}  // namespace base
