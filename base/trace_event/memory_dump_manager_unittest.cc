/*
 * Exercises the memory dump manager from provider registration, through trace sessions and the
 * periodic timer, to global dump requests and the events they leave in a trace. The fixture gives
 * a test its own manager, which learns of recordings only once it observes the process's trace
 * log. A recorded test therefore observes the log first, then starts a scoped recording, makes its
 * requests, and parses the flushed JSON. Fakes stand in for providers and for the delegate that
 * performs dumps, and callbacks store their outcome in a DumpResult. The command line, the trace
 * log and the allocation capture flag belong to the whole process, so the fixture undoes changes
 * to them.
 */
#include "base/trace_event/memory_dump_manager.h"

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/test_simple_task_runner.h"
#include "base/test/trace_recording.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/memory_dump_session_state.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_log.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

using Trigger = TraceConfig::MemoryDumpConfig::Trigger;

// Adds nothing to the dump and reports success; what the tests read from it is the record of heap
// profiling notifications.
class FakeProvider : public MemoryDumpProvider {
 public:
  bool OnMemoryDump(const MemoryDumpArgs& args,
                    ProcessMemoryDump* pmd) override {
    return true;
  }
  void OnHeapProfilingEnabled(bool enabled) override {
    heap_profiling_calls.push_back(enabled);
  }

  // Kept in call order, so comparing with {true} checks both the value and that there was exactly
  // one call.
  std::vector<bool> heap_profiling_calls;
};

// Performs every global dump at once, successfully.
class FakeDelegate : public MemoryDumpManagerDelegate {
 public:
  void RequestGlobalMemoryDump(const MemoryDumpRequestArgs& args,
                               const MemoryDumpCallback& callback) override {
    requests.push_back(args);
    // Runs before RequestGlobalMemoryDump returns, so a test can read its DumpResult straight
    // after the request without running a message loop.
    callback.Run(args.dump_guid, true);
  }

  std::vector<MemoryDumpRequestArgs> requests;
};

// The starting values differ from the (0, false) of a refused request, so finding those two shows
// that the callback wrote them. The count tells a callback run once from one run twice or not at
// all.
struct DumpResult {
  int calls = 0;
  uint64_t dump_guid = 1234;
  bool success = true;
};

void StoreResult(DumpResult* result, uint64_t dump_guid, bool success) {
  ++result->calls;
  result->dump_guid = dump_guid;
  result->success = success;
}

MemoryDumpCallback ResultCallback(DumpResult* result) {
  // Binds the bare pointer, so the DumpResult must outlive any run of the callback.
  return Bind(&StoreResult, result);
}

// A configuration that records the memory-infra category only, allowing
// |modes|.
TraceConfig MemoryInfraConfig(std::set<MemoryDumpLevelOfDetail> modes,
                              std::vector<Trigger> triggers = {}) {
  TraceConfig config;
  // Tracing leaves categories with the disabled-by-default prefix off unless a configuration names
  // them, so the memory category has to be listed explicitly.
  config.set_included_categories({MemoryDumpManager::kTraceCategory});
  config.set_disabled_categories({MemoryDumpManager::kTraceCategory});
  config.mutable_memory_dump_config()->allowed_dump_modes = std::move(modes);
  // With the default empty list the session has no periodic dumps to schedule, even on a
  // coordinator.
  config.mutable_memory_dump_config()->triggers = std::move(triggers);
  return config;
}

// The events of a flushed trace named |name|.
std::vector<const DictionaryValue*> FindEvents(const Value& trace,
                                               const std::string& name) {
  // The pointers returned point into |trace|, which must outlive them, and they keep the order of
  // the event list. A value of another shape gives an empty result, so callers assert the size
  // before indexing.
  std::vector<const DictionaryValue*> found;
  const DictionaryValue* root = nullptr;
  const ListValue* events = nullptr;
  if (!trace.GetAsDictionary(&root) || !root->GetList("traceEvents", &events))
    return found;
  for (size_t i = 0; i < events->GetSize(); ++i) {
    const DictionaryValue* event = nullptr;
    std::string event_name;
    // An entry that is no dictionary or has no string name is passed over, and the search goes on.
    if (events->GetDictionary(i, &event) &&
        event->GetString("name", &event_name) && event_name == name) {
      found.push_back(event);
    }
  }
  return found;
}

// |path| may be dotted: "args.stackFrames.1.name" steps through nested dictionaries. A missing
// value fails the test but lets it continue with an empty string, as the fatal assertions cannot
// be used in a function that returns a value.
std::string GetString(const DictionaryValue* event, const char* path) {
  std::string value;
  EXPECT_TRUE(event->GetString(path, &value)) << path;
  return value;
}

// Each test has a manager of its own, and the process's command line back
// afterwards.
class MemoryDumpManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test runner does not make the process's command line.
    CommandLine::Init();
    // The process's trace log and manager exist before a test changes the
    // command line, which they read when they are made.
    TraceLog::GetInstance();
    MemoryDumpManager::GetInstance();
    saved_command_line_ = *CommandLine::ForCurrentProcess();
    // Made from the command line as the runner left it. The heap profiling switch is read when a
    // manager is made, so a test that adds it must create another manager afterwards.
    manager_ = MemoryDumpManager::CreateForTesting();
  }

  void TearDown() override {
    // The log keeps a plain pointer to its observer, so the manager must be taken off before it is
    // destroyed. This also runs for tests that never observed the log.
    TraceLog::GetInstance()->RemoveEnabledStateObserver(manager_.get());
    manager_.reset();
    *CommandLine::ForCurrentProcess() = saved_command_line_;
    // The flag is static and outlives the manager that set it; left on, it would leak into later
    // tests that expect capture to be off.
    AllocationContextTracker::SetCaptureEnabled(false);
  }

  // Lets the manager follow the trace log, as a memory-tracing process
  // would.
  void ObserveTraceLog() {
    // Call this before the recording starts, so that the manager is told of the start and can
    // create its session.
    TraceLog::GetInstance()->AddEnabledStateObserver(manager_.get());
  }

  // Only a placeholder until SetUp copies the real command line into it.
  CommandLine saved_command_line_{CommandLine::NO_PROGRAM};
  std::unique_ptr<MemoryDumpManager> manager_;
};

TEST_F(MemoryDumpManagerTest, GetInstanceIsOneManager) {
  MemoryDumpManager* instance = MemoryDumpManager::GetInstance();
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance, MemoryDumpManager::GetInstance());
  // The fixture's manager is a separate object, so providers registered by the other tests do not
  // end up in the process's manager.
  EXPECT_NE(manager_.get(), instance);
  // The trace log registered with it while the log was made, callable on
  // any thread.
  bool found = false;
  for (const auto& info : instance->GetDumpProvidersForTesting()) {
    // The std::string makes this a comparison of text and not of pointers.
    if (info->name == std::string("TraceLog")) {
      found = true;
      EXPECT_FALSE(info->task_runner);
    }
  }
  EXPECT_TRUE(found);
}

// A registration is identified by provider and task runner together. &p1 is registered with no
// runner and with r2, which makes two entries, so the six calls below leave four.
TEST_F(MemoryDumpManagerTest, RegistrationOrderAndDuplicates) {
  FakeProvider p1, p2, p3;
  scoped_refptr<TestSimpleTaskRunner> r1 = new TestSimpleTaskRunner;
  scoped_refptr<TestSimpleTaskRunner> r2 = new TestSimpleTaskRunner;

  manager_->RegisterDumpProvider(&p1, "Malloc", nullptr);
  manager_->RegisterDumpProvider(&p2, "Two", r1);
  manager_->RegisterDumpProvider(&p3, "Three", nullptr);
  manager_->RegisterDumpProvider(&p1, "Malloc", r2);
  // The same pairs again: no new entries.
  manager_->RegisterDumpProvider(&p1, "Malloc", nullptr);
  // Passing the default options explicitly still meets the existing entry for &p2 and r1.
  manager_->RegisterDumpProvider(&p2, "Two", r1, MemoryDumpProvider::Options());

  std::vector<scoped_refptr<MemoryDumpProviderInfo>> infos =
      manager_->GetDumpProvidersForTesting();
  ASSERT_EQ(4u, infos.size());
  // Larger (task runner, provider) pairs first: every provider with a task
  // runner before those without.
  for (size_t i = 1; i < infos.size(); ++i) {
    // Compares the task runner first and the provider second, as integers. A null runner becomes 0
    // and so sorts last. The strict comparison below also rules out two equal entries.
    const auto key = [](const MemoryDumpProviderInfo& info) {
      return std::make_pair(reinterpret_cast<uintptr_t>(info.task_runner.get()),
                            reinterpret_cast<uintptr_t>(info.dump_provider));
    };
    EXPECT_GT(key(*infos[i - 1]), key(*infos[i])) << i;
  }
  // Which of r1 and r2 comes first depends on their addresses, so only the presence of a runner is
  // checked.
  EXPECT_TRUE(infos[0]->task_runner);
  EXPECT_TRUE(infos[1]->task_runner);
  EXPECT_FALSE(infos[2]->task_runner);
  EXPECT_FALSE(infos[3]->task_runner);

  for (const auto& info : infos) {
    // Only whitelisted names are asked in background dumps.
    EXPECT_EQ(info->dump_provider == &p1, info->whitelisted_for_background_mode)
        << info->name;
    EXPECT_FALSE(info->disabled);
  }
}

// Unregistering takes the provider alone, so one call removes the entries for all its task
// runners.
TEST_F(MemoryDumpManagerTest, UnregistrationRemovesEveryRegistration) {
  FakeProvider p1, p2, unknown;
  scoped_refptr<TestSimpleTaskRunner> runner = new TestSimpleTaskRunner;
  manager_->RegisterDumpProvider(&p1, "One", nullptr);
  manager_->RegisterDumpProvider(&p1, "One", runner);
  manager_->RegisterDumpProvider(&p2, "Two", nullptr);
  // These references keep the infos alive after the manager has dropped them, which lets the test
  // look at their disabled flag at the end.
  std::vector<scoped_refptr<MemoryDumpProviderInfo>> before =
      manager_->GetDumpProvidersForTesting();

  // A provider that was never registered is ignored, and the three entries stay.
  manager_->UnregisterDumpProvider(&unknown);
  EXPECT_EQ(3u, manager_->GetDumpProvidersForTesting().size());

  manager_->UnregisterDumpProvider(&p1);
  std::vector<scoped_refptr<MemoryDumpProviderInfo>> after =
      manager_->GetDumpProvidersForTesting();
  ASSERT_EQ(1u, after.size());
  EXPECT_EQ(&p2, after[0]->dump_provider);
  // A dump that still holds the infos sees them disabled.
  for (const auto& info : before)
    EXPECT_EQ(info->dump_provider == &p1, info->disabled);
}

TEST_F(MemoryDumpManagerTest, IgnoredRegistrations) {
  FakeProvider provider;
  {
    MemoryDumpManager::ScopedRegistrationsIgnoredForTesting ignore(
        manager_.get());
    manager_->RegisterDumpProvider(&provider, "Ignored", nullptr);
    EXPECT_TRUE(manager_->GetDumpProvidersForTesting().empty());
  }
  // The earlier registration was dropped and not merely postponed: once the scope has ended, the
  // count is 1, for this entry alone.
  manager_->RegisterDumpProvider(&provider, "Kept", nullptr);
  EXPECT_EQ(1u, manager_->GetDumpProvidersForTesting().size());
}

// Uses the manager made in SetUp, so it expects the test process itself to have been started
// without the heap profiling switch.
TEST_F(MemoryDumpManagerTest, HeapProfilingIsOffWithoutTheSwitch) {
  FakeProvider provider;
  manager_->RegisterDumpProvider(&provider, "Provider", nullptr);
  EXPECT_FALSE(manager_->heap_profiling_enabled());
  EXPECT_FALSE(AllocationContextTracker::capture_enabled());
  EXPECT_TRUE(provider.heap_profiling_calls.empty());
}

TEST_F(MemoryDumpManagerTest, HeapProfilingSwitchWithoutValue) {
  // A value that is not ASCII counts as none.
  for (const wchar_t* value : {L"", L"\u00e9"}) {
    *CommandLine::ForCurrentProcess() = saved_command_line_;
    // The first round leaves capture on; without this reset the second round's check would pass
    // even if its manager did nothing.
    AllocationContextTracker::SetCaptureEnabled(false);
    // Takes a wide string, the native form of command-line text on Windows, which allows a value
    // outside ASCII.
    CommandLine::ForCurrentProcess()->AppendSwitchNative(
        "enable-heap-profiling", value);
    std::unique_ptr<MemoryDumpManager> manager =
        MemoryDumpManager::CreateForTesting();
    EXPECT_TRUE(manager->heap_profiling_enabled());
    EXPECT_TRUE(AllocationContextTracker::capture_enabled());

    // A provider registered afterwards is told at its registration, once.
    FakeProvider provider;
    manager->RegisterDumpProvider(&provider, "Provider", nullptr);
    EXPECT_EQ(std::vector<bool>{true}, provider.heap_profiling_calls);
    // The same provider and runner add no entry, so there is no second notification.
    manager->RegisterDumpProvider(&provider, "Provider", nullptr);
    EXPECT_EQ(std::vector<bool>{true}, provider.heap_profiling_calls);
  }
}

// Given one of these mode names, the manager leaves profiling off altogether: its own flag, the
// process-wide capture flag and the provider notifications all stay unset.
TEST_F(MemoryDumpManagerTest, HeapProfilingModesAreNotSupported) {
  for (const char* mode : {"native", "pseudo"}) {
    *CommandLine::ForCurrentProcess() = saved_command_line_;
    CommandLine::ForCurrentProcess()->AppendSwitchASCII("enable-heap-profiling",
                                                        mode);
    std::unique_ptr<MemoryDumpManager> manager =
        MemoryDumpManager::CreateForTesting();
    EXPECT_FALSE(manager->heap_profiling_enabled()) << mode;
    EXPECT_FALSE(AllocationContextTracker::capture_enabled()) << mode;
    FakeProvider provider;
    manager->RegisterDumpProvider(&provider, "Provider", nullptr);
    EXPECT_TRUE(provider.heap_profiling_calls.empty()) << mode;
  }
}

// This manager does not observe the trace log, so it has no session and no dump mode is allowed.
TEST_F(MemoryDumpManagerTest, DumpRequestWithoutSession) {
  EXPECT_FALSE(manager_->IsDumpModeAllowed(MemoryDumpLevelOfDetail::LIGHT));
  DumpResult result;
  // The minimum level belongs to the whole process, so it is saved here and put back once the
  // message has been captured.
  const int old_level = logging::GetMinLogLevel();
  logging::SetMinLogLevel(-1);  // Verbose level 1 on.
  {
    ScopedLogCapture log(-1);
    manager_->RequestGlobalDump(MemoryDumpType::EXPLICITLY_TRIGGERED,
                                MemoryDumpLevelOfDetail::DETAILED,
                                ResultCallback(&result));
    EXPECT_TRUE(log.Contains(
        "Memory-infra dump failed because disabled-by-default-memory-infra "
        "tracing category is not enabled or the requested dump mode is not "
        "allowed by trace config."));
  }
  logging::SetMinLogLevel(old_level);
  EXPECT_EQ(1, result.calls);
  EXPECT_EQ(0u, result.dump_guid);
  EXPECT_FALSE(result.success);
  // Without a callback nothing is run.
  manager_->RequestGlobalDump(MemoryDumpType::PERIODIC_INTERVAL,
                              MemoryDumpLevelOfDetail::LIGHT);
}

// Tests the choice of level by itself, without a timer or manager. The detailed rate takes
// precedence: tick 8 is a multiple of both 1 and 8 and is DETAILED. Tick 0 is a multiple of any
// rate, so a session's first dump can be detailed. With rates 0 and 3, tick 4 leaves a remainder
// of 1 and falls back to BACKGROUND.
TEST(PeriodicGlobalDumpTimerTest, LevelOfDetailTable) {
  using Level = MemoryDumpLevelOfDetail;
  static const struct {
    // Both rates count ticks, not milliseconds: a rate of 8 means every eighth tick.
    uint32_t light_dump_rate;
    uint32_t heavy_dump_rate;
    uint32_t dump_count;
    Level level;
  } kCases[] = {
      // 250 ms light and 2000 ms detailed triggers: rates 1 and 8.
      {1, 8, 0, Level::DETAILED},
      {1, 8, 1, Level::LIGHT},
      {1, 8, 7, Level::LIGHT},
      {1, 8, 8, Level::DETAILED},
      {1, 8, 9, Level::LIGHT},
      {1, 8, 15, Level::LIGHT},
      {1, 8, 16, Level::DETAILED},
      {1, 8, 17, Level::LIGHT},
      // A rate of 0 never applies.
      {0, 0, 0, Level::BACKGROUND},
      {0, 0, 5, Level::BACKGROUND},
      {2, 0, 4, Level::LIGHT},
      {2, 0, 3, Level::BACKGROUND},
      {0, 3, 6, Level::DETAILED},
      {0, 3, 4, Level::BACKGROUND},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.level,
              MemoryDumpManager::PeriodicGlobalDumpTimer::LevelOfDetailForTick(
                  c.dump_count, c.light_dump_rate, c.heavy_dump_rate))
        << c.light_dump_rate << " " << c.heavy_dump_rate << " " << c.dump_count;
  }
}

TEST_F(MemoryDumpManagerTest, PeriodicTimerRates) {
  // The timer posts to this thread's loop; no tick runs during the test.
  MessageLoop loop;
  // Declared after the loop, so that it is destroyed while the loop it posts to still exists.
  MemoryDumpManager::PeriodicGlobalDumpTimer timer(manager_.get());

  // The shortest period becomes the tick, whatever the order of the triggers: min(2000, 250) is
  // 250, so the light rate is 250 / 250 = 1 and the detailed rate 2000 / 250 = 8.
  timer.Start({{2000, MemoryDumpLevelOfDetail::DETAILED},
               {250, MemoryDumpLevelOfDetail::LIGHT}});
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(TimeDelta::FromMilliseconds(250), timer.tick_period());
  EXPECT_EQ(1u, timer.light_dump_rate());
  EXPECT_EQ(8u, timer.heavy_dump_rate());
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());

  // Only detailed dumps, every 3 ticks of a 100 ms trigger of its own.
  timer.Start({{300, MemoryDumpLevelOfDetail::DETAILED},
               {100, MemoryDumpLevelOfDetail::BACKGROUND}});
  EXPECT_EQ(TimeDelta::FromMilliseconds(100), timer.tick_period());
  // A BACKGROUND trigger shortens the tick but has no rate of its own. The detailed rate is 300 /
  // 100 = 3, and the ticks in between fall back to BACKGROUND.
  EXPECT_EQ(0u, timer.light_dump_rate());
  EXPECT_EQ(3u, timer.heavy_dump_rate());
  timer.Stop();
}

TEST_F(MemoryDumpManagerTest, PeriodicTimerDoesNotStartWithoutPeriod) {
  MessageLoop loop;
  MemoryDumpManager::PeriodicGlobalDumpTimer timer(manager_.get());
  timer.Start({});
  EXPECT_FALSE(timer.IsRunning());
  // One zero period is enough to keep the timer off, as it becomes the shortest one; the valid 250
  // ms trigger does not make up for it.
  timer.Start({{0, MemoryDumpLevelOfDetail::LIGHT},
               {250, MemoryDumpLevelOfDetail::DETAILED}});
  EXPECT_FALSE(timer.IsRunning());
}

// The recorded tests need the trace log to record.

TEST_F(MemoryDumpManagerTest, SessionFollowsRecording) {
  ObserveTraceLog();
  {
    // The recording lasts at most as long as this object. The manager hears of the start during
    // construction, so its session can be read on the next line.
    ScopedTraceRecordingForTesting recording(
        MemoryInfraConfig({MemoryDumpLevelOfDetail::LIGHT}));
    scoped_refptr<MemoryDumpSessionState> session =
        manager_->session_state_for_testing();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->IsDumpModeAllowed(MemoryDumpLevelOfDetail::LIGHT));
    EXPECT_FALSE(session->IsDumpModeAllowed(MemoryDumpLevelOfDetail::DETAILED));
    EXPECT_TRUE(manager_->IsDumpModeAllowed(MemoryDumpLevelOfDetail::LIGHT));
    // Heap profiling is off: no tables.
    EXPECT_FALSE(session->stack_frame_deduplicator());
    EXPECT_FALSE(session->type_name_deduplicator());
    // Not the coordinator: no periodic dumps.
    EXPECT_FALSE(manager_->periodic_dump_timer_for_testing().IsRunning());
    recording.Flush();
  }
  EXPECT_FALSE(manager_->session_state_for_testing());
  EXPECT_FALSE(manager_->IsDumpModeAllowed(MemoryDumpLevelOfDetail::LIGHT));
}

TEST_F(MemoryDumpManagerTest, NoSessionWithoutTheCategory) {
  ObserveTraceLog();
  TraceConfig config;  // Ordinary categories only.
  // Allowing a mode is not enough: without the memory category enabled no session is made, and the
  // request below is refused.
  config.mutable_memory_dump_config()->allowed_dump_modes = {
      MemoryDumpLevelOfDetail::LIGHT};
  ScopedTraceRecordingForTesting recording(config);
  EXPECT_FALSE(manager_->session_state_for_testing());
  DumpResult result;
  manager_->RequestGlobalDump(MemoryDumpType::EXPLICITLY_TRIGGERED,
                              MemoryDumpLevelOfDetail::LIGHT,
                              ResultCallback(&result));
  EXPECT_EQ(1, result.calls);
  EXPECT_EQ(0u, result.dump_guid);
  EXPECT_FALSE(result.success);
}

// A dump asked for while recording, with no delegate to perform it: the
// caller hears of the failure, and the trace's end event matches its
// begin event.
TEST_F(MemoryDumpManagerTest, DumpRequestWithoutDelegateEndsItsEvent) {
  ObserveTraceLog();
  ScopedTraceRecordingForTesting recording(
      MemoryInfraConfig({MemoryDumpLevelOfDetail::DETAILED}));
  DumpResult result;
  manager_->RequestGlobalDump(MemoryDumpType::EXPLICITLY_TRIGGERED,
                              MemoryDumpLevelOfDetail::DETAILED,
                              ResultCallback(&result));
  EXPECT_EQ(1, result.calls);
  EXPECT_EQ(0u, result.dump_guid);
  EXPECT_FALSE(result.success);

  // The recording is flushed only after the request has finished, so the trace holds both the
  // begin and the end event.
  std::unique_ptr<Value> trace = JSONReader::Read(recording.Flush());
  ASSERT_TRUE(trace);
  std::vector<const DictionaryValue*> events =
      FindEvents(*trace, "GlobalMemoryDump");
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("b", GetString(events[0], "ph"));
  EXPECT_EQ("e", GetString(events[1], "ph"));
  EXPECT_EQ(MemoryDumpManager::kTraceCategory, GetString(events[0], "cat"));
  // Viewers pair asynchronous "b" and "e" events by category and id, so differing ids would leave
  // the dump without an end.
  EXPECT_EQ(GetString(events[0], "id"), GetString(events[1], "id"));
  // Starts as the opposite of the expected value, so the check below depends on what the trace
  // holds.
  bool success = true;
  EXPECT_TRUE(events[1]->GetBoolean("args.success", &success));
  EXPECT_FALSE(success);
}

TEST_F(MemoryDumpManagerTest, DumpRequestGoesToTheDelegate) {
  ObserveTraceLog();
  FakeDelegate delegate;
  // Sits between the delegate and the recording, so that on the way out the recording ends first
  // and the delegate is detached before it is destroyed.
  MemoryDumpManager::ScopedDelegateForTesting scoped_delegate(
      manager_.get(), &delegate, /*is_coordinator=*/false);
  ScopedTraceRecordingForTesting recording(MemoryInfraConfig(
      {MemoryDumpLevelOfDetail::LIGHT, MemoryDumpLevelOfDetail::DETAILED}));

  DumpResult first, second;
  manager_->RequestGlobalDump(MemoryDumpType::EXPLICITLY_TRIGGERED,
                              MemoryDumpLevelOfDetail::LIGHT,
                              ResultCallback(&first));
  manager_->RequestGlobalDump(MemoryDumpType::PERIODIC_INTERVAL,
                              MemoryDumpLevelOfDetail::DETAILED,
                              ResultCallback(&second));
  // Not allowed by the configuration: the delegate is not asked.
  DumpResult refused;
  manager_->RequestGlobalDump(MemoryDumpType::EXPLICITLY_TRIGGERED,
                              MemoryDumpLevelOfDetail::BACKGROUND,
                              ResultCallback(&refused));

  // Two of the three requests arrive, in the order they were made, as the delegate is called
  // directly from RequestGlobalDump.
  ASSERT_EQ(2u, delegate.requests.size());
  EXPECT_EQ(MemoryDumpType::EXPLICITLY_TRIGGERED,
            delegate.requests[0].dump_type);
  EXPECT_EQ(MemoryDumpLevelOfDetail::LIGHT,
            delegate.requests[0].level_of_detail);
  EXPECT_EQ(MemoryDumpType::PERIODIC_INTERVAL, delegate.requests[1].dump_type);
  EXPECT_EQ(MemoryDumpLevelOfDetail::DETAILED,
            delegate.requests[1].level_of_detail);
  // Consecutive sequence numbers under one process-wide mask.
  const uint64_t hash = TraceLog::GetInstance()->process_id_hash();
  // Exclusive-or with the hash again gives back the sequence number, and only those are
  // consecutive. With numbers 5 and 6 and a hash of 1, the identifiers are 4 and 7, which do not
  // differ by one.
  EXPECT_EQ((delegate.requests[0].dump_guid ^ hash) + 1,
            delegate.requests[1].dump_guid ^ hash);
  EXPECT_NE(0u, delegate.requests[0].dump_guid ^ hash);

  EXPECT_EQ(1, first.calls);
  EXPECT_TRUE(first.success);
  // The caller is told the same identifier that the delegate received.
  EXPECT_EQ(delegate.requests[0].dump_guid, first.dump_guid);
  EXPECT_EQ(delegate.requests[1].dump_guid, second.dump_guid);
  EXPECT_EQ(1, refused.calls);
  EXPECT_EQ(0u, refused.dump_guid);
  EXPECT_FALSE(refused.success);

  std::unique_ptr<Value> trace = JSONReader::Read(recording.Flush());
  ASSERT_TRUE(trace);
  std::vector<const DictionaryValue*> events =
      FindEvents(*trace, "GlobalMemoryDump");
  // A begin and an end for each accepted request; the refused one leaves no event of this name. As
  // the delegate finishes at once, the pairs do not overlap, and events[2] begins the second dump.
  ASSERT_EQ(4u, events.size());
  EXPECT_EQ("b", GetString(events[0], "ph"));
  EXPECT_EQ("e", GetString(events[1], "ph"));
  EXPECT_EQ(GetString(events[0], "id"), GetString(events[1], "id"));
  EXPECT_NE(GetString(events[0], "id"), GetString(events[2], "id"));
  bool success = false;
  EXPECT_TRUE(events[3]->GetBoolean("args.success", &success));
  EXPECT_TRUE(success);
}

TEST_F(MemoryDumpManagerTest, CoordinatorStartsPeriodicDumps) {
  MessageLoop loop;
  ObserveTraceLog();
  FakeDelegate delegate;
  // Being the coordinator is what lets the session start the periodic timer; the loop above is
  // there for the timer to post to. The loop is never run, so no periodic dump reaches the
  // delegate.
  MemoryDumpManager::ScopedDelegateForTesting scoped_delegate(
      manager_.get(), &delegate, /*is_coordinator=*/true);
  {
    ScopedTraceRecordingForTesting recording(
        MemoryInfraConfig({MemoryDumpLevelOfDetail::LIGHT},
                          {{250, MemoryDumpLevelOfDetail::LIGHT}}));
    EXPECT_TRUE(manager_->periodic_dump_timer_for_testing().IsRunning());
    EXPECT_EQ(TimeDelta::FromMilliseconds(250),
              manager_->periodic_dump_timer_for_testing().tick_period());
  }
  // The timer stops with the session, so it does not go on requesting dumps after the recording.
  EXPECT_FALSE(manager_->periodic_dump_timer_for_testing().IsRunning());

  // A benchmark asks for its dumps itself.
  CommandLine::ForCurrentProcess()->AppendSwitch("enable-memory-benchmarking");
  {
    // The same manager obeys a switch added after it was made, so this switch is looked up when a
    // session starts, unlike the one for heap profiling. The session still exists; only the timer
    // stays off.
    ScopedTraceRecordingForTesting recording(
        MemoryInfraConfig({MemoryDumpLevelOfDetail::LIGHT},
                          {{250, MemoryDumpLevelOfDetail::LIGHT}}));
    EXPECT_TRUE(manager_->session_state_for_testing());
    EXPECT_FALSE(manager_->periodic_dump_timer_for_testing().IsRunning());
  }
}

// With heap profiling on, the session's tables are written into the trace
// as metadata when it is flushed, also after the session ended.
TEST_F(MemoryDumpManagerTest, HeapProfilingSessionWritesItsTables) {
  CommandLine::ForCurrentProcess()->AppendSwitch("enable-heap-profiling");
  // Replaces the fixture's manager, which was made before the switch was added. This must come
  // before ObserveTraceLog, or the log would keep a pointer to the destroyed one.
  manager_ = MemoryDumpManager::CreateForTesting();
  ASSERT_TRUE(manager_->heap_profiling_enabled());
  ObserveTraceLog();

  ScopedTraceRecordingForTesting recording(
      MemoryInfraConfig({MemoryDumpLevelOfDetail::DETAILED}));
  scoped_refptr<MemoryDumpSessionState> session =
      manager_->session_state_for_testing();
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->stack_frame_deduplicator());
  ASSERT_TRUE(session->type_name_deduplicator());
  static const char kTypes[] = "int\0../../base/strings/string_util.h";
  // Skips "int" and its terminator, bytes 0 to 3, and so passes the path that follows. The name
  // written for it below is "base/strings": the leading "../" parts and the file name are gone.
  session->type_name_deduplicator()->Insert(kTypes + 4);
  // Outermost frame first: "MessageLoop" becomes frame 0 and "RunTask" frame 1, whose parent is 0.
  const StackFrame stack[] = {StackFrame::FromTraceEventName("MessageLoop"),
                              StackFrame::FromTraceEventName("RunTask")};
  session->stack_frame_deduplicator()->Insert(stack, stack + 2);
  // Gives up the test's own reference, so that the tables reach the trace only if something else
  // keeps the session state alive.
  session = nullptr;

  std::unique_ptr<Value> trace = JSONReader::Read(recording.Flush());
  ASSERT_TRUE(trace);
  std::vector<const DictionaryValue*> stack_frames =
      FindEvents(*trace, "stackFrames");
  std::vector<const DictionaryValue*> type_names =
      FindEvents(*trace, "typeNames");
  ASSERT_EQ(1u, stack_frames.size());
  ASSERT_EQ(1u, type_names.size());
  EXPECT_EQ("M", GetString(stack_frames[0], "ph"));
  // Frame numbers are dictionary keys in the JSON, hence the "1" within the path; the parent is
  // likewise written as a string.
  EXPECT_EQ("RunTask", GetString(stack_frames[0], "args.stackFrames.1.name"));
  EXPECT_EQ("0", GetString(stack_frames[0], "args.stackFrames.1.parent"));
  EXPECT_EQ("M", GetString(type_names[0], "ph"));
  // Entry 0 is there without having been inserted, so the first inserted type gets number 1.
  EXPECT_EQ("[unknown]", GetString(type_names[0], "args.typeNames.0"));
  EXPECT_EQ("base/strings", GetString(type_names[0], "args.typeNames.1"));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
