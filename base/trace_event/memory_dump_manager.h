// The process-wide registry of memory dump providers, and the coordinator
// of global memory dumps while the category "disabled-by-default-memory-infra"
// is recorded.
//
//   MemoryDumpManager::GetInstance()->RegisterDumpProvider(
//       &provider, "Cache", nullptr);  // No task runner: any thread.
//   ...
//   MemoryDumpManager::GetInstance()->UnregisterDumpProvider(&provider);
//
//   MemoryDumpManager::GetInstance()->RequestGlobalDump(
//       MemoryDumpType::EXPLICITLY_TRIGGERED, MemoryDumpLevelOfDetail::LIGHT,
//       base::Bind(&OnDumpDone));  // OnDumpDone(dump_guid, success)
//
// The manager owns the heap-profiling switch ("enable-heap-profiling" on
// the command line, read once when the manager is made), a "MemoryInfra"
// thread and a session state while memory tracing is on, and a timer that
// asks for periodic dumps in the process that coordinates them. The global
// dump itself is performed by a delegate; this program installs none, so a
// request is answered at once with (0, false).

#ifndef BASE_TRACE_EVENT_MEMORY_DUMP_MANAGER_H_
#define BASE_TRACE_EVENT_MEMORY_DUMP_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/trace_event/memory_dump_request_args.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_log.h"

namespace base {

class SequencedTaskRunner;
class SingleThreadTaskRunner;
class Thread;

namespace trace_event {

class MemoryDumpSessionState;

// Performs a global dump (the dumps of all processes) for the manager.
class MemoryDumpManagerDelegate {
 public:
  // Runs |callback| with the dump's identifier and whether it worked, on
  // any thread, once the dump is over.
  virtual void RequestGlobalMemoryDump(const MemoryDumpRequestArgs& args,
                                       const MemoryDumpCallback& callback) = 0;

 protected:
  virtual ~MemoryDumpManagerDelegate() = default;
};

// One registration of a provider. Shared: a dump under way keeps the info
// of each provider it is to visit, so unregistration only marks it
// disabled.
struct MemoryDumpProviderInfo
    : public RefCountedThreadSafe<MemoryDumpProviderInfo> {
  // Orders by (task runner, provider), larger pairs first, so that the
  // providers without a task runner (callable on any thread) come last.
  struct Comparator {
    bool operator()(const scoped_refptr<MemoryDumpProviderInfo>& a,
                    const scoped_refptr<MemoryDumpProviderInfo>& b) const;
  };
  using OrderedSet =
      std::set<scoped_refptr<MemoryDumpProviderInfo>, Comparator>;

  MemoryDumpProviderInfo(MemoryDumpProvider* dump_provider,
                         const char* name,
                         scoped_refptr<SequencedTaskRunner> task_runner,
                         const MemoryDumpProvider::Options& options,
                         bool whitelisted_for_background_mode);

  MemoryDumpProvider* const dump_provider;
  // Unused in this program: providers are owned by their registrants.
  std::unique_ptr<MemoryDumpProvider> owned_dump_provider;
  // A string that lives as long as the process.
  const char* const name;
  // Where the provider is called; null for any thread.
  const scoped_refptr<SequencedTaskRunner> task_runner;
  const MemoryDumpProvider::Options options;
  uint32_t consecutive_failures = 0;
  // Set, under the manager's lock, by unregistration.
  bool disabled = false;
  const bool whitelisted_for_background_mode;

 private:
  friend class RefCountedThreadSafe<MemoryDumpProviderInfo>;
  ~MemoryDumpProviderInfo();

  DISALLOW_COPY_AND_ASSIGN(MemoryDumpProviderInfo);
};

class MemoryDumpManager : public TraceLog::EnabledStateObserver {
 public:
  // The category whose recording switches memory tracing on.
  static const char kTraceCategory[];

  // Asks for periodic global dumps at the periods of a session's triggers.
  class PeriodicGlobalDumpTimer {
   public:
    explicit PeriodicGlobalDumpTimer(MemoryDumpManager* manager);
    ~PeriodicGlobalDumpTimer();

    // Ticks every smallest period of |triggers_list|, on the calling
    // thread's task runner, asking |manager| for a PERIODIC_INTERVAL dump
    // at each tick; the first tick (count 0) asks for the most detailed
    // level whose rate is set.
    // Starts nothing when the list is empty or its smallest period is 0.
    void Start(const std::vector<TraceConfig::MemoryDumpConfig::Trigger>&
                   triggers_list);
    void Stop();
    bool IsRunning() const;

    // The level of the dump at tick |dump_count|: DETAILED when
    // |heavy_dump_rate| divides it, else LIGHT when |light_dump_rate|
    // does, else BACKGROUND. A rate of 0 never applies.
    static MemoryDumpLevelOfDetail LevelOfDetailForTick(
        uint32_t dump_count,
        uint32_t light_dump_rate,
        uint32_t heavy_dump_rate);

    // What the last Start() chose: every how many ticks a light and a
    // detailed dump is taken (0: never), and the tick.
    uint32_t light_dump_rate() const { return light_dump_rate_; }
    uint32_t heavy_dump_rate() const { return heavy_dump_rate_; }
    TimeDelta tick_period() const { return tick_period_; }

   private:
    void RequestPeriodicGlobalDump();

    MemoryDumpManager* const manager_;
    RepeatingTimer timer_;
    TimeDelta tick_period_;
    uint32_t periodic_dumps_count_ = 0;
    uint32_t light_dump_rate_ = 0;
    uint32_t heavy_dump_rate_ = 0;

    DISALLOW_COPY_AND_ASSIGN(PeriodicGlobalDumpTimer);
  };

  // Installs a delegate (and whether this process coordinates periodic
  // dumps) while it exists, for tests of the dump request path.
  class ScopedDelegateForTesting {
   public:
    ScopedDelegateForTesting(MemoryDumpManager* manager,
                             MemoryDumpManagerDelegate* delegate,
                             bool is_coordinator);
    ~ScopedDelegateForTesting();

   private:
    MemoryDumpManager* const manager_;

    DISALLOW_COPY_AND_ASSIGN(ScopedDelegateForTesting);
  };

  // Makes the manager ignore every registration while it exists.
  class ScopedRegistrationsIgnoredForTesting {
   public:
    explicit ScopedRegistrationsIgnoredForTesting(MemoryDumpManager* manager);
    ~ScopedRegistrationsIgnoredForTesting();

   private:
    MemoryDumpManager* const manager_;

    DISALLOW_COPY_AND_ASSIGN(ScopedRegistrationsIgnoredForTesting);
  };

  // The process's manager, made on first use and never destroyed. Making
  // it does not touch the trace log, whose own construction registers with
  // the manager.
  static MemoryDumpManager* GetInstance();

  // A manager of a test's own, made like the process's one (it reads the
  // command line, and draws a dump identifier).
  static std::unique_ptr<MemoryDumpManager> CreateForTesting();

  // Only managers made for testing are destroyed.
  ~MemoryDumpManager() override;

  // Registers |mdp| under |name| (a string that lives as long as the
  // process). With a |task_runner| the provider is called there, else on
  // any thread. Registering the same provider with the same task runner
  // again changes nothing. When heap profiling is on, |mdp| is told so
  // before this returns (outside the manager's lock).
  void RegisterDumpProvider(MemoryDumpProvider* mdp,
                            const char* name,
                            scoped_refptr<SingleThreadTaskRunner> task_runner);
  void RegisterDumpProvider(MemoryDumpProvider* mdp,
                            const char* name,
                            scoped_refptr<SingleThreadTaskRunner> task_runner,
                            const MemoryDumpProvider::Options& options);

  // Removes every registration of |mdp|, which may be destroyed once this
  // returns. An unknown provider changes nothing.
  void UnregisterDumpProvider(MemoryDumpProvider* mdp);

  // Asks for a dump of every process. |callback| (may be empty) gets the
  // dump's identifier and whether it worked; (0, false) when memory tracing
  // is off, when the session's configuration does not allow
  // |level_of_detail|, or when no delegate performs global dumps. While the
  // category is recorded, the dump appears as the nestable async event
  // "GlobalMemoryDump" whose end has the argument "success".
  void RequestGlobalDump(MemoryDumpType dump_type,
                         MemoryDumpLevelOfDetail level_of_detail,
                         const MemoryDumpCallback& callback);
  void RequestGlobalDump(MemoryDumpType dump_type,
                         MemoryDumpLevelOfDetail level_of_detail);

  // Whether a session is on and its configuration allows dumps at
  // |level_of_detail|.
  [[nodiscard]] bool IsDumpModeAllowed(MemoryDumpLevelOfDetail level_of_detail);

  // TraceLog::EnabledStateObserver: a session starts (when the category is
  // recorded) and ends.
  void OnTraceLogEnabled() override;
  void OnTraceLogDisabled() override;

  bool heap_profiling_enabled() const { return heap_profiling_enabled_; }

  // The registrations in visiting order.
  std::vector<scoped_refptr<MemoryDumpProviderInfo>>
  GetDumpProvidersForTesting() const;
  // The current session, or null.
  scoped_refptr<MemoryDumpSessionState> session_state_for_testing() const;
  const PeriodicGlobalDumpTimer& periodic_dump_timer_for_testing() const {
    return periodic_dump_timer_;
  }

 private:
  MemoryDumpManager();

  // Switches heap profiling on when the command line asks for it.
  void EnableHeapProfilingIfNeeded();

  void RegisterDumpProviderInternal(
      MemoryDumpProvider* mdp,
      const char* name,
      scoped_refptr<SequencedTaskRunner> task_runner,
      const MemoryDumpProvider::Options& options);
  void UnregisterDumpProviderInternal(MemoryDumpProvider* mdp);

  // Guards the fields up to dump_thread_.
  mutable Lock lock_;
  MemoryDumpProviderInfo::OrderedSet dump_providers_;
  scoped_refptr<MemoryDumpSessionState> session_state_;
  MemoryDumpManagerDelegate* delegate_ = nullptr;  // Not owned.
  bool is_coordinator_ = false;
  std::unique_ptr<Thread> dump_thread_;

  // 1 while a session is on; read without the lock.
  std::atomic<int> memory_tracing_enabled_{0};
  PeriodicGlobalDumpTimer periodic_dump_timer_;
  // The process's identifier in traces; not set in this program.
  uint64_t tracing_process_id_ = 0;
  bool dumper_registrations_ignored_for_testing_ = false;
  // Set once, while the manager is made.
  bool heap_profiling_enabled_ = false;

  DISALLOW_COPY_AND_ASSIGN(MemoryDumpManager);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_DUMP_MANAGER_H_
