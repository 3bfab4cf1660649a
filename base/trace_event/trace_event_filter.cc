/*
 * Gives the filter base class its empty defaults, so a subclass has to supply only the
 * keep-or-drop decision.
 */
#include "base/trace_event/trace_event_filter.h"

namespace base {
namespace trace_event {

TraceEventFilter::TraceEventFilter() = default;

TraceEventFilter::~TraceEventFilter() = default;

void TraceEventFilter::EndEvent(const char* category_group,
                                const char* event_name) const {}

}  // namespace trace_event
}  // namespace base
