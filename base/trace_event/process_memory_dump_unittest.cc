/*
 * Checks the memory dump classes mainly through the text they produce. Most tests build a
 * ProcessMemoryDump at a chosen level of detail, create allocator dumps in it, and compare
 * pointers, guids or the JSON of the attributes. The level matters: BACKGROUND filters names
 * through the whitelist, while LIGHT and DETAILED keep them all. The whitelist functions are also
 * tested directly, and the last test joins a dump with the two deduplicators into one JSON
 * document.
 */
#include "base/trace_event/process_memory_dump.h"

#include <stdint.h>

#include <memory>
#include <string>

#include "base/json/json_reader.h"
#include "base/sha1.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/heap_profiler_stack_frame_deduplicator.h"
#include "base/trace_event/heap_profiler_type_name_deduplicator.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_dump_session_state.h"
#include "base/trace_event/memory_infra_background_whitelist.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/traced_value.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

MemoryDumpArgs Args(MemoryDumpLevelOfDetail level_of_detail) {
  return MemoryDumpArgs{level_of_detail};
}

// The text is appended to |json|, which therefore has to start empty for the exact comparisons
// below.
std::string AttributesJson(const MemoryAllocatorDump& dump) {
  std::string json;
  dump.attributes()->AppendAsTraceFormat(&json);
  return json;
}

// Values are written in base 16 without a "0x" prefix or leading zeros: 1048576 is 16 to the fifth
// power, hence "100000". The largest value checks that all 64 bits survive.
TEST(MemoryAllocatorDumpTest, ScalarsAreHexadecimalText) {
  static const struct {
    uint64_t value;
    const char* text;
  } kCases[] = {
      {0, "0"},
      {1048576, "100000"},
      {0xABCDEF, "abcdef"},
      {UINT64_MAX, "ffffffffffffffff"},
  };
  // A new ProcessMemoryDump for each case is needed: in a shared one, "winheap" would give back
  // the dump that already holds the previous value.
  for (const auto& test_case : kCases) {
    ProcessMemoryDump pmd(Args(MemoryDumpLevelOfDetail::DETAILED));
    MemoryAllocatorDump* dump = pmd.CreateAllocatorDump("winheap");
    dump->AddScalar(MemoryAllocatorDump::kNameSize,
                    MemoryAllocatorDump::kUnitsBytes, test_case.value);
    EXPECT_EQ(StringPrintf("{\"size\":{\"type\":\"scalar\",\"units\":"
                           "\"bytes\",\"value\":\"%s\"}}",
                           test_case.text),
              AttributesJson(*dump));
  }
}

TEST(MemoryAllocatorDumpTest, AttributesOfSeveralScalars) {
  ProcessMemoryDump pmd(Args(MemoryDumpLevelOfDetail::DETAILED));
  // Built directly, so |pmd| is only its back reference and does not hold it in its map.
  MemoryAllocatorDump dump("tracing/main_trace_log/TraceEvent", &pmd);
  EXPECT_EQ("tracing/main_trace_log/TraceEvent", dump.absolute_name());
  EXPECT_EQ(&pmd, dump.process_memory_dump());
  EXPECT_EQ(0, dump.flags());

  dump.AddScalar(MemoryAllocatorDump::kNameSize,
                 MemoryAllocatorDump::kUnitsBytes, 4096);
  {
    // The attribute name is copied.
    std::string name = "resident_size";
    dump.AddScalar(name.c_str(), MemoryAllocatorDump::kUnitsBytes, 2048);
    // Replaces the text that c_str() pointed to, and the string is then destroyed. An attribute
    // that kept the pointer instead of a copy could not be relied on to print "resident_size"
    // below.
    name.assign(32, 'x');
  }
  dump.AddScalar(MemoryAllocatorDump::kNameObjectCount,
                 MemoryAllocatorDump::kUnitsObjects, 12);
  // Attributes are expected in alphabetical order, although "size" was added first. The values are
  // hexadecimal: 12 is "c", 2048 is "800" and 4096 is "1000".
  EXPECT_EQ(
      "{\"object_count\":{\"type\":\"scalar\",\"units\":\"objects\","
      "\"value\":\"c\"},"
      "\"resident_size\":{\"type\":\"scalar\",\"units\":\"bytes\","
      "\"value\":\"800\"},"
      "\"size\":{\"type\":\"scalar\",\"units\":\"bytes\",\"value\":\"1000\"}}",
      AttributesJson(dump));
}

// Pins the guid formula: the first eight bytes of the SHA-1 digest of "process id:name", read as a
// little-endian number. Changing it would change the guids of existing names.
TEST(MemoryAllocatorDumpTest, GuidIsTheDigestOfProcessIdAndName) {
  const std::string name = "malloc/allocated_objects";
  const std::string digest = SHA1HashString(StringPrintf(
      "%d:%s", TraceLog::GetInstance()->process_id(), name.c_str()));
  uint64_t expected = 0;
  // Going from byte 7 down to byte 0 leaves digest[0] lowest: bytes 01 02 ... 08 give
  // 0x0807060504030201. The cast to unsigned char matters where char is signed, since a byte such
  // as 0xff would otherwise extend its sign and set all the higher bits.
  for (int i = 7; i >= 0; --i)
    expected = (expected << 8) | static_cast<unsigned char>(digest[i]);

  ProcessMemoryDump pmd1(Args(MemoryDumpLevelOfDetail::DETAILED));
  ProcessMemoryDump pmd2(Args(MemoryDumpLevelOfDetail::LIGHT));
  MemoryAllocatorDump* dump1 = pmd1.CreateAllocatorDump(name);
  MemoryAllocatorDump* dump2 = pmd2.CreateAllocatorDump(name);
  EXPECT_EQ(expected, dump1->guid());
  // The same part of the process has the same guid in every dump.
  EXPECT_EQ(dump1->guid(), dump2->guid());
  // A different name in the same process must give a different guid.
  EXPECT_NE(dump1->guid(), pmd1.CreateAllocatorDump("malloc")->guid());
}

TEST(ProcessMemoryDumpTest, ASecondDumpOfANameGivesTheFirst) {
  ProcessMemoryDump pmd(Args(MemoryDumpLevelOfDetail::DETAILED));
  MemoryAllocatorDump* first = pmd.CreateAllocatorDump("sqlite");
  first->AddScalar(MemoryAllocatorDump::kNameSize,
                   MemoryAllocatorDump::kUnitsBytes, 1);

  std::unique_ptr<MemoryAllocatorDump> second(
      new MemoryAllocatorDump("sqlite", &pmd));
  // A value other than the first dump's 1, so that the last check can tell which dump survived.
  second->AddScalar(MemoryAllocatorDump::kNameSize,
                    MemoryAllocatorDump::kUnitsBytes, 2);
  // |second| is given up here and destroyed as a duplicate, so its value 2 is lost and must not be
  // used afterwards.
  EXPECT_EQ(first, pmd.AddAllocatorDump(std::move(second)));
  EXPECT_EQ(first, pmd.CreateAllocatorDump("sqlite"));
  EXPECT_EQ(1u, pmd.allocator_dumps().size());
  EXPECT_EQ(first, pmd.GetAllocatorDump("sqlite"));
  EXPECT_EQ(nullptr, pmd.GetAllocatorDump("other"));
  // The first dump's attributes are kept.
  EXPECT_NE(std::string::npos, AttributesJson(*first).find("\"value\":\"1\""));
}

// The first two names differ only in "0x". Without that prefix "1a2b" is not rewritten, so
// "jsvm/isolate_1a2b/malloc" matches no entry and is refused.
TEST(ProcessMemoryDumpTest, BackgroundDumpsKeepOnlyWhitelistedNames) {
  ProcessMemoryDump pmd(Args(MemoryDumpLevelOfDetail::BACKGROUND));
  MemoryAllocatorDump* allowed =
      pmd.CreateAllocatorDump("jsvm/isolate_0x1a2b/malloc");
  MemoryAllocatorDump* refused1 =
      pmd.CreateAllocatorDump("jsvm/isolate_1a2b/malloc");
  MemoryAllocatorDump* refused2 =
      pmd.CreateAllocatorDump("tracing/main_trace_log");

  // The "0x?" form serves only the comparison; the dump keeps its real name, and is found under it
  // below.
  EXPECT_EQ("jsvm/isolate_0x1a2b/malloc", allowed->absolute_name());
  // Both refused names land in the one black hole, which the providers
  // may write to like any dump.
  EXPECT_EQ(refused1, refused2);
  EXPECT_EQ(pmd.GetBlackHoleDump(), refused1);
  EXPECT_EQ("discarded", refused1->absolute_name());
  refused1->AddScalar(MemoryAllocatorDump::kNameSize,
                      MemoryAllocatorDump::kUnitsBytes, 5);

  // The black hole is held apart from the map, so only the allowed dump counts, even after the
  // write to the refused one.
  ASSERT_EQ(1u, pmd.allocator_dumps().size());
  EXPECT_EQ(allowed, pmd.GetAllocatorDump("jsvm/isolate_0x1a2b/malloc"));
}

// Uses a name that a BACKGROUND dump refuses, which shows that the filter depends on the level and
// not on the name alone.
TEST(ProcessMemoryDumpTest, OtherLevelsKeepEveryName) {
  for (MemoryDumpLevelOfDetail level :
       {MemoryDumpLevelOfDetail::LIGHT, MemoryDumpLevelOfDetail::DETAILED}) {
    ProcessMemoryDump pmd(Args(level));
    MemoryAllocatorDump* dump =
        pmd.CreateAllocatorDump("tracing/main_trace_log");
    EXPECT_EQ("tracing/main_trace_log", dump->absolute_name());
    EXPECT_EQ(1u, pmd.allocator_dumps().size());
  }
}

TEST(MemoryInfraBackgroundWhitelistTest, AllocatorDumpNames) {
  static const struct {
    const char* name;
    bool whitelisted;
  } kCases[] = {
      {"malloc", true},
      {"winheap/allocated_objects", true},
      {"web_cache/CSS stylesheet_resources", true},
      {"leveldb/value_store/Extensions.Database.Open.Settings/0x7f00", true},
      {"jsvm/isolate_0x1a2b/malloc", true},
      {"jsvm/isolate_0xABCdef09/heap_spaces/code_space", true},
      {"dom_storage/0x12/cache_size", true},
      // "0x" without digits still stands for an address.
      {"discardable/child_0x", true},
      {"jsvm/isolate_1a2b/malloc", false},
      {"jsvm/isolate_0x?/malloc", false},
      {"Malloc", false},
      {"malloc/", false},
      {"malloc/partitions", false},
      {"", false},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.whitelisted,
              IsMemoryAllocatorDumpNameWhitelisted(test_case.name))
        << test_case.name;
  }
}

// "Malloc" is a provider and "malloc" an allocator dump name. The lists are separate and
// case-sensitive, so the lower-case form fails here.
TEST(MemoryInfraBackgroundWhitelistTest, ProviderNames) {
  EXPECT_TRUE(IsMemoryDumpProviderWhitelisted("Malloc"));
  EXPECT_TRUE(IsMemoryDumpProviderWhitelisted("WinHeap"));
  EXPECT_TRUE(IsMemoryDumpProviderWhitelisted("LayoutGC"));
  EXPECT_FALSE(IsMemoryDumpProviderWhitelisted("malloc"));
  EXPECT_FALSE(IsMemoryDumpProviderWhitelisted("TraceLog"));
  EXPECT_FALSE(IsMemoryDumpProviderWhitelisted(""));
}

// What a memory-tracing session writes: the process dump's allocator dumps
// with their guids and attributes, and the heap profiler's tables that the
// dumps' heap entries refer to.
TEST(ProcessMemoryDumpTest, JsonOfADumpWithItsDeduplicators) {
  // DETAILED is needed because "tracing/main_trace_log/TraceEvent" is not on the background
  // whitelist.
  ProcessMemoryDump pmd(Args(MemoryDumpLevelOfDetail::DETAILED));
  MemoryAllocatorDump* heap = pmd.CreateAllocatorDump("winheap");
  heap->AddScalar(MemoryAllocatorDump::kNameSize,
                  MemoryAllocatorDump::kUnitsBytes, 1048576);
  MemoryAllocatorDump* events =
      pmd.CreateAllocatorDump("tracing/main_trace_log/TraceEvent");
  events->AddScalar(MemoryAllocatorDump::kNameObjectCount,
                    MemoryAllocatorDump::kUnitsObjects, 3);

  scoped_refptr<MemoryDumpSessionState> session = new MemoryDumpSessionState;
  session->SetStackFrameDeduplicator(
      std::make_unique<StackFrameDeduplicator>());
  session->SetTypeNameDeduplicator(std::make_unique<TypeNameDeduplicator>());
  // One array holds two null-terminated strings: "int" takes bytes 0 to 3 with its terminator, so
  // the path starts at kTypes + 4.
  static const char kTypes[] = "int\0../../base/strings/string_util.h";
  // Numbering of inserted types starts at 1, since 0 is the "[unknown]" entry in the expected
  // output.
  EXPECT_EQ(1, session->type_name_deduplicator()->Insert(kTypes));
  // The expected entry for this path is "base/strings": the leading "../../" and the file name are
  // dropped.
  EXPECT_EQ(2, session->type_name_deduplicator()->Insert(kTypes + 4));
  const StackFrame stack[] = {StackFrame::FromThreadName("main"),
                              StackFrame::FromTraceEventName("RunTask")};
  // The range excludes its end. The result is the index of the last frame, 1 for "RunTask", whose
  // parent is frame 0, the thread.
  EXPECT_EQ(1, session->stack_frame_deduplicator()->Insert(stack, stack + 2));

  TracedValue dump_value;
  pmd.AsValueInto(&dump_value);
  std::string json = "{\"process_totals\":";
  dump_value.AppendAsTraceFormat(&json);
  json += ",\"stackFrames\":";
  session->stack_frame_deduplicator()->AppendAsTraceFormat(&json);
  json += ",\"typeNames\":";
  session->type_name_deduplicator()->AppendAsTraceFormat(&json);
  json += "}";

  // "tracing/..." is expected before "winheap", although it was created second. The guids are
  // computed from the process id, so they are filled in at run time.
  EXPECT_EQ(
      StringPrintf(
          "{\"process_totals\":{\"allocators\":{"
          "\"tracing/main_trace_log/TraceEvent\":{\"attrs\":{\"object_count\":"
          "{\"type\":\"scalar\",\"units\":\"objects\",\"value\":\"3\"}},"
          "\"guid\":\"%llx\"},"
          "\"winheap\":{\"attrs\":{\"size\":{\"type\":\"scalar\",\"units\":"
          "\"bytes\",\"value\":\"100000\"}},\"guid\":\"%llx\"}}},"
          "\"stackFrames\":{\"0\":{\"name\":\"[Thread: main]\"},"
          "\"1\":{\"name\":\"RunTask\",\"parent\":\"0\"}},"
          "\"typeNames\":{\"0\":\"[unknown]\",\"1\":\"int\","
          "\"2\":\"base/strings\"}}",
          static_cast<unsigned long long>(events->guid()),
          static_cast<unsigned long long>(heap->guid())),
      json);
  // And it is one JSON document.
  EXPECT_TRUE(JSONReader::Read(json));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
