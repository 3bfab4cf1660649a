#include "components/prefs/prefs_task_pool.h"

#include <stdint.h>

#include <algorithm>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/sequenced_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_worker_pool.h"
#include "components/prefs/json_pref_store.h"

namespace {

constexpr size_t kMaxWorkerThreads = 2;
constexpr char kThreadNamePrefix[] = "PrefsTaskPool";

// How often and how long the exit looks for the pool's other users.
constexpr int kShutdownWaitStepMs = 100;
constexpr int kDefaultShutdownWaitLimitSeconds = 10;

// 0, "being created", or the holder's address.
base::internal::LazyInstanceState g_state{0};

}  // namespace

// static
PrefsTaskPool* PrefsTaskPool::GetInstance() {
  uintptr_t state = g_state.load(std::memory_order_acquire);
  if (state > base::internal::kLazyInstanceStateCreating)
    return reinterpret_cast<PrefsTaskPool*>(state);
  return static_cast<PrefsTaskPool*>(base::internal::GetOrCreateLazyPointer(
      &g_state, [](void*) -> void* { return new PrefsTaskPool; }, nullptr,
      &PrefsTaskPool::OnExit, nullptr));
}

// static
scoped_refptr<JsonPrefStore> PrefsTaskPool::CreateInstallerPrefStore(
    const base::FilePath& path,
    base::ImportantFileWriter::TempFile temp_file) {
  scoped_refptr<base::SequencedTaskRunner> task_runner =
      JsonPrefStore::GetTaskRunnerForFile(path, GetInstance()->pool());
  scoped_refptr<JsonPrefStore> store(
      new JsonPrefStore(path, task_runner, temp_file));
  store->ReadPrefs();
  return store;
}

PrefsTaskPool::PrefsTaskPool()
    : wait_on_shutdown_(false),
      shutdown_wait_limit_(
          base::TimeDelta::FromSeconds(kDefaultShutdownWaitLimitSeconds)),
      pool_(new base::SequencedWorkerPool(kMaxWorkerThreads,
                                          kThreadNamePrefix)) {}

PrefsTaskPool::~PrefsTaskPool() = default;

// static
void PrefsTaskPool::OnExit(void* unused) {
  PrefsTaskPool* holder =
      reinterpret_cast<PrefsTaskPool*>(g_state.load(std::memory_order_acquire));
  if (holder > reinterpret_cast<PrefsTaskPool*>(
                   base::internal::kLazyInstanceStateCreating)) {
    holder->ShutdownPool();
    delete holder;
  }
  g_state.store(0, std::memory_order_release);
}

void PrefsTaskPool::ShutdownPool() {
  // Writes already handed to the pool reach the disk; later ones are
  // written by their stores on the calling thread.
  pool_->Shutdown();

  if (wait_on_shutdown_) {
    // Stores may still be alive and about to hand their last write over;
    // the pool must not go before them. A store that is never released must
    // not keep the process from ending, though.
    const base::TimeTicks deadline =
        base::TimeTicks::Now() + shutdown_wait_limit_;
    while (!pool_->HasOneRef()) {
      base::TimeTicks now = base::TimeTicks::Now();
      if (now >= deadline) {
        LOG(ERROR) << "Preference stores still use the PrefsTaskPool after "
                   << shutdown_wait_limit_.InMilliseconds()
                   << " ms; leaving the pool to them";
        // Our reference is left behind with the pool.
        pool_->AddRef();
        break;
      }
      base::PlatformThread::Sleep(
          std::min(base::TimeDelta::FromMilliseconds(kShutdownWaitStepMs),
                   deadline - now));
    }
  }
  pool_ = nullptr;
}
