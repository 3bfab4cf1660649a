/*
 * Counts each distinct value in a sample map, held on the heap or in a persistent segment.
 * FactoryGet() finds or makes the histogram of a name; recording then goes into |samples_|, and
 * snapshots copy that into a heap map which the caller owns. |logged_samples_| holds what
 * SnapshotDelta() has already handed out, so a delta is the difference of the two stores. |lock_|
 * is held while the stores are changed or copied, and released before a sample callback runs.
 * SnapshotFinalDelta() ends the sequence: no delta may be taken after it.
 */
#include "base/metrics/sparse_histogram.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/metrics/persistent_histogram_allocator.h"
#include "base/metrics/persistent_sample_map.h"
#include "base/metrics/sample_map.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"

namespace base {

// static
HistogramBase* SparseHistogram::FactoryGet(const std::string& name,
                                           int32_t flags) {
  // As Histogram::Factory::Build(), without a layout to share or check.
  PersistentHistogramAllocator* allocator =
      PersistentHistogramAllocator::GetGlobal();
  // Importing comes before the lookup, so that a histogram already in the segment is found by name
  // instead of being made again.
  if (allocator)
    allocator->ImportHistogramsToStatisticsRecorder();
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
  if (histogram) {
    StatisticsRecorder::ReportHistogramActivity(
        *histogram, StatisticsRecorder::HISTOGRAM_LOOKUP);
  } else {
    // Stays 0 when no record was allocated in the segment; then there is nothing to finalize
    // below.
    PersistentMemoryAllocator::Reference record = 0;
    std::unique_ptr<HistogramBase> tentative;
    if (allocator) {
      tentative =
          allocator->AllocateHistogram(SPARSE_HISTOGRAM, name, 0, 0, nullptr,
                                       kUmaTargetedHistogramFlag, &record);
    }
    // Without an allocator, or when it returns nothing, the histogram lives on the heap. The flag
    // is set here because only the persistent path hands it to AllocateHistogram().
    if (!tentative) {
      tentative.reset(new SparseHistogram(name));
      tentative->SetFlags(kUmaTargetedHistogramFlag);
    }
    // Registration takes ownership and deletes the new histogram if another thread registered the
    // name since the lookup. |made| then dangles, so it may be compared but not dereferenced.
    const HistogramBase* const made = tentative.get();
    histogram =
        StatisticsRecorder::RegisterOrDeleteDuplicate(tentative.release());
    if (record)
      allocator->FinalizeHistogram(record, /*registered=*/histogram == made);
    StatisticsRecorder::ReportHistogramActivity(
        *histogram, StatisticsRecorder::HISTOGRAM_CREATED);
  }
  // Another kind imported under the name is data another process wrote: a
  // heap histogram takes its place in the registry (see
  // Histogram::Factory::Build()).
  if (histogram->GetHistogramType() != SPARSE_HISTOGRAM &&
      StatisticsRecorder::IsImported(histogram)) {
    LOG(WARNING) << "Histogram " << name
                 << " of the persistent segment has another kind;"
                    " this process counts apart";
    HistogramBase* const own = new SparseHistogram(name);
    own->SetFlags(kUmaTargetedHistogramFlag);
    histogram = StatisticsRecorder::ReplaceImported(histogram, own);
    // If another thread put its own histogram in place first, |own| is already deleted and
    // |histogram| is that other one. Only the address of |own| is used here.
    if (histogram == own) {
      StatisticsRecorder::ReportHistogramActivity(
          *histogram, StatisticsRecorder::HISTOGRAM_CREATED);
    }
  }
  // One name, one kind among this process's call sites.
  CHECK_EQ(SPARSE_HISTOGRAM, histogram->GetHistogramType()) << name;
  return histogram;
}

// static
std::unique_ptr<HistogramBase> SparseHistogram::PersistentCreate(
    PersistentHistogramAllocator* allocator,
    const std::string& name,
    HistogramSamples::Metadata* meta,
    HistogramSamples::Metadata* logged_meta) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<HistogramBase>(
      new SparseHistogram(allocator, name, meta, logged_meta));
}

// |logged_samples_| reads the id from |samples_|, so |samples_| has to stay declared before it in
// the class: members are initialised in the order of declaration.
SparseHistogram::SparseHistogram(const std::string& name)
    : HistogramBase(name, kNoFlags),
      samples_(new SampleMap(HashMetricName(name))),
      logged_samples_(new SampleMap(samples_->id())),
      final_delta_created_(false) {}

SparseHistogram::SparseHistogram(PersistentHistogramAllocator* allocator,
                                 const std::string& name,
                                 HistogramSamples::Metadata* meta,
                                 HistogramSamples::Metadata* logged_meta)
    : HistogramBase(name, kNoFlags),
      samples_(new PersistentSampleMap(HashMetricName(name), allocator, meta)),
      // Another id, so that the logged values' records in the segment
      // never mix with the live ones.
      logged_samples_(
          new PersistentSampleMap(samples_->id() + 1, allocator, logged_meta)),
      final_delta_created_(false) {}

SparseHistogram::~SparseHistogram() = default;

// Needs no |lock_|, since |samples_| is not replaced after construction. The snapshot methods call
// it before they lock.
uint64_t SparseHistogram::name_hash() const {
  return samples_->id();
}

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
  AddCount(value, 1);
}

// A count of 0 or less is dropped without running the callback. AddCount(404, 3) raises the
// counter of 404 by 3 but runs the callback once.
void SparseHistogram::AddCount(Sample value, int count) {
  if (count <= 0)
    return;
  {
    AutoLock auto_lock(lock_);
    samples_->Accumulate(value, count);
  }
  // After the lock: the callback may record into this histogram.
  FindAndRunCallback(value);
}

// Merged samples run no callback here, unlike those recorded through AddCount().
void SparseHistogram::AddSamples(const HistogramSamples& samples) {
  AutoLock auto_lock(lock_);
  samples_->Add(samples);
}

// The lock is held for the whole read, so a snapshot cannot catch a merge half done.
bool SparseHistogram::AddSamplesFromPickle(PickleIterator* iter) {
  AutoLock auto_lock(lock_);
  return samples_->AddFromPickle(iter);
}

// Gives a heap map even when |samples_| is persistent, so the copy does not change with later
// recording. Only the copying needs the lock.
std::unique_ptr<SampleMap> SparseHistogram::SnapshotSampleMap() const {
  std::unique_ptr<SampleMap> snapshot(new SampleMap(name_hash()));
  AutoLock auto_lock(lock_);
  snapshot->Add(*samples_);
  return snapshot;
}

std::unique_ptr<HistogramSamples> SparseHistogram::SnapshotSamples() const {
  return SnapshotSampleMap();
}

// Returns what was recorded since the previous delta. If 7 has been counted 5 times and 3 of those
// are logged, the snapshot holds 2 and the logged count becomes 5; a second call right away finds
// no difference.
std::unique_ptr<HistogramSamples> SparseHistogram::SnapshotDelta() {
  DCHECK(!final_delta_created_);
  std::unique_ptr<SampleMap> snapshot(new SampleMap(name_hash()));
  AutoLock auto_lock(lock_);
  snapshot->Add(*samples_);
  snapshot->Subtract(*logged_samples_);
  // Logs exactly what is handed out, under the same lock as the copy. A sample recorded after that
  // goes into the next delta, neither lost nor counted twice.
  logged_samples_->Add(*snapshot);
  return std::move(snapshot);
}

// Leaves |logged_samples_| as it is, since no further delta may follow. |final_delta_created_| is
// mutable so that this const method can record the call.
std::unique_ptr<HistogramSamples> SparseHistogram::SnapshotFinalDelta() const {
  std::unique_ptr<SampleMap> snapshot(new SampleMap(name_hash()));
  AutoLock auto_lock(lock_);
  DCHECK(!final_delta_created_);
  final_delta_created_ = true;
  snapshot->Add(*samples_);
  snapshot->Subtract(*logged_samples_);
  return std::move(snapshot);
}

void SparseHistogram::GetParameters(DictionaryValue* params) const {
  params->SetString("type", HistogramTypeToString(SPARSE_HISTOGRAM));
}

void SparseHistogram::GetCountAndBucketData(Count* count,
                                            int64_t* sum,
                                            ListValue* buckets) const {
  // Nothing: a sparse histogram's values are listed by its renderings only.
}

void SparseHistogram::WriteAsciiImpl(const std::string& newline,
                                     std::string* output) const {
  // Both loops below read this copy, so the widths and percentages fit the rows even while other
  // threads record, and no lock is held during formatting.
  std::unique_ptr<SampleMap> snapshot = SnapshotSampleMap();
  const Count total = snapshot->TotalCount();
  // A total of 200 gives 2.0, so a count of 50 prints as 25.0%. An empty snapshot has no rows and
  // so never divides by this.
  const double scaled_total = total / 100.0;

  // No mean: the values are codes more often than quantities.
  WriteAsciiHeader(total, std::string(), output);
  output->append(newline);

  Sample largest_sample = 0;
  Count largest_count = 0;
  for (std::unique_ptr<SampleCountIterator> it = snapshot->Iterator();
       !it->Done(); it->Next()) {
    Sample min;
    Count count;
    it->Get(&min, nullptr, &count);
    largest_sample = std::max(largest_sample, min);
    largest_count = std::max(largest_count, count);
  }
  // A largest value of 404 gives 3 + 1 = 4. Negative values do not count towards it, because the
  // search starts at 0.
  const size_t print_width = StringPrintf("%d", largest_sample).size() + 1;

  for (std::unique_ptr<SampleCountIterator> it = snapshot->Iterator();
       !it->Done(); it->Next()) {
    Sample min;
    Count count;
    it->Get(&min, nullptr, &count);
    const std::string value = StringPrintf("%d", min);
    output->append(value);
    // With a width of 4, values are padded to 5 characters: "7" gets four spaces and "404" two. A
    // long negative value such as -100000 gets none; without the test the unsigned subtraction
    // would wrap round.
    if (value.size() < print_width + 1)
      output->append(print_width + 1 - value.size(), ' ');
    WriteAsciiBucketGraph(count, largest_count, output);
    StringAppendF(output, " (%d = %3.1f%%)", count, count / scaled_total);
    output->append(newline);
  }
}

// DeserializeInfoImpl() reads the same fields in the same order, so both have to change together.
bool SparseHistogram::SerializeInfoImpl(Pickle* pickle) const {
  return pickle->WriteString(histogram_name()) && pickle->WriteInt(flags());
}

// static
HistogramBase* SparseHistogram::DeserializeInfoImpl(PickleIterator* iter) {
  std::string name;
  int flags;
  if (!iter->ReadString(&name) || !iter->ReadInt(&flags))
    return nullptr;
  // Refused rather than stopping the process in the factory.
  HistogramBase* existing = StatisticsRecorder::FindHistogram(name);
  if (existing && existing->GetHistogramType() != SPARSE_HISTOGRAM)
    return nullptr;
  // May return a histogram that is already registered, so reading the same info twice does not
  // make a second one while a registry is active.
  return FactoryGet(name, flags);
}

}  // namespace base
