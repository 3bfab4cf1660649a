#include "base/win/object_watcher.h"

#include "base/bind.h"
#include "base/logging.h"
#include "base/single_thread_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {
namespace win {

ObjectWatcher::ObjectWatcher()
    : object_(nullptr), run_once_(true), weak_factory_(this) {}

ObjectWatcher::~ObjectWatcher() {
  // Waits for a DoneWaiting() in flight, so it cannot touch us afterwards.
  if (wait_.is_registered() &&
      wait_.Unregister(ScopedThreadPoolWait::WaitForCallback::kYes) ==
          ERROR_SUCCESS) {
    Reset();
  }
  weak_factory_.InvalidateWeakPtrs();
}

bool ObjectWatcher::StartWatchingOnce(HANDLE object, Delegate* delegate) {
  return StartWatchingInternal(object, delegate, true);
}

bool ObjectWatcher::StopWatching() {
  if (!wait_.is_registered())
    return false;

  // Blocking call to cancel the wait. Any callbacks already in progress
  // will finish before we return from this call.
  const DWORD error =
      wait_.Unregister(ScopedThreadPoolWait::WaitForCallback::kYes);
  if (error != ERROR_SUCCESS) {
    DLOG(ERROR) << "UnregisterWaitEx failed: "
                << logging::SystemErrorCodeToString(error);
    return false;
  }

  Reset();
  return true;
}

bool ObjectWatcher::IsWatching() const {
  return object_ != nullptr;
}

HANDLE ObjectWatcher::GetWatchedObject() const {
  return object_;
}

// static
void CALLBACK ObjectWatcher::DoneWaiting(void* param, BOOLEAN timed_out) {
  DCHECK(!timed_out);

  // The pool thread touches only the runner and the closure; StopWatching()
  // and the destructor wait for this to return before they change them.
  ObjectWatcher* that = static_cast<ObjectWatcher*>(param);
  that->task_runner_->PostTask(FROM_HERE, that->callback_);
  if (that->run_once_)
    that->callback_.Reset();
}

bool ObjectWatcher::StartWatchingInternal(HANDLE object,
                                          Delegate* delegate,
                                          bool execute_only_once) {
  if (wait_.is_registered()) {
    DLOG(ERROR) << "already watching an object";
    return false;
  }

  task_runner_ = ThreadTaskRunnerHandle::Get();
  if (!task_runner_) {
    // Nothing on this thread could receive the signal.
    DLOG(ERROR) << "an ObjectWatcher needs a message loop on its thread";
    return false;
  }

  run_once_ = execute_only_once;

  // Since our job is to just notice when an object is signaled and report
  // the result back to this thread, we can just run on a Windows wait
  // thread.
  DWORD wait_flags = WT_EXECUTEINWAITTHREAD;
  if (run_once_)
    wait_flags |= WT_EXECUTEONLYONCE;

  // The weak pointer makes a signal that is already posted harmless once
  // the watcher is stopped or destroyed.
  callback_ = Bind(&ObjectWatcher::Signal, weak_factory_.GetWeakPtr(),
                   Unretained(delegate));

  object_ = object;

  if (!wait_.Register(object, DoneWaiting, this, INFINITE, wait_flags)) {
    DPLOG(ERROR) << "RegisterWaitForSingleObject failed";
    Reset();
    return false;
  }

  return true;
}

void ObjectWatcher::Signal(Delegate* delegate) {
  // Signaling the delegate may result in our destruction or a nested call
  // to StartWatching(). As a result, we save any state we need and clear
  // previous watcher state before signaling the delegate.
  HANDLE object = object_;
  if (run_once_)
    StopWatching();
  delegate->OnObjectSignaled(object);
}

void ObjectWatcher::Reset() {
  callback_.Reset();
  object_ = nullptr;
  task_runner_ = nullptr;
  run_once_ = true;
  weak_factory_.InvalidateWeakPtrs();
}

}  // namespace win
}  // namespace base
