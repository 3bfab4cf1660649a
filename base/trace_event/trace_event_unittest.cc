/*
 * Exercises the trace log in both of its states: most tests run with recording off and check that
 * call sites cost nothing and leave nothing behind, while the last records real events and reads
 * them back. That test takes the path of a trace from macro to JSON: a scoped recording collects
 * the events, Flush returns the text, ParseEvents turns it into a list and FindEvent picks events
 * out by name and phase. The tests share the process-wide log, so the ones that expect it to be
 * off rely on no recording being left on.
 */
#include "base/trace_event/trace_event.h"

#include <string>
#include <thread>
#include <vector>

#include "base/strings/stringprintf.h"

#include "base/json/json_reader.h"
#include "base/test/trace_recording.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

// Shared by the whole test process, so a test that reads it must set it to 0 first.
int g_evaluations = 0;

// Passes its argument through and leaves a count behind, which shows whether a macro evaluated the
// expression it was given.
const char* Counted(const char* value) {
  ++g_evaluations;
  return value;
}

TEST(TraceEventTest, EveryCategoryIsDisabled) {
  TraceLog* log = TraceLog::GetInstance();
  ASSERT_TRUE(log);
  EXPECT_FALSE(log->IsEnabled());
  for (const char* category :
       {"toplevel", "disabled-by-default-toplevel.flow", "base", "other"}) {
    // The first lookup of a name outside the built-in categories adds it, and the repeated lookups
    // below must find that same slot again instead of adding another.
    const unsigned char* flags = log->GetCategoryGroupEnabledInternal(category);
    ASSERT_TRUE(flags) << category;
    EXPECT_EQ(0, *flags) << category;
    // Stable: call sites cache the pointer.
    EXPECT_EQ(flags, log->GetCategoryGroupEnabledInternal(category));
    EXPECT_EQ(flags, TraceLog::GetCategoryGroupEnabled(category));
  }
  // Pinned as a number, 0x1D being binary 11101, so that a change to the flag bits behind the mask
  // shows up here.
  EXPECT_EQ(0x1D, TraceLog::kEnabledForAnyMask);
}

TEST(TraceEventTest, OneInstanceForAllThreads) {
  // Each thread writes its own element, so the vector needs no lock; the joins below make the
  // writes visible before they are compared.
  std::vector<TraceLog*> seen(4, nullptr);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it while the threads start.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = TraceLog::GetInstance(); });
  for (std::thread& thread : threads)
    thread.join();
  for (TraceLog* log : seen)
    EXPECT_EQ(TraceLog::GetInstance(), log);
}

// Covers plain arguments, ids and flow events. An argument may be costly or have side effects, so
// a disabled call site must skip the expression itself, not merely discard its value.
TEST(TraceEventTest, DisabledCallSitesEvaluateNoArguments) {
  g_evaluations = 0;
  {
    TRACE_EVENT0("toplevel", "Zero");
    TRACE_EVENT1("base", "One", "message", Counted("x"));
    TRACE_EVENT2("toplevel", "MessageLoop::RunTask", "src_file",
                 Counted(__FILE__), "src_func", Counted(__func__));
    TRACE_EVENT_WITH_FLOW0(TRACE_DISABLED_BY_DEFAULT("toplevel.flow"), "Flow",
                           TRACE_ID_MANGLE(Counted("id") != nullptr),
                           TRACE_EVENT_FLAG_FLOW_OUT);
    TRACE_EVENT_WITH_FLOW1(TRACE_DISABLED_BY_DEFAULT("toplevel.flow"), "FlowIn",
                           TRACE_ID_MANGLE(7), TRACE_EVENT_FLAG_FLOW_IN,
                           "queue_duration", Counted("q") != nullptr);
  }
  EXPECT_EQ(0, g_evaluations);

  // Starts as true so that the check below proves the macro wrote false.
  bool enabled = true;
  TRACE_EVENT_CATEGORY_GROUP_ENABLED("toplevel", &enabled);
  EXPECT_FALSE(enabled);
}

// Passes a category byte of 0 straight to the functions behind the macros, which return before
// they touch a buffer.
TEST(TraceEventTest, DirectCallsRecordNothing) {
  // Callers only call these for an enabled category; should one arrive
  // anyway, it is dropped.
  const unsigned char* flags = TraceLog::GetCategoryGroupEnabled("base");
  TraceEventHandle handle = internal::AddTraceEvent(
      TRACE_EVENT_PHASE_COMPLETE, flags, "Direct", internal::TraceID(),
      internal::TraceID(), TRACE_EVENT_FLAG_NONE, "message", 15u, "src_file",
      std::string("file.cc"));
  // A sequence number of 0 marks a handle that names no event.
  EXPECT_EQ(0u, handle.chunk_seq);
  EXPECT_EQ(0u, handle.chunk_index);
  EXPECT_EQ(0u, handle.event_index);
  TraceLog::GetInstance()->UpdateTraceEventDuration(flags, "Direct", handle);
}

TEST(TraceEventTest, ValueConversions) {
  unsigned char type = 0;
  unsigned long long value = 0;
  internal::SetTraceValue(true, &type, &value);
  EXPECT_EQ(TRACE_VALUE_TYPE_BOOL, type);
  EXPECT_EQ(1u, value);
  internal::SetTraceValue(-2, &type, &value);
  EXPECT_EQ(TRACE_VALUE_TYPE_INT, type);
  // A negative int is widened with its sign: -2 is stored as 0xFFFFFFFFFFFFFFFE.
  EXPECT_EQ(static_cast<unsigned long long>(-2LL), value);
  internal::SetTraceValue(7u, &type, &value);
  EXPECT_EQ(TRACE_VALUE_TYPE_UINT, type);
  EXPECT_EQ(7u, value);
  internal::SetTraceValue(1.5, &type, &value);
  EXPECT_EQ(TRACE_VALUE_TYPE_DOUBLE, type);
  double d;
  // A double is stored as its bit pattern, not converted to an integer, so the bits have to be
  // copied back to recover 1.5.
  memcpy(&d, &value, sizeof(d));
  EXPECT_EQ(1.5, d);
  const char* text = "text";
  internal::SetTraceValue(text, &type, &value);
  EXPECT_EQ(TRACE_VALUE_TYPE_STRING, type);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(text), value);
  internal::SetTraceValue("literal", &type, &value);
  EXPECT_EQ(TRACE_VALUE_TYPE_STRING, type);
  std::string copy = "copy";
  // A std::string may be gone before the trace is written, so it gets the copying type, whereas a
  // plain char pointer is stored as the address alone.
  internal::SetTraceValue(copy, &type, &value);
  EXPECT_EQ(TRACE_VALUE_TYPE_COPY_STRING, type);
  int object = 0;
  internal::SetTraceValue(&object, &type, &value);
  EXPECT_EQ(TRACE_VALUE_TYPE_POINTER, type);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&object), value);
}

// Writes a fixed piece of JSON and adds one to the caller's counter when destroyed, so a test can
// follow who owns it. The counter must outlive the object.
class FixedConvertable : public ConvertableToTraceFormat {
 public:
  explicit FixedConvertable(int* destroyed) : destroyed_(destroyed) {}
  ~FixedConvertable() override { ++*destroyed_; }
  void AppendAsTraceFormat(std::string* out) const override {
    out->append("{\"fixed\":1}");
  }

 private:
  int* const destroyed_;
};

// The events of |json| as a list; null when it does not parse.
std::unique_ptr<Value> ParseEvents(const std::string& json) {
  // Owns the whole tree; the dictionary and list pointers below merely point into it.
  std::unique_ptr<Value> root = JSONReader::Read(json);
  DictionaryValue* dictionary = nullptr;
  ListValue* events = nullptr;
  if (!root || !root->GetAsDictionary(&dictionary) ||
      !dictionary->GetList("traceEvents", &events)) {
    return nullptr;
  }
  // The list dies with the root at the end of this function, so the caller gets a copy of its own.
  return events->CreateDeepCopy();
}

// Returns the first event that matches both name and phase, or null. The phase is needed because
// the begin and end of a span share a name. The result belongs to the list passed in and must not
// outlive it.
const DictionaryValue* FindEvent(const Value& events,
                                 const std::string& name,
                                 const std::string& phase) {
  const ListValue* list = nullptr;
  events.GetAsList(&list);
  for (size_t i = 0; list && i < list->GetSize(); ++i) {
    const DictionaryValue* event = nullptr;
    std::string event_name, event_phase;
    if (list->GetDictionary(i, &event) &&
        event->GetString("name", &event_name) &&
        event->GetString("ph", &event_phase) && event_name == name &&
        event_phase == phase) {
      return event;
    }
  }
  return nullptr;
}

// Checks ids, plain arguments and convertable objects in the written trace. A mangled id is mixed
// with the process hash, while a bare one is written as it is.
TEST(TraceEventTest, MacrosRecordTheirPhasesIdsAndArguments) {
  int destroyed = 0;
  TraceConfig config;
  config.set_included_categories({"TraceEventTest"});
  ScopedTraceRecordingForTesting recording(config);
  const uint64_t hash = TraceLog::GetInstance()->process_id_hash();

  TRACE_EVENT_NESTABLE_ASYNC_BEGIN1("TraceEventTest", "Async",
                                    TRACE_ID_MANGLE(0x42), "step", 1);
  // Given without TRACE_ID_MANGLE, so it must come out as 0x43 itself.
  TRACE_EVENT_NESTABLE_ASYNC_END0("TraceEventTest", "Async", 0x43);
  TRACE_EVENT_BEGIN1("TraceEventTest", "Span", "value",
                     std::unique_ptr<ConvertableToTraceFormat>(
                         new FixedConvertable(&destroyed)));
  TRACE_EVENT_END0("TraceEventTest", "Span");
  EXPECT_EQ(0, destroyed);  // The event owns it now.
  TRACE_EVENT_API_ADD_METADATA_EVENT(
      TraceLog::GetCategoryGroupEnabled("__metadata"), "typeNames", "typeNames",
      std::unique_ptr<ConvertableToTraceFormat>(
          new FixedConvertable(&destroyed)));

  // Flushing ends the recording, so the events to be checked have to be added before this line.
  std::unique_ptr<Value> events = ParseEvents(recording.Flush());
  ASSERT_TRUE(events);

  const DictionaryValue* begin = FindEvent(*events, "Async", "b");
  ASSERT_TRUE(begin);
  std::string id;
  EXPECT_TRUE(begin->GetString("id", &id));
  EXPECT_EQ(
      StringPrintf("0x%llx", static_cast<unsigned long long>(0x42 ^ hash)), id);
  int step = 0;
  // The dots in the path step down through nested dictionaries: "step" inside "args".
  EXPECT_TRUE(begin->GetInteger("args.step", &step));
  EXPECT_EQ(1, step);
  const DictionaryValue* end = FindEvent(*events, "Async", "e");
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->GetString("id", &id));
  EXPECT_EQ("0x43", id);

  const DictionaryValue* span = FindEvent(*events, "Span", "B");
  ASSERT_TRUE(span);
  int fixed = 0;
  // This path resolves because the object's text is placed in the trace as JSON; as a quoted
  // string it would have no member to find.
  EXPECT_TRUE(span->GetInteger("args.value.fixed", &fixed));
  EXPECT_EQ(1, fixed);
  EXPECT_TRUE(FindEvent(*events, "Span", "E"));

  const DictionaryValue* metadata = FindEvent(*events, "typeNames", "M");
  ASSERT_TRUE(metadata);
  EXPECT_TRUE(metadata->GetInteger("args.typeNames.fixed", &fixed));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
