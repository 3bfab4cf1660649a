#include "base/at_exit.h"

#include <atomic>
#include <utility>

#include "base/bind.h"
#include "base/logging.h"

namespace base {

namespace {

// The newest manager, or null when none exists.
std::atomic<AtExitManager*> g_top_manager{nullptr};

}  // namespace

AtExitManager::AtExitManager()
    : processing_callbacks_(false), next_manager_(g_top_manager.load()) {
  g_top_manager.store(this);
}

AtExitManager::~AtExitManager() {
  if (!g_top_manager.load()) {
    NOTREACHED() << "an at-exit manager outlived the list of managers";
    return;
  }
  DCHECK_EQ(this, g_top_manager.load());
  ProcessCallbacksNow();
  g_top_manager.store(next_manager_);
}

// static
void AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  DCHECK(func);
  RegisterTask(Bind(func, param));
}

// static
void AtExitManager::RegisterTask(Closure task) {
  AtExitManager* manager = g_top_manager.load();
  if (!manager)
    return;  // |task| and its bound state are released here.
  AutoLock lock(manager->lock_);
  manager->stack_.push(std::move(task));
}

// static
void AtExitManager::ProcessCallbacksNow() {
  AtExitManager* manager = g_top_manager.load();
  if (!manager)
    return;

  // Run the callbacks without the lock, so that a callback may register
  // another one or take other locks.
  std::stack<Closure> tasks;
  {
    AutoLock lock(manager->lock_);
    tasks.swap(manager->stack_);
    manager->processing_callbacks_ = true;
  }
  while (!tasks.empty()) {
    tasks.top().Run();
    tasks.pop();
  }
}

}  // namespace base
