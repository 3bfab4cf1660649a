#ifndef BASE_METRICS_PERSISTENT_SAMPLE_MAP_H_
#define BASE_METRICS_PERSISTENT_SAMPLE_MAP_H_

#include <stdint.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>

#include "base/macros.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/persistent_memory_allocator.h"

namespace base {

class PersistentHistogramAllocator;
class PersistentSampleMapRecords;

// The counts of a sparse histogram whose counters live in a persistent
// segment, one small record (map id, value, count) per value, so that every
// process sharing the segment counts into the same record for a value.
// Records made by other users of the segment are imported when they are
// first needed. Not thread-safe; the histogram serialises access.
class PersistentSampleMap : public HistogramSamples {
 public:
  typedef PersistentMemoryAllocator::Reference Reference;

  // The block type of a sample record.
  static const uint32_t kTypeIdSampleRecord = 0x8FE6A6A0;

  // A map with |id| (or the id already in |meta|) whose records are found
  // through |allocator|; both outlive the map.
  PersistentSampleMap(uint64_t id,
                      PersistentHistogramAllocator* allocator,
                      Metadata* meta);
  ~PersistentSampleMap() override;

  // HistogramSamples:
  void Accumulate(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

  // The next queued sample record that |iterator| (a walk of |allocator|)
  // meets, with the id of the map it belongs to in |sample_map_id|; 0 at
  // the end of the queue.
  static Reference GetNextPersistentRecord(
      const PersistentMemoryAllocator* allocator,
      PersistentMemoryAllocator::Iterator* iterator,
      uint64_t* sample_map_id);

  // A new record of |value|, count 0, for map |sample_map_id|, queued for
  // every user of the segment; 0 when the segment is full or corrupt.
  static Reference CreatePersistentRecord(PersistentMemoryAllocator* allocator,
                                          uint64_t sample_map_id,
                                          Sample value);

 protected:
  // HistogramSamples: only one-value buckets merge in.
  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;

 private:
  // The counter of |value|: known, imported, in a new record, or on the
  // heap when the segment has no room for one.
  std::atomic<Count>* GetOrCreateSampleCountStorage(Sample value);

  // Takes in the records of this map that other maps of the id made, up to
  // the one of |until_value| unless |import_everything|; the counter of
  // |until_value| if one was met, else null.
  std::atomic<Count>* ImportSamples(Sample until_value,
                                    bool import_everything) const;

  // Counters in the segment, or in |heap_counts_|.
  mutable std::map<Sample, std::atomic<Count>*> sample_counts_;
  std::deque<std::atomic<Count>> heap_counts_;
  PersistentHistogramAllocator* const allocator_;
  // Fetched on first use.
  mutable PersistentSampleMapRecords* records_;

  DISALLOW_COPY_AND_ASSIGN(PersistentSampleMap);
};

}  // namespace base

#endif  // BASE_METRICS_PERSISTENT_SAMPLE_MAP_H_
