#include "desktop/windows/installer/ui/progress_value.h"

#include <algorithm>

namespace installer {

namespace {

int64_t SumOfWeights(const std::vector<int32_t>& weights, size_t count) {
  int64_t sum = 0;
  for (size_t i = 0; i < count && i < weights.size(); ++i)
    sum += weights[i];
  return sum;
}

}  // namespace

int ComputeProgressValue(const std::vector<int32_t>& weights,
                         int phase,
                         uint32_t current_units,
                         uint32_t total_units) {
  if (phase < 0)
    return 0;
  const size_t index = static_cast<size_t>(phase);
  int64_t value = SumOfWeights(weights, index);
  if (index < weights.size() && total_units != 0) {
    // Byte counts of a download reach billions and a weight is up to
    // thousands: their product needs 64 bits (32 overflow above 4 MB with
    // weight 1000).
    value += static_cast<int64_t>(current_units) * weights[index] /
             static_cast<int64_t>(total_units);
  }
  return static_cast<int>(
      std::min<int64_t>(value, TotalProgressWeight(weights)));
}

int TotalProgressWeight(const std::vector<int32_t>& weights) {
  // A progress bar needs a range of at least 1.
  return static_cast<int>(std::max<int64_t>(
      1, std::min<int64_t>(SumOfWeights(weights, weights.size()), INT32_MAX)));
}

}  // namespace installer
