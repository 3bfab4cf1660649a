// The value of the installer's progress bar over its phases.
//
//   int value = ComputeProgressValue({1, 1000, 200, 1, 1, 100}, /*phase=*/2,
//                                    /*current_units=*/50,
//                                    /*total_units=*/100);  // 1101 of 1303

#ifndef DESKTOP_WINDOWS_INSTALLER_UI_PROGRESS_VALUE_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_PROGRESS_VALUE_H_

#include <stdint.h>

#include <vector>

namespace installer {

// The weights of the phases before |phase| plus the weight of |phase| times
// |current_units| / |total_units| (nothing of it when |total_units| is 0),
// truncated; computed in 64 bits and never beyond the sum of all weights.
int ComputeProgressValue(const std::vector<int32_t>& weights,
                         int phase,
                         uint32_t current_units,
                         uint32_t total_units);

// The sum of all weights, at least 1: the bar's full range.
int TotalProgressWeight(const std::vector<int32_t>& weights);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_PROGRESS_VALUE_H_
