/*
 * Drives the export with no real tracing session behind it. A scoped export turns it on with
 * chosen category statuses, its notifications reach the enable callback as a session's would, and
 * a recording writer stands in for the system's write call and keeps what arrives. An event
 * reaches the writer only after both steps: export switched on, then an enable notification whose
 * level and keywords take in the event. The callback's mask logic is also run directly on contexts
 * built by hand, and the state after exit is checked in a child process, because a destroyed
 * export is not made again.
 */
#include "base/trace_event/trace_event_etw_export_win.h"

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/logging.h"
#include "base/test/test_child_process_runner.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_log.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {

namespace {

// The keyword the provider's event is written with. An enable notification needs this bit in its
// match-any mask, or the event stays unwanted.
const ULONGLONG kEventKeyword = 0x8000000000000000ULL;
const ULONG kEnable = 1;
const ULONG kDisable = 0;

// Keeps every event written, each field without its terminator.
class RecordingEventWriter : public EtwEventWriter {
 public:
  struct Event {
    REGHANDLE registration_handle;
    EVENT_DESCRIPTOR descriptor;
    std::vector<std::string> fields;
  };

  ULONG WriteEvent(REGHANDLE registration_handle,
                   const EVENT_DESCRIPTOR* descriptor,
                   ULONG data_count,
                   EVENT_DATA_DESCRIPTOR* data) override {
    Event event;
    event.registration_handle = registration_handle;
    // Copied by value, so the record does not depend on the caller's memory once the call has
    // returned.
    event.descriptor = *descriptor;
    for (ULONG i = 0; i < data_count; ++i) {
      // Ptr is a 64-bit integer whatever the pointer size, so it is narrowed to uintptr_t before
      // it becomes a pointer.
      const char* text =
          reinterpret_cast<const char*>(static_cast<uintptr_t>(data[i].Ptr));
      EXPECT_GT(data[i].Size, 0u);
      // Each field is given with its terminator.
      EXPECT_EQ('\0', text[data[i].Size - 1]) << i;
      // Size counts the terminator: "ev" arrives with size 3 and is kept as two characters, and an
      // empty field arrives with size 1.
      event.fields.push_back(std::string(text, data[i].Size - 1));
    }
    events.push_back(event);
    return ERROR_SUCCESS;
  }

  std::vector<Event> events;
};

typedef std::vector<std::string> Fields;

// What the system answers when the provider registers. Wine accepts the
// registration without any session behind it; Windows hands out a real
// handle. Either way a failure leaves no handle.
TEST(TraceEventETWExportTest, RegistersTheProvider) {
  TraceEventETWExport* instance = TraceEventETWExport::GetInstance();
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance, TraceEventETWExport::GetInstance());
  LOG(INFO) << "EventRegister answered " << instance->register_result()
            << ", registration handle " << std::hex
            << instance->registration_handle();
  // Puts the result in the test report, where it can be read even when the test passes. The
  // property takes an int, hence the cast.
  RecordProperty("EventRegister",
                 static_cast<int>(instance->register_result()));
  if (instance->register_result() != ERROR_SUCCESS) {
    EXPECT_EQ(0u, instance->registration_handle());
  }
}

// Nothing switches export on: every group reads not exported.
TEST(TraceEventETWExportTest, ExportOffByDefault) {
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("toplevel"));
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("unlisted"));
  // This name and "unlisted" fall back to different groups, while "toplevel" has an entry of its
  // own, so the three queries cover each way a status is found.
  EXPECT_FALSE(
      TraceEventETWExport::IsCategoryGroupEnabled("disabled-by-default-x"));
}

TEST(TraceEventETWExportTest, CategoryStatuses) {
  // A category's own entry wins over the fallback group, even when that entry is false, and one
  // exported category is enough for a whole group. With only "__OTHER_EVENTS" on, "toplevel" reads
  // false from its own entry, but "toplevel,unlisted" reads true because "unlisted" takes the
  // fallback.
  struct Case {
    std::map<std::string, bool> statuses;
    const char* category_group;
    bool enabled;
  } const kCases[] = {
      {{}, "toplevel", false},
      {{}, "unlisted", false},
      {{{"toplevel", true}}, "toplevel", true},
      {{{"toplevel", true}}, "gpu,toplevel", true},
      {{{"toplevel", true}}, "unlisted", false},
      {{{"__OTHER_EVENTS", true}}, "unlisted", true},
      {{{"__OTHER_EVENTS", true}}, "toplevel", false},
      {{{"__OTHER_EVENTS", true}}, "toplevel,unlisted", true},
      {{{"__OTHER_EVENTS", true}}, "disabled-by-default-unlisted", false},
      {{{"__DISABLED_OTHER_EVENTS", true}},
       "disabled-by-default-unlisted",
       true},
      // The prefix is compared without its last '-'.
      {{{"__DISABLED_OTHER_EVENTS", true}}, "disabled-by-defaultx", true},
      {{{"__DISABLED_OTHER_EVENTS", true}},
       "disabled-by-default-cc.debug",
       false},
      {{{"__DISABLED_OTHER_EVENTS", true}}, "unlisted", false},
      {{{"disabled-by-default-cc.debug", true}},
       "disabled-by-default-cc.debug",
       true},
      // Names outside the table are not statuses.
      {{{"unlisted", true}}, "unlisted", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.category_group);
    // Lives for one pass of the loop, so its destructor puts the statuses back before the next
    // case sets its own.
    TraceEventETWExport::ScopedExportForTesting scoped_export(c.statuses);
    EXPECT_EQ(c.enabled,
              TraceEventETWExport::IsCategoryGroupEnabled(c.category_group));
  }
  // Everything is put back.
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("unlisted"));
  // Here export is on but no status is, which shows that switching export on does not by itself
  // export any category.
  TraceEventETWExport::ScopedExportForTesting scoped_export({});
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("toplevel"));
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("unlisted"));
}

const char kChildVariable[] = "ZORVI_ETW_EXPORT_CHILD";

// In a process of its own, where the export is made under a test's own
// at-exit manager: once that has destroyed it, it is not made again and
// every query answers "not enabled".
TEST(TraceEventETWExportProcessTest, GoneForGoodAfterExit) {
  // The parent runs this same test again by its full name in a child, expects exit code 0 and
  // returns before it touches the export. Only the child goes on to the code below.
  if (!IsTestChildProcess(kChildVariable)) {
    const testing::TestInfo* info =
        testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_EQ(0u, RunTestInChildProcess(
                      std::string(info->test_suite_name()) + "." + info->name(),
                      kChildVariable));
    return;
  }
  {
    // Must come before the first GetInstance() call, so that the instance's destruction is
    // registered with this manager. Locals die in reverse order: the scoped export restores its
    // state while the instance still exists, then the manager destroys the instance.
    AtExitManager exit_manager;
    ASSERT_TRUE(TraceEventETWExport::GetInstance());
    TraceEventETWExport::ScopedExportForTesting scoped_export(
        {{"toplevel", true}});
    EXPECT_TRUE(TraceEventETWExport::IsCategoryGroupEnabled("toplevel"));
  }
  EXPECT_FALSE(TraceEventETWExport::GetInstance());
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("toplevel"));
  // Installed after the instance is gone, so that a write made by either call below would be seen.
  RecordingEventWriter writer;
  ScopedEtwEventWriterForTesting scoped_writer(&writer);
  TraceEventETWExport::AddCompleteEndEvent("ev");
  TraceEventETWExport::AddEvent('B', nullptr, "ev", 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  EXPECT_TRUE(writer.events.empty());
}

// The mask logic of the enable callback, on a context of its own.
TEST(TraceEventETWExportTest, EnableCallback) {
  const ULONGLONG kOtherKeyword = 0x1;
  // An event is wanted if its level is at most the session's, or the session's is 0, and its
  // keywords pass. Keywords pass when they are zero, or when they share a bit with match_any and
  // contain every bit of match_all. In "an all-keyword missing", the event has only the top bit
  // while match_all also asks for 0x1, so the bit stays clear.
  struct Case {
    const char* label;
    UCHAR event_level;
    ULONGLONG event_keyword;
    UCHAR level;
    ULONGLONG match_any;
    ULONGLONG match_all;
    bool enabled;
  } const kCases[] = {
      {"level above the event's", 4, kEventKeyword, 5, kEventKeyword, 0, true},
      {"the event's level", 4, kEventKeyword, 4, kEventKeyword, 0, true},
      {"level below the event's", 4, kEventKeyword, 3, kEventKeyword, 0, false},
      {"level 0 means every level", 4, kEventKeyword, 0, kEventKeyword, 0,
       true},
      {"no keyword in common", 4, kEventKeyword, 5, kOtherKeyword, 0, false},
      {"some keyword in common", 4, kEventKeyword, 5,
       kEventKeyword | kOtherKeyword, 0, true},
      {"all keywords present", 4, kEventKeyword | kOtherKeyword, 5,
       kEventKeyword, kEventKeyword | kOtherKeyword, true},
      {"an all-keyword missing", 4, kEventKeyword, 5, kEventKeyword,
       kEventKeyword | kOtherKeyword, false},
      {"event without keywords", 4, 0, 5, kOtherKeyword, kOtherKeyword, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ULONG mask = 0;
    internal::EtwProviderContext context = {};
    // Counts events, not words; one event takes bit 0 of a single word.
    context.enable_bits_count = 1;
    context.enable_bits = &mask;
    context.enable_keyword_vector = &c.event_keyword;
    context.enable_level_vector = &c.event_level;
    internal::EtwEnableCallback(nullptr, kEnable, c.level, c.match_any,
                                c.match_all, nullptr, &context);
    EXPECT_EQ(c.enabled ? 1u : 0u, mask);
    // Set even in the cases where the mask stays 0: this field says that a session is listening,
    // the mask says which events it wants.
    EXPECT_EQ(1u, context.is_enabled);
    EXPECT_EQ(c.level, context.level);
    EXPECT_EQ(c.match_any, context.match_any_keyword);
    EXPECT_EQ(c.match_all, context.match_all_keyword);
  }

  // Disabling zeroes every word of the mask, no more; other codes change
  // nothing.
  const USHORT kEvents = 40;
  ULONG masks[3] = {0, 0, 0xcafe};
  std::vector<ULONGLONG> keywords(kEvents, kEventKeyword);
  std::vector<UCHAR> levels(kEvents, 4);
  internal::EtwProviderContext context = {};
  context.enable_bits_count = kEvents;
  context.enable_bits = masks;
  context.enable_keyword_vector = keywords.data();
  context.enable_level_vector = levels.data();
  internal::EtwEnableCallback(nullptr, kEnable, 5, kEventKeyword, 0, nullptr,
                              &context);
  EXPECT_EQ(0xffffffffu, masks[0]);
  EXPECT_EQ(0xffu, masks[1]);
  // Level 0 and empty keywords differ from the stored state, yet the mask and the enabled flag
  // must stay as the enable call left them.
  internal::EtwEnableCallback(nullptr, 2, 0, 0, 0, nullptr, &context);
  EXPECT_EQ(0xffffffffu, masks[0]);
  EXPECT_EQ(1u, context.is_enabled);
  internal::EtwEnableCallback(nullptr, kDisable, 0, 0, 0, nullptr, &context);
  EXPECT_EQ(0u, masks[0]);
  EXPECT_EQ(0u, masks[1]);
  EXPECT_EQ(0xcafeu, masks[2]);
  EXPECT_EQ(0u, context.is_enabled);
  EXPECT_EQ(0u, context.level);
  EXPECT_EQ(0u, context.match_any_keyword);
  EXPECT_EQ(0u, context.match_all_keyword);
}

class TraceEventETWExportWriteTest : public testing::Test {
 protected:
  // Members are built in declaration order, so the writer exists before its address is handed
  // over.
  TraceEventETWExportWriteTest()
      : category_(TraceLog::GetCategoryGroupEnabled("etw_test")),
        scoped_writer_(&writer_) {}

  // Passes no convertable array, so a convertable argument has to be written without reading one.
  void AddEvent(char phase,
                const char* name,
                int num_args,
                const char* const* arg_names,
                const unsigned char* arg_types,
                const unsigned long long* arg_values) {
    TraceEventETWExport::AddEvent(phase, category_, name, 0, num_args,
                                  arg_names, arg_types, arg_values, nullptr);
  }

  const unsigned char* const category_;
  RecordingEventWriter writer_;
  // Declared after the writer so that it is destroyed first; the export stops using the writer
  // before the writer goes away.
  ScopedEtwEventWriterForTesting scoped_writer_;
};

// Events are written only while export is on and a session wants the
// provider's event.
TEST_F(TraceEventETWExportWriteTest, WritesOnlyWhenEnabled) {
  AddEvent('B', "ev", 0, nullptr, nullptr, nullptr);
  TraceEventETWExport::AddCompleteEndEvent("ev");
  EXPECT_TRUE(writer_.events.empty());

  // No category is given a status, yet events are written further down: AddEvent does not consult
  // the statuses, which are for the caller to ask about beforehand.
  TraceEventETWExport::ScopedExportForTesting scoped_export({});
  AddEvent('B', "ev", 0, nullptr, nullptr, nullptr);
  EXPECT_TRUE(writer_.events.empty());

  // Level 3 leaves the level-4 event out.
  scoped_export.SendNotification(kEnable, 3, kEventKeyword, 0);
  AddEvent('B', "ev", 0, nullptr, nullptr, nullptr);
  EXPECT_TRUE(writer_.events.empty());

  scoped_export.SendNotification(kEnable, 5, kEventKeyword, 0);
  EXPECT_EQ(1u, scoped_export.context().is_enabled);
  AddEvent('B', "ev", 0, nullptr, nullptr, nullptr);
  TraceEventETWExport::AddCompleteEndEvent("ev");
  // Fatal on failure, because the lines below index both events.
  ASSERT_EQ(2u, writer_.events.size());

  scoped_export.SendNotification(kDisable, 0, 0, 0);
  AddEvent('B', "ev", 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(2u, writer_.events.size());

  // Taken after the last AddEvent call, since a growing vector would leave an earlier reference
  // dangling.
  const RecordingEventWriter::Event& event = writer_.events[0];
  EXPECT_EQ(TraceEventETWExport::GetInstance()->registration_handle(),
            event.registration_handle);
  EXPECT_EQ(1u, event.descriptor.Id);
  EXPECT_EQ(0u, event.descriptor.Version);
  EXPECT_EQ(8u, event.descriptor.Channel);
  EXPECT_EQ(4u, event.descriptor.Level);
  EXPECT_EQ(0u, event.descriptor.Opcode);
  EXPECT_EQ(0u, event.descriptor.Task);
  EXPECT_EQ(kEventKeyword, event.descriptor.Keyword);
  // Unused argument fields are written as empty strings, not left out, so an event has eight
  // fields however few arguments it has.
  EXPECT_EQ(Fields({"ev", "Begin", "", "", "", "", "", ""}), event.fields);
  EXPECT_EQ(Fields({"ev", "Complete End", "", "", "", "", "", ""}),
            writer_.events[1].fields);
}

TEST_F(TraceEventETWExportWriteTest, Fields) {
  TraceEventETWExport::ScopedExportForTesting scoped_export({});
  // Level 0 lets every level through, so the level-4 event is wanted.
  scoped_export.SendNotification(kEnable, 0, kEventKeyword, 0);

  // One argument more than the three pairs an event can hold; the fourth must not appear in the
  // fields.
  const char* names[] = {"count", "text", "flag", "dropped"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_INT, TRACE_VALUE_TYPE_STRING,
                                 TRACE_VALUE_TYPE_BOOL, TRACE_VALUE_TYPE_INT};
  // Each value is a raw 64-bit slot read according to its type: -3 is stored as 0xfffffffffffffffd
  // and comes back signed, and the string is passed as its address.
  const unsigned long long values[] = {static_cast<unsigned long long>(-3),
                                       reinterpret_cast<uintptr_t>("a\"b"), 1,
                                       9};
  AddEvent('X', "ev", 4, names, types, values);
  ASSERT_EQ(1u, writer_.events.size());
  // Strings keep their JSON quotes and escapes, so the three characters a"b become six, while
  // numbers and booleans are written bare.
  EXPECT_EQ(Fields({"ev", "Complete", "count", "-3", "text", "\"a\\\"b\"",
                    "flag", "true"}),
            writer_.events[0].fields);

  // A convertable argument is written empty; a null name as "NULL".
  const char* convertable_names[] = {"obj"};
  const unsigned char convertable_types[] = {TRACE_VALUE_TYPE_CONVERTABLE};
  const unsigned long long convertable_values[] = {0};
  AddEvent('I', nullptr, 1, convertable_names, convertable_types,
           convertable_values);
  ASSERT_EQ(2u, writer_.events.size());
  EXPECT_EQ(Fields({"NULL", "Instant", "obj", "", "", "", "", ""}),
            writer_.events[1].fields);
}

TEST_F(TraceEventETWExportWriteTest, PhaseNames) {
  TraceEventETWExport::ScopedExportForTesting scoped_export({});
  scoped_export.SendNotification(kEnable, 5, kEventKeyword, 0);
  // Upper and lower case are different phases, as with 'S' and 's'. A phase without a name, such
  // as 'Z' or '=', is written as the character itself.
  struct Case {
    char phase;
    const char* name;
  } const kCases[] = {
      {'B', "Begin"},
      {'E', "End"},
      {'X', "Complete"},
      {'I', "Instant"},
      {'S', "Async Begin"},
      {'T', "Async Step Into"},
      {'p', "Async Step Past"},
      {'F', "Async End"},
      {'b', "Nestable Async Begin"},
      {'e', "Nestable Async End"},
      {'n', "Nestable Async Instant"},
      {'s', "Phase Flow Begin"},
      {'t', "Phase Flow Step"},
      {'f', "Phase Flow End"},
      {'M', "Phase Metadata"},
      {'C', "Phase Counter"},
      {'P', "Phase Sample"},
      {'N', "Phase Create Object"},
      {'O', "Phase Snapshot Object"},
      {'D', "Phase Delete Object"},
      {'Z', "Z"},
      {'=', "="},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.phase);
    // Emptied for each case, so that index 0 below is the event of this phase and not of an
    // earlier one.
    writer_.events.clear();
    AddEvent(c.phase, "ev", 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(1u, writer_.events.size());
    EXPECT_EQ(c.name, writer_.events[0].fields[1]);
  }
}

}  // namespace

}  // namespace trace_event
}  // namespace base
