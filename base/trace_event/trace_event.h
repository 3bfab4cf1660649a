#ifndef BASE_TRACE_EVENT_TRACE_EVENT_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_H_

// Trace event call sites. Each site looks its category's enabled-flags byte
// up once, caches the pointer in a static, and does the rest (evaluating
// its arguments included) only when the byte has an enabled bit set. Tracing
// is never on in this program, so the sites cost one load and a branch.
//
//   TRACE_EVENT0("base", "File::Initialize");
//   TRACE_EVENT2("toplevel", "MessageLoop::RunTask",
//                "src_file", location.file_name(),
//                "src_func", location.function_name());
//   TRACE_EVENT_WITH_FLOW0(TRACE_DISABLED_BY_DEFAULT("toplevel.flow"),
//                          "MessageLoop::PostTask", TRACE_ID_MANGLE(id),
//                          TRACE_EVENT_FLAG_FLOW_OUT);
//
// The scoped forms record a complete event that lasts until the end of the
// enclosing scope.

#include <stdint.h>
#include <string.h>

#include <string>
#include <type_traits>

#include "base/macros.h"
#include "base/trace_event/trace_log.h"

// Phases.
#define TRACE_EVENT_PHASE_BEGIN ('B')
#define TRACE_EVENT_PHASE_END ('E')
#define TRACE_EVENT_PHASE_COMPLETE ('X')
#define TRACE_EVENT_PHASE_INSTANT ('I')
#define TRACE_EVENT_PHASE_FLOW_BEGIN ('s')
#define TRACE_EVENT_PHASE_FLOW_STEP ('t')
#define TRACE_EVENT_PHASE_FLOW_END ('f')

// Event flags.
#define TRACE_EVENT_FLAG_NONE (static_cast<unsigned int>(0))
#define TRACE_EVENT_FLAG_COPY (static_cast<unsigned int>(1 << 0))
#define TRACE_EVENT_FLAG_HAS_ID (static_cast<unsigned int>(1 << 1))
#define TRACE_EVENT_FLAG_FLOW_IN (static_cast<unsigned int>(1 << 8))
#define TRACE_EVENT_FLAG_FLOW_OUT (static_cast<unsigned int>(1 << 9))

// Argument value types.
#define TRACE_VALUE_TYPE_BOOL (static_cast<unsigned char>(1))
#define TRACE_VALUE_TYPE_UINT (static_cast<unsigned char>(2))
#define TRACE_VALUE_TYPE_INT (static_cast<unsigned char>(3))
#define TRACE_VALUE_TYPE_DOUBLE (static_cast<unsigned char>(4))
#define TRACE_VALUE_TYPE_POINTER (static_cast<unsigned char>(5))
#define TRACE_VALUE_TYPE_STRING (static_cast<unsigned char>(6))
#define TRACE_VALUE_TYPE_COPY_STRING (static_cast<unsigned char>(7))

// A category that is off unless named explicitly when tracing starts.
#define TRACE_DISABLED_BY_DEFAULT(name) "disabled-by-default-" name

// Flow ids are only compared within this process.
#define TRACE_ID_MANGLE(id) (static_cast<unsigned long long>(id))

#define TRACE_EVENT0(category_group, name)                 \
  INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, 0, \
                                  TRACE_EVENT_FLAG_NONE)
#define TRACE_EVENT1(category_group, name, arg1_name, arg1_val) \
  INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, 0,      \
                                  TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val)
#define TRACE_EVENT2(category_group, name, arg1_name, arg1_val, arg2_name,    \
                     arg2_val)                                                \
  INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, 0,                    \
                                  TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val, \
                                  arg2_name, arg2_val)

// A scoped event bound to the flow |bind_id|; |flow_flags| says whether the
// flow enters (TRACE_EVENT_FLAG_FLOW_IN) or leaves (..._FLOW_OUT) here.
#define TRACE_EVENT_WITH_FLOW0(category_group, name, bind_id, flow_flags) \
  INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, bind_id, flow_flags)
#define TRACE_EVENT_WITH_FLOW1(category_group, name, bind_id, flow_flags,    \
                               arg1_name, arg1_val)                          \
  INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, bind_id, flow_flags, \
                                  arg1_name, arg1_val)

// Sets |ret| to whether |category_group| is enabled.
#define TRACE_EVENT_CATEGORY_GROUP_ENABLED(category_group, ret) \
  do {                                                          \
    INTERNAL_TRACE_EVENT_GET_CATEGORY_INFO(category_group);     \
    *(ret) = INTERNAL_TRACE_EVENT_CATEGORY_ENABLED();           \
  } while (0)

// Implementation.

#define INTERNAL_TRACE_EVENT_UID3(a, b) trace_event_unique_##a##b
#define INTERNAL_TRACE_EVENT_UID2(a, b) INTERNAL_TRACE_EVENT_UID3(a, b)
#define INTERNAL_TRACE_EVENT_UID(name) INTERNAL_TRACE_EVENT_UID2(name, __LINE__)

#define INTERNAL_TRACE_EVENT_GET_CATEGORY_INFO(category_group)                 \
  static const unsigned char* const INTERNAL_TRACE_EVENT_UID(category_flags) = \
      ::base::trace_event::TraceLog::GetCategoryGroupEnabled(category_group)

#define INTERNAL_TRACE_EVENT_CATEGORY_ENABLED() \
  (*INTERNAL_TRACE_EVENT_UID(category_flags) &  \
   ::base::trace_event::TraceLog::kEnabledForAnyMask)

// The variable arguments are the flags and then up to two name/value pairs.
#define INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, bind_id, ...)  \
  INTERNAL_TRACE_EVENT_GET_CATEGORY_INFO(category_group);                    \
  ::base::trace_event::internal::ScopedTracer INTERNAL_TRACE_EVENT_UID(      \
      tracer);                                                               \
  if (INTERNAL_TRACE_EVENT_CATEGORY_ENABLED()) {                             \
    ::base::trace_event::TraceEventHandle INTERNAL_TRACE_EVENT_UID(handle) = \
        ::base::trace_event::internal::AddTraceEvent(                        \
            TRACE_EVENT_PHASE_COMPLETE,                                      \
            INTERNAL_TRACE_EVENT_UID(category_flags), name, bind_id,         \
            __VA_ARGS__);                                                    \
    INTERNAL_TRACE_EVENT_UID(tracer).Initialize(                             \
        INTERNAL_TRACE_EVENT_UID(category_flags), name,                      \
        INTERNAL_TRACE_EVENT_UID(handle));                                   \
  }

namespace base {
namespace trace_event {
namespace internal {

// Records an event now, on the calling thread.
TraceEventHandle AddTraceEventNow(char phase,
                                  const unsigned char* category_group_enabled,
                                  const char* name,
                                  unsigned long long bind_id,
                                  int num_args,
                                  const char* const* arg_names,
                                  const unsigned char* arg_types,
                                  const unsigned long long* arg_values,
                                  unsigned int flags);

// The type code and the 64-bit form of one argument value. A string value
// is passed as a pointer that the trace log copies when it records.
template <typename T>
void SetTraceValue(const T& arg,
                   unsigned char* type,
                   unsigned long long* value) {
  if constexpr (std::is_same<T, bool>::value) {
    *type = TRACE_VALUE_TYPE_BOOL;
    *value = arg ? 1 : 0;
  } else if constexpr (std::is_enum<T>::value) {
    SetTraceValue(static_cast<typename std::underlying_type<T>::type>(arg),
                  type, value);
  } else if constexpr (std::is_integral<T>::value) {
    *type =
        std::is_signed<T>::value ? TRACE_VALUE_TYPE_INT : TRACE_VALUE_TYPE_UINT;
    *value = static_cast<unsigned long long>(arg);
  } else if constexpr (std::is_floating_point<T>::value) {
    const double d = arg;
    *type = TRACE_VALUE_TYPE_DOUBLE;
    memcpy(value, &d, sizeof(d));
  } else if constexpr (std::is_convertible<const T&, const char*>::value) {
    *type = TRACE_VALUE_TYPE_STRING;
    *value = reinterpret_cast<uintptr_t>(static_cast<const char*>(arg));
  } else if constexpr (std::is_same<T, std::string>::value) {
    *type = TRACE_VALUE_TYPE_COPY_STRING;
    *value = reinterpret_cast<uintptr_t>(arg.c_str());
  } else {
    static_assert(std::is_pointer<T>::value, "unsupported trace value type");
    *type = TRACE_VALUE_TYPE_POINTER;
    *value = reinterpret_cast<uintptr_t>(arg);
  }
}

inline TraceEventHandle AddTraceEvent(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    unsigned long long bind_id,
    unsigned int flags) {
  return AddTraceEventNow(phase, category_group_enabled, name, bind_id, 0,
                          nullptr, nullptr, nullptr, flags);
}

template <class Arg1>
TraceEventHandle AddTraceEvent(char phase,
                               const unsigned char* category_group_enabled,
                               const char* name,
                               unsigned long long bind_id,
                               unsigned int flags,
                               const char* arg1_name,
                               const Arg1& arg1_val) {
  unsigned char types[1];
  unsigned long long values[1];
  SetTraceValue(arg1_val, &types[0], &values[0]);
  return AddTraceEventNow(phase, category_group_enabled, name, bind_id, 1,
                          &arg1_name, types, values, flags);
}

template <class Arg1, class Arg2>
TraceEventHandle AddTraceEvent(char phase,
                               const unsigned char* category_group_enabled,
                               const char* name,
                               unsigned long long bind_id,
                               unsigned int flags,
                               const char* arg1_name,
                               const Arg1& arg1_val,
                               const char* arg2_name,
                               const Arg2& arg2_val) {
  const char* names[2] = {arg1_name, arg2_name};
  unsigned char types[2];
  unsigned long long values[2];
  SetTraceValue(arg1_val, &types[0], &values[0]);
  SetTraceValue(arg2_val, &types[1], &values[1]);
  return AddTraceEventNow(phase, category_group_enabled, name, bind_id, 2,
                          names, types, values, flags);
}

// Ends the scoped event of a call site when the scope ends, if it began.
class ScopedTracer {
 public:
  ScopedTracer() : category_group_enabled_(nullptr), name_(nullptr) {}

  ~ScopedTracer() {
    if (category_group_enabled_ && *category_group_enabled_) {
      TraceLog::GetInstance()->UpdateTraceEventDuration(category_group_enabled_,
                                                        name_, handle_);
    }
  }

  void Initialize(const unsigned char* category_group_enabled,
                  const char* name,
                  TraceEventHandle handle) {
    category_group_enabled_ = category_group_enabled;
    name_ = name;
    handle_ = handle;
  }

 private:
  const unsigned char* category_group_enabled_;
  const char* name_;
  TraceEventHandle handle_;

  DISALLOW_COPY_AND_ASSIGN(ScopedTracer);
};

}  // namespace internal
}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_H_
