/*
 * Checks what a trace event stores when it is filled, closed, moved and reset, and the JSON and
 * console text it writes. The fixture looks up one category and the process id, and its helpers
 * build the fixed head of the expected JSON, so a table row needs to give only the tail. Expected
 * texts are compared whole where possible, and some are also parsed, because a string comparison
 * alone would accept an expectation that is not JSON. Arguments travel as 64-bit integers, so
 * small helpers turn strings and doubles into that form.
 */
#include "base/trace_event/trace_event_impl.h"

#include <stdint.h>
#include <string.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "base/bind.h"
#include "base/json/json_reader.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {

namespace {

// Differs from the name that the default estimate uses, so a count under this key shows that the
// override ran.
const char kConvertableType[] = "TestConvertable";

// A convertable value that writes a fixed object and says when it dies.
class TestConvertable : public ConvertableToTraceFormat {
 public:
  // With no flag given, destruction goes unrecorded; tests that only look at the written value use
  // it that way.
  explicit TestConvertable(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~TestConvertable() override {
    if (destroyed_)
      *destroyed_ = true;
  }

  // The nested brackets and the comma would show up as changed text if the event quoted or escaped
  // a convertable's output instead of inserting it as it is.
  void AppendAsTraceFormat(std::string* out) const override {
    *out += "{\"k\":[1,2]}";
  }

  void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) override {
    overhead->Add(kConvertableType, 100);
  }

 private:
  // Not owned, may be null. The destructor writes through it, so the flag must outlive this
  // object; the tests declare the flag before the event that ends up owning the value.
  bool* destroyed_;
};

// Packs the address, not the text. The string must therefore stay alive until the event has copied
// it or, when it is not copied, until the event has been written for the last time.
unsigned long long StringValue(const char* str) {
  return reinterpret_cast<uintptr_t>(str);
}

unsigned long long DoubleValue(double d) {
  TraceEvent::TraceValue value;
  value.as_double = d;
  return value.as_uint;
}

// The null predicate turns argument filtering off, so every kept argument appears with its value.
std::string ToJSON(const TraceEvent& event) {
  std::string out;
  event.AppendAsJSON(&out, ArgumentFilterPredicate());
  return out;
}

// Parses |json|, which must be one JSON object.
std::unique_ptr<DictionaryValue> ParseObject(const std::string& json) {
  std::unique_ptr<Value> value = JSONReader::Read(json);
  DictionaryValue* dict = nullptr;
  // Text that does not parse and JSON of another kind, such as a list, both give null. In the
  // second case the parsed value is still owned here and is freed on return.
  if (!value || !value->GetAsDictionary(&dict))
    return nullptr;
  // The dictionary pointer refers to the same object that the first pointer owns. Ownership has to
  // be given up before the new pointer takes it, or the object would be deleted twice.
  value.release();
  return std::unique_ptr<DictionaryValue>(dict);
}

class TraceEventImplTest : public testing::Test {
 protected:
  // The event keeps only the address of the category's enabled byte and turns it back into
  // "test_cat" when it writes. The process id comes from the log because the event asks the log
  // for it too.
  TraceEventImplTest()
      : category_(TraceLog::GetCategoryGroupEnabled("test_cat")),
        pid_(TraceLog::GetInstance()->process_id()) {}

  // The start of every event that Initialize() below makes, up to its
  // arguments.
  std::string Prefix(char phase) const {
    // Holds only for events with thread id 42, timestamp 1000, the fixture's category and the name
    // "ev". The text stops right after the "args" key, so the caller adds the argument object and
    // all that follows.
    return StringPrintf(
        "{\"pid\":%d,\"tid\":42,\"ts\":1000,\"ph\":\"%c\",\"cat\":\"test_cat\","
        "\"name\":\"ev\",\"args\":",
        pid_, phase);
  }

  // Makes an event without arguments; the null arrays are not read because the count is 0. The
  // default thread timestamp of 0 counts as unset, which keeps "tts" and "tdur" out of the output.
  void Initialize(TraceEvent* event,
                  char phase,
                  unsigned int flags,
                  const char* scope = nullptr,
                  unsigned long long id = 0,
                  unsigned long long bind_id = 0,
                  int64_t thread_timestamp = 0) {
    event->Initialize(42, TimeTicks::FromInternalValue(1000),
                      ThreadTicks::FromInternalValue(thread_timestamp), phase,
                      category_, "ev", scope, id, bind_id, 0, nullptr, nullptr,
                      nullptr, nullptr, flags);
  }

  const unsigned char* const category_;
  const int pid_;
};

// How each phase, flag and id kind shows after the arguments.
TEST_F(TraceEventImplTest, JSONFormOfPhasesFlagsAndIds) {
  struct Case {
    const char* label;
    char phase;
    unsigned int flags;
    const char* scope;
    unsigned long long id;
    unsigned long long bind_id;
    int64_t thread_timestamp;
    // True to call UpdateDuration() before writing. A closed event of a phase other than 'X' still
    // shows no duration, as the row "begin with thread time" expects.
    bool close;
    // What follows the empty argument object, with the closing brace. When two id flags are set,
    // their combined value matches no single id kind, so only the scope is left; likewise both
    // scope bits together match no scope and leave the '?'.
    const char* tail;
  } const kCases[] = {
      {"begin", 'B', 0, nullptr, 0, 0, 0, false, "}"},
      {"end", 'E', 0, nullptr, 0, 0, 0, false, "}"},
      {"metadata", 'M', 0, nullptr, 0, 0, 0, false, "}"},
      {"complete, never closed", 'X', 0, nullptr, 0, 0, 0, false, "}"},
      {"complete, closed", 'X', 0, nullptr, 0, 0, 0, true, ",\"dur\":500}"},
      {"complete, closed, thread time", 'X', 0, nullptr, 0, 0, 200, true,
       ",\"dur\":500,\"tdur\":60,\"tts\":200}"},
      {"complete, never closed, thread time", 'X', 0, nullptr, 0, 0, 200, false,
       ",\"tts\":200}"},
      {"begin with thread time", 'B', 0, nullptr, 0, 0, 200, true,
       ",\"tts\":200}"},
      {"instant, global", 'I', TRACE_EVENT_SCOPE_GLOBAL, nullptr, 0, 0, 0,
       false, ",\"s\":\"g\"}"},
      {"instant, process", 'I', TRACE_EVENT_SCOPE_PROCESS, nullptr, 0, 0, 0,
       false, ",\"s\":\"p\"}"},
      {"instant, thread", 'I', TRACE_EVENT_SCOPE_THREAD, nullptr, 0, 0, 0,
       false, ",\"s\":\"t\"}"},
      {"instant, both scope bits", 'I', TRACE_EVENT_FLAG_SCOPE_MASK, nullptr, 0,
       0, 0, false, ",\"s\":\"?\"}"},
      {"flow begin", 's', TRACE_EVENT_FLAG_FLOW_OUT, nullptr, 0, 0x20, 0, false,
       ",\"bind_id\":\"0x20\",\"flow_out\":true}"},
      {"flow step", 't', TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_FLOW_OUT,
       nullptr, 0, 0x20, 0, false,
       ",\"bind_id\":\"0x20\",\"flow_in\":true,\"flow_out\":true}"},
      {"flow end", 'f', TRACE_EVENT_FLAG_FLOW_IN, nullptr, 0, 0x20, 0, false,
       ",\"bind_id\":\"0x20\",\"flow_in\":true}"},
      {"no flow flag: no bind id", 'B', 0, nullptr, 0, 0x20, 0, false, "}"},
      {"bind ids", '=', 0, nullptr, 0, 0x30, 0, false,
       ",\"bind_id\":\"0x30\"}"},
      {"id", 'S', TRACE_EVENT_FLAG_HAS_ID, nullptr, 0xab, 0, 0, false,
       ",\"id\":\"0xab\"}"},
      {"id with scope", 'S', TRACE_EVENT_FLAG_HAS_ID, "sc", 0xab, 0, 0, false,
       ",\"scope\":\"sc\",\"id\":\"0xab\"}"},
      {"local id", 'b', TRACE_EVENT_FLAG_HAS_LOCAL_ID, "sc", 0xab, 0, 0, false,
       ",\"scope\":\"sc\",\"id2\":{\"local\":\"0xab\"}}"},
      {"global id", 'b', TRACE_EVENT_FLAG_HAS_GLOBAL_ID, nullptr, 0xab, 0, 0,
       false, ",\"id2\":{\"global\":\"0xab\"}}"},
      {"id and local id: scope, no id", 'b',
       TRACE_EVENT_FLAG_HAS_ID | TRACE_EVENT_FLAG_HAS_LOCAL_ID, "sc", 0xab, 0,
       0, false, ",\"scope\":\"sc\"}"},
      {"local and global id: no id", 'b',
       TRACE_EVENT_FLAG_HAS_LOCAL_ID | TRACE_EVENT_FLAG_HAS_GLOBAL_ID, nullptr,
       0xab, 0, 0, false, "}"},
      {"scope without an id is not written", 'B', 0, "sc", 0xab, 0, 0, false,
       "}"},
      {"async thread time", 'S',
       TRACE_EVENT_FLAG_HAS_ID | TRACE_EVENT_FLAG_ASYNC_TTS, nullptr, 0xab, 0,
       200, false, ",\"tts\":200, \"use_async_tts\":1,\"id\":\"0xab\"}"},
      {"bind to enclosing", 's',
       TRACE_EVENT_FLAG_BIND_TO_ENCLOSING | TRACE_EVENT_FLAG_FLOW_OUT, nullptr,
       0, 0x20, 0, false,
       ",\"bp\":\"e\",\"bind_id\":\"0x20\",\"flow_out\":true}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // A new event for each row, so that no duration or flag of the row before can leak into this
    // one.
    TraceEvent event;
    Initialize(&event, c.phase, c.flags, c.scope, c.id, c.bind_id,
               c.thread_timestamp);
    if (c.close) {
      // Gives a duration of 1500 - 1000 = 500 and, for rows with thread timestamp 200, a thread
      // duration of 260 - 200 = 60. With thread timestamp 0 the thread duration stays -1.
      event.UpdateDuration(TimeTicks::FromInternalValue(1500),
                           ThreadTicks::FromInternalValue(260));
    }
    const std::string json = ToJSON(event);
    EXPECT_EQ(Prefix(c.phase) + "{}" + c.tail, json);
    EXPECT_TRUE(ParseObject(json)) << json;
  }
}

// With TRACE_EVENT_FLAG_HAS_PROCESS_ID the thread id is a process id.
TEST_F(TraceEventImplTest, ProcessIdEvents) {
  TraceEvent event;
  event.Initialize(77, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, "ev", nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
                   nullptr, TRACE_EVENT_FLAG_HAS_PROCESS_ID);
  // The 77 moves to "pid", and "tid" becomes -1 because the event then names no thread.
  EXPECT_EQ(
      "{\"pid\":77,\"tid\":-1,\"ts\":1000,\"ph\":\"B\",\"cat\":\"test_cat\","
      "\"name\":\"ev\",\"args\":{}}",
      ToJSON(event));

  // A process id of 0 is not one: the log's process id is written.
  event.Initialize(0, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, "ev", nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
                   nullptr, TRACE_EVENT_FLAG_HAS_PROCESS_ID);
  // Position 0 means that the output starts with this text; the rest of the object is not compared
  // here. The thread id 0 is written as an ordinary thread id.
  EXPECT_EQ(0u,
            ToJSON(event).find(StringPrintf("{\"pid\":%d,\"tid\":0,", pid_)));
}

TEST_F(TraceEventImplTest, ValuesAsJSON) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    unsigned char type;
    unsigned long long value;
    // An empty string means that the type writes nothing. For doubles the text shows the repairs
    // to the shortest form: 3 is formatted as "3" and gains ".0", 0.5 comes as ".5" and gains a
    // leading zero, and -0.25 comes as "-.25" and gets its zero after the sign.
    const char* expected;
  } const kCases[] = {
      {TRACE_VALUE_TYPE_BOOL, 1, "true"},
      {TRACE_VALUE_TYPE_BOOL, 0, "false"},
      {TRACE_VALUE_TYPE_UINT, 18446744073709551615ull, "18446744073709551615"},
      {TRACE_VALUE_TYPE_INT, static_cast<unsigned long long>(-5LL), "-5"},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(3), "3.0"},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(0.5), "0.5"},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(-0.25), "-0.25"},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(1e300), "1e+300"},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(-1e-7), "-1e-07"},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(-0.0), "-0.0"},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(123456.0), "123456.0"},
      {TRACE_VALUE_TYPE_DOUBLE,
       DoubleValue(std::numeric_limits<double>::quiet_NaN()), "\"NaN\""},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(kInfinity), "\"Infinity\""},
      {TRACE_VALUE_TYPE_DOUBLE, DoubleValue(-kInfinity), "\"-Infinity\""},
      {TRACE_VALUE_TYPE_POINTER, 0x10, "\"0x10\""},
      {TRACE_VALUE_TYPE_STRING, StringValue("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {TRACE_VALUE_TYPE_STRING, 0, "\"NULL\""},
      {TRACE_VALUE_TYPE_COPY_STRING, StringValue("copied"), "\"copied\""},
      {TRACE_VALUE_TYPE_COPY_STRING, 0, "\"NULL\""},
      {TRACE_VALUE_TYPE_CONVERTABLE, 0, ""},
      {99, 5, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    TraceEvent::TraceValue value;
    // Fills all 64 bits, as Initialize() does with an argument; the function then reads the union
    // member that the type selects.
    value.as_uint = c.value;
    // The bracket does two jobs: it shows that the value is appended to what is already there, and
    // with the closing one added below it makes a list that the reader can parse.
    std::string out = "[";
    TraceEvent::AppendValueAsJSON(c.type, value, &out);
    EXPECT_EQ(std::string("[") + c.expected, out);
    // Rows that write nothing are left out, since "[]" would have no element to look at.
    if (*c.expected) {
      // Every value reads back as JSON; doubles stay doubles.
      std::unique_ptr<Value> parsed = JSONReader::Read(out + "]");
      ASSERT_TRUE(parsed) << out;
      const ListValue* list = nullptr;
      ASSERT_TRUE(parsed->GetAsList(&list));
      const Value* element = nullptr;
      ASSERT_TRUE(list->Get(0, &element));
      // NaN and the infinities are expected in quotes and read back as strings, so the type check
      // skips them. A 3 written without its ".0" would fail it, as it would read back as an
      // integer.
      if (c.type == TRACE_VALUE_TYPE_DOUBLE && c.expected[0] != '"') {
        EXPECT_EQ(Value::TYPE_DOUBLE, element->GetType());
      }
    }
  }
}

// Arguments in the JSON form: at most two, up to the first null name, each
// of its own type, convertables writing themselves.
TEST_F(TraceEventImplTest, Arguments) {
  const char* names[] = {"a", "b", "c"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_INT, TRACE_VALUE_TYPE_STRING,
                                 TRACE_VALUE_TYPE_BOOL};
  const unsigned long long values[] = {7, StringValue("x"), 1};
  TraceEvent event;
  // Three arguments are passed but the limit is two, so "c" is dropped without an error.
  event.Initialize(42, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, "ev", nullptr, 0, 0, 3, names, types, values,
                   nullptr, 0);
  EXPECT_EQ(Prefix('B') + "{\"a\":7,\"b\":\"x\"}}", ToJSON(event));
  // Without TRACE_EVENT_FLAG_COPY the names are the caller's.
  EXPECT_EQ(names[1], event.arg_name(1));

  // The count still says two, so type and value of the second argument are stored as well. Writing
  // stops at the null name, which is why "x" does not appear.
  const char* first_only[] = {"a", nullptr};
  event.Initialize(42, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, "ev", nullptr, 0, 0, 2, first_only, types, values,
                   nullptr, 0);
  EXPECT_EQ(Prefix('B') + "{\"a\":7}}", ToJSON(event));

  const char* convertable_names[] = {"obj", "n"};
  const unsigned char convertable_types[] = {TRACE_VALUE_TYPE_CONVERTABLE,
                                             TRACE_VALUE_TYPE_UINT};
  const unsigned long long convertable_values[] = {0, 9};
  std::unique_ptr<ConvertableToTraceFormat> convertables[2];
  convertables[0].reset(new TestConvertable);
  // Fills the same event again without Reset(): Initialize() overwrites both argument slots and
  // replaces the copy buffer, so nothing of the earlier arguments may show.
  event.Initialize(42, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, "ev", nullptr, 0, 0, 2, convertable_names,
                   convertable_types, convertable_values, convertables, 0);
  // The object was moved into the event, leaving the caller's pointer null. The second entry is
  // not touched, because its argument is a plain number.
  EXPECT_FALSE(convertables[0]);
  EXPECT_EQ(Prefix('B') + "{\"obj\":{\"k\":[1,2]},\"n\":9}}", ToJSON(event));

  std::ostringstream pretty;
  event.AppendPrettyPrinted(&pretty);
  // Argument names stand without quotes here, while the values take their JSON form.
  EXPECT_EQ("ev[test_cat], {obj:{\"k\":[1,2]}, n:9}", pretty.str());

  TraceEvent no_args;
  Initialize(&no_args, 'B', 0);
  std::ostringstream pretty_no_args;
  no_args.AppendPrettyPrinted(&pretty_no_args);
  EXPECT_EQ("ev[test_cat]", pretty_no_args.str());
}

// With TRACE_EVENT_FLAG_COPY and no scope: the name and the argument names
// are copied, and string arguments become copied strings, all in one buffer
// of exactly their size.
TEST_F(TraceEventImplTest, CopyFlagWithNullScope) {
  // Arrays rather than literals, because the test overwrites these strings after the call to prove
  // that the event has its own copies.
  char name[] = "name";
  char arg_name_1[] = "arg1";
  char arg_name_2[] = "arg2";
  char arg_value_1[] = "value";
  const char* names[] = {arg_name_1, arg_name_2};
  const unsigned char types[] = {TRACE_VALUE_TYPE_STRING, TRACE_VALUE_TYPE_INT};
  const unsigned long long values[] = {StringValue(arg_value_1), 3};
  TraceEvent event;
  event.Initialize(42, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, name, nullptr, 0, 0, 2, names, types, values,
                   nullptr, TRACE_EVENT_FLAG_COPY);

  ASSERT_TRUE(event.parameter_copy_storage());
  // Each sizeof includes the terminator, as each copy does: 5 + 5 + 5 + 6 = 21 bytes. The null
  // scope adds nothing, and the integer argument has no text to copy.
  EXPECT_EQ(sizeof(name) + sizeof(arg_name_1) + sizeof(arg_name_2) +
                sizeof(arg_value_1),
            event.parameter_copy_storage()->size());
  EXPECT_EQ(nullptr, event.scope());
  // Compares addresses, not texts: the event must point into its own buffer.
  EXPECT_NE(name, event.name());
  EXPECT_NE(arg_name_1, event.arg_name(0));
  // The flag changes the stored type of a string argument, not just its pointer; the integer
  // beside it keeps its type.
  EXPECT_EQ(TRACE_VALUE_TYPE_COPY_STRING, event.arg_type(0));
  EXPECT_EQ(TRACE_VALUE_TYPE_INT, event.arg_type(1));

  // The caller's strings may change or go once Initialize() returns.
  name[0] = arg_name_1[0] = arg_name_2[0] = arg_value_1[0] = 'X';
  // Spelled out in full because the event is not named "ev", which Prefix() assumes.
  EXPECT_EQ(StringPrintf("{\"pid\":%d,\"tid\":42,\"ts\":1000,\"ph\":\"B\","
                         "\"cat\":\"test_cat\",\"name\":\"name\",\"args\":{"
                         "\"arg1\":\"value\",\"arg2\":3}}",
                         pid_),
            ToJSON(event));
}

// Without the flag only copied-string values are copied; the other
// pointers are kept.
TEST_F(TraceEventImplTest, CopiedStringWithoutCopyFlag) {
  const char* names[] = {"kept", "copied"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_STRING,
                                 TRACE_VALUE_TYPE_COPY_STRING};
  char copied_value[] = "abc";
  const char kKeptValue[] = "kept value";
  const unsigned long long values[] = {StringValue(kKeptValue),
                                       StringValue(copied_value)};
  const char kScope[] = "scope";
  TraceEvent event;
  event.Initialize(42, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, "ev", kScope, 0, 0, 2, names, types, values,
                   nullptr, 0);
  ASSERT_TRUE(event.parameter_copy_storage());
  // Just "abc" and its terminator, 4 bytes. A larger buffer would mean that the name, the scope or
  // the plain string argument had been copied too.
  EXPECT_EQ(sizeof(copied_value), event.parameter_copy_storage()->size());
  // These three checks compare addresses, so the event must hold the caller's own pointers. Such
  // strings have to outlive the event.
  EXPECT_EQ(kScope, event.scope());
  EXPECT_EQ(names[0], event.arg_name(0));
  EXPECT_EQ(kKeptValue, event.arg_value(0).as_string);
  copied_value[0] = 'X';
  EXPECT_EQ(Prefix('B') + "{\"kept\":\"kept value\",\"copied\":\"abc\"}}",
            ToJSON(event));

  // Nothing to copy: no buffer.
  TraceEvent plain;
  Initialize(&plain, 'B', TRACE_EVENT_FLAG_NONE);
  EXPECT_FALSE(plain.parameter_copy_storage());
}

// The category, the scope and the argument names are escaped like the event
// name: no name can break the JSON.
TEST_F(TraceEventImplTest, EveryNameIsEscaped) {
  // Each string holds a quote, a backslash and a control character, and each control character is
  // different, so a field that ended up in the wrong place would not match.
  const char kCategory[] = "cat\"egory\\\x01";
  const char kName[] = "na\"me\\\x02";
  const char kScope[] = "sc\"ope\\\x03";
  const char* names[] = {"ar\"g\\\x04", "plain"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_STRING,
                                 TRACE_VALUE_TYPE_UINT};
  const unsigned long long values[] = {StringValue("val\"ue\x05"), 1};
  TraceEvent event;
  // The id flag is needed for this test: the scope is written only when the event has an id.
  event.Initialize(42, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'S',
                   TraceLog::GetCategoryGroupEnabled(kCategory), kName, kScope,
                   0x1, 0, 2, names, types, values, nullptr,
                   TRACE_EVENT_FLAG_HAS_ID);
  const std::string json = ToJSON(event);
  // The reader accepts raw control characters in strings; the writer must
  // not leave any.
  for (char c : json)
    EXPECT_GE(static_cast<unsigned char>(c), 0x20) << json;

  std::unique_ptr<DictionaryValue> dict = ParseObject(json);
  ASSERT_TRUE(dict) << json;
  std::string text;
  // The lookups without path expansion take the key literally. With expansion, a dot in a key
  // would be read as a step into a nested dictionary.
  EXPECT_TRUE(dict->GetStringWithoutPathExpansion("cat", &text));
  EXPECT_EQ(kCategory, text);
  EXPECT_TRUE(dict->GetStringWithoutPathExpansion("name", &text));
  EXPECT_EQ(kName, text);
  EXPECT_TRUE(dict->GetStringWithoutPathExpansion("scope", &text));
  EXPECT_EQ(kScope, text);
  const DictionaryValue* args = nullptr;
  ASSERT_TRUE(dict->GetDictionaryWithoutPathExpansion("args", &args));
  EXPECT_EQ(2u, args->size());
  // The key is the original argument name, so finding it shows that the escaping of names is
  // undone exactly by a reader.
  EXPECT_TRUE(args->GetStringWithoutPathExpansion(names[0], &text));
  EXPECT_EQ("val\"ue\x05", text);
  EXPECT_TRUE(args->HasKey("plain"));

  // Console lines are for people: names as they are, values as in JSON.
  std::string value_json;
  // Builds the expected value with the same function that the console form uses, so the check
  // below is about the unescaped names and the layout, not about how strings are escaped.
  TraceEvent::AppendValueAsJSON(types[0], event.arg_value(0), &value_json);
  std::ostringstream pretty;
  event.AppendPrettyPrinted(&pretty);
  EXPECT_EQ(std::string(kName) + "[" + kCategory + "], {" + names[0] + ":" +
                value_json + ", plain:1}",
            pretty.str());
}

// Refuses every event, which makes the writer put one "__stripped__" string in place of the whole
// argument object.
bool RefuseEvent(const char* category_group_name,
                 const char* event_name,
                 ArgumentNameFilterPredicate* arg_name_filter) {
  return false;
}

// Compares the text, not the pointer, so it also works for argument names that the event has
// copied.
bool IsNotSecret(const char* arg_name) {
  return strcmp(arg_name, "secret") != 0;
}

// Accepts the event but sets a second predicate, which then decides name by name. The expectations
// check that the writer passes the category's name and the event's name in this order.
bool AcceptEventFilteringNames(const char* category_group_name,
                               const char* event_name,
                               ArgumentNameFilterPredicate* arg_name_filter) {
  EXPECT_STREQ("test_cat", category_group_name);
  EXPECT_STREQ("ev", event_name);
  *arg_name_filter = Bind(&IsNotSecret);
  return true;
}

// Leaves the name filter null, so accepting the event lets all its arguments through.
bool AcceptEvent(const char* category_group_name,
                 const char* event_name,
                 ArgumentNameFilterPredicate* arg_name_filter) {
  return true;
}

TEST_F(TraceEventImplTest, ArgumentFilter) {
  const char* names[] = {"open", "secret"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_UINT, TRACE_VALUE_TYPE_UINT};
  const unsigned long long values[] = {1, 2};
  TraceEvent event;
  event.Initialize(42, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, "ev", nullptr, 0, 0, 2, names, types, values,
                   nullptr, 0);

  std::string out;
  event.AppendAsJSON(&out, Bind(&RefuseEvent));
  EXPECT_EQ(Prefix('B') + "\"__stripped__\"}", out);

  // The writer appends, so the result of the previous filter has to be removed first.
  out.clear();
  event.AppendAsJSON(&out, Bind(&AcceptEventFilteringNames));
  EXPECT_EQ(Prefix('B') + "{\"open\":1,\"secret\":\"__stripped__\"}}", out);

  out.clear();
  event.AppendAsJSON(&out, Bind(&AcceptEvent));
  EXPECT_EQ(Prefix('B') + "{\"open\":1,\"secret\":2}}", out);

  // Without arguments there is nothing to strip.
  TraceEvent no_args;
  Initialize(&no_args, 'B', 0);
  out.clear();
  // The predicate would refuse this event, but it is not asked when the first argument name is
  // null, and the empty object is written as usual.
  no_args.AppendAsJSON(&out, Bind(&RefuseEvent));
  EXPECT_EQ(Prefix('B') + "{}}", out);
}

// MoveFrom() takes everything, the copies and the convertables included.
TEST_F(TraceEventImplTest, MoveFrom) {
  bool destroyed = false;
  const char* names[] = {"obj", "s"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_CONVERTABLE,
                                 TRACE_VALUE_TYPE_COPY_STRING};
  const unsigned long long values[] = {0, StringValue("copied")};
  std::unique_ptr<ConvertableToTraceFormat> convertables[2];
  convertables[0].reset(new TestConvertable(&destroyed));
  std::unique_ptr<TraceEvent> source(new TraceEvent);
  // The copy flag puts the event name, both argument names and the string value into one buffer,
  // so the move has pointers into that buffer to preserve.
  source->Initialize(42, TimeTicks::FromInternalValue(1000),
                     ThreadTicks::FromInternalValue(200), 's', category_, "ev",
                     nullptr, 0, 0x20, 2, names, types, values, convertables,
                     TRACE_EVENT_FLAG_COPY | TRACE_EVENT_FLAG_FLOW_OUT);
  // Taken before the move, because MoveFrom() destroys the source.
  const std::string expected = ToJSON(*source);
  // The address serves as the identity of the buffer. It stays usable after the move only because
  // the string object itself changes owner instead of being copied.
  const std::string* storage = source->parameter_copy_storage();

  TraceEvent target;
  // The target starts with another phase and no flags, so a field that the move left out would
  // show as a difference in the JSON.
  Initialize(&target, 'B', 0);
  target.MoveFrom(std::move(source));
  // The source event is gone by now; had the value stayed in it, the flag would be true.
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(storage, target.parameter_copy_storage());
  EXPECT_EQ(0x20u, target.bind_id());
  EXPECT_EQ(expected, ToJSON(target));
  // Checks the reference text itself. Without this, source and target could agree on the same
  // wrong output.
  EXPECT_EQ(Prefix('s') +
                "{\"obj\":{\"k\":[1,2]},\"s\":\"copied\"},\"tts\":200,"
                "\"bind_id\":\"0x20\",\"flow_out\":true}",
            expected);

  target.Reset();
  // The target owned the value after the move, so its Reset() is what ends the value's life.
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(target.parameter_copy_storage());
  EXPECT_EQ(-1, target.duration().ToInternalValue());
}

TEST_F(TraceEventImplTest, Reset) {
  bool destroyed = false;
  const char* names[] = {"obj"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_CONVERTABLE};
  const unsigned long long values[] = {0};
  std::unique_ptr<ConvertableToTraceFormat> convertables[1];
  convertables[0].reset(new TestConvertable(&destroyed));
  TraceEvent event;
  event.Initialize(42, TimeTicks::FromInternalValue(1000),
                   ThreadTicks::FromInternalValue(200), 'X', category_, "ev",
                   nullptr, 0, 0, 1, names, types, values, convertables,
                   TRACE_EVENT_FLAG_COPY);
  // Closes the event so that Reset() has durations to clear: 1100 - 1000 = 100 and 230 - 200 = 30,
  // both in microseconds.
  event.UpdateDuration(TimeTicks::FromInternalValue(1100),
                       ThreadTicks::FromInternalValue(230));
  EXPECT_EQ(100, event.duration().InMicroseconds());
  EXPECT_EQ(30, event.thread_duration().InMicroseconds());
  // Even without string arguments there is a buffer, since the copy flag copies the event name and
  // the argument name.
  ASSERT_TRUE(event.parameter_copy_storage());

  event.Reset();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(event.parameter_copy_storage());
  EXPECT_EQ(-1, event.duration().ToInternalValue());
  // The thread duration must go back to -1 as well, or a reused slot would look closed.
  EXPECT_EQ(-1, event.thread_duration().ToInternalValue());
}

TEST_F(TraceEventImplTest, EstimateTraceMemoryOverhead) {
  const char* names[] = {"obj", "s"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_CONVERTABLE,
                                 TRACE_VALUE_TYPE_COPY_STRING};
  const unsigned long long values[] = {0, StringValue("copied")};
  std::unique_ptr<ConvertableToTraceFormat> convertables[2];
  convertables[0].reset(new TestConvertable);
  TraceEvent event;
  event.Initialize(42, TimeTicks::FromInternalValue(1000), ThreadTicks(), 'B',
                   category_, "ev", nullptr, 0, 0, 2, names, types, values,
                   convertables, 0);
  TraceEventMemoryOverhead overhead;
  // The event adds itself and its string buffer, then asks the convertable argument to add its own
  // share through the virtual call.
  event.EstimateTraceMemoryOverhead(&overhead);
  EXPECT_EQ(1u, overhead.GetCount(kTraceEventTypeName));
  // Checks the number of entries, not their sizes, so the 100 bytes that the test value reports
  // are not compared.
  EXPECT_EQ(1u, overhead.GetCount(kConvertableType));
}

}  // namespace

}  // namespace trace_event
}  // namespace base
