#ifndef BASE_METRICS_HISTOGRAM_BASE_H_
#define BASE_METRICS_HISTOGRAM_BASE_H_

#include <stdint.h>

#include <limits>
#include <memory>
#include <string>

#include "base/macros.h"

namespace base {

class HistogramSamples;

// A named distribution of int samples, counted in memory. Histograms are
// made and owned by the process-wide registry (StatisticsRecorder): callers
// get them from a FactoryGet function, keep the pointer and never free it.
// Add() may be called from any thread.
class HistogramBase {
 public:
  typedef int32_t Sample;
  typedef int32_t Count;

  static constexpr Sample kSampleType_MAX = std::numeric_limits<Sample>::max();

  enum Flags {
    kNoFlags = 0,
    // Meant for upload by a metrics service (none runs in this program).
    kUmaTargetedHistogramFlag = 0x1,
  };

  enum HistogramType {
    HISTOGRAM,
    LINEAR_HISTOGRAM,
    SPARSE_HISTOGRAM,
  };

  virtual ~HistogramBase();

  const std::string& histogram_name() const { return histogram_name_; }
  int32_t flags() const { return flags_; }

  virtual HistogramType GetHistogramType() const = 0;

  // Whether the histogram was made with these arguments (after the
  // adjustments its FactoryGet applies).
  virtual bool HasConstructionArguments(
      Sample expected_minimum,
      Sample expected_maximum,
      uint32_t expected_bucket_count) const = 0;

  // Counts |value| in its bucket.
  virtual void Add(Sample value) = 0;

  // A copy of the counts at this moment.
  virtual std::unique_ptr<HistogramSamples> SnapshotSamples() const = 0;

 protected:
  HistogramBase(const std::string& name, int32_t flags);

 private:
  const std::string histogram_name_;
  const int32_t flags_;

  DISALLOW_COPY_AND_ASSIGN(HistogramBase);
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_BASE_H_
