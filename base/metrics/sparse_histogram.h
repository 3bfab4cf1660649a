#ifndef BASE_METRICS_SPARSE_HISTOGRAM_H_
#define BASE_METRICS_SPARSE_HISTOGRAM_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/macros.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/synchronization/lock.h"

namespace base {

class PersistentHistogramAllocator;
class SampleMap;

// A histogram that counts every distinct value on its own, for samples
// from a large, thinly used range such as error codes. Values are not
// clamped.
class SparseHistogram : public HistogramBase {
 public:
  // The sparse histogram |name|, targeted for upload whatever |flags| ask:
  // the registered one when a StatisticsRecorder is in place, else a new
  // one that the call site keeps.
  static HistogramBase* FactoryGet(const std::string& name, int32_t flags);

  // A sparse histogram whose values keep their counters in records of
  // |allocator|'s segment, found there by the id in |meta| (the name hash
  // once set); the logged values use that id + 1, over |logged_meta|.
  // |allocator| and both metadata outlive the histogram.
  static std::unique_ptr<HistogramBase> PersistentCreate(
      PersistentHistogramAllocator* allocator,
      const std::string& name,
      HistogramSamples::Metadata* meta,
      HistogramSamples::Metadata* logged_meta);

  ~SparseHistogram() override;

  // HistogramBase:
  uint64_t name_hash() const override;
  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_minimum,
                                Sample expected_maximum,
                                uint32_t expected_bucket_count) const override;
  void Add(Sample value) override;
  void AddCount(Sample value, int count) override;
  void AddSamples(const HistogramSamples& samples) override;
  bool AddSamplesFromPickle(PickleIterator* iter) override;
  std::unique_ptr<HistogramSamples> SnapshotSamples() const override;
  std::unique_ptr<HistogramSamples> SnapshotDelta() override;
  std::unique_ptr<HistogramSamples> SnapshotFinalDelta() const override;
  void GetParameters(DictionaryValue* params) const override;
  void GetCountAndBucketData(Count* count,
                             int64_t* sum,
                             ListValue* buckets) const override;

  // Reads what SerializeInfoImpl() wrote (after the type).
  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

 protected:
  // HistogramBase: name and flags.
  bool SerializeInfoImpl(Pickle* pickle) const override;
  void WriteAsciiImpl(const std::string& newline,
                      std::string* output) const override;

 private:
  explicit SparseHistogram(const std::string& name);
  SparseHistogram(PersistentHistogramAllocator* allocator,
                  const std::string& name,
                  HistogramSamples::Metadata* meta,
                  HistogramSamples::Metadata* logged_meta);

  std::unique_ptr<SampleMap> SnapshotSampleMap() const;

  mutable Lock lock_;
  // Heap sample maps or persistent ones.
  std::unique_ptr<HistogramSamples> samples_;         // Guarded by |lock_|.
  std::unique_ptr<HistogramSamples> logged_samples_;  // Guarded by |lock_|.
  mutable bool final_delta_created_;                  // Guarded by |lock_|.

  DISALLOW_COPY_AND_ASSIGN(SparseHistogram);
};

}  // namespace base

#endif  // BASE_METRICS_SPARSE_HISTOGRAM_H_
