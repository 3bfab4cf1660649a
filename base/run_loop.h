#ifndef BASE_RUN_LOOP_H_
#define BASE_RUN_LOOP_H_

#include "base/callback.h"
#include "base/macros.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_pump_dispatcher.h"

namespace base {

class MessageLoop;

// Runs one level of the current thread's message loop until Quit(). Run
// loops nest: a Run() started inside a task (or a window procedure) is a
// level of its own, and its Quit() ends only that level.
//
//   base::RunLoop run_loop;
//   worker->PostTaskAndReply(FROM_HERE, work, run_loop.QuitClosure());
//   run_loop.Run();  // Returns after the reply.
//
// A RunLoop runs once; make a new one for the next run. It is used on the
// thread that made it; other threads quit it by posting QuitClosure().
class RunLoop {
 public:
  RunLoop();
  // Hands every Windows message of a UI loop to |dispatcher| before the
  // default translation and dispatch.
  explicit RunLoop(MessagePumpDispatcher* dispatcher);
  ~RunLoop();

  // Runs until Quit(), or returns at once when Quit() came first.
  void Run();

  // Runs every task that is ready now, then returns.
  void RunUntilIdle();

  bool running() const { return running_; }

  // Ends Run() as soon as the current task returns. Quitting an outer run
  // loop while an inner one runs takes effect when the inner one returns.
  void Quit();

  // Ends Run() at the next point where no ready task is left.
  void QuitWhenIdle();

  // A closure that calls Quit(); it does nothing once the run loop is gone.
  Closure QuitClosure();
  // A closure that calls QuitWhenIdle(), in the same way.
  Closure QuitWhenIdleClosure();

 private:
  friend class MessageLoop;

  // Makes this the loop's current run loop; false when Quit() came first.
  bool BeforeRun();
  void AfterRun();

  MessageLoop* loop_;

  RunLoop* previous_run_loop_;

  MessagePumpDispatcher* dispatcher_;

  // 1 for the outermost run level.
  int run_depth_;

  bool run_called_;
  bool quit_called_;
  bool running_;

  // Quit once idle: set by QuitWhenIdle(), checked by the loop whenever it
  // runs out of work.
  bool quit_when_idle_received_;

  // Last member, so that closures from QuitClosure() die first.
  WeakPtrFactory<RunLoop> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(RunLoop);
};

}  // namespace base

#endif  // BASE_RUN_LOOP_H_
