#include "base/threading/thread_task_runner_handle.h"

#include <windows.h>

#include <utility>

#include "base/logging.h"
#include "base/threading/lazy_tls_index.h"

namespace base {

namespace {

// The handle of each thread, in a TLS slot shared by all threads.
LazyTlsIndex g_tls_index;

ThreadTaskRunnerHandle* CurrentHandle() {
  return static_cast<ThreadTaskRunnerHandle*>(::TlsGetValue(g_tls_index.Get()));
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
  return g_tls_index.Get();
}

ThreadTaskRunnerHandle::ThreadTaskRunnerHandle(
    scoped_refptr<SingleThreadTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)) {
  DCHECK(task_runner_);
  DCHECK(task_runner_->BelongsToCurrentThread());
  DCHECK(!IsSet()) << "the thread already has a task runner handle";
  PCHECK(::TlsSetValue(g_tls_index.Get(), this)) << "Failed to TlsSetValue().";
}

ThreadTaskRunnerHandle::~ThreadTaskRunnerHandle() {
  // Only our own registration is withdrawn; another handle made after this
  // one keeps its slot.
  if (CurrentHandle() == this)
    ::TlsSetValue(g_tls_index.Get(), nullptr);
}

}  // namespace base
