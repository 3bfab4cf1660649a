#ifndef BASE_METRICS_STATISTICS_RECORDER_H_
#define BASE_METRICS_STATISTICS_RECORDER_H_

#include <memory>
#include <string>
#include <vector>

#include "base/macros.h"

namespace base {

class HistogramBase;

// The process-wide registry of histograms by name. Histograms registered
// here live until the process ends.
class StatisticsRecorder {
 public:
  // Registers |histogram| unless one of its name exists already, in which
  // case |histogram| is deleted. Returns the registered histogram.
  static HistogramBase* RegisterOrDeleteDuplicate(
      std::unique_ptr<HistogramBase> histogram);

  // The histogram |name|, or null.
  static HistogramBase* FindHistogram(const std::string& name);

  // Every registered histogram, ordered by name.
  static std::vector<HistogramBase*> GetHistograms();

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(StatisticsRecorder);
};

}  // namespace base

#endif  // BASE_METRICS_STATISTICS_RECORDER_H_
