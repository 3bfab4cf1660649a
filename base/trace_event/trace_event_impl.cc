#include "base/trace_event/trace_event_impl.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/json/string_escape.h"
#include "base/logging.h"
#include "base/strings/fpconv.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

namespace {

// Sizes a copied string in the one allocation of an event's copies: its
// length with the terminator, nothing for a null string.
size_t CopyLength(const char* str) {
  return str ? strlen(str) + 1 : 0;
}

// Copies |*member| to |*buffer| (advancing it) and points |*member| at the
// copy. A null string stays null.
void CopyTraceEventParameter(char** buffer,
                             const char** member,
                             const char* end) {
  if (!*member)
    return;
  size_t written = strlen(*member) + 1;
  DCHECK_LE(*buffer + written, end);
  memcpy(*buffer, *member, written);
  *member = *buffer;
  *buffer += written;
}

// Appends |str| as a quoted JSON string. Bad UTF-8 is written as U+FFFD;
// the output is valid either way, which is all the trace needs.
void AppendQuoted(StringPiece str, std::string* out) {
  EscapeJSONString(str, /*put_in_quotes=*/true, out);
}

const char kStrippedValue[] = "\"__stripped__\"";

}  // namespace

void ConvertableToTraceFormat::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  // Without its own estimate a value counts as the object alone.
  overhead->Add("ConvertableToTraceFormat(Unknown)", sizeof(*this));
}

TraceEvent::TraceEvent()
    : duration_(TimeDelta::FromInternalValue(-1)),
      thread_duration_(TimeDelta::FromInternalValue(-1)),
      scope_(nullptr),
      id_(0u),
      category_group_enabled_(nullptr),
      name_(nullptr),
      thread_id_(0),
      flags_(0),
      bind_id_(0),
      phase_(TRACE_EVENT_PHASE_BEGIN) {
  for (int i = 0; i < kTraceMaxNumArgs; ++i) {
    arg_names_[i] = nullptr;
    arg_values_[i].as_uint = 0u;
    arg_types_[i] = TRACE_VALUE_TYPE_UINT;
  }
}

TraceEvent::~TraceEvent() = default;

void TraceEvent::MoveFrom(std::unique_ptr<TraceEvent> other) {
  timestamp_ = other->timestamp_;
  thread_timestamp_ = other->thread_timestamp_;
  duration_ = other->duration_;
  thread_duration_ = other->thread_duration_;
  scope_ = other->scope_;
  id_ = other->id_;
  category_group_enabled_ = other->category_group_enabled_;
  name_ = other->name_;
  thread_id_ = other->thread_id_;
  phase_ = other->phase_;
  flags_ = other->flags_;
  bind_id_ = other->bind_id_;
  // The copied strings move with their buffer, so the pointers into it stay
  // valid.
  parameter_copy_storage_ = std::move(other->parameter_copy_storage_);
  for (int i = 0; i < kTraceMaxNumArgs; ++i) {
    arg_names_[i] = other->arg_names_[i];
    arg_types_[i] = other->arg_types_[i];
    arg_values_[i] = other->arg_values_[i];
    convertable_values_[i] = std::move(other->convertable_values_[i]);
  }
}

void TraceEvent::Initialize(
    int thread_id,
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
    unsigned int flags) {
  timestamp_ = timestamp;
  thread_timestamp_ = thread_timestamp;
  // Both durations stay unknown until the event is closed; a thread
  // duration left at 0 would claim that an open event took no time.
  duration_ = TimeDelta::FromInternalValue(-1);
  thread_duration_ = TimeDelta::FromInternalValue(-1);
  scope_ = scope;
  id_ = id;
  category_group_enabled_ = category_group_enabled;
  name_ = name;
  thread_id_ = thread_id;
  phase_ = phase;
  flags_ = flags;
  bind_id_ = bind_id;

  // Arguments beyond the limit are dropped.
  const int kept_args = std::max(0, std::min(num_args, kTraceMaxNumArgs));
  int i = 0;
  for (; i < kept_args; ++i) {
    arg_names_[i] = arg_names[i];
    arg_types_[i] = arg_types[i];
    if (arg_types[i] == TRACE_VALUE_TYPE_CONVERTABLE) {
      DCHECK(convertable_values);
      if (convertable_values)
        convertable_values_[i] = std::move(convertable_values[i]);
      arg_values_[i].as_uint = 0u;
    } else {
      arg_values_[i].as_uint = arg_values[i];
      convertable_values_[i].reset();
    }
  }
  for (; i < kTraceMaxNumArgs; ++i) {
    arg_names_[i] = nullptr;
    arg_values_[i].as_uint = 0u;
    convertable_values_[i].reset();
    arg_types_[i] = TRACE_VALUE_TYPE_UINT;
  }

  const bool copy = (flags & TRACE_EVENT_FLAG_COPY) != 0;
  size_t alloc_size = 0;
  if (copy) {
    alloc_size += CopyLength(name) + CopyLength(scope);
    for (i = 0; i < kept_args; ++i) {
      alloc_size += CopyLength(arg_names_[i]);
      if (arg_types_[i] == TRACE_VALUE_TYPE_STRING)
        arg_types_[i] = TRACE_VALUE_TYPE_COPY_STRING;
    }
  }
  bool arg_is_copy[kTraceMaxNumArgs];
  for (i = 0; i < kTraceMaxNumArgs; ++i) {
    arg_is_copy[i] = arg_types_[i] == TRACE_VALUE_TYPE_COPY_STRING;
    if (arg_is_copy[i])
      alloc_size += CopyLength(arg_values_[i].as_string);
  }

  parameter_copy_storage_.reset();
  if (!alloc_size)
    return;
  parameter_copy_storage_.reset(new std::string(alloc_size, '\0'));
  char* ptr = &(*parameter_copy_storage_)[0];
  const char* end = ptr + alloc_size;
  if (copy) {
    CopyTraceEventParameter(&ptr, &name_, end);
    CopyTraceEventParameter(&ptr, &scope_, end);
    for (i = 0; i < kept_args; ++i)
      CopyTraceEventParameter(&ptr, &arg_names_[i], end);
  }
  for (i = 0; i < kTraceMaxNumArgs; ++i) {
    if (arg_is_copy[i])
      CopyTraceEventParameter(&ptr, &arg_values_[i].as_string, end);
  }
  DCHECK_EQ(end, ptr);
}

void TraceEvent::Reset() {
  // Only what holds memory matters: the next Initialize() sets the rest.
  duration_ = TimeDelta::FromInternalValue(-1);
  thread_duration_ = TimeDelta::FromInternalValue(-1);
  parameter_copy_storage_.reset();
  for (int i = 0; i < kTraceMaxNumArgs; ++i)
    convertable_values_[i].reset();
}

void TraceEvent::UpdateDuration(const TimeTicks& now,
                                const ThreadTicks& thread_now) {
  duration_ = now - timestamp_;
  // A thread time of 0 means that the thread clock was not read.
  if (!thread_timestamp_.is_null())
    thread_duration_ = thread_now - thread_timestamp_;
}

void TraceEvent::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  overhead->Add(kTraceEventTypeName, sizeof(*this));
  if (parameter_copy_storage_) {
    // Allocators hand out at least 32 bytes for a string and grow in steps
    // of 16.
    const size_t capacity =
        (parameter_copy_storage_->capacity() + 15) & ~static_cast<size_t>(15);
    overhead->Add("std::string",
                  sizeof(std::string) + std::max<size_t>(capacity, 32u));
  }
  for (int i = 0; i < kTraceMaxNumArgs; ++i) {
    if (arg_types_[i] == TRACE_VALUE_TYPE_CONVERTABLE &&
        convertable_values_[i]) {
      convertable_values_[i]->EstimateTraceMemoryOverhead(overhead);
    }
  }
}

// static
void TraceEvent::AppendValueAsJSON(unsigned char type,
                                   TraceEvent::TraceValue value,
                                   std::string* out) {
  switch (type) {
    case TRACE_VALUE_TYPE_BOOL:
      *out += value.as_bool ? "true" : "false";
      break;
    case TRACE_VALUE_TYPE_UINT:
      StringAppendF(out, "%llu", value.as_uint);
      break;
    case TRACE_VALUE_TYPE_INT:
      StringAppendF(out, "%lld", value.as_int);
      break;
    case TRACE_VALUE_TYPE_DOUBLE: {
      // JSON has no words for these, and a bare NaN would break the reader
      // of the trace; they are written as strings.
      const double val = value.as_double;
      if (std::isnan(val)) {
        *out += "\"NaN\"";
        break;
      }
      if (std::isinf(val)) {
        *out += val < 0 ? "\"-Infinity\"" : "\"Infinity\"";
        break;
      }
      char buffer[32];
      std::string real = fpconv::g_fmt(buffer, val);
      // The shortest form drops a zero integer part (".5") and the decimal
      // point of whole numbers ("3"); JSON needs the former, and the latter
      // would read back as an integer.
      if (real.find_first_of(".eE") == std::string::npos)
        real += ".0";
      if (real[0] == '.')
        real.insert(0, "0");
      else if (real.size() > 1 && real[0] == '-' && real[1] == '.')
        real.insert(1, "0");
      *out += real;
      break;
    }
    case TRACE_VALUE_TYPE_POINTER:
      StringAppendF(out, "\"0x%llx\"",
                    static_cast<unsigned long long>(
                        reinterpret_cast<uintptr_t>(value.as_pointer)));
      break;
    case TRACE_VALUE_TYPE_STRING:
    case TRACE_VALUE_TYPE_COPY_STRING:
      AppendQuoted(value.as_string ? value.as_string : "NULL", out);
      break;
    default:
      // Convertable values write themselves; other types have no form.
      break;
  }
}

void TraceEvent::AppendArgValueAsJSON(size_t index, std::string* out) const {
  if (arg_types_[index] == TRACE_VALUE_TYPE_CONVERTABLE) {
    // A convertable argument given without its object has no value to
    // write; null keeps the object valid JSON.
    if (convertable_values_[index])
      convertable_values_[index]->AppendAsTraceFormat(out);
    else
      *out += "null";
    return;
  }
  AppendValueAsJSON(arg_types_[index], arg_values_[index], out);
}

void TraceEvent::AppendAsJSON(
    std::string* out,
    const ArgumentFilterPredicate& argument_filter_predicate) const {
  int process_id;
  int thread_id;
  if ((flags_ & TRACE_EVENT_FLAG_HAS_PROCESS_ID) && thread_id_ != 0) {
    process_id = thread_id_;
    thread_id = -1;
  } else {
    process_id = TraceLog::GetInstance()->process_id();
    thread_id = thread_id_;
  }
  const char* category_group_name =
      TraceLog::GetCategoryGroupName(category_group_enabled_);

  // Every name is escaped, not only the event name and string values: a
  // category, scope or argument name with a quote or a control character
  // would otherwise end the string early and break the whole trace.
  StringAppendF(out, "{\"pid\":%i,\"tid\":%i,\"ts\":%lld,\"ph\":", process_id,
                thread_id,
                static_cast<long long>(timestamp_.ToInternalValue()));
  AppendQuoted(StringPiece(&phase_, 1), out);
  *out += ",\"cat\":";
  AppendQuoted(category_group_name, out);
  *out += ",\"name\":";
  AppendQuoted(name_, out);
  *out += ",\"args\":";

  ArgumentNameFilterPredicate argument_name_filter_predicate;
  bool strip_args =
      arg_names_[0] && !argument_filter_predicate.is_null() &&
      !argument_filter_predicate.Run(category_group_name, name_,
                                     &argument_name_filter_predicate);
  if (strip_args) {
    *out += kStrippedValue;
  } else {
    *out += "{";
    for (int i = 0; i < kTraceMaxNumArgs && arg_names_[i]; ++i) {
      if (i > 0)
        *out += ",";
      AppendQuoted(arg_names_[i], out);
      *out += ":";
      if (!argument_name_filter_predicate.is_null() &&
          !argument_name_filter_predicate.Run(arg_names_[i])) {
        *out += kStrippedValue;
      } else {
        AppendArgValueAsJSON(i, out);
      }
    }
    *out += "}";
  }

  if (phase_ == TRACE_EVENT_PHASE_COMPLETE) {
    const long long duration = duration_.ToInternalValue();
    if (duration != -1)
      StringAppendF(out, ",\"dur\":%lld", duration);
    const long long thread_duration = thread_duration_.ToInternalValue();
    if (!thread_timestamp_.is_null() && thread_duration != -1)
      StringAppendF(out, ",\"tdur\":%lld", thread_duration);
  }

  if (!thread_timestamp_.is_null()) {
    StringAppendF(out, ",\"tts\":%lld",
                  static_cast<long long>(thread_timestamp_.ToInternalValue()));
  }

  if (flags_ & TRACE_EVENT_FLAG_ASYNC_TTS)
    *out += ", \"use_async_tts\":1";

  // Exactly one kind of id is written; events that carry several kinds
  // are ambiguous, so they keep their scope but write no id.
  const unsigned int id_flags =
      flags_ & (TRACE_EVENT_FLAG_HAS_ID | TRACE_EVENT_FLAG_HAS_LOCAL_ID |
                TRACE_EVENT_FLAG_HAS_GLOBAL_ID);
  if (id_flags) {
    if (scope_) {
      *out += ",\"scope\":";
      AppendQuoted(scope_, out);
    }
    switch (id_flags) {
      case TRACE_EVENT_FLAG_HAS_ID:
        StringAppendF(out, ",\"id\":\"0x%llx\"", id_);
        break;
      case TRACE_EVENT_FLAG_HAS_LOCAL_ID:
        StringAppendF(out, ",\"id2\":{\"local\":\"0x%llx\"}", id_);
        break;
      case TRACE_EVENT_FLAG_HAS_GLOBAL_ID:
        StringAppendF(out, ",\"id2\":{\"global\":\"0x%llx\"}", id_);
        break;
      default:
        break;
    }
  }

  if (flags_ & TRACE_EVENT_FLAG_BIND_TO_ENCLOSING)
    *out += ",\"bp\":\"e\"";

  if ((flags_ & (TRACE_EVENT_FLAG_FLOW_OUT | TRACE_EVENT_FLAG_FLOW_IN)) ||
      phase_ == TRACE_EVENT_PHASE_BIND_IDS) {
    StringAppendF(out, ",\"bind_id\":\"0x%llx\"", bind_id_);
  }
  if (flags_ & TRACE_EVENT_FLAG_FLOW_IN)
    *out += ",\"flow_in\":true";
  if (flags_ & TRACE_EVENT_FLAG_FLOW_OUT)
    *out += ",\"flow_out\":true";

  if (phase_ == TRACE_EVENT_PHASE_INSTANT) {
    char scope = '?';
    switch (flags_ & TRACE_EVENT_FLAG_SCOPE_MASK) {
      case TRACE_EVENT_SCOPE_GLOBAL:
        scope = TRACE_EVENT_SCOPE_NAME_GLOBAL;
        break;
      case TRACE_EVENT_SCOPE_PROCESS:
        scope = TRACE_EVENT_SCOPE_NAME_PROCESS;
        break;
      case TRACE_EVENT_SCOPE_THREAD:
        scope = TRACE_EVENT_SCOPE_NAME_THREAD;
        break;
    }
    StringAppendF(out, ",\"s\":\"%c\"", scope);
  }

  *out += "}";
}

void TraceEvent::AppendPrettyPrinted(std::ostringstream* out) const {
  *out << name_ << "[";
  *out << TraceLog::GetCategoryGroupName(category_group_enabled_);
  *out << "]";
  if (arg_names_[0]) {
    *out << ", {";
    for (int i = 0; i < kTraceMaxNumArgs && arg_names_[i]; ++i) {
      if (i > 0)
        *out << ", ";
      *out << arg_names_[i] << ":";
      std::string value_as_text;
      AppendArgValueAsJSON(i, &value_as_text);
      *out << value_as_text;
    }
    *out << "}";
  }
}

}  // namespace trace_event
}  // namespace base
