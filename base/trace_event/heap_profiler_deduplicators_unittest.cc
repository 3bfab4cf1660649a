/*
 * Checks the two tables that a heap-profiling trace refers to by number: the type names and the
 * tree of stack frames. The table tests start from a fresh table and compare the numbers returned
 * by Insert, the exact JSON text or the memory estimate; Json and GetOverhead bring a table into
 * those last two forms. Both tables tell names apart by address, so named arrays, or one array
 * with known offsets, are used where identity or order matters.
 */
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/trace_event/heap_profiler_stack_frame_deduplicator.h"
#include "base/trace_event/heap_profiler_type_name_deduplicator.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/traced_value.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

// Frame names of static lifetime; frames are told apart by address.
const char kBrowserMain[] = "BrowserMain";
const char kCreateWidget[] = "CreateWidget";
const char kInitialize[] = "Initialize";
const char kMalloc[] = "malloc";

std::string Json(const ConvertableToTraceFormat& value) {
  std::string json;
  value.AppendAsTraceFormat(&json);
  return json;
}

// The allocated and resident sizes (hexadecimal text) that |value| counts
// under |type|.
void GetOverhead(ConvertableToTraceFormat* value,
                 const std::string& type,
                 std::string* size,
                 std::string* resident_size) {
  // A new overhead object for each call keeps the estimate to this one table, so a test may call
  // again after inserting more. DumpInto files the figures under "test/" and the type, which is
  // where the dump is looked up.
  TraceEventMemoryOverhead overhead;
  value->EstimateTraceMemoryOverhead(&overhead);
  ProcessMemoryDump pmd(MemoryDumpArgs{MemoryDumpLevelOfDetail::DETAILED});
  overhead.DumpInto("test", &pmd);
  MemoryAllocatorDump* dump = pmd.GetAllocatorDump("test/" + type);
  // ASSERT needs a function that returns void, hence the results through pointers; on failure the
  // strings keep their old values.
  ASSERT_TRUE(dump) << type;
  std::unique_ptr<DictionaryValue> attributes =
      dump->attributes()->ToBaseValue();
  EXPECT_TRUE(attributes->GetString("size.value", size));
  EXPECT_TRUE(attributes->GetString("resident_size.value", resident_size));
}

TEST(TypeNameDeduplicatorTest, CategoryOfATypeName) {
  static const struct {
    const char* type_name;
    const char* category;
  } kCases[] = {
      {"../../base/strings/string_util.h", "base/strings"},
      {"..\\..\\base\\win\\registry.cc", "base\\win"},
      {"base/values.h", "base"},
      {"/values.h", ""},
      {"../x.h", ""},
      {"...h/y.h", "h"},
      {"disabled-by-default-memory-infra,toplevel", "memory-infra"},
      {"disabled-by-default-memory-infra", "memory-infra"},
      {"toplevel,ipc", "toplevel"},
      {"int", "int"},
      {"", ""},
  };
  // Two cases trace the removal of "../" steps, which takes 3 characters at a time: "../x.h" is
  // cut to "..", which is shorter than that and goes whole, leaving nothing; "...h/y.h" is cut to
  // "...h" and loses 3, leaving "h".
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.category,
              ExtractCategoryFromTypeName(test_case.type_name).as_string())
        << test_case.type_name;
  }
}

TEST(TypeNameDeduplicatorTest, FreshTableHoldsTheUnknownType) {
  TypeNameDeduplicator types;
  EXPECT_EQ("{\"0\":\"[unknown]\"}", Json(types));
  // Null is in the table from the start as 0, so inserting it adds no entry.
  EXPECT_EQ(0, types.Insert(nullptr));
  EXPECT_EQ("{\"0\":\"[unknown]\"}", Json(types));
}

TEST(TypeNameDeduplicatorTest, InsertNumbersNamesByAddress) {
  // One array, so that the names' address order is known.
  static const char kNames[] = "int\0../../base/files/file.h\0a\"b";
  const char* const kInt = kNames;
  // Offset 4 skips "int" and its terminator; 28 also skips the 23 characters of the path and its
  // terminator. The ASSERT below catches a miscount.
  const char* const kFile = kNames + 4;
  const char* const kQuoted = kNames + 28;
  ASSERT_STREQ("a\"b", kQuoted);

  TypeNameDeduplicator types;
  EXPECT_EQ(1, types.Insert(kQuoted));
  EXPECT_EQ(2, types.Insert(kInt));
  // A repeated address returns its first number and uses up no new one, so kFile still gets 3.
  EXPECT_EQ(1, types.Insert(kQuoted));
  EXPECT_EQ(3, types.Insert(kFile));
  EXPECT_EQ(2, types.Insert(kInt));

  // Entries follow the names' addresses, not their numbers; texts are
  // escaped.
  EXPECT_EQ(
      "{\"0\":\"[unknown]\",\"2\":\"int\",\"3\":\"base/files\","
      "\"1\":\"a\\\"b\"}",
      Json(types));
}

TEST(TypeNameDeduplicatorTest, MemoryOverhead) {
  TypeNameDeduplicator types;
  std::string size, resident_size;
  GetOverhead(&types, "TypeNameDeduplicator", &size, &resident_size);
  // The figures are hexadecimal: 40 reads as 28, and the 72 below as 48.
  EXPECT_EQ("28", size);  // 16 * 1 + 24
  EXPECT_EQ(size, resident_size);

  types.Insert(kMalloc);
  types.Insert(kInitialize);
  GetOverhead(&types, "TypeNameDeduplicator", &size, &resident_size);
  EXPECT_EQ("48", size);  // 16 * 3 + 24
  EXPECT_EQ(size, resident_size);
}

TEST(StackFrameDeduplicatorTest, EmptyStackAndEmptyTable) {
  StackFrameDeduplicator frames;
  // An empty range never enters the loop in Insert, so the null pointers are not read.
  EXPECT_EQ(StackFrameDeduplicator::FrameNode::kInvalidFrameIndex,
            frames.Insert(nullptr, nullptr));
  EXPECT_EQ(frames.begin(), frames.end());
  EXPECT_EQ("{}", Json(frames));
}

TEST(StackFrameDeduplicatorTest, StacksShareTheirCommonBeginning) {
  const StackFrame bm = StackFrame::FromTraceEventName(kBrowserMain);
  const StackFrame cw = StackFrame::FromTraceEventName(kCreateWidget);
  const StackFrame in = StackFrame::FromTraceEventName(kInitialize);
  const StackFrame ma = StackFrame::FromTraceEventName(kMalloc);

  StackFrameDeduplicator frames;
  const StackFrame stack1[] = {bm, cw, ma};
  const StackFrame stack2[] = {bm, in, ma};
  const StackFrame stack3[] = {bm, cw};
  const StackFrame stack4[] = {in, ma};
  // stack1 makes nodes 0 to 2. stack2 shares node 0 and adds 3 and 4; stack3 ends at the existing
  // node 1; stack1 again adds nothing. stack4 begins with a frame known so far only as a child, so
  // it gets a new root, 5, and the malloc below it becomes 6.
  EXPECT_EQ(2, frames.Insert(stack1, stack1 + 3));
  EXPECT_EQ(4, frames.Insert(stack2, stack2 + 3));
  EXPECT_EQ(1, frames.Insert(stack3, stack3 + 2));
  EXPECT_EQ(2, frames.Insert(stack1, stack1 + 3));
  EXPECT_EQ(6, frames.Insert(stack4, stack4 + 2));

  // index: frame, parent
  const struct {
    StackFrame frame;
    int parent;
  } kExpected[] = {{bm, -1}, {cw, 0},  {ma, 1}, {in, 0},
                   {ma, 3},  {in, -1}, {ma, 5}};
  // Stops the test on a wrong count, as the loop below indexes the seven entries of kExpected
  // without a bound of its own.
  ASSERT_EQ(7, frames.end() - frames.begin());
  int index = 0;
  for (auto it = frames.begin(); it != frames.end(); ++it, ++index) {
    EXPECT_EQ(kExpected[index].frame, it->frame) << index;
    EXPECT_EQ(kExpected[index].parent, it->parent_frame_index) << index;
  }
  EXPECT_EQ(2u, frames.begin()->children.size());
  EXPECT_EQ(1, frames.begin()->children.at(cw));
  EXPECT_EQ(3, frames.begin()->children.at(in));
}

TEST(StackFrameDeduplicatorTest, JsonOfEveryKindOfFrame) {
  // The code address is only printed, never read through, so it need not point at anything.
  const StackFrame stack[] = {
      StackFrame::FromThreadName("Worker"),
      StackFrame::FromTraceEventName("Task \"x\""),
      StackFrame::FromProgramCounter(reinterpret_cast<const void*>(0x1a2b)),
  };
  StackFrameDeduplicator frames;
  EXPECT_EQ(2, frames.Insert(stack, stack + 3));
  EXPECT_EQ(
      "{\"0\":{\"name\":\"[Thread: Worker]\"},"
      "\"1\":{\"name\":\"Task \\\"x\\\"\",\"parent\":\"0\"},"
      "\"2\":{\"name\":\"pc:1a2b\",\"parent\":\"1\"}}",
      Json(frames));
}

TEST(StackFrameDeduplicatorTest, MemoryOverhead) {
  StackFrameDeduplicator frames;
  std::string size, resident_size;
  GetOverhead(&frames, "StackFrameDeduplicator", &size, &resident_size);
  EXPECT_EQ("30", size);  // 48
  EXPECT_EQ("30", resident_size);

  // Three nodes: one root entry, two child entries.
  const StackFrame stack[] = {StackFrame::FromTraceEventName(kBrowserMain),
                              StackFrame::FromTraceEventName(kCreateWidget),
                              StackFrame::FromTraceEventName(kMalloc)};
  frames.Insert(stack, stack + 3);
  GetOverhead(&frames, "StackFrameDeduplicator", &size, &resident_size);
  // 48 + 3 * 24 + 40 * 3 nodes held; the capacity may be larger.
  EXPECT_EQ("f0", resident_size);  // 240
  // The allocated figure follows the vector's capacity, which the library chooses, so only its
  // lower bound can be fixed.
  EXPECT_LE(0xf0u, std::stoul(size, nullptr, 16));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
