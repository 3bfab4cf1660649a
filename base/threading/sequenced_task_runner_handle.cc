/*
 * Picks the task runner of the current sequence from up to three sources, most specific first. A
 * handle stores its own address in a TLS slot when built and clears it when destroyed. The pool's
 * getter is one process-wide pointer, asked only when the slot is empty.
 */
#include "base/threading/sequenced_task_runner_handle.h"

#include <windows.h>

#include <atomic>
#include <utility>

#include "base/logging.h"
#include "base/single_thread_task_runner.h"
#include "base/threading/lazy_tls_index.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {

namespace {

// The handle of each thread, in a TLS slot shared by all threads.
LazyTlsIndex g_tls_index;

std::atomic<SequencedTaskRunnerHandle::WorkerPoolRunnerGetter>
    g_worker_pool_getter{nullptr};

SequencedTaskRunnerHandle* CurrentHandle() {
  return static_cast<SequencedTaskRunnerHandle*>(
      ::TlsGetValue(g_tls_index.Get()));
}

}  // namespace

// static
scoped_refptr<SequencedTaskRunner> SequencedTaskRunnerHandle::Get() {
  if (SequencedTaskRunnerHandle* current = CurrentHandle())
    return current->task_runner_;

  // Pairs with the release store in the setter, so the getter sees what its installer wrote
  // before.
  WorkerPoolRunnerGetter getter =
      g_worker_pool_getter.load(std::memory_order_acquire);
  if (getter) {
    scoped_refptr<SequencedTaskRunner> pool_runner = getter();
    if (pool_runner)
      return pool_runner;
  }

  return ThreadTaskRunnerHandle::Get();
}

// static
bool SequencedTaskRunnerHandle::IsSet() {
  return Get() != nullptr;
}

// static
void SequencedTaskRunnerHandle::SetWorkerPoolRunnerGetter(
    WorkerPoolRunnerGetter getter) {
  g_worker_pool_getter.store(getter, std::memory_order_release);
}

SequencedTaskRunnerHandle::SequencedTaskRunnerHandle(
    scoped_refptr<SequencedTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)) {
  DCHECK(task_runner_);
  // The destructor leaves null in the slot, not an earlier handle, so a nested handle would end
  // the outer registration too.
  DCHECK(!CurrentHandle()) << "the thread already has a sequenced handle";
  PCHECK(::TlsSetValue(g_tls_index.Get(), this)) << "Failed to TlsSetValue().";
}

SequencedTaskRunnerHandle::~SequencedTaskRunnerHandle() {
  // Only our own registration is withdrawn.
  if (CurrentHandle() == this)
    ::TlsSetValue(g_tls_index.Get(), nullptr);
}

}  // namespace base
