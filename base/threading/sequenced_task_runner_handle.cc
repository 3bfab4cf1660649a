#include "base/threading/sequenced_task_runner_handle.h"

#include <windows.h>

#include <atomic>
#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/single_thread_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {

namespace {

// The TLS index, allocated by the first thread that needs it. The state word
// holds 0, "being allocated", or the address of |g_tls_index|.
internal::LazyInstanceState g_tls_index_state{0};
DWORD g_tls_index = TLS_OUT_OF_INDEXES;

std::atomic<SequencedTaskRunnerHandle::WorkerPoolRunnerGetter>
    g_worker_pool_getter{nullptr};

void* AllocateTlsIndex(void*) {
  DWORD index = ::TlsAlloc();
  CHECK_NE(TLS_OUT_OF_INDEXES, index) << "no thread-local storage index left";
  g_tls_index = index;
  return &g_tls_index;
}

DWORD TlsIndex() {
  uintptr_t state = g_tls_index_state.load(std::memory_order_acquire);
  if (state > internal::kLazyInstanceStateCreating)
    return *reinterpret_cast<DWORD*>(state);
  // Never freed: the index is used until the process ends.
  return *static_cast<DWORD*>(internal::GetOrCreateLazyPointer(
      &g_tls_index_state, &AllocateTlsIndex, nullptr, nullptr, nullptr));
}

SequencedTaskRunnerHandle* CurrentHandle() {
  return static_cast<SequencedTaskRunnerHandle*>(::TlsGetValue(TlsIndex()));
}

}  // namespace

// static
scoped_refptr<SequencedTaskRunner> SequencedTaskRunnerHandle::Get() {
  if (SequencedTaskRunnerHandle* current = CurrentHandle())
    return current->task_runner_;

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
  DCHECK(!CurrentHandle()) << "the thread already has a sequenced handle";
  PCHECK(::TlsSetValue(TlsIndex(), this)) << "Failed to TlsSetValue().";
}

SequencedTaskRunnerHandle::~SequencedTaskRunnerHandle() {
  // Only our own registration is withdrawn.
  if (CurrentHandle() == this)
    ::TlsSetValue(TlsIndex(), nullptr);
}

}  // namespace base
