// A filter that the trace log asks about each event of the categories a
// filter configuration names, before the event is recorded.
//
//   class OnlyShortNames : public TraceEventFilter {
//     bool FilterTraceEvent(const TraceEvent& event) const override {
//       return strlen(event.name()) < 8;
//     }
//   };
//
// An event is recorded when any filter of its category keeps it.

#ifndef BASE_TRACE_EVENT_TRACE_EVENT_FILTER_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_FILTER_H_

#include "base/macros.h"

namespace base {
namespace trace_event {

class TraceEvent;

class TraceEventFilter {
 public:
  TraceEventFilter();
  virtual ~TraceEventFilter();

  // True when |trace_event| may be recorded. Called on the adding thread,
  // with none of the log's locks held; trace calls made from here are
  // ignored.
  virtual bool FilterTraceEvent(const TraceEvent& trace_event) const = 0;

  // Told when the complete event |event_name| of |category_group| ends.
  // Does nothing unless overridden.
  virtual void EndEvent(const char* category_group,
                        const char* event_name) const;

 private:
  DISALLOW_COPY_AND_ASSIGN(TraceEventFilter);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_FILTER_H_
