#include "desktop/windows/installer/ui/progress_value.h"

namespace installer {

int ComputeProgressValue(const std::vector<int32_t>& weights,
                         int phase,
                         uint32_t current_units,
                         uint32_t total_units) {
  return 0;
}

int TotalProgressWeight(const std::vector<int32_t>& weights) {
  return 1;
}

}  // namespace installer
