/*
 * Tests the per-type tally through its public methods: lookup by name address, growth from the
 * inline array to the hash map, merging, dumping and self-accounting. Counts are read back with
 * GetCount(); sizes have no getter, so those tests dump into a ProcessMemoryDump and read the
 * scalars back as hexadecimal text through DumpedValues() or GetScalar().
 */
#include "base/trace_event/trace_event_memory_overhead.h"

#include <stdio.h>

#include <memory>
#include <string>

#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_dump_request_args.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/traced_value.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {

namespace {

// Named arrays are distinct objects and so have distinct addresses, whereas the compiler may merge
// two equal string literals. The tests rely on this to get two types with one text.
const char kTypeA[] = "TypeA";
const char kTypeB[] = "TypeB";
// The same text as kTypeA at another address: another type.
const char kTypeAAgain[] = "TypeA";

// A scalar of |dump|: its units and value (hexadecimal text).
void GetScalar(const MemoryAllocatorDump* dump,
               const char* name,
               std::string* units,
               std::string* value) {
  // |scalar| below points into this dictionary, so |attributes| has to stay alive until both
  // strings are copied out.
  std::unique_ptr<DictionaryValue> attributes =
      dump->attributes()->ToBaseValue();
  const DictionaryValue* scalar = nullptr;
  // ASSERT_TRUE returns from the function on failure, which is why the results go through
  // out-parameters and the return type is void. The strings then keep their earlier contents.
  ASSERT_TRUE(attributes->GetDictionaryWithoutPathExpansion(name, &scalar))
      << name;
  EXPECT_TRUE(scalar->GetStringWithoutPathExpansion("units", units));
  EXPECT_TRUE(scalar->GetStringWithoutPathExpansion("value", value));
}

// The three scalars of the dump "|name|" as "size/resident_size/count"
// (hexadecimal), after checking their units.
std::string DumpedValues(const ProcessMemoryDump& pmd,
                         const std::string& name) {
  // An absent dump yields a text that no expected value equals, so the caller's comparison fails
  // instead of a null pointer being used.
  const MemoryAllocatorDump* dump = pmd.GetAllocatorDump(name);
  if (!dump)
    return "missing";
  std::string units, size, resident_size, object_count;
  GetScalar(dump, MemoryAllocatorDump::kNameSize, &units, &size);
  EXPECT_EQ("bytes", units);
  GetScalar(dump, "resident_size", &units, &resident_size);
  EXPECT_EQ("bytes", units);
  GetScalar(dump, MemoryAllocatorDump::kNameObjectCount, &units, &object_count);
  EXPECT_EQ("objects", units);
  return size + "/" + resident_size + "/" + object_count;
}

TEST(TraceEventMemoryOverheadTest, CountsByTheNamesAddress) {
  TraceEventMemoryOverhead overhead;
  EXPECT_EQ(0u, overhead.GetCount(kTypeA));
  overhead.Add(kTypeA, 16);
  overhead.Add(kTypeA, 32, 8);
  overhead.Add(kTypeB, 100);
  EXPECT_EQ(2u, overhead.GetCount(kTypeA));
  EXPECT_EQ(1u, overhead.GetCount(kTypeB));
  // Nothing was added under this address yet, although two objects were counted under the same
  // text.
  EXPECT_EQ(0u, overhead.GetCount(kTypeAAgain));
  overhead.Add(kTypeAAgain, 1);
  EXPECT_EQ(2u, overhead.GetCount(kTypeA));
  EXPECT_EQ(1u, overhead.GetCount(kTypeAAgain));
}

// Beyond 16 types the entries move to a hash map; nothing is lost on the
// way, and records of either form merge.
TEST(TraceEventMemoryOverheadTest, ManyTypes) {
  static const char kNames[20][8] = {
      "t0",  "t1",  "t2",  "t3",  "t4",  "t5",  "t6",  "t7",  "t8",  "t9",
      "t10", "t11", "t12", "t13", "t14", "t15", "t16", "t17", "t18", "t19"};
  TraceEventMemoryOverhead many;
  for (size_t round = 1; round <= 2; ++round) {
    for (size_t i = 0; i < 20; ++i) {
      // The size is 0 for "t0", which still counts as an object. In the first round, i = 16 brings
      // the 17th type and so the move to the map.
      many.Add(kNames[i], i);
      // Checking every name so far after each addition shows an entry lost or doubled by the move
      // at the step where it happens. Later names are left out, as their count still lags by one
      // round.
      for (size_t j = 0; j <= i; ++j)
        ASSERT_EQ(round, many.GetCount(kNames[j])) << round << " " << j;
    }
  }

  TraceEventMemoryOverhead few;
  few.Add(kNames[0], 1);
  // |few| starts inline with one type and gains 19 more, so it switches to the map in the middle
  // of the merge. "t0" becomes 1 + 2 = 3.
  few.Update(many);
  EXPECT_EQ(3u, few.GetCount(kNames[0]));
  EXPECT_EQ(2u, few.GetCount(kNames[19]));
  // Now both records use the map: "t0" becomes 2 + 3 = 5 and "t19" 2 + 2 = 4.
  many.Update(few);
  EXPECT_EQ(5u, many.GetCount(kNames[0]));
  EXPECT_EQ(4u, many.GetCount(kNames[19]));
}

TEST(TraceEventMemoryOverheadTest, DumpInto) {
  TraceEventMemoryOverhead overhead;
  overhead.Add(kTypeA, 16);
  overhead.Add(kTypeA, 32, 8);
  overhead.Add(kTypeB, 100);
  // Another literal with the same text is summed into the same dump.
  overhead.Add(kTypeAAgain, 1, 1);

  TraceEventMemoryOverhead other;
  other.Add(kTypeB, 0x100, 0x10);
  overhead.Update(other);

  ProcessMemoryDump pmd(MemoryDumpArgs{MemoryDumpLevelOfDetail::DETAILED});
  overhead.DumpInto("tracing/test", &pmd);
  // The record holds three entries, but two of them share the text "TypeA".
  EXPECT_EQ(2u, pmd.allocator_dumps().size());
  // Sizes 16 + 32 + 1 = 49 (0x31), resident sizes 16 + 8 + 1 = 25 (0x19), three objects.
  EXPECT_EQ("31/19/3", DumpedValues(pmd, "tracing/test/TypeA"));
  // 100 + 0x100 = 356 (0x164) and 100 + 0x10 = 116 (0x74); the second object came in through
  // Update().
  EXPECT_EQ("164/74/2", DumpedValues(pmd, "tracing/test/TypeB"));
}

// The record counts itself, its hash map included once it has one.
TEST(TraceEventMemoryOverheadTest, AddSelf) {
  TraceEventMemoryOverhead small;
  small.AddSelf();
  ProcessMemoryDump small_pmd(
      MemoryDumpArgs{MemoryDumpLevelOfDetail::DETAILED});
  small.DumpInto("x", &small_pmd);
  char expected[64];
  // %zx prints lowercase hexadecimal without a prefix, the form in which the dumped values are
  // compared.
  snprintf(expected, sizeof(expected), "%zx/%zx/1",
           sizeof(TraceEventMemoryOverhead), sizeof(TraceEventMemoryOverhead));
  EXPECT_EQ(expected, DumpedValues(small_pmd, "x/TraceEventMemoryOverhead"));

  // 17 names, one more than fits inline, so the map exists before AddSelf() runs.
  static const char kNames[17][4] = {"a", "b", "c", "d", "e", "f",
                                     "g", "h", "i", "j", "k", "l",
                                     "m", "n", "o", "p", "q"};
  TraceEventMemoryOverhead large;
  for (const char* name : kNames)
    large.Add(name, 1);
  large.AddSelf();
  ProcessMemoryDump large_pmd(
      MemoryDumpArgs{MemoryDumpLevelOfDetail::DETAILED});
  large.DumpInto("x", &large_pmd);
  const MemoryAllocatorDump* dump =
      large_pmd.GetAllocatorDump("x/TraceEventMemoryOverhead");
  ASSERT_TRUE(dump);
  std::string units, size;
  GetScalar(dump, MemoryAllocatorDump::kNameSize, &units, &size);
  // The map's share depends on the standard library's bucket count and type sizes, so only a lower
  // bound is checked.
  EXPECT_GT(std::stoull(size, nullptr, 16), sizeof(TraceEventMemoryOverhead));
}

}  // namespace

}  // namespace trace_event
}  // namespace base
