#include "base/metrics/persistent_memory_allocator.h"

#include <windows.h>
#include <winioctl.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/memory_mapped_file.h"
#include "base/logging.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/persistent_histogram_allocator.h"
#include "base/metrics/persistent_sample_map.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/process/test/test_child_process.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using Reference = PersistentMemoryAllocator::Reference;

// Offsets of the segment header's fields and of a block header's.
const uint32_t kSizeOffset = 20;
const uint32_t kPageSizeOffset = 24;
const uint32_t kFlagsOffset = 28;
const uint32_t kFreeOffset = 32;
const uint32_t kTailOffset = 36;
const uint32_t kBlockSize = 0;
const uint32_t kBlockCookie = 4;
const uint32_t kBlockType = 8;
const uint32_t kBlockNext = 12;

const uint32_t kAllocatedCookie = 0xC8799269;
const uint32_t kWastedCookie = 0xFFFFFFFF;
const uint32_t kCorruptFlag = 0x1;
const uint32_t kFullFlag = 0x2;

// The type of the block that holds the segment's name.
const uint32_t kNameType = 0x4E414D45;
const uint32_t kTypeA = 0x1A;
const uint32_t kTypeB = 0x2B;

uint32_t ReadWord(const void* base, uint32_t offset) {
  uint32_t value;
  memcpy(&value, static_cast<const char*>(base) + offset, sizeof(value));
  return value;
}

void WriteWord(void* base, uint32_t offset, uint32_t value) {
  memcpy(static_cast<char*>(base) + offset, &value, sizeof(value));
}

// Memory for a segment of |size| bytes (a multiple of 8) that ends right
// before an inaccessible page and starts a reservation reaching past every
// offset a 32-bit reference plus the largest request can form, with an
// inaccessible page before it too: whatever the allocator computes from a
// corrupt segment, an access outside the segment faults.
class ReservedSegment {
 public:
  explicit ReservedSegment(uint32_t size) {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    page_ = info.dwPageSize;
    committed_ = (size + page_ - 1) / page_ * page_;
    const size_t reach = (size_t{1} << 32) + (size_t{1} << 31);
    reservation_ = static_cast<char*>(::VirtualAlloc(
        nullptr, page_ + committed_ + reach, MEM_RESERVE, PAGE_NOACCESS));
    CHECK(reservation_);
    if (committed_) {
      CHECK(::VirtualAlloc(reservation_ + page_, committed_, MEM_COMMIT,
                           PAGE_READWRITE));
    }
    base_ = reservation_ + page_ + committed_ - size;
  }
  ~ReservedSegment() { ::VirtualFree(reservation_, 0, MEM_RELEASE); }

  char* base() const { return base_; }

  // Makes the segment read-only, so that any write faults.
  void MakeReadOnly() {
    DWORD old_protect;
    if (committed_) {
      CHECK(::VirtualProtect(reservation_ + page_, committed_, PAGE_READONLY,
                             &old_protect));
    }
  }

 private:
  size_t page_;
  size_t committed_;
  char* reservation_;
  char* base_;

  DISALLOW_COPY_AND_ASSIGN(ReservedSegment);
};

PersistentMemoryAllocator::Access AccessOf(bool read_only) {
  return read_only ? PersistentMemoryAllocator::kReadOnly
                   : PersistentMemoryAllocator::kReadWrite;
}

// The references of a whole walk.
std::vector<Reference> Walk(const PersistentMemoryAllocator& allocator) {
  PersistentMemoryAllocator::Iterator iterator(&allocator);
  std::vector<Reference> refs;
  uint32_t type;
  while (Reference ref = iterator.GetNext(&type))
    refs.push_back(ref);
  return refs;
}

TEST(PersistentMemoryAllocatorTest, CreatesTheSegmentHeader) {
  ReservedSegment segment(1024);
  PersistentMemoryAllocator allocator(segment.base(), 1024, 256, 0x1122334455,
                                      "TestSegment",
                                      PersistentMemoryAllocator::kReadWrite);
  EXPECT_FALSE(allocator.IsCorrupt());
  EXPECT_EQ(0x1122334455u, allocator.Id());
  EXPECT_EQ("TestSegment", allocator.Name());
  EXPECT_EQ(1024u, allocator.size());
  EXPECT_EQ(256u, allocator.page_size());
  const char* base = segment.base();
  EXPECT_EQ(1024u, ReadWord(base, kSizeOffset));
  EXPECT_EQ(256u, ReadWord(base, kPageSizeOffset));
  EXPECT_EQ(0u, ReadWord(base, kFlagsOffset));
  // The name took the first block: 12 bytes of data, 32 in all.
  EXPECT_EQ(56u, ReadWord(base, 16));
  EXPECT_EQ(56u + 32, ReadWord(base, kFreeOffset));
  EXPECT_EQ(56u + 32, allocator.used());
  // The queue head: a header alone, no cookie, ending its own queue.
  EXPECT_EQ(40u, ReadWord(base, kTailOffset));
  EXPECT_EQ(16u, ReadWord(base, 40 + kBlockSize));
  EXPECT_EQ(0u, ReadWord(base, 40 + kBlockCookie));
  EXPECT_EQ(40u, ReadWord(base, 40 + kBlockNext));

  // A second allocator attaches, with the segment's own size and page size.
  PersistentMemoryAllocator attached(segment.base(), 1024, 0, 0, "",
                                     PersistentMemoryAllocator::kReadOnly);
  EXPECT_FALSE(attached.IsCorrupt());
  EXPECT_EQ(0x1122334455u, attached.Id());
  EXPECT_EQ("TestSegment", attached.Name());
  EXPECT_EQ(256u, attached.page_size());
}

// Requests into a segment of 1024 bytes with pages of 256, no name.
struct AllocationCase {
  const char* name;
  std::vector<uint32_t> requests;
  // Per request: the reference (0 for a failure) and the data size got.
  std::vector<std::pair<Reference, uint32_t>> expected;
  uint32_t free_pointer;
};

TEST(PersistentMemoryAllocatorTest, AllocatesAsTheLayoutSays) {
  const AllocationCase kCases[] = {
      {"one byte takes 24", {1}, {{56, 8}}, 80},
      {"sizes round up to 8", {9, 8}, {{56, 16}, {88, 8}}, 112},
      {"zero bytes fail", {0}, {{0, 0}}, 56},
      {"too large fails", {0x3FFFFFF1}, {{0, 0}}, 56},
      {"more than a page fails", {241}, {{0, 0}}, 56},
      // 150 takes 168 bytes and leaves 32 on the first page: 100 (120)
      // does not fit, so 224..256 is wasted and it starts the next page.
      {"page end is wasted", {150, 100}, {{56, 152}, {256, 104}}, 376},
      // 160 takes 176 and leaves 24; 165 (184) would leave 16, so it takes
      // the whole 200 of the page.
      {"24 bytes stay free", {160}, {{56, 160}}, 232},
      {"a sliver is swallowed", {165}, {{56, 184}}, 256},
      {"a whole page", {240}, {{256, 240}}, 512},
      {"full",
       {240, 240, 240, 240},
       {{256, 240}, {512, 240}, {768, 240}, {0, 0}},
       1024},
  };
  for (const AllocationCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ReservedSegment segment(1024);
    PersistentMemoryAllocator allocator(segment.base(), 1024, 256, 0, "",
                                        PersistentMemoryAllocator::kReadWrite);
    ASSERT_EQ(c.requests.size(), c.expected.size());
    for (size_t i = 0; i < c.requests.size(); ++i) {
      const Reference ref = allocator.Allocate(c.requests[i], kTypeA);
      EXPECT_EQ(c.expected[i].first, ref) << i;
      EXPECT_EQ(c.expected[i].second, allocator.GetAllocSize(ref)) << i;
      if (ref) {
        EXPECT_EQ(kAllocatedCookie, ReadWord(segment.base(), ref + 4));
        EXPECT_EQ(kTypeA, allocator.GetType(ref));
      }
    }
    EXPECT_EQ(c.free_pointer, allocator.used());
    // Only running out of room sets a flag.
    EXPECT_EQ(c.free_pointer == 1024 ? kFullFlag : 0u,
              ReadWord(segment.base(), kFlagsOffset));
  }
}

TEST(PersistentMemoryAllocatorTest, WastedBlockAndFullFlag) {
  ReservedSegment segment(1024);
  PersistentMemoryAllocator allocator(segment.base(), 1024, 256, 0, "",
                                      PersistentMemoryAllocator::kReadWrite);
  ASSERT_EQ(56u, allocator.Allocate(150, kTypeA));
  ASSERT_EQ(256u, allocator.Allocate(100, kTypeA));
  EXPECT_EQ(32u, ReadWord(segment.base(), 224 + kBlockSize));
  EXPECT_EQ(kWastedCookie, ReadWord(segment.base(), 224 + kBlockCookie));
  // Nothing hands out a wasted block.
  EXPECT_EQ(0u, allocator.GetAllocSize(224));
  EXPECT_FALSE(allocator.IsFull());

  while (allocator.Allocate(200, kTypeA)) {
  }
  EXPECT_TRUE(allocator.IsFull());
  EXPECT_FALSE(allocator.IsCorrupt());
  EXPECT_EQ(kFullFlag, ReadWord(segment.base(), kFlagsOffset));
}

TEST(PersistentMemoryAllocatorTest, TypesAndData) {
  LocalPersistentMemoryAllocator allocator(4096, 0, 0, "");
  const Reference a = allocator.Allocate(sizeof(int64_t) * 4, kTypeA);
  ASSERT_NE(0u, a);
  int64_t* values = allocator.GetAsArray<int64_t>(a, kTypeA, 4);
  ASSERT_TRUE(values);
  values[3] = 42;
  EXPECT_EQ(42, *(allocator.GetAsArray<int64_t>(a, 0, 4) + 3));
  // Another type, more items than fit, or a reference into the middle of a
  // block get nothing.
  EXPECT_FALSE(allocator.GetAsArray<int64_t>(a, kTypeB, 4));
  EXPECT_FALSE(allocator.GetAsArray<int64_t>(a, kTypeA, 5));
  EXPECT_FALSE(allocator.GetAsArray<int64_t>(a, kTypeA, SIZE_MAX / 4));
  EXPECT_FALSE(allocator.GetAsObject<int64_t>(a + 8, 0));
  EXPECT_FALSE(allocator.GetAsObject<int64_t>(a + 4, 0));
  EXPECT_FALSE(allocator.GetAsObject<int32_t>(40, 0));

  EXPECT_FALSE(allocator.ChangeType(a, kTypeB, /*from=*/kTypeB));
  EXPECT_EQ(kTypeA, allocator.GetType(a));
  EXPECT_TRUE(allocator.ChangeType(a, kTypeB, /*from=*/kTypeA));
  EXPECT_EQ(kTypeB, allocator.GetType(a));
  // Abandoning a block only changes its type.
  EXPECT_TRUE(allocator.ChangeType(a, 0, /*from=*/kTypeB));
  EXPECT_EQ(0u, allocator.GetType(a));
  EXPECT_EQ(42, allocator.GetAsArray<int64_t>(a, 0, 4)[3]);
  EXPECT_FALSE(allocator.IsCorrupt());
}

TEST(PersistentMemoryAllocatorTest, IteratesTheQueue) {
  LocalPersistentMemoryAllocator allocator(4096, 1024, 0, "queue");
  PersistentMemoryAllocator::Iterator iterator(&allocator);
  uint32_t type = 0;
  // An empty queue: the head's next is the head.
  EXPECT_EQ(0u, iterator.GetNext(&type));

  const Reference a = allocator.Allocate(10, kTypeA);
  const Reference b = allocator.Allocate(10, kTypeB);
  const Reference c = allocator.Allocate(10, kTypeA);
  const Reference unqueued = allocator.Allocate(10, kTypeA);
  ASSERT_TRUE(a && b && c && unqueued);
  allocator.MakeIterable(a);
  allocator.MakeIterable(b);
  allocator.MakeIterable(a);  // Queued once only.
  EXPECT_EQ(a, iterator.GetNext(&type));
  EXPECT_EQ(kTypeA, type);
  EXPECT_EQ(b, iterator.GetNext(&type));
  EXPECT_EQ(kTypeB, type);
  EXPECT_EQ(0u, iterator.GetNext(&type));
  // A walk that ended goes on with what was appended since.
  allocator.MakeIterable(c);
  EXPECT_EQ(c, iterator.GetNext(&type));
  EXPECT_EQ(c, ReadWord(allocator.data(), kTailOffset));

  PersistentMemoryAllocator::Iterator of_type(&allocator);
  EXPECT_EQ(a, of_type.GetNextOfType(kTypeA));
  EXPECT_EQ(c, of_type.GetNextOfType(kTypeA));
  EXPECT_EQ(0u, of_type.GetNextOfType(kTypeA));
  EXPECT_EQ((std::vector<Reference>{a, b, c}), Walk(allocator));
  EXPECT_FALSE(allocator.IsCorrupt());
}

// Threads that allocate and append at once lose no block and queue none
// twice.
TEST(PersistentMemoryAllocatorTest, ConcurrentAppends) {
  LocalPersistentMemoryAllocator allocator(256 * 1024, 4096, 0, "");
  const int kThreads = 4;
  const int kBlocksEach = 500;
  std::vector<std::vector<Reference>> made(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&allocator, &made, i] {
      for (int j = 0; j < kBlocksEach; ++j) {
        const Reference ref = allocator.Allocate(8 + j % 40, kTypeA);
        allocator.MakeIterable(ref);
        made[i].push_back(ref);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  std::vector<Reference> expected;
  for (const std::vector<Reference>& refs : made) {
    for (Reference ref : refs) {
      ASSERT_NE(0u, ref);
      expected.push_back(ref);
    }
  }
  std::vector<Reference> walked = Walk(allocator);
  std::sort(expected.begin(), expected.end());
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(expected, walked);
  EXPECT_FALSE(allocator.IsCorrupt());
}

// A segment with three queued blocks a, b, c.
struct QueuedSegment {
  static const uint32_t kSize = 1024;

  QueuedSegment() : segment(kSize) {
    PersistentMemoryAllocator writer(segment.base(), kSize, 0, 0, "",
                                     PersistentMemoryAllocator::kReadWrite);
    for (Reference* ref : {&a, &b, &c}) {
      *ref = writer.Allocate(16, kTypeA);
      writer.MakeIterable(*ref);
    }
  }

  std::unique_ptr<PersistentMemoryAllocator> Attach(bool read_only) {
    if (read_only)
      segment.MakeReadOnly();
    return std::make_unique<PersistentMemoryAllocator>(
        segment.base(), kSize, 0, 0, "", AccessOf(read_only));
  }

  ReservedSegment segment;
  Reference a = 0;
  Reference b = 0;
  Reference c = 0;
};

// The walk ends on a queue whose last block points back, and marks the
// segment corrupt, in the segment too unless read-only.
TEST(PersistentMemoryAllocatorTest, WalkEndsOnACycle) {
  QueuedSegment queued;
  const uint32_t kSize = QueuedSegment::kSize;
  for (Reference back : {queued.a, queued.b, queued.c}) {
    WriteWord(queued.segment.base(), queued.c + kBlockNext, back);
    WriteWord(queued.segment.base(), kFlagsOffset, 0);
    std::unique_ptr<PersistentMemoryAllocator> allocator = queued.Attach(false);
    ScopedLogCapture log(logging::LOG_ERROR);
    std::vector<Reference> walked = Walk(*allocator);
    EXPECT_TRUE(allocator->IsCorrupt());
    EXPECT_TRUE(log.Contains("Corruption detected in shared-memory segment."));
    EXPECT_EQ(kCorruptFlag, ReadWord(queued.segment.base(), kFlagsOffset));
    EXPECT_LE(walked.size(), kSize / 24 + 1);
    // Once corrupt: no allocation, no append, no walk.
    EXPECT_EQ(0u, allocator->Allocate(8, kTypeA));
    EXPECT_TRUE(Walk(*allocator).empty());
    // Another user of the segment sees the flag.
    PersistentMemoryAllocator other(queued.segment.base(), kSize, 0, 0, "",
                                    PersistentMemoryAllocator::kReadWrite);
    EXPECT_TRUE(other.IsCorrupt());
  }
}

TEST(PersistentMemoryAllocatorTest, ReadOnlyNeverWrites) {
  QueuedSegment queued;
  WriteWord(queued.segment.base(), queued.c + kBlockNext, queued.a);
  std::unique_ptr<PersistentMemoryAllocator> reader = queued.Attach(true);
  EXPECT_EQ(16u, reader->GetAllocSize(queued.a));
  EXPECT_EQ(0u, reader->Allocate(8, kTypeA));
  EXPECT_FALSE(reader->ChangeType(queued.a, kTypeB, kTypeA));
  reader->MakeIterable(reader->size() - 24);
  // Found corrupt, but only locally: the pages would fault on a write.
  Walk(*reader);
  EXPECT_TRUE(reader->IsCorrupt());
  EXPECT_EQ(0u, ReadWord(queued.segment.base(), kFlagsOffset));
}

// Values read from the segment that would take the allocator outside it.
// Each case corrupts the queued segment, then exercises an allocator over
// it; an access outside the segment would fault.
struct CorruptionCase {
  const char* name;
  void (*corrupt)(char* base, Reference a, Reference b, Reference c);
  void (*exercise)(PersistentMemoryAllocator* allocator, Reference a);
};

TEST(PersistentMemoryAllocatorTest, OutOfSegmentValuesAreRefused) {
  static const uint32_t kSize = QueuedSegment::kSize;
  const CorruptionCase kCases[] = {
      // Sums near 2^32 wrap in 32 bits and would pass the bounds checks.
      {"reference near 2^32", [](char*, Reference, Reference, Reference) {},
       [](PersistentMemoryAllocator* allocator, Reference) {
         EXPECT_EQ(0u, allocator->GetAllocSize(0xFFFFFFF0));
         EXPECT_EQ(0u, allocator->GetType(0xFFFFFFF8));
         EXPECT_FALSE(allocator->GetAsArray<char>(0xFFFFFFE8, 0, 8));
         EXPECT_FALSE(allocator->IsCorrupt());
       }},
      {"next near 2^32",
       [](char* base, Reference, Reference b, Reference) {
         WriteWord(base, b + kBlockNext, 0xFFFFFFF0);
       },
       [](PersistentMemoryAllocator* allocator, Reference) {
         EXPECT_EQ(2u, Walk(*allocator).size());
         EXPECT_TRUE(allocator->IsCorrupt());
       }},
      {"free pointer near 2^32", [](char*, Reference, Reference, Reference) {},
       [](PersistentMemoryAllocator* allocator, Reference) {
         WriteWord(const_cast<void*>(allocator->data()), kFreeOffset,
                   0xFFFFFFE8);
         EXPECT_EQ(0u, allocator->Allocate(8, kTypeA));
         EXPECT_TRUE(allocator->IsFull());
       }},
      {"block size near 2^32",
       [](char* base, Reference a, Reference, Reference) {
         WriteWord(base, a + kBlockSize, 0xFFFFFFF0);
       },
       [](PersistentMemoryAllocator* allocator, Reference a) {
         EXPECT_EQ(0u, allocator->GetAllocSize(a));
         EXPECT_FALSE(allocator->GetAsArray<char>(a, 0, 8));
         EXPECT_TRUE(Walk(*allocator).empty());
         EXPECT_TRUE(allocator->IsCorrupt());
       }},
      // The header's values are checked when attaching.
      {"page size 0",
       [](char* base, Reference, Reference, Reference) {
         WriteWord(base, kPageSizeOffset, 0);
       },
       [](PersistentMemoryAllocator* allocator, Reference) {
         EXPECT_TRUE(allocator->IsCorrupt());
         EXPECT_EQ(0u, allocator->Allocate(8, kTypeA));
       }},
      {"recorded size beyond the memory",
       [](char* base, Reference, Reference, Reference) {
         WriteWord(base, kSizeOffset, 0x7FFFFFF8);
         WriteWord(base, kFreeOffset, 0x7FFFFF00);
       },
       [](PersistentMemoryAllocator* allocator, Reference) {
         EXPECT_TRUE(allocator->IsCorrupt());
         EXPECT_EQ(kSize, allocator->size());
         EXPECT_EQ(0u, allocator->GetAllocSize(0x7FFFFE00));
         EXPECT_TRUE(Walk(*allocator).empty());
       }},
      // A chain after the tail that never reaches the head: an append
      // would move the tail round it for ever.
      {"append onto a cycle",
       [](char* base, Reference a, Reference, Reference c) {
         WriteWord(base, c + kBlockNext, a);
       },
       [](PersistentMemoryAllocator* allocator, Reference) {
         const Reference d = allocator->Allocate(8, kTypeB);
         ASSERT_NE(0u, d);
         allocator->MakeIterable(d);
         EXPECT_TRUE(allocator->IsCorrupt());
       }},
      // A name block without its NUL, ending at the segment's end.
      {"unterminated name",
       [](char* base, Reference, Reference, Reference) {
         const uint32_t last = kSize - 24;
         WriteWord(base, 16, last);
         WriteWord(base, last + kBlockSize, 24);
         WriteWord(base, last + kBlockCookie, kAllocatedCookie);
         WriteWord(base, last + kBlockType, kNameType);
         memset(base + last + 16, 'x', 8);
         WriteWord(base, kFreeOffset, kSize);
       },
       [](PersistentMemoryAllocator* allocator, Reference) {
         EXPECT_EQ("", allocator->Name());
       }},
  };
  for (const CorruptionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    QueuedSegment fresh;
    c.corrupt(fresh.segment.base(), fresh.a, fresh.b, fresh.c);
    std::unique_ptr<PersistentMemoryAllocator> allocator = fresh.Attach(false);
    c.exercise(allocator.get(), fresh.a);
  }
}

TEST(PersistentMemoryAllocatorTest, RefusesForeignOrShortMemory) {
  struct Case {
    const char* name;
    uint32_t size;
    uint32_t offset;  // Of a word written before attaching.
    uint32_t value;
    bool read_only;
  };
  const Case kCases[] = {
      {"too small for a header", 48, 0, 0, false},
      {"not zero, no cookie", 512, 44, 7, false},
      {"another cookie", 512, 0, 0x12345678, false},
      {"nothing to attach read-only", 512, 0, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReservedSegment segment(c.size);
    if (c.value)
      WriteWord(segment.base(), c.offset, c.value);
    if (c.read_only)
      segment.MakeReadOnly();
    const std::string before(segment.base(), c.size);
    PersistentMemoryAllocator allocator(segment.base(), c.size, 0, 0, "name",
                                        AccessOf(c.read_only));
    EXPECT_TRUE(allocator.IsCorrupt());
    EXPECT_EQ(0u, allocator.Allocate(8, kTypeA));
    EXPECT_TRUE(Walk(allocator).empty());
    EXPECT_EQ("", allocator.Name());
    // Memory that is no segment is left as it was.
    EXPECT_EQ(before, std::string(segment.base(), c.size));
  }
}

TEST(PersistentMemoryAllocatorTest, RecordsAllocationSizes) {
  LocalPersistentMemoryAllocator allocator(1024, 0, 0, "");
  HistogramBase* sizes = LinearHistogram::FactoryGet(
      "PersistentMemoryAllocatorTest.Sizes", 1, 2000, 101, 0);
  allocator.SetAllocationSizeHistogram(sizes);
  ASSERT_NE(0u, allocator.Allocate(100, kTypeA));
  ASSERT_EQ(0u, allocator.Allocate(1000, kTypeA));
  std::unique_ptr<HistogramSamples> samples = sizes->SnapshotSamples();
  EXPECT_EQ(1, samples->GetCount(100));
  EXPECT_EQ(1, samples->GetCount(0));
  EXPECT_EQ(2, samples->TotalCount());
}

// Random segments, corrupted at random (bytes, a cycle, or truncation),
// seen by a reader and then a writer: nothing faults, every walk ends,
// and the structural corruptions are reported.
TEST(PersistentMemoryAllocatorTest, SurvivesRandomCorruption) {
  const uint32_t kSize = 8192;
  const uint32_t kSeeds = 200;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto below = [&random](uint32_t limit) {
      return std::uniform_int_distribution<uint32_t>(0, limit - 1)(random);
    };
    std::vector<char> image(kSize);
    std::vector<Reference> refs;
    std::vector<Reference> queued;
    {
      ReservedSegment built(kSize);
      PersistentMemoryAllocator writer(built.base(), kSize, 1024, seed, "rnd",
                                       PersistentMemoryAllocator::kReadWrite);
      while (Reference ref = writer.Allocate(1 + below(300), 1 + below(3))) {
        refs.push_back(ref);
        if (below(2)) {
          writer.MakeIterable(ref);
          queued.push_back(ref);
        }
      }
      memcpy(image.data(), built.base(), kSize);
    }

    uint32_t size = kSize;
    bool expect_corrupt = false;
    switch (seed % 3) {
      case 0:  // Random words, mostly in headers, mostly values that
               // look plausible or lie near 2^32.
        for (uint32_t n = 1 + below(8); n; --n) {
          const Reference some_ref =
              refs[below(static_cast<uint32_t>(refs.size()))];
          const uint32_t offsets[] = {below(kSize / 4) * 4, below(14) * 4,
                                      some_ref + below(4) * 4};
          const uint32_t values[] = {static_cast<uint32_t>(random()),
                                     0,
                                     40,
                                     56,
                                     kSize,
                                     0xFFFFFFF0,
                                     0xFFFFFFF8,
                                     some_ref,
                                     some_ref + 8};
          WriteWord(image.data(), offsets[below(3)], values[below(9)]);
        }
        break;
      case 1:  // A queued block points back at or before itself.
        if (!queued.empty()) {
          const size_t from = below(static_cast<uint32_t>(queued.size()));
          WriteWord(image.data(), queued[from] + kBlockNext,
                    queued[below(static_cast<uint32_t>(from + 1))]);
          expect_corrupt = true;
        }
        break;
      case 2: {  // Cut short; sometimes with a header that agrees.
        size = below(kSize / 8) * 8;
        if (below(2) && size >= 56) {
          WriteWord(image.data(), kSizeOffset, size);
          WriteWord(image.data(), kFreeOffset,
                    std::min(ReadWord(image.data(), kFreeOffset), size));
          for (Reference ref : queued) {
            if (ref + ReadWord(image.data(), ref) > size)
              expect_corrupt = true;
          }
        } else {
          expect_corrupt = true;
        }
        break;
      }
    }

    for (bool read_only : {true, false}) {
      SCOPED_TRACE(read_only ? "reader" : "writer");
      ReservedSegment segment(size);
      memcpy(segment.base(), image.data(), size);
      if (read_only)
        segment.MakeReadOnly();
      PersistentMemoryAllocator allocator(segment.base(), size, 0, 0, "",
                                          AccessOf(read_only));
      // The writer changes the segment before walking it, so that its
      // appends meet the corruption first.
      allocator.Name();
      for (int i = 0; i < 20; ++i) {
        const Reference ref =
            below(2) ? refs[below(static_cast<uint32_t>(refs.size()))]
                     : below(kSize + 64);
        allocator.GetType(ref);
        allocator.GetAllocSize(ref);
        if (!read_only) {
          (void)allocator.ChangeType(ref, kTypeB, allocator.GetType(ref));
          allocator.MakeIterable(ref);
          allocator.MakeIterable(allocator.Allocate(below(600), kTypeA));
        }
      }
      PersistentMemoryAllocator::Iterator iterator(&allocator);
      uint32_t steps = 0;
      uint32_t type;
      while (Reference ref = iterator.GetNext(&type)) {
        ASSERT_LE(++steps, kSize / 24 + 1);
        const uint32_t bytes = allocator.GetAllocSize(ref);
        if (const char* data = allocator.GetAsArray<char>(ref, 0, bytes)) {
          volatile char sum = 0;
          for (uint32_t i = 0; i < bytes; ++i)
            sum += data[i];
        }
      }
      EXPECT_EQ(0u, iterator.GetNext(&type));
      if (expect_corrupt) {
        EXPECT_TRUE(allocator.IsCorrupt());
      }
      EXPECT_LE(Walk(allocator).size(), kSize / 24 + 1);
    }
  }
}

TEST(PersistentMemoryAllocatorTest, FileKeepsTheSegment) {
  ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  const FilePath path = temp_dir.GetPath().Append(L"segment.pma");
  const std::string zeros(16 * 1024, '\0');
  ASSERT_EQ(static_cast<int>(zeros.size()),
            WriteFile(path, zeros.data(), static_cast<int>(zeros.size())));

  Reference refs[3];
  {
    auto file = std::make_unique<MemoryMappedFile>();
    ASSERT_TRUE(file->Initialize(path, MemoryMappedFile::READ_WRITE));
    FilePersistentMemoryAllocator writer(std::move(file), 4096, 77, "OnDisk",
                                         PersistentMemoryAllocator::kReadWrite);
    ASSERT_FALSE(writer.IsCorrupt());
    for (int i = 0; i < 3; ++i) {
      refs[i] = writer.Allocate(sizeof(int32_t), kTypeA);
      *writer.GetAsObject<int32_t>(refs[i], kTypeA) = 1000 + i;
      writer.MakeIterable(refs[i]);
    }
  }

  auto file = std::make_unique<MemoryMappedFile>();
  ASSERT_TRUE(file->Initialize(path, MemoryMappedFile::READ_ONLY));
  FilePersistentMemoryAllocator reader(std::move(file), 0, 0, "",
                                       PersistentMemoryAllocator::kReadOnly);
  EXPECT_FALSE(reader.IsCorrupt());
  EXPECT_EQ(77u, reader.Id());
  EXPECT_EQ("OnDisk", reader.Name());
  EXPECT_EQ(4096u, reader.page_size());
  PersistentMemoryAllocator::Iterator iterator(&reader);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(refs[i], iterator.GetNextOfType(kTypeA));
    EXPECT_EQ(1000 + i, *reader.GetAsObject<int32_t>(refs[i], kTypeA));
  }
  EXPECT_EQ(0u, iterator.GetNextOfType(kTypeA));

  // A copy cut short is found corrupt when attached.
  const FilePath cut_path = temp_dir.GetPath().Append(L"cut.pma");
  ASSERT_EQ(4096,
            WriteFile(cut_path, static_cast<const char*>(reader.data()), 4096));
  auto cut_file = std::make_unique<MemoryMappedFile>();
  ASSERT_TRUE(cut_file->Initialize(cut_path, MemoryMappedFile::READ_ONLY));
  FilePersistentMemoryAllocator cut(std::move(cut_file), 0, 0, "",
                                    PersistentMemoryAllocator::kReadOnly);
  EXPECT_TRUE(cut.IsCorrupt());
  EXPECT_EQ(0u,
            PersistentMemoryAllocator::Iterator(&cut).GetNextOfType(kTypeA));
}

// A file's length is input: a file longer than references reach makes a
// corrupt allocator that leaves it alone, not a fatal check. The file is
// sparse and its view read-only: it costs neither disk nor memory, and a
// write would fault.
TEST(PersistentMemoryAllocatorTest, RefusesAFileLongerThanReferencesReach) {
  ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  const FilePath path = temp_dir.GetPath().Append(L"large.pma");
  const int64_t length = PersistentMemoryAllocator::kSegmentMaxSize + 4096;
  {
    File file(path, File::FLAG_CREATE | File::FLAG_READ | File::FLAG_WRITE);
    ASSERT_TRUE(file.IsValid());
    DWORD returned = 0;
    // Refused by file systems without sparse files; the length is all the
    // test needs.
    (void)::DeviceIoControl(file.GetPlatformFile(), FSCTL_SET_SPARSE, nullptr,
                            0, nullptr, 0, &returned, nullptr);
    ASSERT_TRUE(file.SetLength(length));
  }
  // The mapped-file class refuses such a file before any allocator sees it.
  EXPECT_FALSE(MemoryMappedFile().Initialize(path));

  File file(path, File::FLAG_OPEN | File::FLAG_READ);
  ASSERT_TRUE(file.IsValid());
  win::ScopedHandle mapping(::CreateFileMappingW(
      file.GetPlatformFile(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  ASSERT_TRUE(mapping.IsValid()) << ::GetLastError();
  void* view = ::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
  ASSERT_TRUE(view) << ::GetLastError();
  {
    PersistentMemoryAllocator allocator(view, static_cast<size_t>(length), 0, 0,
                                        "",
                                        PersistentMemoryAllocator::kReadWrite);
    EXPECT_TRUE(allocator.IsCorrupt());
    EXPECT_EQ(0u, allocator.size());
    EXPECT_EQ(0u, allocator.used());
    EXPECT_EQ(0u, allocator.Allocate(8, kTypeA));
    EXPECT_EQ(0u, Walk(allocator).size());
  }
  ::UnmapViewOfFile(view);
}

// The shared-memory test's children attach the section through an
// inherited handle. A reader (read-only handle) checks the parent's records
// and ends with the number that were right; a writer (read-write handle)
// appends records of its own and ends with their number.
const char kSectionSwitch[] = "persistent-memory-section";
const char kSectionSizeSwitch[] = "persistent-memory-size";
const char kChildWritesSwitch[] = "persistent-memory-child-writes";
const uint32_t kSharedSize = 64 * 1024;
const int kParentRecords = 25;
const int kChildRecords = 10;
const int kChildFirstIndex = 1000;
const uint32_t kTypeChild = 0x3C;

struct SharedRecord {
  int32_t index;
  int32_t square;
  char text[24];
};

SharedRecord MakeRecord(int index) {
  SharedRecord record = {};
  record.index = index;
  record.square = index * index;
  snprintf(record.text, sizeof(record.text), "record %d", index);
  return record;
}

// The number of records of |type| in the queue that match MakeRecord() of
// consecutive indexes from |first_index|, or -1 at the first that does not.
int CountRecords(const PersistentMemoryAllocator& allocator,
                 uint32_t type,
                 int first_index) {
  PersistentMemoryAllocator::Iterator iterator(&allocator);
  int right = 0;
  while (Reference ref = iterator.GetNextOfType(type)) {
    const SharedRecord* record = allocator.GetAsObject<SharedRecord>(ref, type);
    const SharedRecord expected = MakeRecord(first_index + right);
    if (!record || memcmp(record, &expected, sizeof(expected)) != 0)
      return -1;
    ++right;
  }
  return right;
}

// The segment of the section whose inherited handle a child's switches
// name, attached for writing when the parent asked the child to write; null
// when the switches are wrong or the view cannot be mapped.
std::unique_ptr<SharedPersistentMemoryAllocator> AttachInheritedSegment(
    const CommandLine& command_line) {
  uint64_t handle_value = 0;
  uint64_t size = 0;
  if (!StringToUint64(command_line.GetSwitchValueASCII(kSectionSwitch),
                      &handle_value) ||
      !StringToUint64(command_line.GetSwitchValueASCII(kSectionSizeSwitch),
                      &size)) {
    return nullptr;
  }
  return SharedPersistentMemoryAllocator::Attach(
      win::ScopedHandle(
          reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle_value))),
      size, AccessOf(!command_line.HasSwitch(kChildWritesSwitch)));
}

int RunSharedSegmentChild(const CommandLine& command_line) {
  const bool writes = command_line.HasSwitch(kChildWritesSwitch);
  std::unique_ptr<SharedPersistentMemoryAllocator> allocator =
      AttachInheritedSegment(command_line);
  if (!allocator || allocator->IsCorrupt() || allocator->Name() != "shared" ||
      allocator->Id() != 0xABCD) {
    return kTestChildFailed;
  }
  if (!writes)
    return CountRecords(*allocator, kTypeA, 0);
  for (int i = 0; i < kChildRecords; ++i) {
    const Reference ref = allocator->Allocate(sizeof(SharedRecord), kTypeChild);
    SharedRecord* record =
        allocator->GetAsObject<SharedRecord>(ref, kTypeChild);
    if (!record)
      return kTestChildFailed;
    *record = MakeRecord(kChildFirstIndex + i);
    allocator->MakeIterable(ref);
  }
  return allocator->IsCorrupt() ? kTestChildFailed : kChildRecords;
}

// Runs |test_name| in a child that inherits a handle to |section| with
// |access| and finds it in its switches; its exit code or -1.
int RunSharedSegmentChildProcess(const char* test_name,
                                 HANDLE section,
                                 DWORD access,
                                 bool writes) {
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), section, ::GetCurrentProcess(),
                         &duplicate, access, TRUE, 0)) {
    return -1;
  }
  win::ScopedHandle inherited(duplicate);
  wchar_t program[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return -1;
  CommandLine child(FilePath(std::wstring(program, length)));
  child.AppendSwitchASCII("gtest_filter", test_name);
  child.AppendSwitchASCII(
      kSectionSwitch,
      Uint64ToString(reinterpret_cast<uintptr_t>(inherited.Get())));
  child.AppendSwitchASCII(kSectionSizeSwitch, Uint64ToString(kSharedSize));
  if (writes)
    child.AppendSwitch(kChildWritesSwitch);
  HandlesToInheritVector handles = {inherited.Get()};
  LaunchOptions options;
  options.handles_to_inherit = &handles;
  ScopedTestChildLaunch launch;
  Process process = LaunchProcess(child, options);
  int exit_code = -1;
  if (!process.IsValid() || !process.WaitForExit(&exit_code))
    return -1;
  return exit_code;
}

const char kSharedSegmentTest[] =
    "PersistentMemoryAllocatorTest.SharedWithAnotherProcess";

TEST(PersistentMemoryAllocatorTest, SharedWithAnotherProcess) {
  const CommandLine self = CommandLine::FromString(::GetCommandLineW());
  if (self.HasSwitch(kSectionSwitch)) {
    const int result = RunSharedSegmentChild(self);
    fflush(stdout);
    ::ExitProcess(static_cast<UINT>(result));
  }

  std::unique_ptr<SharedPersistentMemoryAllocator> parent =
      SharedPersistentMemoryAllocator::Create(kSharedSize, 4096, 0xABCD,
                                              "shared");
  ASSERT_TRUE(parent);
  for (int i = 0; i < kParentRecords; ++i) {
    const Reference ref = parent->Allocate(sizeof(SharedRecord), kTypeA);
    ASSERT_NE(0u, ref);
    *parent->GetAsObject<SharedRecord>(ref, kTypeA) = MakeRecord(i);
    parent->MakeIterable(ref);
    // Blocks of another type in between, queued or not.
    const Reference other = parent->Allocate(40, kTypeB);
    if (i % 2)
      parent->MakeIterable(other);
  }

  // The reader's handle can only map the section for reading: a write
  // through its view would fault.
  EXPECT_EQ(kParentRecords,
            RunSharedSegmentChildProcess(kSharedSegmentTest, parent->section(),
                                         FILE_MAP_READ, /*writes=*/false));
  // The writer allocates and appends in the same segment; the parent sees
  // its blocks after its own.
  const uint32_t used_before = parent->used();
  EXPECT_EQ(kChildRecords,
            RunSharedSegmentChildProcess(kSharedSegmentTest, parent->section(),
                                         FILE_MAP_READ | FILE_MAP_WRITE,
                                         /*writes=*/true));
  EXPECT_EQ(kChildRecords, CountRecords(*parent, kTypeChild, kChildFirstIndex));
  EXPECT_EQ(kParentRecords, CountRecords(*parent, kTypeA, 0));
  EXPECT_FALSE(parent->IsCorrupt());
  // The parent's next allocation comes after the child's blocks.
  EXPECT_GE(parent->Allocate(8, kTypeA),
            used_before + kChildRecords * (sizeof(SharedRecord) + 16));
}

// Persistent histograms -----------------------------------------------------

using HistogramAllocator = PersistentHistogramAllocator;

const uint32_t kHistogramSegmentSize = 32 * 1024;
const uint32_t kBlockHeaderSize = PersistentMemoryAllocator::kBlockHeaderSize;

// Offsets in a histogram record's data.
const uint32_t kRecordType = 0;
const uint32_t kRecordFlags = 4;
const uint32_t kRecordMinimum = 8;
const uint32_t kRecordMaximum = 12;
const uint32_t kRecordBucketCount = 16;
const uint32_t kRecordRanges = 20;
const uint32_t kRecordChecksum = 24;
const uint32_t kRecordCounts = 28;
const uint32_t kRecordSamplesId = 32;
const uint32_t kRecordLoggedId = 56;
const uint32_t kRecordName = 80;

uint32_t ReadField(const void* base, Reference record, uint32_t offset) {
  return ReadWord(base, record + kBlockHeaderSize + offset);
}

void WriteField(void* base, Reference record, uint32_t offset, uint32_t value) {
  WriteWord(base, record + kBlockHeaderSize + offset, value);
}

std::unique_ptr<HistogramAllocator> HistogramAllocatorOver(char* base,
                                                           uint32_t size,
                                                           bool read_only) {
  return std::make_unique<HistogramAllocator>(
      std::make_unique<PersistentMemoryAllocator>(base, size, 0, 0, "",
                                                  AccessOf(read_only)));
}

// The histogram records of the queue, in queue order.
std::vector<Reference> HistogramRecords(
    const PersistentMemoryAllocator& allocator) {
  PersistentMemoryAllocator::Iterator iterator(&allocator);
  std::vector<Reference> refs;
  while (Reference ref =
             iterator.GetNextOfType(HistogramAllocator::kTypeIdHistogram)) {
    refs.push_back(ref);
  }
  return refs;
}

// Counts added to the result histogram of persistent histograms since the
// watcher was made.
class ResultWatcher {
 public:
  ResultWatcher() : before_(Snapshot()) {}

  int Added(HistogramAllocator::CreateHistogramResult result) const {
    return Snapshot()->GetCount(result) - before_->GetCount(result);
  }
  int AddedInAll() const {
    return Snapshot()->TotalCount() - before_->TotalCount();
  }

 private:
  static std::unique_ptr<HistogramSamples> Snapshot() {
    return GetCreatePersistentHistogramResultHistogram()->SnapshotSamples();
  }

  const std::unique_ptr<HistogramSamples> before_;
};

// A registry and a global persistent allocator over a guarded segment, so
// that the factories make their histograms in it.
class PersistentHistogramAllocatorTest : public testing::Test {
 protected:
  PersistentHistogramAllocatorTest()
      : segment_(kHistogramSegmentSize),
        recorder_(StatisticsRecorder::CreateTemporaryForTesting()),
        allocator_(HistogramAllocatorOver(segment_.base(),
                                          kHistogramSegmentSize,
                                          /*read_only=*/false)),
        global_(allocator_.get()) {}

  char* base() { return segment_.base(); }
  PersistentMemoryAllocator* memory() { return allocator_->memory_allocator(); }

  ReservedSegment segment_;
  std::unique_ptr<StatisticsRecorder> recorder_;
  std::unique_ptr<HistogramAllocator> allocator_;
  HistogramAllocator::ScopedGlobalForTesting global_;
};

TEST(PersistentHistogramAllocatorNoGlobalTest, HistogramsStayOnTheHeap) {
  // As in the product: no global allocator, so a request for a persistent
  // histogram gets a heap one.
  ASSERT_FALSE(HistogramAllocator::GetGlobal());
  std::unique_ptr<StatisticsRecorder> recorder =
      StatisticsRecorder::CreateTemporaryForTesting();
  HistogramBase* histogram = Histogram::FactoryGet(
      "Test.Heap", 1, 100, 10, HistogramBase::kIsPersistent);
  ASSERT_TRUE(histogram);
  EXPECT_EQ(0, histogram->flags() & HistogramBase::kIsPersistent);
}

// Each kind of histogram, got through its factory, lands in the segment
// with the record the layout describes, and a second allocator over the
// same memory rebuilds it over the same counters.
TEST_F(PersistentHistogramAllocatorTest, RecordsAndReadsBackEveryKind) {
  struct Case {
    const char* name;
    HistogramBase* (*get)();
    HistogramBase::HistogramType type;
    int32_t flags;  // As stored, with kIsPersistent.
    int32_t minimum;
    int32_t maximum;
    uint32_t bucket_count;  // 0 for sparse: no arrays.
    HistogramBase::Sample value;
  };
  const Case kCases[] = {
      {"Test.Exponential",
       [] {
         return Histogram::FactoryGet("Test.Exponential", 1, 1000, 10,
                                      HistogramBase::kUmaTargetedHistogramFlag);
       },
       HistogramBase::HISTOGRAM, 0x41, 1, 1000, 10, 37},
      {"Test.Linear",
       [] { return LinearHistogram::FactoryGet("Test.Linear", 1, 10, 11, 0); },
       HistogramBase::LINEAR_HISTOGRAM, 0x40, 1, 10, 11, 4},
      {"Test.Boolean",
       [] { return BooleanHistogram::FactoryGet("Test.Boolean", 0); },
       HistogramBase::BOOLEAN_HISTOGRAM, 0x40, 1, 2, 3, 1},
      // Boundaries 0, 5, 10, 20, INT_MAX: the minimum and maximum are the
      // second and the second-to-last.
      {"Test.Custom",
       [] {
         return CustomHistogram::FactoryGet("Test.Custom", {20, 5, 10}, 0);
       },
       HistogramBase::CUSTOM_HISTOGRAM, 0x40, 5, 20, 4, 12},
      {"Test.Sparse",
       [] { return SparseHistogram::FactoryGet("Test.Sparse", 0); },
       HistogramBase::SPARSE_HISTOGRAM, 0x41, 0, 0, 0, 1000000},
  };
  HistogramAllocator reader(std::make_unique<PersistentMemoryAllocator>(
      base(), kHistogramSegmentSize, 0, 0, "",
      PersistentMemoryAllocator::kReadWrite));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResultWatcher results;
    HistogramBase* histogram = c.get();
    ASSERT_TRUE(histogram);
    EXPECT_EQ(c.flags, histogram->flags());
    EXPECT_EQ(1, results.Added(HistogramAllocator::kSuccess));

    // The newest record is this histogram's, queued once registered.
    const Reference ref = HistogramRecords(*memory()).back();
    const std::string name(base() + ref + kBlockHeaderSize + kRecordName);
    EXPECT_EQ(c.name, name);
    EXPECT_EQ((kRecordName + name.size() + 1 + 7) / 8 * 8,
              memory()->GetAllocSize(ref));
    EXPECT_EQ(static_cast<uint32_t>(c.type),
              ReadField(base(), ref, kRecordType));
    EXPECT_EQ(static_cast<uint32_t>(c.flags),
              ReadField(base(), ref, kRecordFlags));
    EXPECT_EQ(HashMetricName(c.name),
              ReadWord(base(), ref + kBlockHeaderSize + kRecordSamplesId) |
                  uint64_t{ReadWord(
                      base(), ref + kBlockHeaderSize + kRecordSamplesId + 4)}
                      << 32);
    if (c.bucket_count) {
      EXPECT_EQ(static_cast<uint32_t>(c.minimum),
                ReadField(base(), ref, kRecordMinimum));
      EXPECT_EQ(static_cast<uint32_t>(c.maximum),
                ReadField(base(), ref, kRecordMaximum));
      EXPECT_EQ(c.bucket_count, ReadField(base(), ref, kRecordBucketCount));
      const Histogram* bucketed = static_cast<const Histogram*>(histogram);
      const Reference ranges_ref = ReadField(base(), ref, kRecordRanges);
      EXPECT_EQ(HistogramAllocator::kTypeIdRangesArray,
                memory()->GetType(ranges_ref));
      for (uint32_t i = 0; i <= c.bucket_count; ++i) {
        EXPECT_EQ(static_cast<uint32_t>(bucketed->ranges(i)),
                  ReadWord(base(), ranges_ref + kBlockHeaderSize + i * 4));
      }
      EXPECT_EQ(bucketed->bucket_ranges()->checksum(),
                ReadField(base(), ref, kRecordChecksum));
      const Reference counts_ref = ReadField(base(), ref, kRecordCounts);
      EXPECT_EQ(HistogramAllocator::kTypeIdCountsArray,
                memory()->GetType(counts_ref));
      EXPECT_GE(memory()->GetAllocSize(counts_ref), c.bucket_count * 8);
    }

    histogram->AddCount(c.value, 2);
    std::unique_ptr<HistogramBase> other = reader.GetHistogram(ref);
    ASSERT_TRUE(other);
    EXPECT_EQ(1, results.Added(HistogramAllocator::kSuccess) - 1);
    EXPECT_NE(histogram, other.get());
    EXPECT_EQ(c.type, other->GetHistogramType());
    EXPECT_EQ(c.name, other->histogram_name());
    EXPECT_EQ(c.flags, other->flags());
    if (c.bucket_count) {
      EXPECT_TRUE(other->HasConstructionArguments(c.minimum, c.maximum,
                                                  c.bucket_count));
    }
    EXPECT_EQ(2, other->SnapshotSamples()->GetCount(c.value));
    // Either side's counts are the other's.
    other->Add(c.value);
    std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
    EXPECT_EQ(3, samples->GetCount(c.value));
    EXPECT_EQ(3, samples->TotalCount());
    EXPECT_EQ(int64_t{c.value} * 3, samples->sum());
  }
  EXPECT_FALSE(memory()->IsCorrupt());
}

TEST_F(PersistentHistogramAllocatorTest, SparseValuesKeepRecordsOfTheirOwn) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Test.Codes", 0);
  ASSERT_TRUE(histogram);
  histogram->Add(7);
  histogram->Add(7);
  histogram->Add(1000000);
  histogram->AddCount(5, 0);
  histogram->AddCount(5, -1);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(2, samples->GetCount(7));
  EXPECT_EQ(1, samples->GetCount(1000000));
  EXPECT_EQ(0, samples->GetCount(5));
  EXPECT_EQ(3, samples->TotalCount());
  EXPECT_EQ(1000014, samples->sum());

  // The delta is logged into records of id + 1, apart from the live ones.
  std::unique_ptr<HistogramSamples> delta = histogram->SnapshotDelta();
  EXPECT_EQ(3, delta->TotalCount());
  histogram->Add(7);
  EXPECT_EQ(1, histogram->SnapshotDelta()->TotalCount());
  const uint64_t id = HashMetricName("Test.Codes");
  std::map<uint64_t, std::map<int32_t, int32_t>> records;
  PersistentMemoryAllocator::Iterator iterator(memory());
  uint64_t record_id = 0;
  while (Reference ref = PersistentSampleMap::GetNextPersistentRecord(
             memory(), &iterator, &record_id)) {
    EXPECT_EQ(16u, memory()->GetAllocSize(ref));
    records[record_id][static_cast<int32_t>(
        ReadWord(base(), ref + kBlockHeaderSize + 8))] =
        static_cast<int32_t>(ReadWord(base(), ref + kBlockHeaderSize + 12));
  }
  const std::map<uint64_t, std::map<int32_t, int32_t>> expected = {
      {id, {{7, 3}, {1000000, 1}}}, {id + 1, {{7, 3}, {1000000, 1}}}};
  EXPECT_EQ(expected, records);

  // A map of the same id over another allocator of the segment, as in
  // another process, counts into the records made first.
  HistogramAllocator second(std::make_unique<PersistentMemoryAllocator>(
      base(), kHistogramSegmentSize, 0, 0, "",
      PersistentMemoryAllocator::kReadWrite));
  std::unique_ptr<HistogramBase> other =
      second.GetHistogram(HistogramRecords(*memory()).back());
  ASSERT_TRUE(other);
  other->Add(1000000);
  other->Add(-4);
  samples = histogram->SnapshotSamples();
  EXPECT_EQ(2, samples->GetCount(1000000));
  EXPECT_EQ(1, samples->GetCount(-4));
  EXPECT_EQ(6, samples->TotalCount());
}

TEST_F(PersistentHistogramAllocatorTest, SparseCountsOnWhenTheSegmentIsFull) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Test.Many", 0);
  ASSERT_TRUE(histogram);
  // More records than the segment holds: the rest count on the heap.
  const int kValues = kHistogramSegmentSize / 32 + 100;
  for (int value = 0; value < kValues; ++value)
    histogram->AddCount(value, value % 3 + 1);
  EXPECT_TRUE(memory()->IsFull());
  EXPECT_FALSE(memory()->IsCorrupt());
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  for (int value = 0; value < kValues; ++value)
    ASSERT_EQ(value % 3 + 1, samples->GetCount(value)) << value;
}

// Each case damages the record of a linear histogram (1 to 10, 11 buckets)
// made in the segment; a second allocator then refuses it with the result.
TEST_F(PersistentHistogramAllocatorTest, RefusesBadRecordsWithTheirResult) {
  struct Case {
    const char* name;
    void (*damage)(char* base, Reference record, PersistentMemoryAllocator*);
    HistogramAllocator::CreateHistogramResult result;
  };
  using Memory = PersistentMemoryAllocator;
  // Writes |value| as boundary |index| and stores the checksum that goes
  // with the new boundaries, so that only the value's own check can fail.
  static auto set_boundary = [](char* base, Reference record, uint32_t index,
                                uint32_t value) {
    const Reference ranges = ReadField(base, record, kRecordRanges);
    WriteWord(base, ranges + kBlockHeaderSize + index * 4, value);
    WriteField(base, record, kRecordChecksum,
               ChecksumOfRanges(reinterpret_cast<const int32_t*>(
                                    base + ranges + kBlockHeaderSize),
                                12));
  };
  const Case kCases[] = {
      {"boundaries not increasing",
       [](char* base, Reference record, Memory*) {
         set_boundary(base, record, 3, 1);
       },
       HistogramAllocator::kInvalidRangesArray},
      {"checksum differs",
       [](char* base, Reference record, Memory*) {
         WriteField(base, record, kRecordChecksum,
                    ReadField(base, record, kRecordChecksum) ^ 1);
       },
       HistogramAllocator::kInvalidRangesArray},
      // Refused, where a fatal check would stop this process for data
      // another one wrote.
      {"negative boundary",
       [](char* base, Reference record, Memory*) {
         set_boundary(base, record, 1, 0xFFFFFFFF);
       },
       HistogramAllocator::kInvalidRangesArray},
      // Recording finds a bucket for any value only up to INT_MAX.
      {"last boundary below INT_MAX",
       [](char* base, Reference record, Memory*) {
         set_boundary(base, record, 11, 100);
       },
       HistogramAllocator::kInvalidRangesArray},
      {"boundaries in a block of another type",
       [](char* base, Reference record, Memory*) {
         WriteField(base, record, kRecordRanges,
                    ReadField(base, record, kRecordCounts));
       },
       HistogramAllocator::kInvalidRangesArray},
      {"more buckets than boundaries",
       [](char* base, Reference record, Memory*) {
         WriteField(base, record, kRecordBucketCount, 12);
       },
       HistogramAllocator::kInvalidRangesArray},
      {"one bucket",
       [](char* base, Reference record, Memory*) {
         WriteField(base, record, kRecordBucketCount, 1);
       },
       HistogramAllocator::kInvalidRangesArray},
      {"boundaries reference near 2^32",
       [](char* base, Reference record, Memory*) {
         WriteField(base, record, kRecordRanges, 0xFFFFFFF8);
       },
       HistogramAllocator::kInvalidRangesArray},
      {"counts in a block of another type",
       [](char* base, Reference record, Memory*) {
         WriteField(base, record, kRecordCounts,
                    ReadField(base, record, kRecordRanges));
       },
       HistogramAllocator::kInvalidCountsArray},
      {"unknown type",
       [](char* base, Reference record, Memory*) {
         WriteField(base, record, kRecordType, 9);
       },
       HistogramAllocator::kUnknownHistogramType},
      {"name without its NUL",
       [](char* base, Reference record, Memory* memory) {
         const uint32_t size = memory->GetAllocSize(record);
         memset(base + record + kBlockHeaderSize + kRecordName, 'x',
                size - kRecordName);
       },
       HistogramAllocator::kInvalidRecord},
      {"empty name",
       [](char* base, Reference record, Memory*) {
         base[record + kBlockHeaderSize + kRecordName] = 0;
       },
       HistogramAllocator::kInvalidRecord},
      {"logged metadata without an id",
       [](char* base, Reference record, Memory*) {
         WriteField(base, record, kRecordLoggedId, 0);
         WriteField(base, record, kRecordLoggedId + 4, 0);
       },
       HistogramAllocator::kInvalidRecord},
      {"record abandoned",
       [](char* base, Reference record, Memory* memory) {
         ASSERT_TRUE(memory->ChangeType(record, 0,
                                        HistogramAllocator::kTypeIdHistogram));
       },
       HistogramAllocator::kInvalidRecord},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReservedSegment segment(kHistogramSegmentSize);
    Reference record = 0;
    {
      std::unique_ptr<HistogramAllocator> writer = HistogramAllocatorOver(
          segment.base(), kHistogramSegmentSize, /*read_only=*/false);
      BucketRanges ranges(12);
      LinearHistogram::InitializeBucketRanges(1, 10, &ranges);
      std::unique_ptr<HistogramBase> made =
          writer->AllocateHistogram(HistogramBase::LINEAR_HISTOGRAM,
                                    "Test.Damaged", 1, 10, &ranges, 0, &record);
      ASSERT_TRUE(made);
      writer->FinalizeHistogram(record, /*registered=*/true);
      c.damage(segment.base(), record, writer->memory_allocator());
    }
    std::unique_ptr<HistogramAllocator> reader = HistogramAllocatorOver(
        segment.base(), kHistogramSegmentSize, /*read_only=*/false);
    ResultWatcher results;
    EXPECT_FALSE(reader->GetHistogram(record));
    EXPECT_EQ(1, results.Added(c.result));
    EXPECT_EQ(1, results.AddedInAll());
  }

  ResultWatcher results;
  EXPECT_FALSE(allocator_->GetHistogram(0));
  EXPECT_EQ(1, results.Added(HistogramAllocator::kInvalidRecord));
}

// Allocations that fail report why; the factory then makes a heap
// histogram.
TEST_F(PersistentHistogramAllocatorTest, FailedAllocationsReportWhy) {
  struct Case {
    const char* name;
    uint32_t segment_size;
    bool read_only;
    // Done to the segment before the allocation.
    void (*prepare)(char* base, uint32_t free_pointer);
    std::vector<HistogramAllocator::CreateHistogramResult> results;
  };
  const Case kCases[] = {
      {"corrupt",
       4096,
       false,
       [](char* base, uint32_t) {
         WriteWord(base, kFlagsOffset, kCorruptFlag);
       },
       {HistogramAllocator::kAllocatorCorrupt}},
      // Room for the record, not for its arrays.
      {"full",
       200,
       false,
       [](char*, uint32_t) {},
       {HistogramAllocator::kAllocatorFull}},
      {"read-only",
       4096,
       true,
       [](char*, uint32_t) {},
       {HistogramAllocator::kAllocatorError}},
      // Unallocated space that is not zero: found while allocating.
      {"becomes corrupt",
       4096,
       false,
       [](char* base, uint32_t free_pointer) {
         WriteWord(base, free_pointer + kBlockType, 7);
       },
       {HistogramAllocator::kAllocatorNewlyCorrupt,
        HistogramAllocator::kAllocatorCorrupt}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReservedSegment segment(c.segment_size);
    {
      // Created here; the case's allocator attaches it.
      PersistentMemoryAllocator creator(segment.base(), c.segment_size, 0, 0,
                                        "",
                                        PersistentMemoryAllocator::kReadWrite);
      c.prepare(segment.base(), creator.used());
    }
    std::unique_ptr<HistogramAllocator> allocator =
        HistogramAllocatorOver(segment.base(), c.segment_size, c.read_only);
    HistogramAllocator::ScopedGlobalForTesting global(allocator.get());
    BucketRanges ranges(12);
    LinearHistogram::InitializeBucketRanges(1, 10, &ranges);
    ResultWatcher results;
    Reference ref = 0;
    EXPECT_FALSE(allocator->AllocateHistogram(HistogramBase::LINEAR_HISTOGRAM,
                                              "Test.NoRoom", 1, 10, &ranges, 0,
                                              &ref));
    EXPECT_EQ(0u, ref);
    for (HistogramAllocator::CreateHistogramResult result : c.results)
      EXPECT_EQ(1, results.Added(result)) << result;
    EXPECT_EQ(static_cast<int>(c.results.size()), results.AddedInAll());

    HistogramBase* histogram = LinearHistogram::FactoryGet(
        std::string("Test.Fallback.") + c.name, 1, 10, 11, 0);
    ASSERT_TRUE(histogram);
    EXPECT_EQ(0, histogram->flags() & HistogramBase::kIsPersistent);
    histogram->Add(3);
    EXPECT_EQ(1, histogram->SnapshotSamples()->GetCount(3));
  }
}

// Counters in a segment may hold anything another process wrote: the
// renderings still draw every bar within the line.
TEST_F(PersistentHistogramAllocatorTest, RendersAnyCountWithinTheLine) {
  const struct {
    const char* name;
    uint32_t count;
  } kCases[] = {
      {"Test.Negative", 0xFFFFFC18},      // -1000
      {"Test.VeryNegative", 0xC4653600},  // -1000000000
      {"Test.Lowest", 0x80000000},
      {"Test.Highest", 0x7FFFFFFF},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HistogramBase* histogram =
        LinearHistogram::FactoryGet(c.name, 1, 10, 11, 0);
    ASSERT_TRUE(histogram);
    histogram->AddCount(5, 3);
    const Reference counts =
        ReadField(base(), HistogramRecords(*memory()).back(), kRecordCounts);
    WriteWord(base(), counts + kBlockHeaderSize + 2 * 4, c.count);
    std::string text;
    histogram->WriteAscii(&text);
    size_t line_start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         line_start = end + 1, end = text.find('\n', line_start)) {
      EXPECT_LT(end - line_start, 120u) << text.substr(line_start, 120);
    }
  }
}

// Histograms that another user of the segment made are found by name once
// imported, over the same counters; an abandoned record is not imported.
TEST_F(PersistentHistogramAllocatorTest, ImportsWhatOthersMade) {
  HistogramBase* made =
      LinearHistogram::FactoryGet("Test.Shared", 1, 10, 11, 0);
  ASSERT_TRUE(made);
  made->AddCount(4, 5);
  BucketRanges ranges(12);
  LinearHistogram::InitializeBucketRanges(1, 10, &ranges);
  Reference abandoned = 0;
  std::unique_ptr<HistogramBase> lost =
      allocator_->AllocateHistogram(HistogramBase::LINEAR_HISTOGRAM,
                                    "Test.Lost", 1, 10, &ranges, 0, &abandoned);
  ASSERT_TRUE(lost);
  allocator_->FinalizeHistogram(abandoned, /*registered=*/false);
  EXPECT_EQ(0u, memory()->GetType(abandoned));

  // Another registry and allocator over the same memory, as another
  // process would have.
  std::unique_ptr<StatisticsRecorder> recorder =
      StatisticsRecorder::CreateTemporaryForTesting();
  HistogramAllocator second(std::make_unique<PersistentMemoryAllocator>(
      base(), kHistogramSegmentSize, 0, 0, "",
      PersistentMemoryAllocator::kReadWrite));
  HistogramAllocator::ScopedGlobalForTesting global(&second);
  HistogramBase* found =
      LinearHistogram::FactoryGet("Test.Shared", 1, 10, 11, 0);
  ASSERT_TRUE(found);
  EXPECT_NE(made, found);
  EXPECT_EQ(found, StatisticsRecorder::FindHistogram("Test.Shared"));
  EXPECT_FALSE(StatisticsRecorder::FindHistogram("Test.Lost"));
  EXPECT_EQ(5, found->SnapshotSamples()->GetCount(4));
  found->Add(4);
  EXPECT_EQ(6, made->SnapshotSamples()->GetCount(4));
  EXPECT_FALSE(memory()->IsCorrupt());
}

// The boundaries of a layout, as a record of another process holds them.
std::unique_ptr<BucketRanges> LinearRanges(HistogramBase::Sample minimum,
                                           HistogramBase::Sample maximum,
                                           size_t bucket_count) {
  auto ranges = std::make_unique<BucketRanges>(bucket_count + 1);
  LinearHistogram::InitializeBucketRanges(minimum, maximum, ranges.get());
  return ranges;
}

std::unique_ptr<BucketRanges> ExponentialRanges(HistogramBase::Sample minimum,
                                                HistogramBase::Sample maximum,
                                                size_t bucket_count) {
  auto ranges = std::make_unique<BucketRanges>(bucket_count + 1);
  Histogram::InitializeBucketRanges(minimum, maximum, ranges.get());
  return ranges;
}

std::unique_ptr<BucketRanges> CustomRanges(
    const std::vector<HistogramBase::Sample>& values) {
  auto ranges = std::make_unique<BucketRanges>(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    ranges->set_range(i, values[i]);
  ranges->ResetChecksum();
  return ranges;
}

std::vector<HistogramBase::Sample> RangesOf(const HistogramBase* histogram) {
  std::vector<HistogramBase::Sample> ranges;
  if (histogram->GetHistogramType() == HistogramBase::SPARSE_HISTOGRAM)
    return ranges;
  const Histogram* bucketed = static_cast<const Histogram*>(histogram);
  for (uint32_t i = 0; i <= bucketed->bucket_count(); ++i)
    ranges.push_back(bucketed->ranges(i));
  return ranges;
}

// Another process wrote a record under a name that this process uses, of
// another kind or layout. That is data from elsewhere, not two call sites
// of this process disagreeing: getting the name here neither stops the
// process nor gives null. The call site gets a heap histogram of what it
// asked for, registered in the record's place; it counts, and the other
// process's counts stay its own.
TEST_F(PersistentHistogramAllocatorTest, CollidingRecordOfAnotherProcess) {
  using Sample = HistogramBase::Sample;
  struct Case {
    const char* name;
    // What the other process made: kind, arguments and boundaries (null
    // for sparse).
    HistogramBase::HistogramType their_type;
    Sample their_minimum;
    Sample their_maximum;
    std::unique_ptr<BucketRanges> their_ranges;
    // What a call site here asks for.
    HistogramBase* (*get)(const std::string& name);
  };
  auto message_loop_problem = [](const std::string& name) {
    return LinearHistogram::FactoryGet(
        name, 1, 4, 5, HistogramBase::kUmaTargetedHistogramFlag);
  };
  Case cases[] = {
      {"Base.MessageLoopProblem", HistogramBase::SPARSE_HISTOGRAM, 0, 0,
       nullptr, message_loop_problem},
      {"Test.SparseHere", HistogramBase::LINEAR_HISTOGRAM, 1, 10,
       LinearRanges(1, 10, 11),
       [](const std::string& name) {
         return SparseHistogram::FactoryGet(name, 0);
       }},
      {"Test.LinearHere", HistogramBase::HISTOGRAM, 1, 4,
       ExponentialRanges(1, 4, 5), message_loop_problem},
      {"Test.BucketCount", HistogramBase::LINEAR_HISTOGRAM, 1, 10,
       LinearRanges(1, 10, 11),
       [](const std::string& name) {
         return LinearHistogram::FactoryGet(name, 1, 10, 6, 0);
       }},
      {"Test.Range", HistogramBase::LINEAR_HISTOGRAM, 1, 100,
       LinearRanges(1, 100, 5), message_loop_problem},
      // The arguments match, the boundaries do not.
      {"Test.Boundaries", HistogramBase::HISTOGRAM, 1, 100,
       LinearRanges(1, 100, 10),
       [](const std::string& name) {
         return Histogram::FactoryGet(name, 1, 100, 10, 0);
       }},
      {"Test.Custom", HistogramBase::CUSTOM_HISTOGRAM, 1, 10,
       CustomRanges({0, 1, 5, 10, HistogramBase::kSampleType_MAX}),
       [](const std::string& name) {
         return CustomHistogram::FactoryGet(name, {1, 2, 3}, 0);
       }},
  };
  // Another process: its own allocator over the segment.
  HistogramAllocator other(std::make_unique<PersistentMemoryAllocator>(
      base(), kHistogramSegmentSize, 0, 0, "",
      PersistentMemoryAllocator::kReadWrite));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reference ref = 0;
    std::unique_ptr<HistogramBase> theirs =
        other.AllocateHistogram(c.their_type, c.name, c.their_minimum,
                                c.their_maximum, c.their_ranges.get(), 0, &ref);
    ASSERT_TRUE(theirs);
    other.FinalizeHistogram(ref, /*registered=*/true);
    theirs->AddCount(3, 5);

    // What the call site would get without the segment.
    std::vector<Sample> requested_ranges;
    HistogramBase::HistogramType requested_type;
    {
      std::unique_ptr<StatisticsRecorder> apart =
          StatisticsRecorder::CreateTemporaryForTesting();
      HistogramAllocator::ScopedGlobalForTesting no_segment(nullptr);
      HistogramBase* reference = c.get(c.name);
      requested_type = reference->GetHistogramType();
      requested_ranges = RangesOf(reference);
    }

    HistogramBase* ours = c.get(c.name);
    ASSERT_TRUE(ours);
    EXPECT_EQ(requested_type, ours->GetHistogramType());
    EXPECT_EQ(requested_ranges, RangesOf(ours));
    EXPECT_EQ(0, ours->flags() & HistogramBase::kIsPersistent);
    EXPECT_EQ(ours, StatisticsRecorder::FindHistogram(c.name));
    EXPECT_EQ(ours, c.get(c.name));
    ours->AddCount(2, 4);
    EXPECT_EQ(4, ours->SnapshotSamples()->GetCount(2));
    EXPECT_EQ(4, ours->SnapshotSamples()->TotalCount());
    EXPECT_EQ(5, theirs->SnapshotSamples()->TotalCount());
  }
  EXPECT_FALSE(memory()->IsCorrupt());
}

// The histogram test's child attaches the section, gets the parent's
// histograms through the factories (importing them), checks the counts the
// parent recorded and records its own.
const char kSharedHistogramsTest[] =
    "PersistentHistogramAllocatorSharedTest.SharedWithAnotherProcess";
const int kHistogramChildDone = 42;

int RunSharedHistogramsChild(const CommandLine& command_line) {
  std::unique_ptr<SharedPersistentMemoryAllocator> memory =
      AttachInheritedSegment(command_line);
  if (!memory || memory->IsCorrupt())
    return kTestChildFailed;
  HistogramAllocator allocator(std::move(memory));
  std::unique_ptr<StatisticsRecorder> recorder =
      StatisticsRecorder::CreateTemporaryForTesting();
  HistogramAllocator::ScopedGlobalForTesting global(&allocator);
  HistogramBase* counts = Histogram::FactoryGet("Test.Counts", 1, 1000, 20, 0);
  HistogramBase* codes = SparseHistogram::FactoryGet("Test.Codes", 0);
  if (!counts || !(counts->flags() & HistogramBase::kIsPersistent) ||
      !(codes->flags() & HistogramBase::kIsPersistent)) {
    return kTestChildFailed;
  }
  std::unique_ptr<HistogramSamples> seen = counts->SnapshotSamples();
  std::unique_ptr<HistogramSamples> seen_codes = codes->SnapshotSamples();
  if (seen->GetCount(5) != 3 || seen->GetCount(500) != 1 ||
      seen->TotalCount() != 4 || seen_codes->GetCount(-2) != 2 ||
      seen_codes->TotalCount() != 2) {
    return kTestChildFailed;
  }
  counts->AddCount(5, 10);
  codes->Add(-2);
  codes->Add(7);
  return allocator.memory_allocator()->IsCorrupt() ? kTestChildFailed
                                                   : kHistogramChildDone;
}

// One process records histograms in a shared section; another attaches
// it, reads the same counts and adds to them, which the first then sees.
TEST(PersistentHistogramAllocatorSharedTest, SharedWithAnotherProcess) {
  const CommandLine self = CommandLine::FromString(::GetCommandLineW());
  if (self.HasSwitch(kSectionSwitch)) {
    const int result = RunSharedHistogramsChild(self);
    fflush(stdout);
    ::ExitProcess(static_cast<UINT>(result));
  }

  std::unique_ptr<SharedPersistentMemoryAllocator> shared =
      SharedPersistentMemoryAllocator::Create(kSharedSize, 4096, 0xABCD,
                                              "shared");
  ASSERT_TRUE(shared);
  const HANDLE section = shared->section();
  HistogramAllocator allocator(std::move(shared));
  std::unique_ptr<StatisticsRecorder> recorder =
      StatisticsRecorder::CreateTemporaryForTesting();
  HistogramAllocator::ScopedGlobalForTesting global(&allocator);
  HistogramBase* counts = Histogram::FactoryGet("Test.Counts", 1, 1000, 20, 0);
  HistogramBase* codes = SparseHistogram::FactoryGet("Test.Codes", 0);
  ASSERT_TRUE(counts && codes);
  counts->AddCount(5, 3);
  counts->Add(500);
  codes->AddCount(-2, 2);

  EXPECT_EQ(kHistogramChildDone,
            RunSharedSegmentChildProcess(kSharedHistogramsTest, section,
                                         FILE_MAP_READ | FILE_MAP_WRITE,
                                         /*writes=*/true));
  std::unique_ptr<HistogramSamples> samples = counts->SnapshotSamples();
  EXPECT_EQ(13, samples->GetCount(5));
  EXPECT_EQ(1, samples->GetCount(500));
  EXPECT_EQ(14, samples->TotalCount());
  // The child counted into the record of -2 made here, and made one for 7.
  std::unique_ptr<HistogramSamples> code_samples = codes->SnapshotSamples();
  EXPECT_EQ(3, code_samples->GetCount(-2));
  EXPECT_EQ(1, code_samples->GetCount(7));
  EXPECT_EQ(4, code_samples->TotalCount());
  EXPECT_FALSE(allocator.memory_allocator()->IsCorrupt());
}

// A segment holding histograms of every kind, damaged at random in their
// records, boundaries, counts or sample records, is read by a reader and a
// writer: nothing faults or reads outside the segment, a damaged boundary
// is refused with its result, and every histogram that is rebuilt records.
TEST(PersistentHistogramAllocatorRandomTest, SurvivesRandomCorruption) {
  const uint32_t kSize = 16 * 1024;
  const uint32_t kSeeds = 120;
  std::vector<char> image(kSize);
  // The parts of the segment a seed damages: record headers (fixed fields
  // and names), boundaries, counts and sample records.
  enum Part { kRecords, kBoundaries, kCounts, kSampleRecords, kParts };
  struct Area {
    Reference block;  // The histogram record, or the block itself.
    uint32_t begin;
    uint32_t size;
  };
  std::vector<Area> areas[kParts];
  {
    ReservedSegment built(kSize);
    std::unique_ptr<StatisticsRecorder> recorder =
        StatisticsRecorder::CreateTemporaryForTesting();
    std::unique_ptr<HistogramAllocator> allocator =
        HistogramAllocatorOver(built.base(), kSize, /*read_only=*/false);
    HistogramAllocator::ScopedGlobalForTesting global(allocator.get());
    HistogramBase* made[] = {
        Histogram::FactoryGet("Random.Exponential", 1, 1000, 12, 0),
        LinearHistogram::FactoryGet("Random.Linear", 1, 20, 21, 0),
        BooleanHistogram::FactoryGet("Random.Boolean", 0),
        CustomHistogram::FactoryGet("Random.Custom", {3, 30, 300}, 0),
        SparseHistogram::FactoryGet("Random.Sparse", 0),
    };
    for (HistogramBase* histogram : made) {
      ASSERT_TRUE(histogram);
      for (int value : {-1, 0, 1, 2, 5, 25, 299, 1000, 70000})
        histogram->AddCount(value, value & 7 ? value & 7 : 1);
    }
    const PersistentMemoryAllocator& memory = *allocator->memory_allocator();
    ASSERT_FALSE(memory.IsCorrupt());
    PersistentMemoryAllocator::Iterator iterator(&memory);
    uint32_t type;
    while (Reference ref = iterator.GetNext(&type)) {
      const uint32_t data = ref + kBlockHeaderSize;
      if (type == HistogramAllocator::kTypeIdHistogram) {
        areas[kRecords].push_back({ref, data, memory.GetAllocSize(ref)});
        const Reference ranges = ReadField(built.base(), ref, kRecordRanges);
        const Reference counts = ReadField(built.base(), ref, kRecordCounts);
        if (ranges) {
          // The boundaries only, not the padding after them.
          areas[kBoundaries].push_back(
              {ref, ranges + kBlockHeaderSize,
               (ReadField(built.base(), ref, kRecordBucketCount) + 1) * 4});
          areas[kCounts].push_back(
              {ref, counts + kBlockHeaderSize, memory.GetAllocSize(counts)});
        }
      } else if (type == PersistentSampleMap::kTypeIdSampleRecord) {
        areas[kSampleRecords].push_back({ref, data, 16});
      }
    }
    ASSERT_EQ(5u, areas[kRecords].size());
    ASSERT_EQ(4u, areas[kBoundaries].size());
    ASSERT_FALSE(areas[kSampleRecords].empty());
    memcpy(image.data(), built.base(), kSize);
  }

  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto below = [&random](uint32_t limit) {
      return std::uniform_int_distribution<uint32_t>(0, limit - 1)(random);
    };
    std::vector<char> damaged = image;
    const Part part = static_cast<Part>(seed % kParts);
    const std::vector<Area>& targets = areas[part];
    const Area& area = targets[below(static_cast<uint32_t>(targets.size()))];
    // One changed word in boundaries always changes their CRC; elsewhere a
    // few words or bytes, values chosen to look plausible or to overflow.
    const uint32_t changes = part == kBoundaries ? 1 : 1 + below(4);
    for (uint32_t n = 0; n < changes; ++n) {
      const uint32_t offset = area.begin + below(area.size / 4) * 4;
      const uint32_t old_value = ReadWord(damaged.data(), offset);
      const uint32_t values[] = {static_cast<uint32_t>(random()),
                                 0,
                                 1,
                                 0x7FFFFFFF,
                                 0x80000000,
                                 0xFFFFFFFF,
                                 old_value + 1,
                                 old_value ^ 0xFF000000,
                                 area.block};
      uint32_t value = values[below(9)];
      if (value == old_value)
        value = ~old_value;
      if (below(4) == 0 && part != kBoundaries) {
        damaged[offset + below(4)] = static_cast<char>(random());
      } else {
        WriteWord(damaged.data(), offset, value);
      }
    }

    for (bool read_only : {true, false}) {
      SCOPED_TRACE(read_only ? "reader" : "writer");
      ReservedSegment segment(kSize);
      memcpy(segment.base(), damaged.data(), kSize);
      if (read_only)
        segment.MakeReadOnly();
      std::unique_ptr<StatisticsRecorder> recorder =
          StatisticsRecorder::CreateTemporaryForTesting();
      std::unique_ptr<HistogramAllocator> allocator =
          HistogramAllocatorOver(segment.base(), kSize, read_only);
      ResultWatcher results;
      std::vector<std::unique_ptr<HistogramBase>> rebuilt;
      for (const Area& record : areas[kRecords]) {
        std::unique_ptr<HistogramBase> histogram =
            allocator->GetHistogram(record.block);
        if (part == kBoundaries && record.block == area.block) {
          EXPECT_FALSE(histogram);
        }
        if (!histogram)
          continue;
        std::string text;
        histogram->WriteAscii(&text);
        if (!read_only) {
          for (int i = 0; i < 5; ++i) {
            histogram->AddCount(static_cast<int32_t>(random()), 1 + below(3));
            histogram->Add(static_cast<int32_t>(below(100)));
          }
          histogram->SnapshotDelta();
        }
        histogram->SnapshotSamples()->TotalCount();
        rebuilt.push_back(std::move(histogram));
      }
      // Every record came to one result.
      EXPECT_EQ(5,
                results.Added(HistogramAllocator::kSuccess) +
                    results.Added(HistogramAllocator::kInvalidRecord) +
                    results.Added(HistogramAllocator::kInvalidRangesArray) +
                    results.Added(HistogramAllocator::kInvalidCountsArray) +
                    results.Added(HistogramAllocator::kUnknownHistogramType));
      if (part == kBoundaries) {
        EXPECT_EQ(1, results.Added(HistogramAllocator::kInvalidRangesArray));
      }
      if (part == kCounts || part == kSampleRecords) {
        EXPECT_EQ(5, results.Added(HistogramAllocator::kSuccess));
      }
      // The maps release their records before the allocator goes.
      rebuilt.clear();
    }
  }
}

}  // namespace
}  // namespace base
