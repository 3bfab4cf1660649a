/*
 * Checks the trace log by recording real events in the running process, flushing them to JSON and
 * reading the parsed result, or by looking at the category flag bytes that trace call sites test.
 * A recording lasts as long as a scoped object, so nested blocks and declaration order decide when
 * it starts, stops and notifies observers. Event callbacks and the filter factory are plain
 * functions without a context argument, so they hand results to tests through file-level globals.
 * The log, its categories and its filters are shared by the whole process, so tests put back the
 * settings they change. Two tests need a fresh or expendable process and run themselves again in a
 * child.
 */
#include "base/trace_event/trace_log.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/single_thread_task_runner.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/test_child_process_runner.h"
#include "base/test/trace_recording.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/memory_dump_request_args.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_etw_export_win.h"
#include "base/trace_event/trace_event_filter.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

// Passed both to the check for being the child and to the launcher, so the two sides of a
// self-relaunching test must keep using the same name.
const char kChildVariable[] = "ZORVI_TRACE_LOG_TEST_CHILD";

// Starts from a default configuration and replaces just its included categories. The list is taken
// by value so that a braced list can be passed and moved on.
TraceConfig ConfigFor(std::vector<std::string> categories) {
  TraceConfig config;
  config.set_included_categories(std::move(categories));
  return config;
}

// Windows thread ids are unsigned, while the log's calls and the parsed "tid" field are compared
// as int; converting here keeps both sides of a comparison the same type.
int CurrentThreadId() {
  return static_cast<int>(::GetCurrentThreadId());
}

// The parsed "traceEvents" of a flushed trace.
class ParsedTrace {
 public:
  // Text that doesn't parse, or that has no "traceEvents" list, leaves events_ null and ok()
  // false. In the second case error() is empty, because the parser itself had nothing to report.
  explicit ParsedTrace(const std::string& json) {
    int error_code = 0;
    std::string error_message;
    root_ =
        JSONReader::ReadAndReturnError(json, 0, &error_code, &error_message);
    const DictionaryValue* dictionary = nullptr;
    if (root_ && root_->GetAsDictionary(&dictionary))
      dictionary->GetList("traceEvents", &events_);
    error_ = error_message;
  }

  bool ok() const { return events_ != nullptr; }
  const std::string& error() const { return error_; }

  // The events named |name|, in trace order.
  std::vector<const DictionaryValue*> Named(const std::string& name) const {
    // The returned pointers are borrowed from the parsed tree and are valid as long as this
    // ParsedTrace lives. With no event list the loop doesn't run and the result is empty.
    std::vector<const DictionaryValue*> found;
    for (size_t i = 0; events_ && i < events_->GetSize(); ++i) {
      const DictionaryValue* event = nullptr;
      std::string event_name;
      // Entries that aren't dictionaries or have no string name are passed over instead of failing
      // the search.
      if (events_->GetDictionary(i, &event) &&
          event->GetString("name", &event_name) && event_name == name) {
        found.push_back(event);
      }
    }
    return found;
  }

  size_t size() const { return events_ ? events_->GetSize() : 0; }

 private:
  // Owns the whole tree; events_ points into it, so the two have to live and die together.
  std::unique_ptr<Value> root_;
  const ListValue* events_ = nullptr;
  std::string error_;
};

// A path may reach into nested dictionaries by dots, as in "args.name". A missing field or one of
// another type gives an empty string.
std::string StringField(const DictionaryValue* event, const char* path) {
  std::string value;
  event->GetString(path, &value);
  return value;
}

// A missing or non-integer field gives -1. Checks such as "duration >= 0" rely on this: they fail
// when the field is absent, not just when it is negative.
int IntField(const DictionaryValue* event, const char* path) {
  int value = -1;
  event->GetInteger(path, &value);
  return value;
}

// The counters are atomic because a notification may come on a thread other than the one that
// reads them: when a worker fills the buffer, recording ends while the test thread is blocked
// waiting.
class CountingObserver : public TraceLog::EnabledStateObserver {
 public:
  void OnTraceLogEnabled() override { ++enabled; }
  void OnTraceLogDisabled() override { ++disabled; }

  std::atomic<int> enabled{0};
  std::atomic<int> disabled{0};
};

// Keeps an observer registered for its own lifetime without owning it. Declare it after the
// observer, so that it unregisters first, and before the recording whose end should still be
// counted.
class ScopedObserver {
 public:
  explicit ScopedObserver(TraceLog::EnabledStateObserver* observer)
      : observer_(observer) {
    TraceLog::GetInstance()->AddEnabledStateObserver(observer_);
  }
  ~ScopedObserver() {
    TraceLog::GetInstance()->RemoveEnabledStateObserver(observer_);
  }

 private:
  TraceLog::EnabledStateObserver* const observer_;
};

// Records what a filter saw, keeping every event.
struct SeenEvent {
  // Holds its own copy of the name, so that it can be compared after the event itself is gone.
  std::string name;
  unsigned long long id;
  unsigned long long bind_id;
  unsigned int flags;
};
// Where the recording filter puts what it sees. Null means that nothing is collected; a test
// points it at a local vector and must clear it before that vector goes away.
std::vector<SeenEvent>* g_seen_events = nullptr;

class RecordingFilter : public TraceEventFilter {
 public:
  // Returning true votes to keep the event, so using this filter to observe doesn't change what is
  // recorded.
  bool FilterTraceEvent(const TraceEvent& trace_event) const override {
    if (g_seen_events) {
      g_seen_events->push_back({trace_event.name(), trace_event.id(),
                                trace_event.bind_id(), trace_event.flags()});
    }
    return true;
  }
};

// Has the signature the testing factory hook expects: no arguments, and ownership of a new filter
// given to the caller.
std::unique_ptr<TraceEventFilter> MakeRecordingFilter() {
  return std::make_unique<RecordingFilter>();
}

// Names the predicate that judges events by name. One test gives it a list of names; another uses
// it without arguments, where just the number of filters and their bits matter.
const char* EventNameFilterName() {
  return "event_whitelist_predicate";
}

// Filters are made once per process (while the list is empty); each test
// that configures filters starts and ends with none.
class ScopedFilterReset {
 public:
  // Has to be declared before the recording in a test: filters from an earlier test would
  // otherwise stop new ones from being made, and the destructor has to run after the recording has
  // ended.
  ScopedFilterReset() { TraceLogTestingAccess::ResetFilters(); }
  ~ScopedFilterReset() {
    // Clearing the factory as well keeps a later test that expects no factory from finding this
    // one's.
    TraceLogTestingAccess::ResetFilters();
    TraceLogTestingAccess::SetTestingFilterFactory(nullptr);
  }
};

// Lookups return addresses inside one contiguous array of flag bytes, so pointer arithmetic on the
// first built-in gives the slot number: 0 is "toplevel", 1 and 2 are the shutdown and exhausted
// markers, and 3 is "__metadata".
TEST(TraceLogTest, BuiltInCategoriesHoldTheFirstSlots) {
  const unsigned char* toplevel = TraceLog::GetCategoryGroupEnabled("toplevel");
  // The zero expected from the byte below holds only while nothing is recording, so that is
  // established first.
  ASSERT_FALSE(TraceLog::GetInstance()->IsEnabled());
  EXPECT_EQ(0, *toplevel);
  EXPECT_STREQ("toplevel", TraceLog::GetCategoryGroupName(toplevel));
  EXPECT_STREQ("tracing already shutdown",
               TraceLog::GetCategoryGroupName(toplevel + 1));
  EXPECT_STREQ(
      "tracing categories exhausted; must increase MAX_CATEGORY_GROUPS",
      TraceLog::GetCategoryGroupName(toplevel + 2));
  EXPECT_EQ(toplevel + 3, TraceLog::GetCategoryGroupEnabled("__metadata"));
}

// Exhausting the registry is for the life of the process: done in a child.
TEST(TraceLogTest, CategoriesBeyondTheLastSlotShareTheExhaustedByte) {
  // The parent does no more than launch this same test in a child and require exit code 0. The
  // child sees the variable, skips this branch and runs the body below.
  if (!IsTestChildProcess(kChildVariable)) {
    EXPECT_EQ(0u, RunTestInChildProcess(
                      "TraceLogTest."
                      "CategoriesBeyondTheLastSlotShareTheExhaustedByte",
                      kChildVariable));
    return;
  }
  const unsigned char* toplevel = TraceLog::GetCategoryGroupEnabled("toplevel");
  const unsigned char* exhausted = toplevel + 2;
  const size_t used = TraceLogTestingAccess::GetCategoryGroupCount();
  // The check of "slot149" further down needs that name to be registered by the loop, which starts
  // at the number of slots already used. With 150 or more in use the name would never be created.
  ASSERT_LT(used, 150u);
  std::vector<const unsigned char*> bytes;
  for (size_t i = used; i < TraceLog::MAX_CATEGORY_GROUPS; ++i) {
    // Each name contains its own index and is new, so each lookup must take exactly the next free
    // slot. With 12 slots in use, "TraceLogTest.slot12" gets the byte at toplevel + 12, and so on
    // up to the maximum.
    const unsigned char* byte = TraceLog::GetCategoryGroupEnabled(
        StringPrintf("TraceLogTest.slot%d", static_cast<int>(i)).c_str());
    ASSERT_EQ(toplevel + i, byte);
    bytes.push_back(byte);
  }
  // The 201st name.
  EXPECT_EQ(exhausted, TraceLog::GetCategoryGroupEnabled("TraceLogTest.late"));
  // A second unknown name gets the very same byte, which shows that late names share one slot.
  EXPECT_EQ(exhausted, TraceLog::GetCategoryGroupEnabled("TraceLogTest.later"));
  // Names registered before still find their own bytes.
  EXPECT_EQ(toplevel + 149,
            TraceLog::GetCategoryGroupEnabled("TraceLogTest.slot149"));
  // The two failed registrations must not have pushed the count past the array's size.
  EXPECT_EQ(TraceLog::MAX_CATEGORY_GROUPS,
            TraceLogTestingAccess::GetCategoryGroupCount());
}

// Eight threads ask for one name together. If the check for an existing name and the registration
// of a new one weren't a single step, two threads could each claim a slot and their addresses
// would differ.
TEST(TraceLogTest, ConcurrentFirstLookupsAgreeOnOneSlot) {
  std::vector<const unsigned char*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own element of a vector that is already at full size, so the writes
    // need no lock; the joins below make them visible to this thread.
    threads.emplace_back([&seen, i] {
      seen[i] = TraceLog::GetCategoryGroupEnabled("TraceLogTest.concurrent");
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (const unsigned char* byte : seen)
    EXPECT_EQ(seen[0], byte);
  EXPECT_STREQ("TraceLogTest.concurrent",
               TraceLog::GetCategoryGroupName(seen[0]));
}

TEST(TraceLogTest, RecordingSetsOnlyTheConfiguredGroupsAndMetadata) {
  // These groups are looked up before recording starts, so the test sees flags being updated on
  // bytes that call sites may already have cached.
  const unsigned char* picked =
      TraceLog::GetCategoryGroupEnabled("TraceLogTest.picked");
  const unsigned char* other =
      TraceLog::GetCategoryGroupEnabled("TraceLogTest.other");
  const unsigned char* metadata =
      TraceLog::GetCategoryGroupEnabled("__metadata");
  CountingObserver observer;
  ScopedObserver scoped_observer(&observer);
  {
    // The inner block ends the recording early, so that the disabled state can be read from the
    // same pointers afterwards.
    ScopedTraceRecordingForTesting recording(
        ConfigFor({"TraceLogTest.picked"}));
    EXPECT_TRUE(TraceLog::GetInstance()->IsEnabled());
    EXPECT_EQ(1, observer.enabled);
    // An exact comparison: a stray callback, filter or export bit would fail here too.
    EXPECT_EQ(TraceLog::ENABLED_FOR_RECORDING, *picked);
    EXPECT_EQ(0, *other);
    EXPECT_EQ(TraceLog::ENABLED_FOR_RECORDING, *metadata);
    // A group registered while recording gets its flag at once.
    EXPECT_EQ(TraceLog::ENABLED_FOR_RECORDING,
              *TraceLog::GetCategoryGroupEnabled(
                  "TraceLogTest.other,TraceLogTest.picked"));
    // A group list such as "other,picked" is one group with its own byte, enabled as soon as one
    // of its categories is included. The configuration reported by the log is compared by its
    // included categories, not as a whole.
    EXPECT_EQ(
        ConfigFor({"TraceLogTest.picked"}).included_categories(),
        TraceLog::GetInstance()->GetCurrentTraceConfig().included_categories());
  }
  // The observer is still registered at this point, because it was declared outside the block that
  // ended the recording.
  EXPECT_EQ(1, observer.disabled);
  EXPECT_FALSE(TraceLog::GetInstance()->IsEnabled());
  EXPECT_EQ(0, *picked);
  EXPECT_EQ(0, *metadata);
}

TEST(TraceLogTest, CompleteEventsGetTheirArgumentsAndDuration) {
  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
  {
    // The event covers its enclosing block. Its duration is filled in when that block ends, so the
    // block has to close before the flush.
    TRACE_EVENT2("TraceLogTest", "Scoped", "count", 7, "label",
                 std::string("seven"));
    ::Sleep(1);
  }
  // An instant event has no duration; the thread scope given here comes out as "t" in the "s"
  // field.
  TRACE_EVENT_INSTANT1("TraceLogTest", "Instant", TRACE_EVENT_SCOPE_THREAD,
                       "ok", true);
  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();

  auto scoped = trace.Named("Scoped");
  ASSERT_EQ(1u, scoped.size());
  EXPECT_EQ("X", StringField(scoped[0], "ph"));
  EXPECT_EQ("TraceLogTest", StringField(scoped[0], "cat"));
  EXPECT_EQ(CurrentThreadId(), IntField(scoped[0], "tid"));
  // The process id is unsigned in Windows and is converted to match the signed field in the trace.
  EXPECT_EQ(static_cast<int>(::GetCurrentProcessId()),
            IntField(scoped[0], "pid"));
  EXPECT_EQ(7, IntField(scoped[0], "args.count"));
  EXPECT_EQ("seven", StringField(scoped[0], "args.label"));
  // A missing duration reads as -1 and fails, so this also proves that the event was completed.
  EXPECT_GE(IntField(scoped[0], "dur"), 0);

  auto instant = trace.Named("Instant");
  ASSERT_EQ(1u, instant.size());
  EXPECT_EQ("I", StringField(instant[0], "ph"));
  EXPECT_EQ("t", StringField(instant[0], "s"));

  // The closing metadata.
  EXPECT_EQ(1u, trace.Named("num_cpus").size());
  // A second flush has nothing more.
  EXPECT_EQ("{\"traceEvents\":[]}", recording.Flush());
}

// The callback can't return anything to the test, so it leaves the nested call's handle here.
TraceEventHandle g_inner_handle;
// Tells "the nested event was refused" apart from "the callback never ran"; the zero handle alone
// would not be enough.
bool g_nested_called = false;

// Runs while the log is still handling the outer event and calls back into the log from there. The
// log must turn the nested call away and not try to record it or wait for itself.
void AddNestedEvent(TimeTicks timestamp,
                    char phase,
                    const unsigned char* category_group_enabled,
                    const char* name,
                    const char* scope,
                    unsigned long long id,
                    int num_args,
                    const char* const arg_names[],
                    const unsigned char arg_types[],
                    const unsigned long long arg_values[],
                    unsigned int flags) {
  // Without this test, a nested event that did reach the callback would add another one in turn,
  // without end.
  if (strcmp(name, "Outer") != 0)
    return;
  g_inner_handle =
      TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
          TRACE_EVENT_PHASE_INSTANT, category_group_enabled, "Inner", nullptr,
          0, 0, CurrentThreadId(), TimeTicks::Now(), 0, nullptr, nullptr,
          nullptr, nullptr, TRACE_EVENT_FLAG_NONE);
  g_nested_called = true;
}

TEST(TraceLogTest, EventAddedFromInsideTheLogIsDropped) {
  // Starting from a non-zero handle makes the zeros checked later meaningful: they can only have
  // come from the nested call's return value.
  g_inner_handle = {1, 1, 1};
  g_nested_called = false;

  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
  // Both consumers select the same category, so the group's byte holds both bits at once and one
  // event goes to the buffer and to the callback.
  ScopedTraceEventCallbackForTesting callback(ConfigFor({"TraceLogTest"}),
                                              &AddNestedEvent);
  const unsigned char* enabled =
      TraceLog::GetCategoryGroupEnabled("TraceLogTest");
  EXPECT_EQ(
      TraceLog::ENABLED_FOR_RECORDING | TraceLog::ENABLED_FOR_EVENT_CALLBACK,
      *enabled);
  // Calls the log directly instead of through a macro, because the returned handle is what tells a
  // recorded event from a dropped one.
  TraceEventHandle outer =
      TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
          TRACE_EVENT_PHASE_INSTANT, enabled, "Outer", nullptr, 0, 0,
          CurrentThreadId(), TimeTicks::Now(), 0, nullptr, nullptr, nullptr,
          nullptr, TRACE_EVENT_FLAG_NONE);
  EXPECT_TRUE(g_nested_called);
  // A non-zero sequence number marks a handle to a stored event. The dropped inner event has zero
  // in all three parts.
  EXPECT_NE(0u, outer.chunk_seq);
  EXPECT_EQ(0u, g_inner_handle.chunk_seq);
  EXPECT_EQ(0u, g_inner_handle.chunk_index);
  EXPECT_EQ(0u, g_inner_handle.event_index);

  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();
  EXPECT_EQ(1u, trace.Named("Outer").size());
  EXPECT_EQ(0u, trace.Named("Inner").size());
}

// A thread that changes its name during a recording should be listed under each distinct name,
// once, in the order the names were first seen.
TEST(TraceLogTest, RenamedThreadKeepsEveryName) {
  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
  Thread thread("TraceLogTestFirst");
  ASSERT_TRUE(thread.Start());
  WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  // An empty name means "keep the name the thread was started with". The lambda captures nothing,
  // so the unary plus below can turn it into the function pointer given to Bind.
  auto name_and_trace = [](const std::string& name, WaitableEvent* done) {
    if (!name.empty())
      PlatformThread::SetName(name);
    // An event follows each rename, so that the log is entered on this thread while the new name
    // is in force.
    TRACE_EVENT0("TraceLogTest", "Named");
    done->Signal();
  };
  // Step by step: the first round gives "First", the second adds "Second", and the last two bring
  // names already in the list, so it stays "First,Second" (each with the TraceLogTest prefix)
  // instead of growing to four entries.
  for (const char* name :
       {"", "TraceLogTestSecond", "TraceLogTestFirst", "TraceLogTestSecond"}) {
    thread.task_runner()->PostTask(
        FROM_HERE, Bind(+name_and_trace, std::string(name), &done));
    // Waiting each time keeps the renames in order and keeps the event and the string arguments in
    // step with one task at a time.
    done.Wait();
  }
  // Taken while the thread is still running, since it is needed after the stop to find the
  // thread's metadata.
  const int thread_id = static_cast<int>(thread.GetThreadId());
  EXPECT_EQ("TraceLogTestFirst,TraceLogTestSecond",
            TraceLogTestingAccess::GetThreadNames(thread_id));
  thread.Stop();

  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();
  // Other threads may have name events as well, so the right one is picked by thread id. The flag
  // makes the test fail if none matches; the loop would otherwise pass without checking anything.
  bool found = false;
  for (const DictionaryValue* event : trace.Named("thread_name")) {
    if (IntField(event, "tid") == thread_id) {
      EXPECT_EQ("TraceLogTestFirst,TraceLogTestSecond",
                StringField(event, "args.name"));
      EXPECT_EQ("M", StringField(event, "ph"));
      EXPECT_EQ("__metadata", StringField(event, "cat"));
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// Mangling mixes the process hash into ids so that equal ids from different processes don't
// collide. The id follows the mangle flag alone, while the bind id also needs a flow flag.
TEST(TraceLogTest, MangledIdsChangeTheBindIdOnlyForFlows) {
  ScopedFilterReset reset;
  std::vector<SeenEvent> seen;
  g_seen_events = &seen;
  // The factory has to be in place before the recording is created, because the filters are made
  // when recording starts.
  TraceLogTestingAccess::SetTestingFilterFactory(&MakeRecordingFilter);
  TraceConfig config = ConfigFor({"TraceLogTest"});
  // The testing predicate is the one that takes its filter from the factory set above.
  TraceConfig::EventFilterConfig filter("testing_predicate");
  filter.AddIncludedCategory("TraceLogTest");
  config.AddEventFilter(filter);
  ScopedTraceRecordingForTesting recording(config);
  const unsigned char* enabled =
      TraceLog::GetCategoryGroupEnabled("TraceLogTest");
  EXPECT_EQ(TraceLog::ENABLED_FOR_RECORDING | TraceLog::ENABLED_FOR_FILTERING,
            *enabled);

  // The first three cases ask for mangling and the last doesn't. "NoFlow" and "Plain" each lack
  // one of the two conditions, so both must leave the bind id as it was.
  struct Case {
    const char* name;
    unsigned int flags;
    bool bind_id_mangled;
  } cases[] = {
      {"NoFlow", TRACE_EVENT_FLAG_HAS_ID | TRACE_EVENT_FLAG_MANGLE_ID, false},
      {"FlowIn", TRACE_EVENT_FLAG_MANGLE_ID | TRACE_EVENT_FLAG_FLOW_IN, true},
      {"FlowOut", TRACE_EVENT_FLAG_MANGLE_ID | TRACE_EVENT_FLAG_FLOW_OUT, true},
      {"Plain", TRACE_EVENT_FLAG_FLOW_OUT, false},
  };
  for (const Case& c : cases) {
    // The id is 0x10 and the bind id 0x20, different values so that a mix-up of the two would
    // show.
    TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
        TRACE_EVENT_PHASE_INSTANT, enabled, c.name, nullptr, 0x10, 0x20,
        CurrentThreadId(), TimeTicks::Now(), 0, nullptr, nullptr, nullptr,
        nullptr, c.flags);
  }
  // Stops collecting before the flush, so that later events can't add to the four expected entries
  // and nothing is left pointing at the local vector.
  g_seen_events = nullptr;

  const uint64_t hash = TraceLog::GetInstance()->process_id_hash();
  // Widening through a signed 64-bit type first extends the sign, which matters if the id is
  // negative as an int; an id of 4000 stays 4000 either way.
  const uint64_t pid = static_cast<uint64_t>(
      static_cast<int64_t>(TraceLog::GetInstance()->process_id()));
  // The hash is one exclusive-or with the widened process id followed by one multiplication, in
  // unsigned arithmetic that wraps modulo 2^64.
  EXPECT_EQ((pid ^ 0xcbf29ce484222325ULL) * 0x100000001b3ULL, hash);
  ASSERT_EQ(4u, seen.size());
  // For "NoFlow" the filter must see 0x10 ^ hash as the id but a plain 0x20 as the bind id; for
  // "FlowIn" and "FlowOut" both are mixed with the hash; for "Plain" both arrive as given.
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].name, seen[i].name);
    const bool id_mangled = cases[i].flags & TRACE_EVENT_FLAG_MANGLE_ID;
    EXPECT_EQ(id_mangled ? 0x10 ^ hash : 0x10, seen[i].id);
    EXPECT_EQ(cases[i].bind_id_mangled ? 0x20 ^ hash : 0x20, seen[i].bind_id);
  }
  // The kept events are recorded.
  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();
  EXPECT_EQ(1u, trace.Named("NoFlow").size());
}

// Each filter owns one bit of a 32-bit map kept per category group, so configurations past the
// 32nd have no bit to use and must be ignored.
TEST(TraceLogTest, OnlyTheFirst32FilterConfigurationsMakeFilters) {
  ScopedFilterReset reset;
  // Records a category that none of the filter groups contain, so their bytes can show the
  // filtering flag by itself.
  TraceConfig config = ConfigFor({"TraceLogTest.none"});
  for (int i = 0; i < 40; ++i) {
    TraceConfig::EventFilterConfig filter(EventNameFilterName());
    // Each configuration covers a category numbered after its own position, so the expected bit
    // can be read from the name: number i maps to 1 << i.
    filter.AddIncludedCategory(StringPrintf("TraceLogTest.filter%d", i));
    config.AddEventFilter(filter);
  }
  ScopedTraceRecordingForTesting recording(config);
  EXPECT_EQ(32u, TraceLogTestingAccess::GetFilterCount());

  const unsigned char* third =
      TraceLog::GetCategoryGroupEnabled("TraceLogTest.filter3");
  // Position 3 gives 1 << 3 = 8. The group is looked up only after recording started, so its flag
  // and its map are computed at registration.
  EXPECT_EQ(TraceLog::ENABLED_FOR_FILTERING, *third);
  EXPECT_EQ(8u, TraceLogTestingAccess::GetCategoryFilterBitmap(third));
  // The highest usable position: 1 << 31 = 0x80000000, the top bit of the map.
  const unsigned char* last =
      TraceLog::GetCategoryGroupEnabled("TraceLogTest.filter31");
  EXPECT_EQ(0x80000000u, TraceLogTestingAccess::GetCategoryFilterBitmap(last));
  // Configurations 32 and later set nothing.
  const unsigned char* beyond =
      TraceLog::GetCategoryGroupEnabled("TraceLogTest.filter35");
  // Neither recorded nor filtered, so a call site for this group sees zero and does nothing.
  EXPECT_EQ(0, *beyond);
  EXPECT_EQ(0u, TraceLogTestingAccess::GetCategoryFilterBitmap(beyond));
  // A group matched by several filters has a bit for each.
  EXPECT_EQ(0x5u, TraceLogTestingAccess::GetCategoryFilterBitmap(
                      TraceLog::GetCategoryGroupEnabled(
                          "TraceLogTest.filter0,TraceLogTest.filter2")));
}

// Both events belong to the recorded and filtered category and differ only in name, so the name
// list alone decides which one survives.
TEST(TraceLogTest, EventNameFilterKeepsOnlyListedNames) {
  ScopedFilterReset reset;
  TraceConfig config = ConfigFor({"TraceLogTest"});
  TraceConfig::EventFilterConfig filter(EventNameFilterName());
  filter.AddIncludedCategory("TraceLogTest");
  auto args = std::make_unique<DictionaryValue>();
  auto names = std::make_unique<ListValue>();
  names->AppendString("Kept");
  names->AppendInteger(5);  // Not a name: skipped.
  // This key is where the filter looks for its names; ownership of the list moves into the
  // arguments, and the arguments then move into the filter configuration.
  args->Set("event_name_whitelist", std::move(names));
  filter.SetArgs(std::move(args));
  // Added only once its category and arguments are complete, and before the recording that turns
  // it into a filter.
  config.AddEventFilter(filter);

  ScopedTraceRecordingForTesting recording(config);
  TRACE_EVENT_INSTANT0("TraceLogTest", "Kept", TRACE_EVENT_SCOPE_THREAD);
  TRACE_EVENT_INSTANT0("TraceLogTest", "Dropped", TRACE_EVENT_SCOPE_THREAD);
  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();
  EXPECT_EQ(1u, trace.Named("Kept").size());
  EXPECT_EQ(0u, trace.Named("Dropped").size());
}

// The scoped reset leaves no factory set, so the testing predicate has nothing to make a filter
// from.
TEST(TraceLogTest, TestingPredicateWithoutFactoryIsRefused) {
  ScopedFilterReset reset;
  TraceConfig config = ConfigFor({"TraceLogTest"});
  TraceConfig::EventFilterConfig filter("testing_predicate");
  filter.AddIncludedCategory("TraceLogTest");
  config.AddEventFilter(filter);
  // Capturing must begin before the recording, because the error is logged while the filters are
  // being made.
  ScopedLogCapture log(logging::LOG_ERROR);
  ScopedTraceRecordingForTesting recording(config);
  EXPECT_TRUE(log.Contains("testing_predicate"));
  // The slot stays empty: nothing is asked, and nothing keeps the events.
  EXPECT_EQ(1u, TraceLogTestingAccess::GetFilterCount());
  TRACE_EVENT_INSTANT0("TraceLogTest", "Unfiltered", TRACE_EVENT_SCOPE_THREAD);
  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();
  // The group is still marked for filtering, but there is no filter to vote for the event, so it
  // is left out of the trace.
  EXPECT_EQ(0u, trace.Named("Unfiltered").size());
}

// With this filter, begin and end events push and pop frames on a per-thread pseudo stack that
// heap profiling reads. The stack has a fixed limit, and unmatched growth past it must not upset
// the later pops.
TEST(TraceLogTest, HeapProfilerFilterCapsThePseudoStack) {
  ScopedFilterReset reset;
  // Capture is a process-wide setting, so the old value is kept here and put back in the last
  // statement.
  const bool was_capturing = AllocationContextTracker::capture_enabled();
  AllocationContextTracker::SetCaptureEnabled(true);
  TraceConfig config = ConfigFor({"TraceLogTest"});
  TraceConfig::EventFilterConfig filter("heap_profiler_predicate");
  filter.AddIncludedCategory("TraceLogTest");
  config.AddEventFilter(filter);
  {
    // The block ends the recording before the capture setting is restored.
    ScopedTraceRecordingForTesting recording(config);
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    ASSERT_TRUE(tracker);
    // Frames may already be on the stack when the test starts, so later depths are compared with
    // this value and not with zero.
    const size_t depth = tracker->pseudo_stack_depth();
    // Meant to run past the limit: once the stack is full, further begins leave the reported depth
    // at the maximum.
    for (int i = 0; i < 140; ++i)
      TRACE_EVENT_BEGIN0("TraceLogTest", "Deep");
    EXPECT_EQ(AllocationContextTracker::kMaxStackDepth,
              tracker->pseudo_stack_depth());
    // As many ends as begins. Although the begins past the limit added no frame, the depth must
    // come back to its starting value and go no lower.
    for (int i = 0; i < 140; ++i)
      TRACE_EVENT_END0("TraceLogTest", "Deep");
    EXPECT_EQ(depth, tracker->pseudo_stack_depth());
    {
      // A scoped event pushes its frame at once and pops it when the block closes, which the depth
      // check after the block confirms.
      TRACE_EVENT0("TraceLogTest", "Scoped");
      EXPECT_EQ(depth + 1, tracker->pseudo_stack_depth());
      EXPECT_STREQ("Scoped", tracker->pseudo_stack().back().name);
      EXPECT_STREQ("TraceLogTest", tracker->pseudo_stack().back().category);
    }
    EXPECT_EQ(depth, tracker->pseudo_stack_depth());
  }
  AllocationContextTracker::SetCaptureEnabled(was_capturing);
}

// When the buffer has no chunk left to give, the log itself stops recording, tells its observers
// once and notes the time in a metadata event.
TEST(TraceLogTest, FullBufferEndsRecordingAndSaysWhen) {
  CountingObserver observer;
  ScopedObserver scoped_observer(&observer);
  // Four chunks of 64 events.
  TraceLogTestingAccess::SetBufferChunks(4);
  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
  // The small size matters only while the recording starts; it is reset straight away so that
  // later recordings don't inherit it.
  TraceLogTestingAccess::SetBufferChunks(0);
  EXPECT_EQ(1, observer.enabled);

  // A thread with a message loop records into its own chunk and takes a
  // new one every 64 events: the fourth fills the buffer.
  Thread thread("TraceLogTestFiller");
  ASSERT_TRUE(thread.Start());
  WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  thread.task_runner()->PostTask(
      FROM_HERE, Bind(
                     [](WaitableEvent* done) {
                       // The loop normally ends when recording stops by itself. The bound of 1000
                       // is far above the 256 events that fit, and keeps a buffer that never fills
                       // from hanging the test.
                       for (int i = 0;
                            i < 1000 && TraceLog::GetInstance()->IsEnabled();
                            ++i) {
                         // Events 0 to 191 fill three chunks. Event 192 takes the fourth, which
                         // fills the buffer, so the enabled check stops the loop at i = 193.
                         TRACE_EVENT_INSTANT1("TraceLogTest", "Fill",
                                              TRACE_EVENT_SCOPE_THREAD, "i", i);
                       }
                       done->Signal();
                     },
                     &done));
  done.Wait();
  // Nobody asked for recording to stop, so this can only be the log's own reaction to the full
  // buffer.
  EXPECT_FALSE(TraceLog::GetInstance()->IsEnabled());
  EXPECT_EQ(1, observer.disabled);
  // Call sites test this byte, so clearing it is what makes them quiet again.
  EXPECT_EQ(0, *TraceLog::GetCategoryGroupEnabled("TraceLogTest"));

  ParsedTrace trace(recording.Flush());
  // The filler is stopped only after the flush, so its unfinished chunk has to be collected from a
  // thread whose loop is still running.
  thread.Stop();
  ASSERT_TRUE(trace.ok()) << trace.error();
  auto overflowed = trace.Named("trace_buffer_overflowed");
  ASSERT_EQ(1u, overflowed.size());
  EXPECT_EQ("M", StringField(overflowed[0], "ph"));
  // Read as a double, because the JSON reader turns numbers beyond the int range into doubles, and
  // GetDouble accepts integers as well.
  double overflowed_at = 0;
  EXPECT_TRUE(
      overflowed[0]->GetDouble("args.overflowed_at_ts", &overflowed_at));
  EXPECT_GT(overflowed_at, 0);
  // The fourth chunk was handed out when the buffer filled: the first three
  // full chunks and the event that took the fourth are kept.
  EXPECT_EQ(3u * 64 + 1, trace.Named("Fill").size());
  // Flushing again after the disable does not tell observers twice.
  EXPECT_EQ(1, observer.disabled);
}

// In this mode the buffer reuses its oldest chunk when it needs a new one, so a long recording
// keeps its tail and loses its beginning.
TEST(TraceLogTest, RecordingContinuouslyOverwritesTheOldestEvents) {
  CountingObserver observer;
  ScopedObserver scoped_observer(&observer);
  TraceLogTestingAccess::SetBufferChunks(4);
  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}),
                                           TraceLog::kRecordContinuously);
  TraceLogTestingAccess::SetBufferChunks(0);
  for (int i = 0; i < 1000; ++i) {
    TRACE_EVENT_INSTANT1("TraceLogTest", "Ring", TRACE_EVENT_SCOPE_THREAD, "i",
                         i);
  }
  // A ring never fills.
  EXPECT_TRUE(TraceLog::GetInstance()->IsEnabled());
  EXPECT_EQ(0, observer.disabled);

  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();
  auto ring = trace.Named("Ring");
  ASSERT_FALSE(ring.empty());
  // Four chunks hold at most 256 events. An upper bound is used because the last chunk need not be
  // full: 1000 is 15 * 64 + 40.
  EXPECT_LE(ring.size(), 4u * 64);
  // The front of the list shows that the oldest events are gone, and the back that the newest is
  // kept. With at most 256 left of 1000, the first surviving index should be 744 or more.
  EXPECT_GT(IntField(ring.front(), "args.i"), 0);
  EXPECT_EQ(999, IntField(ring.back(), "args.i"));
  EXPECT_EQ(0u, trace.Named("trace_buffer_overflowed").size());
}

// Covers the two ways events are stored, in a chunk of the thread's own or in the shared one, and
// checks that a flush loses and duplicates nothing from either.
TEST(TraceLogTest, EventsOfEveryThreadAreFlushedIntoOneTrace) {
  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
  // 150 is 2 * 64 + 22, so each thread also leaves a partly filled chunk that the flush has to
  // pick up.
  constexpr int kEventsPerThread = 150;  // More than two chunks.
  auto add_events = [](int count) {
    for (int i = 0; i < count; ++i) {
      TRACE_EVENT1("TraceLogTest", "Work", "i", i);
    }
  };

  // Threads with a message loop keep their chunk until the flush.
  std::vector<std::unique_ptr<Thread>> threads;
  // The ids are kept beside the threads so that events can later be counted by their "tid".
  std::vector<int> thread_ids;
  for (int i = 0; i < 3; ++i) {
    threads.push_back(
        std::make_unique<Thread>(StringPrintf("TraceLogTestWorker%d", i)));
    ASSERT_TRUE(threads.back()->Start());
    thread_ids.push_back(static_cast<int>(threads.back()->GetThreadId()));
    WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                       WaitableEvent::InitialState::NOT_SIGNALED);
    // The constant is usable inside the lambda without a capture, so the lambda stays convertible
    // to the plain function that Bind takes; the function that adds events is passed as an
    // argument for the same reason.
    threads.back()->task_runner()->PostTask(
        FROM_HERE, Bind(
                       [](void (*add)(int), WaitableEvent* done) {
                         add(kEventsPerThread);
                         done->Signal();
                       },
                       +add_events, &done));
    // Besides ordering the workers, this keeps the local event alive until the task has signalled
    // it.
    done.Wait();
  }
  // A thread without a loop uses the shared chunk.
  int plain_thread_id = 0;
  std::thread plain([&] {
    plain_thread_id = CurrentThreadId();
    add_events(kEventsPerThread);
  });
  // Joining makes both the thread id and the events of the plain thread complete before they are
  // used.
  plain.join();
  add_events(kEventsPerThread);

  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();
  std::map<int, int> per_thread;
  for (const DictionaryValue* event : trace.Named("Work"))
    ++per_thread[IntField(event, "tid")];
  for (int thread_id : thread_ids)
    EXPECT_EQ(kEventsPerThread, per_thread[thread_id]) << thread_id;
  EXPECT_EQ(kEventsPerThread, per_thread[plain_thread_id]);
  EXPECT_EQ(kEventsPerThread, per_thread[CurrentThreadId()]);
  // Three workers, the plain thread and this one make five. Since the lookups above would insert
  // an entry for an unknown id, the size shows that no further thread contributed "Work" events.
  EXPECT_EQ(5u, per_thread.size());
  // Stopped only now, so the flush had to gather chunks from three live loops.
  for (auto& thread : threads)
    thread->Stop();
}

// A thread that has ended can't answer a request for its chunk, so a flush that still counted on
// it would lose the event or stall.
TEST(TraceLogTest, FlushDoesNotWaitForAThreadThatIsGone) {
  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
  {
    Thread thread("TraceLogTestGone");
    ASSERT_TRUE(thread.Start());
    WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                       WaitableEvent::InitialState::NOT_SIGNALED);
    thread.task_runner()->PostTask(FROM_HERE, Bind(
                                                  [](WaitableEvent* done) {
                                                    TRACE_EVENT0("TraceLogTest",
                                                                 "BeforeExit");
                                                    // The signal is sent while the traced scope is still
                                                    // open. Stopping the thread waits for the task to
                                                    // return, so the event has its end before the flush.
                                                    done->Signal();
                                                  },
                                                  &done));
    done.Wait();
    // The loop's end hands the thread's chunk back.
    thread.Stop();
  }
  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();
  EXPECT_EQ(1u, trace.Named("BeforeExit").size());
}

// The log appends metadata about the process and its threads when it flushes. Pending events added
// by callers come first, then the log's own in a fixed order.
TEST(TraceLogTest, MetadataEventsAreWrittenInOrder) {
  TraceLogTestingAccess::SetProcessName("TraceLogTest process");
  TraceLogTestingAccess::SetProcessSortIndex(3);
  TraceLogTestingAccess::UpdateProcessLabel(1, "first");
  TraceLogTestingAccess::UpdateProcessLabel(2, "second");
  TraceLogTestingAccess::SetThreadSortIndex(CurrentThreadId(), 5);
  std::string json;
  {
    ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
    const unsigned char* metadata =
        TraceLog::GetCategoryGroupEnabled("__metadata");
    // The call takes parallel arrays; with a single argument, the address of each variable serves
    // as an array of one.
    const char* arg_name = "value";
    const unsigned char arg_type = TRACE_VALUE_TYPE_INT;
    const unsigned long long arg_value = 42;
    TraceLog::GetInstance()->AddMetadataEvent(metadata, "pending", 1, &arg_name,
                                              &arg_type, &arg_value, nullptr,
                                              TRACE_EVENT_FLAG_NONE);
    // The text is kept outside the block, so the recording can end before it is examined.
    json = recording.Flush();
  }
  // Undone before the first assertion: a failed ASSERT returns from the test and would leave these
  // process-wide names and labels to the tests that follow.
  TraceLogTestingAccess::SetProcessName("");
  TraceLogTestingAccess::SetProcessSortIndex(0);
  TraceLogTestingAccess::UpdateProcessLabel(1, "");
  TraceLogTestingAccess::UpdateProcessLabel(2, "");
  TraceLogTestingAccess::SetThreadSortIndex(CurrentThreadId(), 0);

  ParsedTrace trace(json);
  ASSERT_TRUE(trace.ok()) << trace.error();
  const char* const order[] = {
      "pending",      "num_cpus",       "process_sort_index",
      "process_name", "process_labels", "thread_sort_index"};
  size_t last = 0;
  for (const char* name : order) {
    // Searches the raw text, since the order across different event names is what counts here.
    size_t position = json.find(StringPrintf("\"name\":\"%s\"", name));
    ASSERT_NE(std::string::npos, position) << name;
    // Starting from 0 works for the first name because the text opens with the list's key, so no
    // event can be at position 0.
    EXPECT_LT(last, position) << name;
    last = position;
  }
  // Indexing the first result is fine because the loop above stops the test if one of these names
  // is missing.
  EXPECT_EQ(42, IntField(trace.Named("pending")[0], "args.value"));
  EXPECT_EQ(0, IntField(trace.Named("num_cpus")[0], "tid"));
  EXPECT_LT(0, IntField(trace.Named("num_cpus")[0], "args.number"));
  EXPECT_EQ(3,
            IntField(trace.Named("process_sort_index")[0], "args.sort_index"));
  EXPECT_EQ("TraceLogTest process",
            StringField(trace.Named("process_name")[0], "args.name"));
  // The labels are joined with commas in the order of their ids, 1 and then 2.
  EXPECT_EQ("first,second",
            StringField(trace.Named("process_labels")[0], "args.labels"));
  EXPECT_EQ(CurrentThreadId(),
            IntField(trace.Named("thread_sort_index")[0], "tid"));
  EXPECT_EQ(0u, trace.Named("trace_buffer_overflowed").size());
}

// Echo mode prints a line when an event begins and another when it ends, indented by nesting
// depth.
TEST(TraceLogTest, EchoToConsoleWritesColouredLines) {
  // Capturing starts before the recording and goes on past its end, so lines written by the scoped
  // events as they close are included.
  ScopedLogCapture log(logging::LOG_ERROR);
  {
    ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}),
                                             TraceLog::kEchoToConsole);
    // Locals are destroyed in reverse order, so the lines come as Outer begins, Inner begins,
    // Inner ends, Outer ends, and then the recording stops.
    TRACE_EVENT0("TraceLogTest", "Outer");
    TRACE_EVENT1("TraceLogTest", "Inner", "n", 3);
  }
  std::vector<std::string> lines = log.lines();
  std::vector<std::string> echoed;
  for (const std::string& line : lines) {
    // Other messages may be logged meanwhile; just the lines that carry this category are counted.
    if (line.find("TraceLogTest]") != std::string::npos)
      echoed.push_back(line);
  }
  ASSERT_EQ(4u, echoed.size());
  // Only the fixed beginning of the colour sequence is checked, not the digit that picks the
  // colour.
  EXPECT_NE(std::string::npos, echoed[0].find("\x1b[0;3"));
  EXPECT_NE(std::string::npos, echoed[0].find("Outer[TraceLogTest]"));
  EXPECT_NE(std::string::npos, echoed[1].find("| Inner[TraceLogTest], {n:3}"));
  // The ends, innermost first, with their durations.
  EXPECT_NE(std::string::npos, echoed[2].find("| Inner[TraceLogTest]"));
  EXPECT_NE(std::string::npos, echoed[2].find(" ms)\x1b[0;m"));
  EXPECT_NE(std::string::npos, echoed[3].find("Outer[TraceLogTest]"));
  // Each level of nesting adds one "| ", so the outermost event must have none.
  EXPECT_EQ(std::string::npos, echoed[3].find("| "));
}

TEST(TraceLogTest, WatchEventRunsForItsNameOnly) {
  int runs = 0;
  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
  // The callback holds a raw pointer to the local counter, so the watch has to be cancelled before
  // the test returns.
  TraceLogTestingAccess::SetWatchEvent("TraceLogTest", "Watched",
                                       Bind([](int* runs) { ++*runs; }, &runs));
  TRACE_EVENT_INSTANT0("TraceLogTest", "Watched", TRACE_EVENT_SCOPE_THREAD);
  TRACE_EVENT_INSTANT0("TraceLogTest", "Other", TRACE_EVENT_SCOPE_THREAD);
  TRACE_EVENT_INSTANT0("TraceLogTest", "Watched", TRACE_EVENT_SCOPE_THREAD);
  // Two events match by name; the one between them has the same category but another name and must
  // not count.
  EXPECT_EQ(2, runs);
  TraceLogTestingAccess::CancelWatchEvent();
  TRACE_EVENT_INSTANT0("TraceLogTest", "Watched", TRACE_EVENT_SCOPE_THREAD);
  // The recording is still running, so an unchanged count shows that cancelling, and not the end
  // of tracing, silenced the callback.
  EXPECT_EQ(2, runs);
}

// Target for the callback below, which has no context argument. Null makes the callback ignore
// events.
std::vector<std::string>* g_callback_events = nullptr;

// Reduces each event to one line that is easy to compare: phase, group, name and number of
// arguments, such as "B TraceLogTest.callback Called 1".
void RecordCallbackEvent(TimeTicks timestamp,
                         char phase,
                         const unsigned char* category_group_enabled,
                         const char* name,
                         const char* scope,
                         unsigned long long id,
                         int num_args,
                         const char* const arg_names[],
                         const unsigned char arg_types[],
                         const unsigned long long arg_values[],
                         unsigned int flags) {
  if (g_callback_events) {
    g_callback_events->push_back(
        StringPrintf("%c %s %s %d", phase,
                     TraceLog::GetCategoryGroupName(category_group_enabled),
                     name, num_args));
  }
}

// A callback can be active without any recording: the group's byte then has just the callback bit,
// and the log as a whole still reports that it isn't enabled.
TEST(TraceLogTest, EventCallbackSeesEventsWithoutRecording) {
  std::vector<std::string> events;
  g_callback_events = &events;
  {
    ScopedTraceEventCallbackForTesting callback(
        ConfigFor({"TraceLogTest.callback"}), &RecordCallbackEvent);
    EXPECT_EQ(TraceLog::ENABLED_FOR_EVENT_CALLBACK,
              *TraceLog::GetCategoryGroupEnabled("TraceLogTest.callback"));
    EXPECT_FALSE(TraceLog::GetInstance()->IsEnabled());
    { TRACE_EVENT1("TraceLogTest.callback", "Called", "n", 1); }
    // This group isn't in the callback's configuration, so its byte stays zero and the call site
    // does nothing.
    TRACE_EVENT0("TraceLogTest.uncalled", "NotCalled");
  }
  g_callback_events = nullptr;
  EXPECT_EQ(0, *TraceLog::GetCategoryGroupEnabled("TraceLogTest.callback"));
  // A scoped event reaches a callback as a separate begin and end, and the end carries no
  // arguments. The extra parentheses keep the commas in the braces from splitting the macro's
  // arguments.
  EXPECT_EQ((std::vector<std::string>{"B TraceLogTest.callback Called 1",
                                      "E TraceLogTest.callback Called 0"}),
            events);
}

TEST(TraceLogTest, MemoryDumpsOfTheLogAndOfThreadBuffers) {
  ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
  TRACE_EVENT_INSTANT0("TraceLogTest", "Dumped", TRACE_EVENT_SCOPE_THREAD);
  MemoryDumpArgs args = {MemoryDumpLevelOfDetail::DETAILED};
  ProcessMemoryDump pmd(args);
  EXPECT_TRUE(TraceLog::GetInstance()->OnMemoryDump(args, &pmd));
  EXPECT_TRUE(pmd.GetAllocatorDump("tracing/main_trace_log/TraceLog"));
  EXPECT_TRUE(
      pmd.GetAllocatorDump("tracing/main_trace_log/TraceEventMemoryOverhead"));
  EXPECT_TRUE(pmd.GetAllocatorDump("tracing/main_trace_log/TraceBufferVector"));

  // A thread with a message loop dumps the chunk it writes into.
  Thread thread("TraceLogTestDumped");
  ASSERT_TRUE(thread.Start());
  WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  // Both results start out opposite to what is expected, so a task that never ran would fail the
  // checks.
  bool dumped_before = true;
  bool dumped_after = false;
  ProcessMemoryDump thread_pmd(args);
  // A thread gets its own chunk with its first event, so the dump before that event has nothing to
  // report and the one after it does. The task uses locals of this test by pointer, which the wait
  // below keeps valid.
  thread.task_runner()->PostTask(
      FROM_HERE,
      Bind(
          [](const MemoryDumpArgs* args, ProcessMemoryDump* pmd, bool* before,
             bool* after, WaitableEvent* done) {
            *before =
                TraceLogTestingAccess::DumpCurrentThreadBuffer(*args, pmd);
            TRACE_EVENT_INSTANT0("TraceLogTest", "OnThread",
                                 TRACE_EVENT_SCOPE_THREAD);
            *after = TraceLogTestingAccess::DumpCurrentThreadBuffer(*args, pmd);
            done->Signal();
          },
          &args, &thread_pmd, &dumped_before, &dumped_after, &done));
  done.Wait();
  const int thread_id = static_cast<int>(thread.GetThreadId());
  thread.Stop();
  EXPECT_FALSE(dumped_before);
  EXPECT_TRUE(dumped_after);
  // The thread's dumps are filed under its id, so several threads can report into one dump without
  // clashing.
  EXPECT_TRUE(thread_pmd.GetAllocatorDump(
      StringPrintf("tracing/thread_%d/TraceBufferChunk", thread_id)));
  EXPECT_TRUE(thread_pmd.GetAllocatorDump(
      StringPrintf("tracing/thread_%d/TraceEvent", thread_id)));
}

// Runs a real message loop and checks the trace points built into it: the task run, the flow from
// post to run, and the handling of a window message.
TEST(TraceLogTest, BaseLibraryCallSitesAppearInTheTrace) {
  TraceConfig config = ConfigFor({"toplevel", "base"});
  // A "disabled-by-default-" category is recorded only when named among
  // the disabled categories.
  config.set_disabled_categories({TRACE_DISABLED_BY_DEFAULT("toplevel.flow")});
  ScopedTraceRecordingForTesting recording(config);
  // The tasks are posted from this same function, so comparing with its own name avoids writing
  // out the one the test macro generates.
  const char* const function = __func__;
  {
    // Creating the UI loop first also gives the thread a message queue, without which posting a
    // thread message would fail.
    MessageLoopForUI loop;
    RunLoop run_loop;
    loop.task_runner()->PostTask(FROM_HERE, Bind([] {}));
    loop.task_runner()->PostTask(FROM_HERE, run_loop.QuitClosure());
    // A thread message goes through the UI pump's dispatch.
    ASSERT_TRUE(
        ::PostThreadMessageW(::GetCurrentThreadId(), WM_USER + 7, 0, 0));
    run_loop.Run();
    // Handles whatever was still waiting when the quit task ended the first run.
    RunLoop().RunUntilIdle();
  }
  ParsedTrace trace(recording.Flush());
  ASSERT_TRUE(trace.ok()) << trace.error();

  // At least the empty task and the quit task were run; the loop may have run others as well, so
  // this is a lower bound.
  auto runs = trace.Named("MessageLoop::RunTask");
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ("X", StringField(runs[0], "ph"));
  EXPECT_EQ("toplevel", StringField(runs[0], "cat"));
  EXPECT_NE(std::string::npos,
            StringField(runs[0], "args.src_file").find("trace_log_unittest"));
  EXPECT_EQ(function, StringField(runs[0], "args.src_func"));

  // Each posted task leaves a flow at its post and enters it at its run,
  // under the same bind id.
  std::map<std::string, int> flow_out, flow_in;
  for (const DictionaryValue* event : trace.Named("MessageLoop::PostTask")) {
    EXPECT_EQ(TRACE_DISABLED_BY_DEFAULT("toplevel.flow"),
              StringField(event, "cat"));
    bool flag = false;
    const std::string bind_id = StringField(event, "bind_id");
    EXPECT_FALSE(bind_id.empty());
    // The two ends of a flow share one event name and differ by their flags, so posts and runs are
    // counted separately by bind id.
    if (event->GetBoolean("flow_out", &flag) && flag)
      ++flow_out[bind_id];
    if (event->GetBoolean("flow_in", &flag) && flag) {
      ++flow_in[bind_id];
      EXPECT_TRUE(event->HasKey("args") &&
                  IntField(event, "args.queue_duration") >= 0);
    }
  }
  EXPECT_GE(flow_out.size(), 2u);
  // Looking up an id that was never entered inserts a zero, so a post without its run fails here
  // like a duplicate would.
  for (const auto& it : flow_out)
    EXPECT_EQ(1, flow_in[it.first]) << it.first;

  bool dispatched = false;
  for (const DictionaryValue* event :
       trace.Named("MessagePumpForUI::ProcessMessageHelper")) {
    EXPECT_EQ("base", StringField(event, "cat"));
    // Other messages may pass through the pump too; the number chosen for the posted one
    // identifies it.
    if (IntField(event, "args.message") == WM_USER + 7)
      dispatched = true;
  }
  EXPECT_TRUE(dispatched);
}

// Plain integers are enough here, because the calls arrive on the loop of the thread that owns and
// reads this observer.
class CountingAsyncObserver : public TraceLog::AsyncEnabledStateObserver {
 public:
  CountingAsyncObserver() : weak_factory_(this) {}
  void OnTraceLogEnabled() override { ++enabled; }
  void OnTraceLogDisabled() override { ++disabled; }
  WeakPtr<TraceLog::AsyncEnabledStateObserver> GetWeakPtr() {
    return weak_factory_.GetWeakPtr();
  }

  int enabled = 0;
  int disabled = 0;

 private:
  // Declared last so that it is destroyed first, which invalidates outstanding weak pointers
  // before the counters go away.
  WeakPtrFactory<TraceLog::AsyncEnabledStateObserver> weak_factory_;
};

TEST(TraceLogTest, AsyncObserversAreToldOnTheirOwnLoop) {
  // The loop has to exist before the observer is added, since notifications are posted to the
  // thread that registered it.
  MessageLoop loop;
  CountingAsyncObserver observer;
  TraceLog::GetInstance()->AddAsyncEnabledStateObserver(observer.GetWeakPtr());
  {
    ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"}));
    // Posted, not called.
    EXPECT_EQ(0, observer.enabled);
    RunLoop().RunUntilIdle();
    EXPECT_EQ(1, observer.enabled);
  }
  // The end of the recording is posted in the same way as its start, so nothing is counted until
  // the loop runs again.
  EXPECT_EQ(0, observer.disabled);
  RunLoop().RunUntilIdle();
  EXPECT_EQ(1, observer.disabled);

  // A removed observer hears nothing more.
  TraceLog::GetInstance()->RemoveAsyncEnabledStateObserver(&observer);
  { ScopedTraceRecordingForTesting recording(ConfigFor({"TraceLogTest"})); }
  RunLoop().RunUntilIdle();
  // A whole start and stop has gone by since the removal, and the loop was run afterwards, so both
  // counters still at 1 show that neither call was delivered.
  EXPECT_EQ(1, observer.enabled);
  EXPECT_EQ(1, observer.disabled);
}

// Exporting to the system's event tracing is a third reason for a call site to be active, with its
// own bit, independent of recording and callbacks.
TEST(TraceLogTest, ExportedCategoriesGetTheExportBit) {
  {
    // "__OTHER_EVENTS" covers categories that have no entry of their own, but not those that are
    // disabled by default, as the two checks below show.
    TraceEventETWExport::ScopedExportForTesting exported(
        {{"__OTHER_EVENTS", true}});
    // A flag is computed when its group is first looked up; the group may
    // be known already (a repeated run), so compute them all again now.
    TraceLogTestingAccess::SetEventCallbackDisabled();
    const unsigned char* enabled =
        TraceLog::GetCategoryGroupEnabled("TraceLogTest.exported");
    EXPECT_EQ(TraceLog::ENABLED_FOR_ETW_EXPORT, *enabled);
    EXPECT_EQ(0, *TraceLog::GetCategoryGroupEnabled(
                     "disabled-by-default-TraceLogTest.exported"));
    // Exported only: nothing is recorded, and nothing breaks.
    TRACE_EVENT1("TraceLogTest.exported", "Exported", "n", 1);
  }
  // Flags follow the export again once they are recomputed.
  TraceLogTestingAccess::SetEventCallbackDisabled();
  EXPECT_EQ(0, *TraceLog::GetCategoryGroupEnabled("TraceLogTest.exported"));
}

// In a process that nothing switched recording on in, message loops, named
// threads and every trace call site leave all category bytes at 0.
TEST(TraceLogTest, ProductProcessEnablesNoCategory) {
  // Other tests in this process may have registered groups or left flags behind, so the claim is
  // checked in a fresh child; the parent just requires it to exit with 0.
  if (!IsTestChildProcess(kChildVariable)) {
    EXPECT_EQ(0u, RunTestInChildProcess(
                      "TraceLogTest.ProductProcessEnablesNoCategory",
                      kChildVariable));
    return;
  }
  {
    MessageLoopForUI loop;
    Thread thread("TraceLogTestProduct");
    ASSERT_TRUE(thread.Start());
    // A Windows message of the thread's own: the pump's trace point for a
    // message is reached whenever the reply below comes, on a loaded
    // machine too.
    ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0));
    RunLoop run_loop;
    // The empty task runs on the named thread and its reply comes back to this loop and ends it,
    // so both loops have done real work by then.
    thread.task_runner()->PostTaskAndReply(FROM_HERE, Bind([] {}),
                                           run_loop.QuitClosure());
    run_loop.Run();
    thread.Stop();
  }
  EXPECT_FALSE(TraceLog::GetInstance()->IsEnabled());
  // "toplevel" is slot 0, so this pointer is the start of the flag array and can be indexed up to
  // the number of registered groups.
  const unsigned char* first = TraceLog::GetCategoryGroupEnabled("toplevel");
  const size_t count = TraceLogTestingAccess::GetCategoryGroupCount();
  EXPECT_GE(count, 6u);  // The built-ins, and the base library's own.
  // Goes through the marker slots as well as the real groups; a failure prints the name of the
  // group whose byte was set.
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(0, first[i]) << TraceLog::GetCategoryGroupName(first + i);
}

}  // namespace
}  // namespace trace_event
}  // namespace base
