#ifndef BASE_METRICS_PERSISTENT_HISTOGRAM_ALLOCATOR_H_
#define BASE_METRICS_PERSISTENT_HISTOGRAM_ALLOCATOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/synchronization/lock.h"

namespace base {

class BucketRanges;
class PersistentSparseHistogramDataManager;

// The sample records of one persistent sample map id, in queue order, for
// the one map of that id that uses them at a time.
class PersistentSampleMapRecords {
 public:
  typedef PersistentMemoryAllocator::Reference Reference;

  PersistentSampleMapRecords(PersistentSparseHistogramDataManager* data_manager,
                             uint64_t sample_map_id);
  ~PersistentSampleMapRecords();

  // Detaches |user|, if it is the one using the records.
  void Release(const void* user);

  // The next record that the user has not had, loading more from the
  // segment when it has had all known; 0 when there is none.
  Reference GetNext();

  // A new record of |value| for this id (see
  // PersistentSampleMap::CreatePersistentRecord).
  Reference CreateNew(HistogramBase::Sample value);

 private:
  friend class PersistentSparseHistogramDataManager;

  PersistentSparseHistogramDataManager* const data_manager_;
  const uint64_t sample_map_id_;
  const void* user_;
  // How many of |records_| the user has had.
  size_t seen_;
  std::vector<Reference> records_;
  // Records of this id met while another id was loaded; guarded by the
  // data manager's lock.
  std::vector<Reference> found_;

  DISALLOW_COPY_AND_ASSIGN(PersistentSampleMapRecords);
};

// Sorts the sample records of every sparse histogram of one segment by the
// map they belong to, in one walk of the queue that all of them share.
class PersistentSparseHistogramDataManager {
 public:
  explicit PersistentSparseHistogramDataManager(
      PersistentMemoryAllocator* allocator);
  ~PersistentSparseHistogramDataManager();

  // The records of map |id|, made if missing, with |user| as their user,
  // who has had none of them yet.
  PersistentSampleMapRecords* UseSampleMapRecords(uint64_t id,
                                                  const void* user);

 private:
  friend class PersistentSampleMapRecords;

  PersistentSampleMapRecords* GetSampleMapRecordsWhileLocked(uint64_t id);

  // Moves records of |records|' id into it: those met before for it, then
  // what the walk meets, handing others' records to their own objects;
  // whether any was found.
  bool LoadRecords(PersistentSampleMapRecords* records);

  PersistentMemoryAllocator* const allocator_;
  Lock lock_;
  // Resumes where the last load stopped.
  PersistentMemoryAllocator::Iterator record_iterator_;  // Guarded by |lock_|.
  std::map<uint64_t, std::unique_ptr<PersistentSampleMapRecords>>
      sample_records_;  // Guarded by |lock_|.

  DISALLOW_COPY_AND_ASSIGN(PersistentSparseHistogramDataManager);
};

// Histograms whose record (type, flags, layout, name), bucket boundaries
// and counters lie in blocks of a persistent segment, so that other
// processes sharing the segment, or a later process reading a file, see
// the same counts. Record layout (data of a block, little-endian):
//
//    0  i32  histogram type
//    4  i32  flags (with kIsPersistent)
//    8  i32  minimum
//   12  i32  maximum
//   16  u32  bucket count
//   20  u32  reference of the boundaries array (bucket count + 1 i32)
//   24  u32  checksum of the boundaries
//   28  u32  reference of the counts array (live, then logged: 2 i32 per
//            bucket)
//   32  24   samples metadata (id u64, sum i64, redundant count i32)
//   56  24   logged-samples metadata
//   80  n+1  name, NUL-terminated
//
// A sparse histogram's record has no arrays; its values keep sample
// records of their own (see PersistentSampleMap). Everything read from the
// segment is checked: a bad record yields no histogram, never a fault.
class PersistentHistogramAllocator {
 public:
  typedef PersistentMemoryAllocator::Reference Reference;

  // Block types.
  static const uint32_t kTypeIdHistogram = 0xF1645912;
  // While its arrays are made: the complement of the finished type.
  static const uint32_t kTypeIdHistogramUnderConstruction = ~0xF1645912u;
  static const uint32_t kTypeIdCountsArray = 0x53215531;
  static const uint32_t kTypeIdRangesArray = 0xBCEA225B;

  // What making or reading a histogram came to, as added to the result
  // histogram (see GetCreatePersistentHistogramResultHistogram). Stored in
  // reports: never renumber.
  enum CreateHistogramResult {
    kSuccess = 0,
    kNoRecordData = 1,
    kInvalidRecord = 2,
    kInvalidRangesArray = 3,
    kInvalidCountsArray = 4,
    kAllocatorCorrupt = 5,
    kAllocatorFull = 6,
    kAllocatorError = 7,
    kUnknownHistogramType = 8,
    kAllocatorNewlyCorrupt = 9,
  };

  explicit PersistentHistogramAllocator(
      std::unique_ptr<PersistentMemoryAllocator> memory);
  ~PersistentHistogramAllocator();

  PersistentMemoryAllocator* memory_allocator() {
    return memory_allocator_.get();
  }

  // A new histogram of |type| (|ranges| null for a sparse one) in the
  // segment, its record's reference in |ref|; null when the segment is
  // corrupt or has no room. Hand the record to FinalizeHistogram() once
  // the histogram is registered or given up.
  std::unique_ptr<HistogramBase> AllocateHistogram(
      HistogramBase::HistogramType type,
      const std::string& name,
      HistogramBase::Sample minimum,
      HistogramBase::Sample maximum,
      const BucketRanges* ranges,
      int32_t flags,
      Reference* ref);

  // A histogram over the record |ref|, which any user of the segment may
  // have made; null when the record or its arrays fail their checks.
  std::unique_ptr<HistogramBase> GetHistogram(Reference ref);

  // Queues the record |ref| for other users when its histogram was
  // |registered|, else abandons it.
  void FinalizeHistogram(Reference ref, bool registered);

  // Registers with the statistics recorder, when one is in place, every
  // histogram queued since the last call by other users of the segment. A
  // bad record ends the call; the next one goes on after it.
  void ImportHistogramsToStatisticsRecorder();

  // For persistent sample maps over this segment.
  PersistentSampleMapRecords* UseSampleMapRecords(uint64_t id,
                                                  const void* user);

  // The allocator the histogram factories make histograms in, or null (as
  // in the product, which never puts one in place).
  static PersistentHistogramAllocator* GetGlobal();

  // Test only: puts |allocator| in place as the global one until
  // destroyed, then restores the one before.
  class ScopedGlobalForTesting {
   public:
    explicit ScopedGlobalForTesting(PersistentHistogramAllocator* allocator);
    ~ScopedGlobalForTesting();

   private:
    PersistentHistogramAllocator* const previous_;

    DISALLOW_COPY_AND_ASSIGN(ScopedGlobalForTesting);
  };

 private:
  struct PersistentHistogramData;

  // The histogram of the record |data|, named |name|, once its arrays pass
  // their checks.
  std::unique_ptr<HistogramBase> CreateHistogram(PersistentHistogramData* data,
                                                 const std::string& name);

  std::unique_ptr<PersistentMemoryAllocator> memory_allocator_;
  PersistentSparseHistogramDataManager sparse_histogram_data_manager_;
  PersistentMemoryAllocator::Iterator import_iterator_;
  // The record this allocator made last, which the import skips.
  std::atomic<Reference> last_created_;

  DISALLOW_COPY_AND_ASSIGN(PersistentHistogramAllocator);
};

// The linear histogram "UMA.CreatePersistentHistogram.Result" (1 to 10, 11
// buckets), got once and kept; always on the heap, since making it in a
// segment would report into itself.
HistogramBase* GetCreatePersistentHistogramResultHistogram();

}  // namespace base

#endif  // BASE_METRICS_PERSISTENT_HISTOGRAM_ALLOCATOR_H_
