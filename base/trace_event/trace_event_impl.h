#ifndef BASE_TRACE_EVENT_TRACE_EVENT_IMPL_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_IMPL_H_

// One recorded trace event and the argument values that it can carry.
//
//   TraceEvent event;
//   const char* arg_names[] = {"src_file"};
//   const unsigned char arg_types[] = {TRACE_VALUE_TYPE_STRING};
//   const unsigned long long arg_values[] = {
//       reinterpret_cast<uintptr_t>(location.file_name())};
//   event.Initialize(thread_id, TimeTicks::Now(), ThreadTicks(),
//                    TRACE_EVENT_PHASE_COMPLETE, category_group_enabled,
//                    "MessageLoop::RunTask", /*scope=*/nullptr, /*id=*/0,
//                    /*bind_id=*/0, 1, arg_names, arg_types, arg_values,
//                    /*convertable_values=*/nullptr, TRACE_EVENT_FLAG_NONE);
//   ...
//   event.UpdateDuration(TimeTicks::Now(), ThreadTicks::Now());
//   std::string json;
//   event.AppendAsJSON(&json, ArgumentFilterPredicate());
//
// An event lives in a slot of a trace buffer chunk, which reuses it through
// Reset(), or on the heap. It is not thread-safe: the trace log hands each
// slot to one writer at a time.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <sstream>
#include <string>

#include "base/callback.h"
#include "base/macros.h"
#include "base/time/time.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;

// An argument value that knows its own trace form (argument type
// TRACE_VALUE_TYPE_CONVERTABLE). The event owns it.
class ConvertableToTraceFormat {
 public:
  ConvertableToTraceFormat() = default;
  virtual ~ConvertableToTraceFormat() = default;

  // Appends the value's JSON form to |out|; what is appended must be one
  // complete JSON value.
  virtual void AppendAsTraceFormat(std::string* out) const = 0;

  // Adds the value's memory to |overhead|. Without an override the value
  // counts as one "ConvertableToTraceFormat(Unknown)" of 8 bytes.
  virtual void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

  // The JSON form on its own.
  std::string ToString() const {
    std::string result;
    AppendAsTraceFormat(&result);
    return result;
  }

 private:
  DISALLOW_COPY_AND_ASSIGN(ConvertableToTraceFormat);
};

// The most arguments that one event keeps; further ones are dropped.
const int kTraceMaxNumArgs = 2;

// Decides, for one argument name, whether its value may be written.
typedef Callback<bool(const char* arg_name)> ArgumentNameFilterPredicate;

// Decides whether the arguments of an event of |category_group_name| named
// |event_name| may be written at all. When it accepts the event it may set
// |arg_name_filter| to a predicate that then decides argument by argument
// (left null, every argument is written).
typedef Callback<bool(const char* category_group_name,
                      const char* event_name,
                      ArgumentNameFilterPredicate* arg_name_filter)>
    ArgumentFilterPredicate;

class TraceEvent {
 public:
  // One argument value as the trace macros store it in 64 bits; the
  // argument's type (TRACE_VALUE_TYPE_*) says which member is meant.
  union TraceValue {
    bool as_bool;
    unsigned long long as_uint;
    long long as_int;
    double as_double;
    const void* as_pointer;
    const char* as_string;
  };

  // An empty slot: no name, duration -1.
  TraceEvent();
  // Frees the copied strings and the convertable values.
  ~TraceEvent();

  // Takes over every field that Initialize() sets from |other| (its copied
  // strings and convertable values by transfer), then destroys |other|.
  void MoveFrom(std::unique_ptr<TraceEvent> other);

  // Fills the event. |category_group_enabled| is the category's enabled
  // byte from TraceLog (its address names the category group). At most
  // kTraceMaxNumArgs of the |num_args| arguments are kept; a value of type
  // TRACE_VALUE_TYPE_CONVERTABLE is taken out of |convertable_values|
  // (which may be null when no argument has that type).
  // Copying: with TRACE_EVENT_FLAG_COPY in |flags| the name, the scope and
  // the argument names are copied and string arguments become copied
  // strings; every copied-string argument has its text copied. All copies
  // share one allocation, so the caller's strings need only outlive this
  // call; the other pointers must outlive the event.
  // With TRACE_EVENT_FLAG_HAS_PROCESS_ID in |flags|, |thread_id| is a
  // process id.
  void Initialize(int thread_id,
                  TimeTicks timestamp,
                  ThreadTicks thread_timestamp,
                  char phase,
                  const unsigned char* category_group_enabled,
                  const char* name,
                  const char* scope,
                  unsigned long long id,
                  unsigned long long bind_id,
                  int num_args,
                  const char* const* arg_names,
                  const unsigned char* arg_types,
                  const unsigned long long* arg_values,
                  std::unique_ptr<ConvertableToTraceFormat>* convertable_values,
                  unsigned int flags);

  // Frees the copied strings and convertable values and sets the durations
  // back to -1, so that the slot can be filled again.
  void Reset();

  // Closes a complete event: the duration is |now| less the timestamp, and
  // the thread duration |thread_now| less the thread timestamp when the
  // event has a thread timestamp.
  void UpdateDuration(const TimeTicks& now, const ThreadTicks& thread_now);

  // Adds the event's memory, its copied strings and its convertable values
  // to |overhead|.
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

  // Appends the event as one JSON object of the trace-event format. Every
  // name and string value is escaped, so no text can break the JSON. When
  // |argument_filter_predicate| is not null it decides which argument
  // values are written; refused ones read "__stripped__".
  void AppendAsJSON(
      std::string* out,
      const ArgumentFilterPredicate& argument_filter_predicate) const;

  // One line for console echo: name[category]{, arg:value...}.
  void AppendPrettyPrinted(std::ostringstream* out) const;

  // Appends |value| of |type| (TRACE_VALUE_TYPE_*, convertable excepted) as
  // JSON. Doubles keep a '.' or an exponent so that they read back as
  // doubles; NaN and the infinities are written as the strings "NaN",
  // "Infinity" and "-Infinity"; a null string is written as "NULL".
  // Unknown types write nothing.
  static void AppendValueAsJSON(unsigned char type,
                                TraceValue value,
                                std::string* out);

  TimeTicks timestamp() const { return timestamp_; }
  ThreadTicks thread_timestamp() const { return thread_timestamp_; }
  char phase() const { return phase_; }
  int thread_id() const { return thread_id_; }
  // Both -1 until the event is closed (the thread duration stays -1 for an
  // event without a thread timestamp).
  TimeDelta duration() const { return duration_; }
  TimeDelta thread_duration() const { return thread_duration_; }
  const char* scope() const { return scope_; }
  unsigned long long id() const { return id_; }
  unsigned long long bind_id() const { return bind_id_; }
  unsigned int flags() const { return flags_; }
  const unsigned char* category_group_enabled() const {
    return category_group_enabled_;
  }
  const char* name() const { return name_; }
  // Argument |index| below kTraceMaxNumArgs; a null name ends the list.
  const char* arg_name(size_t index) const { return arg_names_[index]; }
  unsigned char arg_type(size_t index) const { return arg_types_[index]; }
  TraceValue arg_value(size_t index) const { return arg_values_[index]; }
  const ConvertableToTraceFormat* arg_convertable_value(size_t index) const {
    return convertable_values_[index].get();
  }
  // The copied strings, null when nothing was copied.
  const std::string* parameter_copy_storage() const {
    return parameter_copy_storage_.get();
  }

 private:
  // Appends the argument at |index| (name known non-null) as JSON.
  void AppendArgValueAsJSON(size_t index, std::string* out) const;

  TimeTicks timestamp_;
  ThreadTicks thread_timestamp_;
  TimeDelta duration_;
  TimeDelta thread_duration_;
  const char* scope_;
  unsigned long long id_;
  TraceValue arg_values_[kTraceMaxNumArgs];
  const char* arg_names_[kTraceMaxNumArgs];
  std::unique_ptr<ConvertableToTraceFormat>
      convertable_values_[kTraceMaxNumArgs];
  const unsigned char* category_group_enabled_;
  const char* name_;
  std::unique_ptr<std::string> parameter_copy_storage_;
  int thread_id_;
  unsigned int flags_;
  unsigned long long bind_id_;
  unsigned char arg_types_[kTraceMaxNumArgs];
  char phase_;

  DISALLOW_COPY_AND_ASSIGN(TraceEvent);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_IMPL_H_
