/*
 * Turns a trace macro into at most one typed record. The macro caches the category byte's address
 * in a static named after the source line, tests the byte, and calls the AddTraceEvent overload
 * that fits the number of name/value pairs. The overload packs each value into a type code and 64
 * bits, puts convertables in a parallel array, folds the id's flags into the event's and calls
 * AddTraceEventNow. For a scoped event the returned handle then goes to a ScopedTracer, which
 * reports the duration when the scope is left.
 */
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

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/macros.h"
#include "base/trace_event/trace_log.h"

// Phases.
#define TRACE_EVENT_PHASE_BEGIN ('B')
#define TRACE_EVENT_PHASE_END ('E')
// One record stands for both begin and end: it is added on entry, and ScopedTracer updates its
// duration later through the handle.
#define TRACE_EVENT_PHASE_COMPLETE ('X')
#define TRACE_EVENT_PHASE_INSTANT ('I')
#define TRACE_EVENT_PHASE_ASYNC_BEGIN ('S')
#define TRACE_EVENT_PHASE_ASYNC_STEP_INTO ('T')
#define TRACE_EVENT_PHASE_ASYNC_STEP_PAST ('p')
#define TRACE_EVENT_PHASE_ASYNC_END ('F')
// Case matters in these codes: 'b', 'e' and 'n' are the nestable async phases, while 'B', 'E' and
// 'N' mean begin, end and create object.
#define TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN ('b')
#define TRACE_EVENT_PHASE_NESTABLE_ASYNC_END ('e')
#define TRACE_EVENT_PHASE_NESTABLE_ASYNC_INSTANT ('n')
#define TRACE_EVENT_PHASE_FLOW_BEGIN ('s')
#define TRACE_EVENT_PHASE_FLOW_STEP ('t')
#define TRACE_EVENT_PHASE_FLOW_END ('f')
#define TRACE_EVENT_PHASE_METADATA ('M')
#define TRACE_EVENT_PHASE_COUNTER ('C')
#define TRACE_EVENT_PHASE_SAMPLE ('P')
#define TRACE_EVENT_PHASE_CREATE_OBJECT ('N')
#define TRACE_EVENT_PHASE_SNAPSHOT_OBJECT ('O')
#define TRACE_EVENT_PHASE_DELETE_OBJECT ('D')
// The ETW export has no name for this phase or for '=', so it writes the character itself as the
// phase string.
#define TRACE_EVENT_PHASE_MEMORY_DUMP ('v')
#define TRACE_EVENT_PHASE_BIND_IDS ('=')

// Event flags.
#define TRACE_EVENT_FLAG_NONE (static_cast<unsigned int>(0))
#define TRACE_EVENT_FLAG_COPY (static_cast<unsigned int>(1 << 0))
// Set by TraceID whenever a value was given, which is how an id of 0 differs from no id at all.
#define TRACE_EVENT_FLAG_HAS_ID (static_cast<unsigned int>(1 << 1))
// Asks the log to mix the process into the id. One bit serves both the id and the bind id;
// AddTraceEvent sets it when either of them is mangled.
#define TRACE_EVENT_FLAG_MANGLE_ID (static_cast<unsigned int>(1 << 2))
// Bits 3 and 4 together hold the scope of an instant event as a two-bit number, not as two
// independent switches.
#define TRACE_EVENT_FLAG_SCOPE_OFFSET (static_cast<unsigned int>(1 << 3))
#define TRACE_EVENT_FLAG_SCOPE_EXTRA (static_cast<unsigned int>(1 << 4))
// Bit 5 is left out here and bit 10 below, so the values jump from 16 to 64 and from 512 to 2048.
#define TRACE_EVENT_FLAG_ASYNC_TTS (static_cast<unsigned int>(1 << 6))
#define TRACE_EVENT_FLAG_BIND_TO_ENCLOSING (static_cast<unsigned int>(1 << 7))
#define TRACE_EVENT_FLAG_FLOW_IN (static_cast<unsigned int>(1 << 8))
// In and out are separate bits, so an event in the middle of a flow can pass both: 256 | 512 =
// 768.
#define TRACE_EVENT_FLAG_FLOW_OUT (static_cast<unsigned int>(1 << 9))
#define TRACE_EVENT_FLAG_HAS_PROCESS_ID (static_cast<unsigned int>(1 << 11))
#define TRACE_EVENT_FLAG_HAS_LOCAL_ID (static_cast<unsigned int>(1 << 12))
#define TRACE_EVENT_FLAG_HAS_GLOBAL_ID (static_cast<unsigned int>(1 << 13))

// Cuts the scope back out of the flags: 8 | 16 = 24. Compare the result with the
// TRACE_EVENT_SCOPE_ values, which are already shifted into these bits. Flags without a scope read
// as global, because global is 0.
#define TRACE_EVENT_FLAG_SCOPE_MASK                          \
  (static_cast<unsigned int>(TRACE_EVENT_FLAG_SCOPE_OFFSET | \
                             TRACE_EVENT_FLAG_SCOPE_EXTRA))

// The scope of an instant event.
#define TRACE_EVENT_SCOPE_GLOBAL (static_cast<unsigned char>(0 << 3))
// Process is 8 and thread is 16, so a scope can be ORed straight into the event flags without
// touching the other bits.
#define TRACE_EVENT_SCOPE_PROCESS (static_cast<unsigned char>(1 << 3))
#define TRACE_EVENT_SCOPE_THREAD (static_cast<unsigned char>(2 << 3))

// How the JSON form names each scope of an instant event.
#define TRACE_EVENT_SCOPE_NAME_GLOBAL ('g')
#define TRACE_EVENT_SCOPE_NAME_PROCESS ('p')
#define TRACE_EVENT_SCOPE_NAME_THREAD ('t')

// Argument value types.
#define TRACE_VALUE_TYPE_BOOL (static_cast<unsigned char>(1))
#define TRACE_VALUE_TYPE_UINT (static_cast<unsigned char>(2))
// INT and UINT share the same 64 bits and only the code tells a reader how to take them: an int of
// -1 is stored as 0xFFFFFFFFFFFFFFFF with this code.
#define TRACE_VALUE_TYPE_INT (static_cast<unsigned char>(3))
#define TRACE_VALUE_TYPE_DOUBLE (static_cast<unsigned char>(4))
#define TRACE_VALUE_TYPE_POINTER (static_cast<unsigned char>(5))
#define TRACE_VALUE_TYPE_STRING (static_cast<unsigned char>(6))
// Chosen for std::string, while values that convert to const char* get TRACE_VALUE_TYPE_STRING. In
// both cases the 64 bits hold the address of the characters.
#define TRACE_VALUE_TYPE_COPY_STRING (static_cast<unsigned char>(7))
// The 64 bits are 0 for this type; the object itself sits at the same index in the array of
// convertable values.
#define TRACE_VALUE_TYPE_CONVERTABLE (static_cast<unsigned char>(8))

// A category that is off unless named explicitly when tracing starts.
#define TRACE_DISABLED_BY_DEFAULT(name) "disabled-by-default-" name

// An id that the trace log makes unique to this process (XORed with a hash
// of the process id), for ids such as addresses or counters that other
// processes may use too.
#define TRACE_ID_MANGLE(id) \
  ::base::trace_event::internal::TraceID::ForceMangle(id)

// The 0 is the bind id and turns into a TraceID that carries TRACE_EVENT_FLAG_HAS_ID.
// AddTraceEvent takes only the mangle bit from a bind id, so the event is still not marked as
// having an id. The scoped forms expand to several statements, the tracer's declaration among
// them, and so need a braced block around them.
#define TRACE_EVENT0(category_group, name)                 \
  INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, 0, \
                                  TRACE_EVENT_FLAG_NONE)
// The value must have no side effect that the program relies on. A unique_ptr given as the value
// is handed over only when the category is enabled; otherwise the caller still owns it.
#define TRACE_EVENT1(category_group, name, arg1_name, arg1_val) \
  INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, 0,      \
                                  TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val)
// Two pairs are the limit: AddTraceEvent has overloads for the flags followed by zero, one or two
// name/value pairs.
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
#define TRACE_EVENT_WITH_FLOW2(category_group, name, bind_id, flow_flags,    \
                               arg1_name, arg1_val, arg2_name, arg2_val)     \
  INTERNAL_TRACE_EVENT_ADD_SCOPED(category_group, name, bind_id, flow_flags, \
                                  arg1_name, arg1_val, arg2_name, arg2_val)

// An instant event; |scope| is TRACE_EVENT_SCOPE_GLOBAL, ..._PROCESS or
// ..._THREAD.
#define TRACE_EVENT_INSTANT0(category_group, name, scope)                   \
  INTERNAL_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_INSTANT, category_group, name, \
                           TRACE_EVENT_FLAG_NONE | (scope))
// The scope travels inside the flags argument: with TRACE_EVENT_SCOPE_THREAD the flags are 0 | 16
// = 16.
#define TRACE_EVENT_INSTANT1(category_group, name, scope, arg1_name, arg1_val) \
  INTERNAL_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_INSTANT, category_group, name,    \
                           TRACE_EVENT_FLAG_NONE | (scope), arg1_name,         \
                           arg1_val)

// Begin and end of an event spanning several scopes of one thread.
#define TRACE_EVENT_BEGIN0(category_group, name)                          \
  INTERNAL_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_BEGIN, category_group, name, \
                           TRACE_EVENT_FLAG_NONE)
// Nothing closes this event by itself, unlike the scoped forms, so each path out of the work has
// to reach a matching TRACE_EVENT_END.
#define TRACE_EVENT_BEGIN1(category_group, name, arg1_name, arg1_val)     \
  INTERNAL_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_BEGIN, category_group, name, \
                           TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val)
#define TRACE_EVENT_END0(category_group, name)                          \
  INTERNAL_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_END, category_group, name, \
                           TRACE_EVENT_FLAG_NONE)
#define TRACE_EVENT_END1(category_group, name, arg1_name, arg1_val)     \
  INTERNAL_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_END, category_group, name, \
                           TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val)

// Nestable async events: a begin and an end with the same |id| (an integer
// or TRACE_ID_MANGLE(...)) bracket work that may cross threads.
#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN0(category_group, name, id)        \
  INTERNAL_TRACE_EVENT_ADD_WITH_ID(TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN, \
                                   category_group, name, id,               \
                                   TRACE_EVENT_FLAG_NONE)
#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN1(category_group, name, id, arg1_name, \
                                          arg1_val)                            \
  INTERNAL_TRACE_EVENT_ADD_WITH_ID(TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN,     \
                                   category_group, name, id,                   \
                                   TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val)
#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN2(category_group, name, id, arg1_name, \
                                          arg1_val, arg2_name, arg2_val)       \
  INTERNAL_TRACE_EVENT_ADD_WITH_ID(                                            \
      TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN, category_group, name, id,        \
      TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val, arg2_name, arg2_val)
// Give the id in the same form as at the begin. A plain 7 and TRACE_ID_MANGLE(7) have the same raw
// value but reach the log with different flags.
#define TRACE_EVENT_NESTABLE_ASYNC_END0(category_group, name, id)        \
  INTERNAL_TRACE_EVENT_ADD_WITH_ID(TRACE_EVENT_PHASE_NESTABLE_ASYNC_END, \
                                   category_group, name, id,             \
                                   TRACE_EVENT_FLAG_NONE)
#define TRACE_EVENT_NESTABLE_ASYNC_END1(category_group, name, id, arg1_name, \
                                        arg1_val)                            \
  INTERNAL_TRACE_EVENT_ADD_WITH_ID(TRACE_EVENT_PHASE_NESTABLE_ASYNC_END,     \
                                   category_group, name, id,                 \
                                   TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val)
#define TRACE_EVENT_NESTABLE_ASYNC_END2(category_group, name, id, arg1_name, \
                                        arg1_val, arg2_name, arg2_val)       \
  INTERNAL_TRACE_EVENT_ADD_WITH_ID(                                          \
      TRACE_EVENT_PHASE_NESTABLE_ASYNC_END, category_group, name, id,        \
      TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val, arg2_name, arg2_val)
#define TRACE_EVENT_NESTABLE_ASYNC_INSTANT0(category_group, name, id)        \
  INTERNAL_TRACE_EVENT_ADD_WITH_ID(TRACE_EVENT_PHASE_NESTABLE_ASYNC_INSTANT, \
                                   category_group, name, id,                 \
                                   TRACE_EVENT_FLAG_NONE)

// Sets |ret| to whether |category_group| is enabled.
#define TRACE_EVENT_CATEGORY_GROUP_ENABLED(category_group, ret) \
  do {                                                          \
    INTERNAL_TRACE_EVENT_GET_CATEGORY_INFO(category_group);     \
    *(ret) = INTERNAL_TRACE_EVENT_CATEGORY_ENABLED();           \
  } while (0)

// The enabled byte of |category_group|, for callers that keep it.
#define TRACE_EVENT_API_GET_CATEGORY_GROUP_ENABLED \
  ::base::trace_event::TraceLog::GetCategoryGroupEnabled

// Keeps a metadata event with one convertable argument, written when
// recording ends: (enabled byte, name, arg_name, convertable value).
#define TRACE_EVENT_API_ADD_METADATA_EVENT \
  ::base::trace_event::internal::AddMetadataEvent

// Implementation.

#define INTERNAL_TRACE_EVENT_UID3(a, b) trace_event_unique_##a##b
// The extra step is needed because operands of ## are not macro-expanded: pasting directly would
// give a name ending in __LINE__ instead of the number.
#define INTERNAL_TRACE_EVENT_UID2(a, b) INTERNAL_TRACE_EVENT_UID3(a, b)
#define INTERNAL_TRACE_EVENT_UID(name) INTERNAL_TRACE_EVENT_UID2(name, __LINE__)

// The lookup runs the first time control gets here, and the language makes that initialisation
// thread-safe. Later passes ignore |category_group|, so it must be the same on each pass through a
// given site.
#define INTERNAL_TRACE_EVENT_GET_CATEGORY_INFO(category_group)                 \
  static const unsigned char* const INTERNAL_TRACE_EVENT_UID(category_flags) = \
      ::base::trace_event::TraceLog::GetCategoryGroupEnabled(category_group)

// The pointer is cached but the byte is read anew on each pass, so switching a category on or off
// reaches sites that have already run. The result is the masked bits, not strictly 0 or 1.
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
            INTERNAL_TRACE_EVENT_UID(category_flags), name,                  \
            ::base::trace_event::internal::TraceID(), bind_id, __VA_ARGS__); \
    INTERNAL_TRACE_EVENT_UID(tracer).Initialize(                             \
        INTERNAL_TRACE_EVENT_UID(category_flags), name,                      \
        INTERNAL_TRACE_EVENT_UID(handle));                                   \
  }

// One event of |phase|; the variable arguments as above.
#define INTERNAL_TRACE_EVENT_ADD(phase, category_group, name, ...) \
  do {                                                             \
    INTERNAL_TRACE_EVENT_GET_CATEGORY_INFO(category_group);        \
    if (INTERNAL_TRACE_EVENT_CATEGORY_ENABLED()) {                 \
      ::base::trace_event::internal::AddTraceEvent(                \
          phase, INTERNAL_TRACE_EVENT_UID(category_flags), name,   \
          ::base::trace_event::internal::TraceID(),                \
          ::base::trace_event::internal::TraceID(), __VA_ARGS__);  \
    }                                                              \
  } while (0)

// One event of |phase| with the id |id|; the variable arguments as above.
#define INTERNAL_TRACE_EVENT_ADD_WITH_ID(phase, category_group, name, id, ...) \
  do {                                                                         \
    INTERNAL_TRACE_EVENT_GET_CATEGORY_INFO(category_group);                    \
    if (INTERNAL_TRACE_EVENT_CATEGORY_ENABLED()) {                             \
      ::base::trace_event::internal::AddTraceEvent(                            \
          phase, INTERNAL_TRACE_EVENT_UID(category_flags), name,               \
          ::base::trace_event::internal::TraceID(id),                          \
          ::base::trace_event::internal::TraceID(), __VA_ARGS__);              \
    }                                                                          \
  } while (0)

namespace base {
namespace trace_event {

// The AddTraceEvent templates destroy unique_ptrs to this class, so its full definition has to be
// visible wherever a convertable argument is passed.
class ConvertableToTraceFormat;

namespace internal {

// An event id or bind id as the macros take it: an integer, or
// TRACE_ID_MANGLE(integer) for one that the log makes process-unique.
class TraceID {
 public:
  // A distinct type, so that overload resolution can tell an id to be mangled from a plain integer
  // of the same value. The constructor uses static_cast, which rejects pointers: convert an
  // address to uintptr_t first.
  struct ForceMangle {
    template <typename T>
    explicit ForceMangle(T id) : raw_id(static_cast<unsigned long long>(id)) {}
    unsigned long long raw_id;
  };

  // No id.
  TraceID() : raw_id_(0), flags_(TRACE_EVENT_FLAG_NONE) {}
  // The condition keeps pointers out. Without it T would match a pointer such as Foo* exactly,
  // beat the const void* constructor and then fail in the static_cast. Signed values are
  // sign-extended: an int of -1 becomes 0xFFFFFFFFFFFFFFFF, while a 32-bit unsigned 0xFFFFFFFF
  // stays as it is, so the events of one pair should use the same integer type.
  template <typename T,
            typename = typename std::enable_if<std::is_integral<T>::value ||
                                               std::is_enum<T>::value>::type>
  TraceID(T id)  // NOLINT: the macros pass plain integers.
      : raw_id_(static_cast<unsigned long long>(id)),
        flags_(TRACE_EVENT_FLAG_HAS_ID) {}
  // Going through uintptr_t zero-extends a 32-bit address to 64 bits. A null pointer still counts
  // as an id, with the raw value 0.
  TraceID(const void* id)  // NOLINT: as above, for addresses.
      : raw_id_(
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(id))),
        flags_(TRACE_EVENT_FLAG_HAS_ID) {}
  // Only marks the id. The raw value is stored unchanged and the mixing is left to the log.
  TraceID(ForceMangle id)  // NOLINT
      : raw_id_(id.raw_id),
        flags_(TRACE_EVENT_FLAG_HAS_ID | TRACE_EVENT_FLAG_MANGLE_ID) {}

  // 0 is ambiguous on its own, being both "no id" and a real id of 0; check id_flags() to tell
  // them apart.
  unsigned long long raw_id() const { return raw_id_; }
  // TRACE_EVENT_FLAG_HAS_ID, plus ..._MANGLE_ID for a mangled id; nothing
  // for "no id".
  unsigned int id_flags() const { return flags_; }

 private:
  unsigned long long raw_id_;
  unsigned int flags_;
};

// Records an event now, on the calling thread. |convertable_values| may be
// null when no argument has type TRACE_VALUE_TYPE_CONVERTABLE.
TraceEventHandle AddTraceEventNow(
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

// TRACE_EVENT_API_ADD_METADATA_EVENT.
void AddMetadataEvent(const unsigned char* category_group_enabled,
                      const char* name,
                      const char* arg_name,
                      std::unique_ptr<ConvertableToTraceFormat> arg_value);

// Types that are not a unique_ptr end here and are treated as plain values.
template <typename T>
struct IsConvertable : std::false_type {};
// Also true for a unique_ptr to a class derived from ConvertableToTraceFormat, whatever its
// deleter. A unique_ptr to an unrelated class gives false and then stops at the static_assert in
// SetTraceValue. The match is on the bare type, so callers strip references and const with
// std::decay first.
template <typename T, typename D>
struct IsConvertable<std::unique_ptr<T, D>>
    : std::is_convertible<T*, ConvertableToTraceFormat*> {};

// The type code and the 64-bit form of one argument value. A string value
// is passed as a pointer that the trace log copies when it records.
template <typename T>
void SetTraceValue(const T& arg,
                   unsigned char* type,
                   unsigned long long* value) {
  // The order of the tests matters. bool is also an integral type and would be recorded as UINT if
  // tested later, and char pointers and literals must be caught as strings before the pointer case
  // at the end. Taking the argument as const T& removes const from T, so a const bool still
  // matches bool.
  if constexpr (std::is_same<T, bool>::value) {
    *type = TRACE_VALUE_TYPE_BOOL;
    *value = arg ? 1 : 0;
  } else if constexpr (std::is_enum<T>::value) {
    // Goes round once more with the underlying type, so an enum based on unsigned char is recorded
    // as UINT and one based on int as INT.
    SetTraceValue(static_cast<typename std::underlying_type<T>::type>(arg),
                  type, value);
  } else if constexpr (std::is_integral<T>::value) {
    *type =
        std::is_signed<T>::value ? TRACE_VALUE_TYPE_INT : TRACE_VALUE_TYPE_UINT;
    *value = static_cast<unsigned long long>(arg);
  } else if constexpr (std::is_floating_point<T>::value) {
    // Widens a float first, so that the copy below has eight bytes to read.
    const double d = arg;
    *type = TRACE_VALUE_TYPE_DOUBLE;
    // Copies the bit pattern; a cast would convert the number instead. 1.5 has to arrive as
    // 0x3FF8000000000000, not as 1.
    memcpy(value, &d, sizeof(d));
  } else if constexpr (std::is_convertible<const T&, const char*>::value) {
    *type = TRACE_VALUE_TYPE_STRING;
    *value = reinterpret_cast<uintptr_t>(static_cast<const char*>(arg));
  } else if constexpr (std::is_same<T, std::string>::value) {
    *type = TRACE_VALUE_TYPE_COPY_STRING;
    *value = reinterpret_cast<uintptr_t>(arg.c_str());
  } else {
    // The condition depends on T, so it fires only when a value of an unsupported type, such as a
    // struct, gets this far; the compiler discards this branch for the other types.
    static_assert(std::is_pointer<T>::value, "unsupported trace value type");
    *type = TRACE_VALUE_TYPE_POINTER;
    *value = reinterpret_cast<uintptr_t>(arg);
  }
}

// As SetTraceValue, and moves a convertable value (a std::unique_ptr to a
// ConvertableToTraceFormat) into |convertable|.
template <typename T>
void SetTraceArgument(T&& arg,
                      unsigned char* type,
                      unsigned long long* value,
                      std::unique_ptr<ConvertableToTraceFormat>* convertable) {
  // Has to be if constexpr: the branch not taken is discarded, and release() would not compile for
  // an int or a string.
  if constexpr (IsConvertable<typename std::decay<T>::type>::value) {
    *type = TRACE_VALUE_TYPE_CONVERTABLE;
    *value = 0;
    // Ownership moves here and |arg| is left null, even if the caller passed a named pointer
    // without std::move. Only the raw pointer is carried over, so a custom deleter is dropped and
    // the object must be one that plain delete can destroy.
    convertable->reset(arg.release());
  } else {
    // |convertable| is left untouched, so the slot of a plain argument stays null.
    SetTraceValue(arg, type, value);
  }
}

// With no arguments the count is 0 and the four arrays are null. This overload is not a template,
// so it needs inline to be defined in a header that several sources include.
inline TraceEventHandle AddTraceEvent(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const TraceID& id,
    const TraceID& bind_id,
    unsigned int flags) {
  return AddTraceEventNow(
      phase, category_group_enabled, name, nullptr, id.raw_id(),
      bind_id.raw_id(), 0, nullptr, nullptr, nullptr, nullptr,
      flags | id.id_flags() |
          (bind_id.id_flags() & TRACE_EVENT_FLAG_MANGLE_ID));
}

// Takes the value as a forwarding reference, so a temporary made at the call site lives until the
// event has been added.
template <class Arg1>
TraceEventHandle AddTraceEvent(char phase,
                               const unsigned char* category_group_enabled,
                               const char* name,
                               const TraceID& id,
                               const TraceID& bind_id,
                               unsigned int flags,
                               const char* arg1_name,
                               Arg1&& arg1_val) {
  unsigned char types[1];
  unsigned long long values[1];
  // decay is needed because Arg1 is deduced as a reference when the caller passes a named
  // variable, and IsConvertable would not match a reference.
  if constexpr (IsConvertable<typename std::decay<Arg1>::type>::value) {
    // Owned by this frame: the log may move the object out during the call, and whatever is still
    // in the array on return is destroyed.
    std::unique_ptr<ConvertableToTraceFormat> convertables[1];
    SetTraceArgument(std::forward<Arg1>(arg1_val), &types[0], &values[0],
                     &convertables[0]);
    // The address of the parameter |arg1_name| serves as an array of one name, which is valid only
    // during this call, like |types| and |values|.
    return AddTraceEventNow(
        phase, category_group_enabled, name, nullptr, id.raw_id(),
        bind_id.raw_id(), 1, &arg1_name, types, values, convertables,
        flags | id.id_flags() |
            (bind_id.id_flags() & TRACE_EVENT_FLAG_MANGLE_ID));
  } else {
    // For strings |values| now borrows the caller's characters. That holds for the call below but
    // not beyond it, so neither the array nor its addresses may be kept.
    SetTraceValue(arg1_val, &types[0], &values[0]);
    // Null is allowed for the convertables because SetTraceValue never yields
    // TRACE_VALUE_TYPE_CONVERTABLE.
    return AddTraceEventNow(
        phase, category_group_enabled, name, nullptr, id.raw_id(),
        bind_id.raw_id(), 1, &arg1_name, types, values, nullptr,
        flags | id.id_flags() |
            (bind_id.id_flags() & TRACE_EVENT_FLAG_MANGLE_ID));
  }
}

// The arrays run in parallel: index 0 of the names, types, values and convertables belongs to the
// first argument and index 1 to the second.
template <class Arg1, class Arg2>
TraceEventHandle AddTraceEvent(char phase,
                               const unsigned char* category_group_enabled,
                               const char* name,
                               const TraceID& id,
                               const TraceID& bind_id,
                               unsigned int flags,
                               const char* arg1_name,
                               Arg1&& arg1_val,
                               const char* arg2_name,
                               Arg2&& arg2_val) {
  const char* names[2] = {arg1_name, arg2_name};
  unsigned char types[2];
  unsigned long long values[2];
  // The bind id adds only its mangle bit, since its HAS_ID bit would wrongly claim that the
  // event's own id is set. For TRACE_EVENT_FLAG_FLOW_OUT with a mangled bind id and no id: 0x200 |
  // 0 | (0x6 & 0x4) = 0x204.
  const unsigned int all_flags =
      flags | id.id_flags() | (bind_id.id_flags() & TRACE_EVENT_FLAG_MANGLE_ID);
  // One convertable is enough to need the array, and then both arguments go through
  // SetTraceArgument so that the indexes stay aligned. An int 5 followed by a unique_ptr gives the
  // types INT and CONVERTABLE, the values 5 and 0, and the convertables null and the object.
  if constexpr (IsConvertable<typename std::decay<Arg1>::type>::value ||
                IsConvertable<typename std::decay<Arg2>::type>::value) {
    std::unique_ptr<ConvertableToTraceFormat> convertables[2];
    SetTraceArgument(std::forward<Arg1>(arg1_val), &types[0], &values[0],
                     &convertables[0]);
    SetTraceArgument(std::forward<Arg2>(arg2_val), &types[1], &values[1],
                     &convertables[1]);
    return AddTraceEventNow(phase, category_group_enabled, name, nullptr,
                            id.raw_id(), bind_id.raw_id(), 2, names, types,
                            values, convertables, all_flags);
  } else {
    // With two plain values no unique_ptr array is built, so this path has nothing to destroy
    // after the call.
    SetTraceValue(arg1_val, &types[0], &values[0]);
    SetTraceValue(arg2_val, &types[1], &values[1]);
    return AddTraceEventNow(phase, category_group_enabled, name, nullptr,
                            id.raw_id(), bind_id.raw_id(), 2, names, types,
                            values, nullptr, all_flags);
  }
}

// Ends the scoped event of a call site when the scope ends, if it began.
class ScopedTracer {
 public:
  // A null |category_group_enabled_| means that no event was begun. |handle_| gets no value here,
  // because the destructor reads it only after Initialize has run.
  ScopedTracer() : category_group_enabled_(nullptr), name_(nullptr) {}

  // Does nothing if the category was off on entry, even if it has been switched on since, as there
  // is no event to finish. If it was on but its byte has since gone to zero, the duration update
  // is skipped.
  ~ScopedTracer() {
    if (category_group_enabled_ && *category_group_enabled_) {
      TraceLog::GetInstance()->UpdateTraceEventDuration(category_group_enabled_,
                                                        name_, handle_);
    }
  }

  // Call it only after AddTraceEvent has returned the handle. The tracer itself is declared
  // outside the macro's if, so it outlives that block and ends with the enclosing scope.
  void Initialize(const unsigned char* category_group_enabled,
                  const char* name,
                  TraceEventHandle handle) {
    category_group_enabled_ = category_group_enabled;
    // Keeps the pointer, not the text, so the name must stay valid until the scope ends; a string
    // literal does.
    name_ = name;
    handle_ = handle;
  }

 private:
  const unsigned char* category_group_enabled_;
  const char* name_;
  TraceEventHandle handle_;

  // A copy would update the duration of the same event a second time, when its own scope ended.
  DISALLOW_COPY_AND_ASSIGN(ScopedTracer);
};

}  // namespace internal
}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_H_
