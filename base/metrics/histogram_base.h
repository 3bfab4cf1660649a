#ifndef BASE_METRICS_HISTOGRAM_BASE_H_
#define BASE_METRICS_HISTOGRAM_BASE_H_

#include <stdint.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>

#include "base/macros.h"

namespace base {

class DictionaryValue;
class HistogramSamples;
class ListValue;
class Pickle;
class PickleIterator;

// A named distribution of int samples. Callers get one from a FactoryGet
// function, keep the pointer and never free it: histograms live as long as
// the process. Recording may happen on any thread and takes no lock.
class HistogramBase {
 public:
  typedef int32_t Sample;
  typedef int32_t Count;

  static constexpr Sample kSampleType_MAX = std::numeric_limits<Sample>::max();

  enum Flags {
    kNoFlags = 0,
    // Meant for upload by a metrics service (none runs in this program).
    kUmaTargetedHistogramFlag = 0x1,
    // A stability histogram; includes the targeted bit.
    kUmaStabilityHistogramFlag = 0x3,
    // A sample callback is registered for the name: every sample goes to it.
    kCallbackExists = 0x20,
    // The counters live in memory shared with other processes.
    kIsPersistent = 0x40,
  };

  // The values are stored with histograms in shared memory: never renumber.
  enum HistogramType {
    HISTOGRAM = 0,
    LINEAR_HISTOGRAM = 1,
    BOOLEAN_HISTOGRAM = 2,
    CUSTOM_HISTOGRAM = 3,
    SPARSE_HISTOGRAM = 4,
  };

  // What FindCorruption() found, as bits.
  enum Inconsistency : uint32_t {
    NO_INCONSISTENCIES = 0x0,
    RANGE_CHECKSUM_ERROR = 0x1,
    BUCKET_ORDER_ERROR = 0x2,
    COUNT_HIGH_ERROR = 0x4,
    COUNT_LOW_ERROR = 0x8,
  };

  virtual ~HistogramBase();

  const std::string& histogram_name() const { return histogram_name_; }
  int32_t flags() const { return flags_.load(std::memory_order_relaxed); }
  void SetFlags(int32_t flags);
  void ClearFlags(int32_t flags);

  // The first 8 bytes of the MD5 of the name, big-endian.
  virtual uint64_t name_hash() const = 0;

  virtual HistogramType GetHistogramType() const = 0;

  // Whether the histogram was made with these arguments (after the
  // adjustments its FactoryGet applies).
  virtual bool HasConstructionArguments(
      Sample expected_minimum,
      Sample expected_maximum,
      uint32_t expected_bucket_count) const = 0;

  // Counts |value| once.
  virtual void Add(Sample value) = 0;
  // Counts |value| |count| times; a count below 1 counts nothing.
  virtual void AddCount(Sample value, int count) = 0;

  virtual void AddSamples(const HistogramSamples& samples) = 0;
  // Adds samples written by HistogramSamples::Serialize(); false for a
  // pickle that does not fit this histogram (see there).
  [[nodiscard]] virtual bool AddSamplesFromPickle(PickleIterator* iter) = 0;

  // The Inconsistency bits of |samples| taken from this histogram.
  virtual uint32_t FindCorruption(const HistogramSamples& samples) const;

  // A copy of the counts at this moment.
  virtual std::unique_ptr<HistogramSamples> SnapshotSamples() const = 0;
  // The counts added since the last delta, which become logged.
  virtual std::unique_ptr<HistogramSamples> SnapshotDelta() = 0;
  // The counts since the last delta, without logging them: for the last
  // report before the process ends.
  virtual std::unique_ptr<HistogramSamples> SnapshotFinalDelta() const = 0;

  // Renderings of the counts with a bar graph: as plain text lines, and as
  // an HTML block.
  virtual void WriteHTMLGraph(std::string* output) const;
  virtual void WriteAscii(std::string* output) const;

  // The kind and layout: "type" (as HistogramTypeToString), and for bucketed
  // histograms "min", "max" and "bucket_count".
  virtual void GetParameters(DictionaryValue* params) const = 0;

  // The total count, the sum, and one dictionary per non-empty bucket with
  // "low", "high" (left out for the last bucket) and "count".
  virtual void GetCountAndBucketData(Count* count,
                                     int64_t* sum,
                                     ListValue* buckets) const = 0;

  // Writes the type, then what identifies the histogram (see
  // SerializeInfoImpl), for DeserializeHistogramInfo().
  [[nodiscard]] bool SerializeInfo(Pickle* pickle) const;

 protected:
  HistogramBase(const std::string& name, int32_t flags);

  // Name, flags and layout, in the order each kind defines.
  [[nodiscard]] virtual bool SerializeInfoImpl(Pickle* pickle) const = 0;

  // The text rendering, each line ended by |newline|.
  virtual void WriteAsciiImpl(const std::string& newline,
                              std::string* output) const = 0;

  // Runs the sample callback registered for the name, if there is one.
  void FindAndRunCallback(Sample sample) const;

  // The first line of a rendering: "Histogram: NAME recorded N samples",
  // then |mean_text|, then the flags when there are any.
  void WriteAsciiHeader(Count sample_count,
                        const std::string& mean_text,
                        std::string* output) const;

  // The bar of a rendering: |current_size| against |max_size| in 72 columns.
  static void WriteAsciiBucketGraph(double current_size,
                                    double max_size,
                                    std::string* output);

 private:
  const std::string histogram_name_;
  std::atomic<int32_t> flags_;

  DISALLOW_COPY_AND_ASSIGN(HistogramBase);
};

// "HISTOGRAM", "LINEAR_HISTOGRAM", ..., "UNKNOWN".
std::string HistogramTypeToString(HistogramBase::HistogramType type);

// The histogram that |iter| describes (as SerializeInfo() wrote it), got
// through its factory; null when the data is malformed, the layout is not
// one this process would make (its checksum included), or a histogram of
// the name exists with another kind or layout. The data comes from
// elsewhere: it is checked, never trusted.
HistogramBase* DeserializeHistogramInfo(PickleIterator* iter);

// The name hash of histogram |name| (see HistogramBase::name_hash).
uint64_t HashMetricName(const std::string& name);

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_BASE_H_
