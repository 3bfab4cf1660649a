/*
 * Checks a recorder that writes entries to a flat stream by reading the stream back, as JSON text,
 * as a value tree or as memory figures. Most tests record entries in order, closing each container
 * they open, and compare the text from ToJson() with a literal. JSON lists dictionary keys sorted,
 * so the literals differ in order from the calls, while list items stay as appended. The last test
 * instead sends the buffer's sizes through a memory dump by way of GetOverhead().
 */
#include "base/trace_event/traced_value.h"

#include <memory>
#include <string>

#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

// Starts from a non-empty string so that a writer that replaced the output, rather than adding to
// it, would fail each test that calls this.
std::string ToJson(const TracedValue& value) {
  std::string json = "prefix:";
  value.AppendAsTraceFormat(&json);
  // Appends, keeping what the string held.
  EXPECT_EQ(0u, json.find("prefix:"));
  // 7 is the length of "prefix:".
  return json.substr(7);
}

// With no entries the reading loop ends at once and the root dictionary is returned as created.
TEST(TracedValueTest, EmptyValueIsAnEmptyDictionary) {
  TracedValue value;
  EXPECT_EQ("{}", ToJson(value));
  EXPECT_TRUE(value.ToBaseValue()->empty());
}

TEST(TracedValueTest, EveryKindOfEntry) {
  TracedValue value;
  value.SetInteger("int", -42);
  value.SetDouble("double", 2.5);
  value.SetBoolean("bool", true);
  value.SetString("string", "text \"quoted\"");
  value.BeginDictionary("dict");
  value.SetInteger("inner", 1);
  value.BeginDictionary("deeper");
  value.SetBoolean("off", false);
  value.EndDictionary();
  value.EndDictionary();
  value.BeginArray("list");
  value.AppendInteger(3);
  value.AppendDouble(0.5);
  value.AppendBoolean(false);
  value.AppendString("s");
  // Inside a list the begin must be the form without a key. The reader looks for a key only in a
  // dictionary, so one written here would be taken for the type code of the next entry.
  value.BeginDictionary();
  value.SetString("in_list", "x");
  value.EndDictionary();
  value.BeginArray();
  value.AppendInteger(7);
  value.EndArray();
  value.EndArray();
  // A name with dots is one key, not a path (allocator dump names have
  // dots).
  value.SetString("a.b", "dotted");
  // Lands in the root only if every end above closed its own container.
  value.SetInteger("after", 9);

  EXPECT_EQ(
      "{\"a.b\":\"dotted\",\"after\":9,\"bool\":true,"
      "\"dict\":{\"deeper\":{\"off\":false},\"inner\":1},\"double\":2.5,"
      "\"int\":-42,\"list\":[3,0.5,false,\"s\",{\"in_list\":\"x\"},[7]],"
      "\"string\":\"text \\\"quoted\\\"\"}",
      ToJson(value));

  std::unique_ptr<DictionaryValue> tree = value.ToBaseValue();
  int number = 0;
  EXPECT_TRUE(tree->GetIntegerWithoutPathExpansion("int", &number));
  EXPECT_EQ(-42, number);
  std::string text;
  // Plain GetString() would split "a.b" at the dot and look for "b" inside a dictionary "a".
  EXPECT_TRUE(tree->GetStringWithoutPathExpansion("a.b", &text));
  EXPECT_EQ("dotted", text);
}

TEST(TracedValueTest, CopiedAndPointerKeysWriteTheSame) {
  TracedValue by_pointer;
  by_pointer.SetString("name", "value");
  by_pointer.BeginDictionary("dict");
  by_pointer.SetInteger("count", 2);
  by_pointer.EndDictionary();
  by_pointer.BeginArray("list");
  by_pointer.AppendInteger(1);
  by_pointer.EndArray();
  by_pointer.SetDouble("double", 1.5);
  by_pointer.SetBoolean("bool", true);

  TracedValue copied;
  {
    // The keys' buffers are gone (and overwritten) before the value is
    // read: only the copies remain.
    std::string key = "name";
    copied.SetStringWithCopiedName(key, "value");
    key = "dict";
    copied.BeginDictionaryWithCopiedName(key);
    key = "count";
    copied.SetIntegerWithCopiedName(key, 2);
    copied.EndDictionary();
    key = "list";
    copied.BeginArrayWithCopiedName(key);
    copied.AppendInteger(1);
    copied.EndArray();
    key = "double";
    copied.SetDoubleWithCopiedName(key, 1.5);
    key = "bool";
    copied.SetBooleanWithCopiedName(key, true);
    key.assign(64, 'x');
  }

  EXPECT_EQ(ToJson(by_pointer), ToJson(copied));
  // Equality alone would also hold if both forms were wrong in the same way, so the text itself is
  // checked too.
  EXPECT_EQ(
      "{\"bool\":true,\"dict\":{\"count\":2},\"double\":1.5,\"list\":[1],"
      "\"name\":\"value\"}",
      ToJson(copied));
}

// "names" comes out before "numbers" though it was recorded second, yet 5, 3, 9, 1 stay unsorted.
TEST(TracedValueTest, ListsInsideDictionariesKeepTheirOrder) {
  TracedValue value;
  value.BeginDictionary("outer");
  value.BeginArray("numbers");
  for (int i : {5, 3, 9, 1})
    value.AppendInteger(i);
  value.EndArray();
  value.BeginArray("names");
  for (const char* name : {"zeta", "alpha", "mid"})
    value.AppendString(name);
  value.EndArray();
  value.EndDictionary();

  EXPECT_EQ(
      "{\"outer\":{\"names\":[\"zeta\",\"alpha\",\"mid\"],"
      "\"numbers\":[5,3,9,1]}}",
      ToJson(value));
}

// The nested value is only read, so it can be recorded twice. Its stream has no braces for its own
// root; the outer value writes them around the copied entries. The entry that follows shows that
// reading resumes correctly after the copy.
TEST(TracedValueTest, SetValueNestsAnotherValue) {
  TracedValue inner;
  inner.SetString("type", "scalar");
  inner.BeginArray("list");
  inner.AppendInteger(1);
  inner.EndArray();

  TracedValue outer;
  outer.SetValue("static", inner);
  outer.SetValueWithCopiedName(std::string("copied"), inner);
  outer.SetInteger("after", 2);

  EXPECT_EQ(
      "{\"after\":2,\"copied\":{\"list\":[1],\"type\":\"scalar\"},"
      "\"static\":{\"list\":[1],\"type\":\"scalar\"}}",
      ToJson(outer));
}

// Each integer takes 8 bytes, a 4-byte type code and a 4-byte value, so the items alone need 8000
// bytes, far beyond the initial 64.
TEST(TracedValueTest, ManyEntriesGrowTheBuffer) {
  TracedValue value;
  value.BeginArray("list");
  for (int i = 0; i < 1000; ++i)
    value.AppendInteger(i);
  value.EndArray();

  const ListValue* list = nullptr;
  // The list pointer obtained below points into this tree, which must stay alive while it is used.
  std::unique_ptr<DictionaryValue> tree = value.ToBaseValue();
  ASSERT_TRUE(tree->GetListWithoutPathExpansion("list", &list));
  ASSERT_EQ(1000u, list->GetSize());
  int last = 0;
  EXPECT_TRUE(list->GetInteger(999, &last));
  EXPECT_EQ(999, last);
}

// The sizes of one counted type, read back through a memory dump: the
// record keeps its types by the address of their names.
void GetOverhead(const TraceEventMemoryOverhead& overhead,
                 const std::string& type,
                 std::string* size,
                 std::string* resident_size) {
  ProcessMemoryDump pmd(MemoryDumpArgs{MemoryDumpLevelOfDetail::DETAILED});
  overhead.DumpInto("test", &pmd);
  MemoryAllocatorDump* dump = pmd.GetAllocatorDump("test/" + type);
  // A fatal failure leaves only this helper; the caller goes on with its strings still empty.
  ASSERT_TRUE(dump) << type;
  std::unique_ptr<DictionaryValue> attributes =
      dump->attributes()->ToBaseValue();
  // Here the dot is a path: "value" is looked up inside the dictionary "size".
  EXPECT_TRUE(attributes->GetString("size.value", size));
  EXPECT_TRUE(attributes->GetString("resident_size.value", resident_size));
}

TEST(TracedValueTest, MemoryOverheadIsTheBufferAndItsUse) {
  TracedValue value;
  // A 4-byte type code, the string (4-byte length, 4 bytes of text), the
  // key's type code and its 8-byte address: 24 bytes.
  value.SetString("key", "text");
  TraceEventMemoryOverhead overhead;
  value.EstimateTraceMemoryOverhead(&overhead);

  // The sizes come back as hexadecimal text: 68 bytes read "44" and 28 bytes read "1c". The 24
  // bytes of entries fit in the first 64, so the buffer has not grown.
  std::string size, resident_size;
  GetOverhead(overhead, "TracedValue", &size, &resident_size);
  // The 4-byte header and the 64 bytes of a new buffer; header and entries.
  EXPECT_EQ("44", size);           // 4 + 64
  EXPECT_EQ("1c", resident_size);  // 4 + 24
}

}  // namespace
}  // namespace trace_event
}  // namespace base
