#ifndef BASE_METRICS_SPARSE_HISTOGRAM_H_
#define BASE_METRICS_SPARSE_HISTOGRAM_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "base/macros.h"
#include "base/metrics/histogram_base.h"
#include "base/synchronization/lock.h"

namespace base {

// A histogram that counts every distinct value on its own, for samples
// from a large, thinly used range such as error codes.
class SparseHistogram : public HistogramBase {
 public:
  // The process-wide sparse histogram |name|, made on first request.
  static HistogramBase* FactoryGet(const std::string& name, int32_t flags);

  ~SparseHistogram() override;

  // HistogramBase:
  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_minimum,
                                Sample expected_maximum,
                                uint32_t expected_bucket_count) const override;
  void Add(Sample value) override;
  std::unique_ptr<HistogramSamples> SnapshotSamples() const override;

 private:
  SparseHistogram(const std::string& name, int32_t flags);

  mutable Lock lock_;
  std::map<Sample, Count> counts_;  // Guarded by |lock_|.
  int64_t sum_;                     // Guarded by |lock_|.

  DISALLOW_COPY_AND_ASSIGN(SparseHistogram);
};

}  // namespace base

#endif  // BASE_METRICS_SPARSE_HISTOGRAM_H_
