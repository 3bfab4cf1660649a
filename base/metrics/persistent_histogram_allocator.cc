#include "base/metrics/persistent_histogram_allocator.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <utility>

#include "base/logging.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram.h"
#include "base/metrics/persistent_sample_map.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"

namespace base {

namespace {

// The allocator the factories use; null in the product.
std::atomic<PersistentHistogramAllocator*> g_global_allocator{nullptr};

// Set while this thread gets the result histogram, which is then made on
// the heap: made in the segment, its making would report into itself.
thread_local bool t_getting_result_histogram = false;

// Records loaded per walk of the queue at least, once one of the wanted id
// was found, so that a map that needs many values does not walk once each.
const int kMinimumRecordsToLoad = 10;

void RecordCreateHistogramResult(
    PersistentHistogramAllocator::CreateHistogramResult result) {
  HistogramBase* histogram = GetCreatePersistentHistogramResultHistogram();
  if (histogram)
    histogram->Add(result);
}

// The fixed fields of a histogram record, copied out at once so that a
// value another process changes cannot differ between its check and its
// use.
struct RecordFields {
  int32_t histogram_type;
  int32_t flags;
  int32_t minimum;
  int32_t maximum;
  uint32_t bucket_count;
  PersistentMemoryAllocator::Reference ranges_ref;
  uint32_t ranges_checksum;
  PersistentMemoryAllocator::Reference counts_ref;
};

}  // namespace

struct PersistentHistogramAllocator::PersistentHistogramData {
  RecordFields fields;
  HistogramSamples::Metadata samples_metadata;
  HistogramSamples::Metadata logged_metadata;
  // The name follows.
};

namespace {

// The name's offset in a record; the smallest record holds an empty name's
// NUL after it.
const size_t kNameOffset = 80;

}  // namespace

// PersistentSampleMapRecords ------------------------------------------------

PersistentSampleMapRecords::PersistentSampleMapRecords(
    PersistentSparseHistogramDataManager* data_manager,
    uint64_t sample_map_id)
    : data_manager_(data_manager),
      sample_map_id_(sample_map_id),
      user_(nullptr),
      seen_(0) {}

PersistentSampleMapRecords::~PersistentSampleMapRecords() = default;

void PersistentSampleMapRecords::Release(const void* user) {
  if (user_ == user)
    user_ = nullptr;
}

PersistentSampleMapRecords::Reference PersistentSampleMapRecords::GetNext() {
  if (seen_ == records_.size() && !data_manager_->LoadRecords(this))
    return 0;
  if (seen_ >= records_.size())
    return 0;
  return records_[seen_++];
}

PersistentSampleMapRecords::Reference PersistentSampleMapRecords::CreateNew(
    HistogramBase::Sample value) {
  return PersistentSampleMap::CreatePersistentRecord(data_manager_->allocator_,
                                                     sample_map_id_, value);
}

// PersistentSparseHistogramDataManager --------------------------------------

PersistentSparseHistogramDataManager::PersistentSparseHistogramDataManager(
    PersistentMemoryAllocator* allocator)
    : allocator_(allocator), record_iterator_(allocator) {}

PersistentSparseHistogramDataManager::~PersistentSparseHistogramDataManager() =
    default;

PersistentSampleMapRecords*
PersistentSparseHistogramDataManager::UseSampleMapRecords(uint64_t id,
                                                          const void* user) {
  AutoLock auto_lock(lock_);
  PersistentSampleMapRecords* records = GetSampleMapRecordsWhileLocked(id);
  records->user_ = user;
  records->seen_ = 0;
  return records;
}

PersistentSampleMapRecords*
PersistentSparseHistogramDataManager::GetSampleMapRecordsWhileLocked(
    uint64_t id) {
  std::unique_ptr<PersistentSampleMapRecords>& records = sample_records_[id];
  if (!records)
    records.reset(new PersistentSampleMapRecords(this, id));
  return records.get();
}

bool PersistentSparseHistogramDataManager::LoadRecords(
    PersistentSampleMapRecords* sample_map_records) {
  AutoLock auto_lock(lock_);
  bool found = false;
  if (!sample_map_records->found_.empty()) {
    sample_map_records->records_.insert(sample_map_records->records_.end(),
                                        sample_map_records->found_.begin(),
                                        sample_map_records->found_.end());
    sample_map_records->found_.clear();
    found = true;
  }
  // One walk serves every map of the segment: records of other ids wait in
  // their own objects.
  for (int loaded = 0; !found || loaded < kMinimumRecordsToLoad; ++loaded) {
    uint64_t found_id = 0;
    const PersistentMemoryAllocator::Reference ref =
        PersistentSampleMap::GetNextPersistentRecord(
            allocator_, &record_iterator_, &found_id);
    if (!ref)
      break;
    if (found_id == sample_map_records->sample_map_id_) {
      sample_map_records->records_.push_back(ref);
      found = true;
    } else {
      GetSampleMapRecordsWhileLocked(found_id)->found_.push_back(ref);
    }
  }
  return found;
}

// PersistentHistogramAllocator ----------------------------------------------

const uint32_t PersistentHistogramAllocator::kTypeIdHistogram;
const uint32_t PersistentHistogramAllocator::kTypeIdHistogramUnderConstruction;
const uint32_t PersistentHistogramAllocator::kTypeIdCountsArray;
const uint32_t PersistentHistogramAllocator::kTypeIdRangesArray;

PersistentHistogramAllocator::PersistentHistogramAllocator(
    std::unique_ptr<PersistentMemoryAllocator> memory)
    : memory_allocator_(std::move(memory)),
      sparse_histogram_data_manager_(memory_allocator_.get()),
      import_iterator_(memory_allocator_.get()),
      last_created_(0) {
  static_assert(sizeof(RecordFields) == 32, "record fields");
  static_assert(sizeof(HistogramSamples::Metadata) == 24, "metadata");
  static_assert(offsetof(PersistentHistogramData, samples_metadata) == 32 &&
                    offsetof(PersistentHistogramData, logged_metadata) == 56 &&
                    sizeof(PersistentHistogramData) == kNameOffset,
                "histogram record layout");
}

PersistentHistogramAllocator::~PersistentHistogramAllocator() = default;

std::unique_ptr<HistogramBase> PersistentHistogramAllocator::AllocateHistogram(
    HistogramBase::HistogramType type,
    const std::string& name,
    HistogramBase::Sample minimum,
    HistogramBase::Sample maximum,
    const BucketRanges* ranges,
    int32_t flags,
    Reference* ref) {
  PersistentMemoryAllocator* const memory = memory_allocator_.get();
  if (memory->IsCorrupt()) {
    RecordCreateHistogramResult(kAllocatorCorrupt);
    return nullptr;
  }

  const Reference histogram_ref =
      memory->Allocate(static_cast<uint32_t>(kNameOffset + name.size() + 1),
                       kTypeIdHistogramUnderConstruction);
  PersistentHistogramData* data = memory->GetAsObject<PersistentHistogramData>(
      histogram_ref, kTypeIdHistogramUnderConstruction);
  if (data) {
    memcpy(reinterpret_cast<char*>(data) + kNameOffset, name.c_str(),
           name.size() + 1);
    data->fields.histogram_type = type;
    data->fields.flags = flags | HistogramBase::kIsPersistent;
  }

  if (type != HistogramBase::SPARSE_HISTOGRAM) {
    // Live and logged counters: two per bucket, within one allocation.
    const size_t bucket_count = ranges->bucket_count();
    const size_t counts_bytes = bucket_count * 2 * sizeof(HistogramBase::Count);
    const bool size_ok =
        bucket_count != 0 &&
        bucket_count <= PersistentMemoryAllocator::kMaxAllocationSize /
                            (2 * sizeof(HistogramBase::Count));
    const Reference counts_ref =
        size_ok ? memory->Allocate(static_cast<uint32_t>(counts_bytes),
                                   kTypeIdCountsArray)
                : 0;
    const Reference ranges_ref =
        size_ok ? memory->Allocate(
                      static_cast<uint32_t>((bucket_count + 1) *
                                            sizeof(HistogramBase::Sample)),
                      kTypeIdRangesArray)
                : 0;
    HistogramBase::Sample* ranges_data =
        memory->GetAsArray<HistogramBase::Sample>(
            ranges_ref, kTypeIdRangesArray, bucket_count + 1);
    if (data && counts_ref && ranges_data) {
      for (size_t i = 0; i <= bucket_count; ++i)
        ranges_data[i] = ranges->range(i);
      data->fields.minimum = minimum;
      data->fields.maximum = maximum;
      data->fields.bucket_count = static_cast<uint32_t>(bucket_count);
      data->fields.ranges_ref = ranges_ref;
      data->fields.ranges_checksum = ranges->checksum();
      data->fields.counts_ref = counts_ref;
    } else {
      data = nullptr;
    }
  }

  if (data) {
    std::unique_ptr<HistogramBase> histogram = CreateHistogram(data, name);
    if (histogram) {
      (void)memory->ChangeType(histogram_ref, kTypeIdHistogram,
                               kTypeIdHistogramUnderConstruction);
      *ref = histogram_ref;
      last_created_.store(histogram_ref, std::memory_order_relaxed);
    }
    return histogram;
  }

  // The blocks made so far stay unused: memory is never freed.
  if (memory->IsCorrupt()) {
    RecordCreateHistogramResult(kAllocatorNewlyCorrupt);
    RecordCreateHistogramResult(kAllocatorCorrupt);
  } else if (memory->IsFull()) {
    RecordCreateHistogramResult(kAllocatorFull);
  } else {
    RecordCreateHistogramResult(kAllocatorError);
  }
  return nullptr;
}

std::unique_ptr<HistogramBase> PersistentHistogramAllocator::GetHistogram(
    Reference ref) {
  PersistentMemoryAllocator* const memory = memory_allocator_.get();
  const uint32_t size = memory->GetAllocSize(ref);
  const char* bytes =
      size > kNameOffset ? memory->GetAsArray<char>(ref, kTypeIdHistogram, size)
                         : nullptr;
  // The name ends inside the block, with the block's last byte at the
  // latest; searching past it would read outside.
  const char* name = bytes ? bytes + kNameOffset : nullptr;
  const char* name_end =
      bytes && bytes[size - 1] == '\0'
          ? static_cast<const char*>(memchr(name, 0, size - kNameOffset))
          : nullptr;
  PersistentHistogramData* data =
      reinterpret_cast<PersistentHistogramData*>(const_cast<char*>(bytes));
  if (!name_end || name_end == name ||
      data->samples_metadata.id.load(std::memory_order_relaxed) == 0 ||
      data->logged_metadata.id.load(std::memory_order_relaxed) == 0) {
    RecordCreateHistogramResult(kInvalidRecord);
    return nullptr;
  }
  return CreateHistogram(data, std::string(name, name_end));
}

std::unique_ptr<HistogramBase> PersistentHistogramAllocator::CreateHistogram(
    PersistentHistogramData* data,
    const std::string& name) {
  if (!data) {
    RecordCreateHistogramResult(kNoRecordData);
    return nullptr;
  }
  RecordFields fields;
  memcpy(&fields, &data->fields, sizeof(fields));
  // Flags that describe this process's copy are never taken from the
  // segment: registering sets the callback flag as this process needs, and
  // the counters are persistent whatever the record says.
  const int32_t flags = (fields.flags & ~HistogramBase::kCallbackExists) |
                        HistogramBase::kIsPersistent;

  std::unique_ptr<HistogramBase> histogram;
  if (fields.histogram_type == HistogramBase::SPARSE_HISTOGRAM) {
    histogram = SparseHistogram::PersistentCreate(
        this, name, &data->samples_metadata, &data->logged_metadata);
    histogram->SetFlags(flags);
    RecordCreateHistogramResult(kSuccess);
    return histogram;
  }

  // The boundaries are copied out before they are checked, and checked as
  // data from elsewhere: refused, never a fatal check. Every layout ends
  // at INT_MAX, which recording relies on to find a bucket for any value.
  const uint32_t bucket_count = fields.bucket_count;
  const HistogramBase::Sample* shared_ranges =
      bucket_count >= 2 && bucket_count <= 0x3FFFFFFE
          ? memory_allocator_->GetAsArray<HistogramBase::Sample>(
                fields.ranges_ref, kTypeIdRangesArray, bucket_count + 1)
          : nullptr;
  std::unique_ptr<BucketRanges> created_ranges;
  if (shared_ranges) {
    const std::vector<HistogramBase::Sample> values(
        shared_ranges, shared_ranges + bucket_count + 1);
    if (values.back() == HistogramBase::kSampleType_MAX) {
      created_ranges = BucketRanges::CreateFromUntrusted(
          values.data(), values.size(), fields.ranges_checksum);
    }
  }
  if (!created_ranges) {
    RecordCreateHistogramResult(kInvalidRangesArray);
    return nullptr;
  }

  std::atomic<HistogramBase::Count>* counts =
      memory_allocator_->GetAsArray<std::atomic<HistogramBase::Count>>(
          fields.counts_ref, kTypeIdCountsArray, size_t{bucket_count} * 2);
  if (!counts) {
    RecordCreateHistogramResult(kInvalidCountsArray);
    return nullptr;
  }
  const BucketRanges* ranges =
      StatisticsRecorder::RegisterOrDeleteDuplicateRanges(
          created_ranges.release());
  const Histogram::PersistentCounters counters = {counts, counts + bucket_count,
                                                  &data->samples_metadata,
                                                  &data->logged_metadata};

  switch (fields.histogram_type) {
    case HistogramBase::HISTOGRAM:
      histogram = Histogram::PersistentCreate(name, fields.minimum,
                                              fields.maximum, ranges, counters);
      break;
    case HistogramBase::LINEAR_HISTOGRAM:
      histogram = LinearHistogram::PersistentCreate(
          name, fields.minimum, fields.maximum, ranges, counters);
      break;
    case HistogramBase::BOOLEAN_HISTOGRAM:
      histogram = BooleanHistogram::PersistentCreate(name, ranges, counters);
      break;
    case HistogramBase::CUSTOM_HISTOGRAM:
      histogram = CustomHistogram::PersistentCreate(name, ranges, counters);
      break;
    default:
      RecordCreateHistogramResult(kUnknownHistogramType);
      return nullptr;
  }
  histogram->SetFlags(flags);
  RecordCreateHistogramResult(kSuccess);
  return histogram;
}

void PersistentHistogramAllocator::FinalizeHistogram(Reference ref,
                                                     bool registered) {
  if (registered) {
    memory_allocator_->MakeIterable(ref);
  } else {
    // Another thread registered one of the name first: the record is
    // abandoned, so that no user of the segment imports it.
    (void)memory_allocator_->ChangeType(ref, 0, kTypeIdHistogram);
  }
}

void PersistentHistogramAllocator::ImportHistogramsToStatisticsRecorder() {
  // Without a registry an imported histogram would have no owner.
  if (!StatisticsRecorder::IsActive())
    return;
  const Reference last_created = last_created_.load(std::memory_order_relaxed);
  while (const Reference ref =
             import_iterator_.GetNextOfType(kTypeIdHistogram)) {
    if (ref == last_created)
      continue;
    std::unique_ptr<HistogramBase> histogram = GetHistogram(ref);
    if (!histogram)
      return;
    // Under a name this process registered already, the record is
    // skipped, whatever its kind or layout; under a new name it is
    // registered as imported, so that a call site of this process asking
    // for another kind or layout later gets a histogram of its own instead
    // of a fatal check.
    StatisticsRecorder::RegisterImportedOrDeleteDuplicate(histogram.release());
  }
}

PersistentSampleMapRecords* PersistentHistogramAllocator::UseSampleMapRecords(
    uint64_t id,
    const void* user) {
  return sparse_histogram_data_manager_.UseSampleMapRecords(id, user);
}

// static
PersistentHistogramAllocator* PersistentHistogramAllocator::GetGlobal() {
  if (t_getting_result_histogram)
    return nullptr;
  return g_global_allocator.load(std::memory_order_acquire);
}

PersistentHistogramAllocator::ScopedGlobalForTesting::ScopedGlobalForTesting(
    PersistentHistogramAllocator* allocator)
    : previous_(g_global_allocator.exchange(allocator)) {}

PersistentHistogramAllocator::ScopedGlobalForTesting::
    ~ScopedGlobalForTesting() {
  g_global_allocator.store(previous_);
}

HistogramBase* GetCreatePersistentHistogramResultHistogram() {
  static HistogramBase* const histogram = [] {
    t_getting_result_histogram = true;
    HistogramBase* result = LinearHistogram::FactoryGet(
        "UMA.CreatePersistentHistogram.Result", 1, 10, 11,
        HistogramBase::kUmaTargetedHistogramFlag);
    t_getting_result_histogram = false;
    return result;
  }();
  return histogram;
}

}  // namespace base
