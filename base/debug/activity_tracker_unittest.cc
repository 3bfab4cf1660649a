#include "base/debug/activity_tracker.h"

#include <windows.h>

#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/run_on_new_thread.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace debug {
namespace {

// Zeroed, 8-aligned memory for a tracker or a segment.
class Memory {
 public:
  explicit Memory(size_t size) : words_((size + 7) / 8, 0), size_(size) {}
  void* get() { return words_.data(); }
  char* bytes() { return reinterpret_cast<char*>(words_.data()); }
  size_t size() const { return size_; }

  template <typename T>
  T At(size_t offset) {
    T value;
    memcpy(&value, bytes() + offset, sizeof(value));
    return value;
  }

 private:
  std::vector<uint64_t> words_;
  const size_t size_;
};

// Samples recorded so far into the histogram |name| at |value|.
int SamplesOf(const char* name, int value) {
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
  return histogram ? histogram->SnapshotSamples()->GetCount(value) : 0;
}

const char kCountHistogram[] = "ActivityTracker.ThreadTrackers.Count";
const char kMemLimitHistogram[] =
    "ActivityTracker.ThreadTrackers.MemLimitTrackerCount";

TEST(ActivityTrackerTest, NoGlobalTrackerSoNothingIsRecorded) {
  EXPECT_EQ(nullptr, GlobalActivityTracker::Get());
  int event = 0;
  ScopedTaskRunActivity task(&event, 7);
  ScopedEventWaitActivity wait(&event);
  ScopedThreadJoinActivity join(1234);
  ScopedProcessWaitActivity process(5678);
  EXPECT_EQ(nullptr, GlobalActivityTracker::Get());
}

TEST(ActivityTrackerTest, MemorySizeGivesTheSlotCount) {
  const struct {
    size_t size;
    bool valid;
    size_t slots;
  } cases[] = {
      {0, false, 0},  {88, false, 0}, {311, false, 0},  {312, true, 2},
      {423, true, 2}, {424, true, 3}, {4096, true, 35},
  };
  for (const auto& c : cases) {
    Memory memory(c.size ? c.size : 8);
    ThreadActivityTracker tracker(memory.get(), c.size);
    EXPECT_EQ(c.valid, tracker.IsValid()) << c.size;
    EXPECT_EQ(c.slots, tracker.capacity()) << c.size;
    if (!c.valid) {
      // An invalid tracker leaves the memory alone and records nothing.
      EXPECT_EQ(0u, memory.At<uint32_t>(0)) << c.size;
      tracker.PushActivity(nullptr, Activity::ACT_TASK_RUN, 1);
      EXPECT_EQ(0u, tracker.depth()) << c.size;
    }
  }
  ThreadActivityTracker no_memory(nullptr, 4096);
  EXPECT_FALSE(no_memory.IsValid());
}

TEST(ActivityTrackerTest, HeaderHoldsTheThreadAndTheCookieComesLast) {
  Memory memory(ThreadActivityTracker::SizeForStackDepth(3));
  ThreadActivityTracker tracker(memory.get(), memory.size());
  ASSERT_TRUE(tracker.IsValid());
  EXPECT_EQ(0xC0029B26u, memory.At<uint32_t>(0));
  EXPECT_EQ(static_cast<int64_t>(::GetCurrentProcessId()),
            memory.At<int64_t>(8));
  EXPECT_EQ(static_cast<int64_t>(::GetCurrentThreadId()),
            memory.At<int64_t>(16));
  EXPECT_NE(0, memory.At<int64_t>(24));
  EXPECT_NE(0, memory.At<int64_t>(32));
  EXPECT_EQ(3u, memory.At<uint32_t>(40));
  EXPECT_EQ(0u, memory.At<uint32_t>(44));  // depth
}

TEST(ActivityTrackerTest, LongThreadNameIsCutTo31Characters) {
  const std::string name(40, 'n');
  Memory memory(ThreadActivityTracker::kMinMemorySize);
  RunOnNewThread([&memory, &name] {
    PlatformThread::SetName(name);
    ThreadActivityTracker tracker(memory.get(), memory.size());
    EXPECT_TRUE(tracker.IsValid());
  });
  EXPECT_EQ(std::string(31, 'n'), std::string(memory.bytes() + 52));
  EXPECT_EQ('\0', memory.bytes()[52 + 31]);
}

// The name lives in memory another process may write after the adopting
// view checked it: the view hands out at most the field's 31 characters,
// wherever the next NUL is.
TEST(ActivityTrackerTest, NameWithoutTerminatorIsBounded) {
  Memory memory(ThreadActivityTracker::kMinMemorySize);
  RunOnNewThread([&memory] {
    PlatformThread::SetName("Short");
    ThreadActivityTracker owner(memory.get(), memory.size());
  });
  ThreadActivityTracker view(memory.get(), memory.size());
  ASSERT_TRUE(view.IsValid());
  EXPECT_EQ("Short", std::string(view.thread_name()));

  // From the name on, no NUL up to the end of the memory.
  memset(memory.bytes() + 52, 'x', memory.size() - 52);
  EXPECT_EQ(std::string(31, 'x'), std::string(view.thread_name()));
}

TEST(ActivityTrackerTest, StackKeepsEntriesWithinItsCapacity) {
  Memory memory(ThreadActivityTracker::kMinMemorySize);
  ThreadActivityTracker tracker(memory.get(), memory.size());
  ASSERT_EQ(2u, tracker.capacity());
  int origin = 0;
  tracker.PushActivity(&origin, Activity::ACT_TASK_RUN, 11);
  tracker.PushActivity(nullptr, Activity::ACT_THREAD_JOIN, 22);
  tracker.PushActivity(nullptr, Activity::ACT_EVENT_WAIT, 33);  // No room.
  EXPECT_EQ(3u, tracker.depth());

  std::vector<Activity> activities = tracker.Snapshot();
  ASSERT_EQ(2u, activities.size());
  EXPECT_EQ(16, activities[0].activity_type);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&origin), activities[0].origin_address);
  EXPECT_EQ(11u, activities[0].data);
  EXPECT_EQ(0x41, activities[1].activity_type);
  EXPECT_EQ(22u, activities[1].data);
  EXPECT_LE(activities[0].time_internal, activities[1].time_internal);
  // The slots are in the memory, where another process reads them.
  EXPECT_EQ(11u, memory.At<uint64_t>(88 + 16));
  EXPECT_EQ(16, memory.At<uint8_t>(88 + 24));
  EXPECT_EQ(22u, memory.At<uint64_t>(88 + 112 + 16));

  // The pop of the entry that did not fit leaves the others.
  tracker.PopActivity();
  EXPECT_EQ(2u, tracker.Snapshot().size());
  tracker.PopActivity();
  tracker.PopActivity();
  tracker.PopActivity();  // One too many is harmless.
  EXPECT_EQ(0u, tracker.depth());
  EXPECT_TRUE(tracker.Snapshot().empty());
}

TEST(ActivityTrackerTest, SecondViewAdoptsTheMemory) {
  Memory memory(ThreadActivityTracker::SizeForStackDepth(4));
  ThreadActivityTracker owner(memory.get(), memory.size());
  owner.PushActivity(nullptr, Activity::ACT_EVENT_WAIT, 77);

  // Another process mapping the segment sees the same thread and stack.
  ThreadActivityTracker view(memory.get(), memory.size());
  ASSERT_TRUE(view.IsValid());
  EXPECT_EQ(owner.thread_id(), view.thread_id());
  EXPECT_EQ(owner.process_id(), view.process_id());
  ASSERT_EQ(1u, view.depth());
  EXPECT_EQ(77u, view.Snapshot()[0].data);
  owner.PopActivity();
  EXPECT_EQ(0u, view.depth());

  // A view that expects another slot count refuses the memory.
  ThreadActivityTracker other_size(memory.get(), memory.size() - 112);
  EXPECT_FALSE(other_size.IsValid());
}

TEST(ActivityTrackerTest, AdoptedMemoryMustPassTheChecks) {
  const struct {
    const char* what;
    size_t offset;
    size_t width;
    uint64_t value;
  } cases[] = {
      {"wrong cookie", 0, 4, 0x12345678},
      {"no process id", 8, 8, 0},
      {"no thread id", 16, 8, 0},
      {"no start time", 24, 8, 0},
      {"no start ticks", 32, 8, 0},
      {"other slot count", 40, 4, 5},
      {"name not terminated", 52 + 31, 1, 'x'},
  };
  for (const auto& c : cases) {
    Memory memory(ThreadActivityTracker::kMinMemorySize);
    { ThreadActivityTracker owner(memory.get(), memory.size()); }
    memcpy(memory.bytes() + c.offset, &c.value, c.width);
    ThreadActivityTracker view(memory.get(), memory.size());
    EXPECT_FALSE(view.IsValid()) << c.what;
    EXPECT_TRUE(view.Snapshot().empty()) << c.what;
  }
}

// A global tracker over heap memory, made the process's tracker.
class GlobalActivityTrackerTest : public testing::Test {
 protected:
  static constexpr size_t kStackDepth = 2;
  // A block: its 16-byte header and the tracker memory, 8-aligned.
  static constexpr size_t kBlockSize =
      16 + ThreadActivityTracker::SizeForStackDepth(kStackDepth);

  // A segment with room for |trackers| trackers and less than one more.
  void MakeGlobal(size_t trackers) {
    // Never freed: a thread of another test that starts waiting while this
    // tracker is the process's keeps writing into its block until it
    // returns.
    segment_ = new Memory(56 + trackers * kBlockSize + 64);
    global_ = std::make_unique<GlobalActivityTracker>(NewView(), kStackDepth);
    scoped_global_ =
        std::make_unique<ScopedGlobalActivityTrackerForTesting>(global_.get());
  }

  // Another allocator over the same segment, as another process has.
  std::unique_ptr<PersistentMemoryAllocator> NewView() {
    return std::make_unique<PersistentMemoryAllocator>(
        segment_->get(), segment_->size(), 0, 0, "",
        PersistentMemoryAllocator::kReadWrite);
  }

  void TearDown() override {
    scoped_global_.reset();
    global_.reset();
  }

  Memory* segment_ = nullptr;
  std::unique_ptr<GlobalActivityTracker> global_;
  std::unique_ptr<ScopedGlobalActivityTrackerForTesting> scoped_global_;
};

TEST_F(GlobalActivityTrackerTest, EachThreadGetsItsOwnStack) {
  MakeGlobal(4);
  EXPECT_EQ(global_.get(), GlobalActivityTracker::Get());
  EXPECT_EQ(nullptr, global_->GetTrackerForCurrentThread());
  ThreadActivityTracker* mine = global_->GetOrCreateTrackerForCurrentThread();
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->IsValid());
  EXPECT_EQ(kStackDepth, mine->capacity());
  EXPECT_EQ(mine, global_->GetOrCreateTrackerForCurrentThread());
  EXPECT_EQ(1, global_->thread_tracker_count());

  ThreadActivityTracker* other = nullptr;
  std::thread([this, &other] {
    EXPECT_EQ(nullptr, global_->GetTrackerForCurrentThread());
    other = global_->CreateTrackerForCurrentThread();
    EXPECT_EQ(2, global_->thread_tracker_count());
  }).join();
  EXPECT_TRUE(other);
  EXPECT_NE(mine, other);
  // The thread's end freed its tracker.
  EXPECT_EQ(1, global_->thread_tracker_count());
}

TEST_F(GlobalActivityTrackerTest, ScopedActivitiesRecordWhileAlive) {
  MakeGlobal(2);
  int event = 0;
  {
    ScopedEventWaitActivity wait(&event);
    ThreadActivityTracker* tracker = global_->GetTrackerForCurrentThread();
    ASSERT_TRUE(tracker);
    std::vector<Activity> activities = tracker->Snapshot();
    ASSERT_EQ(1u, activities.size());
    EXPECT_EQ(Activity::ACT_EVENT_WAIT, activities[0].activity_type);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&event), activities[0].data);
    EXPECT_NE(0u, activities[0].origin_address);
  }
  EXPECT_EQ(0u, global_->GetTrackerForCurrentThread()->depth());
}

TEST_F(GlobalActivityTrackerTest, AnotherProcessReadsALiveThreadsStack) {
  MakeGlobal(2);
  int event = 0;
  ScopedEventWaitActivity wait(&event);

  // A reader with its own view of the segment finds this thread's block in
  // the queue (a thread of another test may have one too) and adopts it.
  std::unique_ptr<PersistentMemoryAllocator> view = NewView();
  PersistentMemoryAllocator::Iterator iter(view.get());
  std::unique_ptr<ThreadActivityTracker> reader;
  while (PersistentMemoryAllocator::Reference ref = iter.GetNextOfType(
             GlobalActivityTracker::kTypeIdActivityTracker)) {
    void* base = view->GetAsArray<char>(
        ref, GlobalActivityTracker::kTypeIdActivityTracker,
        global_->stack_memory_size());
    ASSERT_TRUE(base);
    reader = std::make_unique<ThreadActivityTracker>(
        base, global_->stack_memory_size());
    ASSERT_TRUE(reader->IsValid());
    if (reader->thread_id() == static_cast<int64_t>(::GetCurrentThreadId()))
      break;
    reader.reset();
  }
  ASSERT_TRUE(reader);
  ASSERT_EQ(1u, reader->depth());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&event), reader->Snapshot()[0].data);
}

TEST_F(GlobalActivityTrackerTest, FreedBlockIsReusedByTheNextThread) {
  MakeGlobal(4);
  const int counted_before = SamplesOf(kCountHistogram, 1);
  PersistentMemoryAllocator::Reference first = 0;
  PersistentMemoryAllocator::Reference second = 0;
  std::thread([this, &first] {
    first = static_cast<ManagedActivityTracker*>(
                global_->CreateTrackerForCurrentThread())
                ->mem_reference();
  }).join();
  // Zeroed and marked free when its thread ended.
  EXPECT_EQ(GlobalActivityTracker::kTypeIdActivityTrackerFree,
            global_->allocator()->GetType(first));
  std::thread([this, &second] {
    second = static_cast<ManagedActivityTracker*>(
                 global_->CreateTrackerForCurrentThread())
                 ->mem_reference();
  }).join();
  EXPECT_EQ(first, second);
  // Each thread found itself the only live tracker.
  EXPECT_EQ(counted_before + 2, SamplesOf(kCountHistogram, 1));
}

TEST_F(GlobalActivityTrackerTest, FullSegmentRecordsTheShortage) {
  MakeGlobal(1);
  ASSERT_TRUE(global_->CreateTrackerForCurrentThread());
  const int limited_before = SamplesOf(kMemLimitHistogram, 1);
  std::thread([this] {
    EXPECT_EQ(nullptr, global_->GetOrCreateTrackerForCurrentThread());
    // The thread runs on without a tracker; each attempt records the
    // shortage with the one live tracker.
    ScopedThreadJoinActivity join(42);
  }).join();
  EXPECT_EQ(limited_before + 2, SamplesOf(kMemLimitHistogram, 1));
}

TEST_F(GlobalActivityTrackerTest, FullSegmentTakesABlockAnotherProcessFreed) {
  MakeGlobal(1);
  // "Process" one takes the only block and frees it when its thread ends;
  // the block stays on that process's own free list.
  PersistentMemoryAllocator::Reference freed = 0;
  std::thread([this, &freed] {
    freed = static_cast<ManagedActivityTracker*>(
                global_->CreateTrackerForCurrentThread())
                ->mem_reference();
  }).join();

  // "Process" two cannot allocate and finds the block by walking the queue.
  GlobalActivityTracker second(NewView(), kStackDepth);
  std::thread([&second, freed] {
    ThreadActivityTracker* tracker = second.CreateTrackerForCurrentThread();
    ASSERT_TRUE(tracker);
    EXPECT_TRUE(tracker->IsValid());
    EXPECT_EQ(freed,
              static_cast<ManagedActivityTracker*>(tracker)->mem_reference());

    // Meanwhile process one's list still names the block: its type change
    // fails, and with the segment full process one gets nothing.
    std::thread([&] {
      EXPECT_EQ(nullptr,
                GlobalActivityTracker::Get()->CreateTrackerForCurrentThread());
    }).join();
  }).join();
}

}  // namespace
}  // namespace debug
}  // namespace base
