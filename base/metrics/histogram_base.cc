#include "base/metrics/histogram_base.h"

namespace base {

HistogramBase::HistogramBase(const std::string& name, int32_t flags)
    : histogram_name_(name), flags_(flags) {}

HistogramBase::~HistogramBase() = default;

}  // namespace base
