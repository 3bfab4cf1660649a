#ifndef BASE_WIN_OBJECT_WATCHER_H_
#define BASE_WIN_OBJECT_WATCHER_H_

#include <windows.h>

#include "base/callback.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/win/scoped_thread_pool_wait.h"

namespace base {

class SingleThreadTaskRunner;

namespace win {

// Waits, without blocking the thread, for a kernel object (an event, a
// process) to become signalled, then tells a delegate on the thread that
// started the wait. The wait itself runs on a thread of the system's pool;
// the thread must have a message loop to receive the signal.
//
//   class ChildWaiter : public base::win::ObjectWatcher::Delegate {
//    public:
//     void Watch(HANDLE process) { watcher_.StartWatchingOnce(process, this); }
//     void OnObjectSignaled(HANDLE object) override { ...  the child ended }
//    private:
//     base::win::ObjectWatcher watcher_;
//   };
//
// Stopping or destroying the watcher cancels the wait, also when the signal
// is already on its way to the thread. The delegate may destroy the watcher
// or start a new wait from OnObjectSignaled().
class ObjectWatcher {
 public:
  class Delegate {
   public:
    virtual ~Delegate() {}
    // |object| is the watched handle; the watcher is idle again by now.
    virtual void OnObjectSignaled(HANDLE object) = 0;
  };

  ObjectWatcher();
  // Cancels a wait in progress.
  ~ObjectWatcher();

  // Starts a one-shot wait for |object|, which must stay open until the
  // wait ends. False when the watcher is busy, the thread has no message
  // loop, or the system refuses the wait.
  bool StartWatchingOnce(HANDLE object, Delegate* delegate);

  // Cancels the wait (waiting for a signal being delivered by the pool to
  // finish). False when nothing is watched or the cancellation failed.
  bool StopWatching();

  bool IsWatching() const;

  // The watched object, null when idle.
  HANDLE GetWatchedObject() const;

 private:
  // Called on a pool thread when the object is signalled.
  static void CALLBACK DoneWaiting(void* param, BOOLEAN timed_out);

  bool StartWatchingInternal(HANDLE object,
                             Delegate* delegate,
                             bool execute_only_once);

  // Runs on the starting thread when the signal arrives.
  void Signal(Delegate* delegate);

  void Reset();

  // Posted to |task_runner_| by DoneWaiting().
  Closure callback_;
  // The object being watched.
  HANDLE object_;
  // The pool's wait, none when idle.
  ScopedThreadPoolWait wait_;
  // The starting thread's runner.
  scoped_refptr<SingleThreadTaskRunner> task_runner_;

  bool run_once_;

  WeakPtrFactory<ObjectWatcher> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(ObjectWatcher);
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_OBJECT_WATCHER_H_
