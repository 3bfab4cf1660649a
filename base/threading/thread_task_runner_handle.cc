#include "base/threading/thread_task_runner_handle.h"

#include <windows.h>

#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"

namespace base {

namespace {

// The TLS index, allocated by the first thread that needs it. The state word
// holds 0, "being allocated", or the address of |g_tls_index|.
internal::LazyInstanceState g_tls_index_state{0};
DWORD g_tls_index = TLS_OUT_OF_INDEXES;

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

ThreadTaskRunnerHandle* CurrentHandle() {
  return static_cast<ThreadTaskRunnerHandle*>(::TlsGetValue(TlsIndex()));
}

}  // namespace

// static
scoped_refptr<SingleThreadTaskRunner> ThreadTaskRunnerHandle::Get() {
  ThreadTaskRunnerHandle* current = CurrentHandle();
  if (!current)
    return nullptr;
  return current->task_runner_;
}

// static
bool ThreadTaskRunnerHandle::IsSet() {
  return CurrentHandle() != nullptr;
}

// static
unsigned long ThreadTaskRunnerHandle::GetTlsSlot() {
  return TlsIndex();
}

ThreadTaskRunnerHandle::ThreadTaskRunnerHandle(
    scoped_refptr<SingleThreadTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)) {
  DCHECK(task_runner_);
  DCHECK(task_runner_->BelongsToCurrentThread());
  DCHECK(!IsSet()) << "the thread already has a task runner handle";
  PCHECK(::TlsSetValue(TlsIndex(), this)) << "Failed to TlsSetValue().";
}

ThreadTaskRunnerHandle::~ThreadTaskRunnerHandle() {
  // Only our own registration is withdrawn; another handle made after this
  // one keeps its slot.
  if (CurrentHandle() == this)
    ::TlsSetValue(TlsIndex(), nullptr);
}

}  // namespace base
