#include "base/metrics/persistent_sample_map.h"

#include <stddef.h>

#include "base/logging.h"
#include "base/metrics/persistent_histogram_allocator.h"
#include "base/metrics/sample_map.h"

namespace base {

namespace {

// The data of a sample record block, as every user of the segment lays it
// out: 16 bytes, little-endian.
struct SampleRecord {
  uint64_t id;  // Of the sample map that owns the record.
  HistogramBase::Sample value;
  std::atomic<HistogramBase::Count> count;
};
static_assert(sizeof(SampleRecord) == 16 &&
                  offsetof(SampleRecord, value) == 8 &&
                  offsetof(SampleRecord, count) == 12,
              "sample record layout");

}  // namespace

const uint32_t PersistentSampleMap::kTypeIdSampleRecord;

PersistentSampleMap::PersistentSampleMap(
    uint64_t id,
    PersistentHistogramAllocator* allocator,
    Metadata* meta)
    : HistogramSamples(id, meta), allocator_(allocator), records_(nullptr) {}

PersistentSampleMap::~PersistentSampleMap() {
  // The records stay with the data manager, for a later map of the id.
  if (records_)
    records_->Release(this);
}

void PersistentSampleMap::Accumulate(Sample value, Count count) {
  GetOrCreateSampleCountStorage(value)->fetch_add(count,
                                                  std::memory_order_relaxed);
  IncreaseSumAndCount(int64_t{value} * count, count);
}

HistogramBase::Count PersistentSampleMap::GetCount(Sample value) const {
  auto it = sample_counts_.find(value);
  std::atomic<Count>* count =
      it != sample_counts_.end()
          ? it->second
          : ImportSamples(value, /*import_everything=*/false);
  return count ? count->load(std::memory_order_relaxed) : 0;
}

HistogramBase::Count PersistentSampleMap::TotalCount() const {
  // Values that only other maps of the id have counted so far count too.
  ImportSamples(-1, /*import_everything=*/true);
  uint32_t total = 0;
  for (const auto& entry : sample_counts_)
    total +=
        static_cast<uint32_t>(entry.second->load(std::memory_order_relaxed));
  return static_cast<Count>(total);
}

std::unique_ptr<SampleCountIterator> PersistentSampleMap::Iterator() const {
  ImportSamples(-1, /*import_everything=*/true);
  return std::unique_ptr<SampleCountIterator>(
      new SampleMapIterator<std::atomic<Count>*>(sample_counts_));
}

// static
PersistentSampleMap::Reference PersistentSampleMap::GetNextPersistentRecord(
    const PersistentMemoryAllocator* allocator,
    PersistentMemoryAllocator::Iterator* iterator,
    uint64_t* sample_map_id) {
  while (const Reference ref = iterator->GetNextOfType(kTypeIdSampleRecord)) {
    // A block of the type too small for a record is skipped.
    const SampleRecord* record =
        allocator->GetAsObject<SampleRecord>(ref, kTypeIdSampleRecord);
    if (record) {
      *sample_map_id = record->id;
      return ref;
    }
  }
  return 0;
}

// static
PersistentSampleMap::Reference PersistentSampleMap::CreatePersistentRecord(
    PersistentMemoryAllocator* allocator,
    uint64_t sample_map_id,
    Sample value) {
  const Reference ref =
      allocator->Allocate(sizeof(SampleRecord), kTypeIdSampleRecord);
  SampleRecord* record =
      allocator->GetAsObject<SampleRecord>(ref, kTypeIdSampleRecord);
  if (!record)
    return 0;
  record->id = sample_map_id;
  record->value = value;
  record->count.store(0, std::memory_order_relaxed);
  allocator->MakeIterable(ref);
  return ref;
}

bool PersistentSampleMap::AddSubtractImpl(SampleCountIterator* iter,
                                          Operator op) {
  for (; !iter->Done(); iter->Next()) {
    Sample min;
    int64_t max;
    Count count;
    iter->Get(&min, &max, &count);
    if (max != int64_t{min} + 1)
      return false;
    // Atomic additions wrap; they never trap on a count from elsewhere.
    GetOrCreateSampleCountStorage(min)->fetch_add(
        op == ADD ? count
                  : static_cast<Count>(0 - static_cast<uint32_t>(count)),
        std::memory_order_relaxed);
  }
  return true;
}

std::atomic<HistogramBase::Count>*
PersistentSampleMap::GetOrCreateSampleCountStorage(Sample value) {
  auto it = sample_counts_.find(value);
  if (it != sample_counts_.end())
    return it->second;
  if (std::atomic<Count>* count =
          ImportSamples(value, /*import_everything=*/false)) {
    return count;
  }
  // Two processes may make a record of the value at once. Taking the
  // counter through the queue makes every map use the one queued first.
  if (records_->CreateNew(value)) {
    if (std::atomic<Count>* count =
            ImportSamples(value, /*import_everything=*/false)) {
      return count;
    }
  }
  // No room in the segment: a counter that is neither shared nor kept.
  heap_counts_.emplace_back(0);
  std::atomic<Count>* count = &heap_counts_.back();
  sample_counts_[value] = count;
  return count;
}

std::atomic<HistogramBase::Count>* PersistentSampleMap::ImportSamples(
    Sample until_value,
    bool import_everything) const {
  if (!records_)
    records_ = allocator_->UseSampleMapRecords(id(), this);
  PersistentMemoryAllocator* allocator = allocator_->memory_allocator();
  std::atomic<Count>* found = nullptr;
  while (const Reference ref = records_->GetNext()) {
    SampleRecord* record =
        allocator->GetAsObject<SampleRecord>(ref, kTypeIdSampleRecord);
    // Checked again: another process may have changed the record since it
    // was sorted to this map.
    if (!record || record->id != id())
      continue;
    const Sample value = record->value;
    std::atomic<Count>* count =
        sample_counts_.insert(std::make_pair(value, &record->count))
            .first->second;
    if (value == until_value) {
      found = count;
      if (!import_everything)
        return found;
    }
  }
  return found;
}

}  // namespace base
