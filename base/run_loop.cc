#include "base/run_loop.h"

#include "base/bind.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/tracked_objects.h"

namespace base {

RunLoop::RunLoop() : RunLoop(nullptr) {}

RunLoop::RunLoop(MessagePumpDispatcher* dispatcher)
    : loop_(MessageLoop::current()),
      previous_run_loop_(nullptr),
      dispatcher_(dispatcher),
      run_depth_(0),
      run_called_(false),
      quit_called_(false),
      running_(false),
      quit_when_idle_received_(false),
      weak_factory_(this) {
  DCHECK(loop_) << "a RunLoop needs a MessageLoop on its thread";
}

RunLoop::~RunLoop() = default;

void RunLoop::Run() {
  if (!BeforeRun())
    return;

  // The nested run's time is charged to the run, not to the task that
  // started it.
  tracked_objects::TaskStopwatch stopwatch;
  stopwatch.Start();

  loop_->RunHandler();

  stopwatch.Stop();

  AfterRun();
}

void RunLoop::RunUntilIdle() {
  quit_when_idle_received_ = true;
  Run();
}

void RunLoop::Quit() {
  quit_called_ = true;
  if (running_ && loop_->run_loop_ == this) {
    // This is the innermost running level: stop it now.
    loop_->pump_->Quit();
  }
}

void RunLoop::QuitWhenIdle() {
  quit_when_idle_received_ = true;
}

Closure RunLoop::QuitClosure() {
  return Bind(&RunLoop::Quit, weak_factory_.GetWeakPtr());
}

Closure RunLoop::QuitWhenIdleClosure() {
  return Bind(&RunLoop::QuitWhenIdle, weak_factory_.GetWeakPtr());
}

bool RunLoop::BeforeRun() {
  DCHECK(!run_called_) << "a RunLoop runs once";
  run_called_ = true;

  // Allow Quit() before Run().
  if (quit_called_)
    return false;

  previous_run_loop_ = loop_->run_loop_;
  run_depth_ = previous_run_loop_ ? previous_run_loop_->run_depth_ + 1 : 1;
  loop_->run_loop_ = this;

  if (run_depth_ > 1) {
    for (auto& observer : loop_->nesting_observers_)
      observer.OnBeginNestedMessageLoop();
  }

  running_ = true;
  return true;
}

void RunLoop::AfterRun() {
  running_ = false;

  // Make the outer run loop current again.
  loop_->run_loop_ = previous_run_loop_;

  // An outer level asked to quit while this one ran.
  if (previous_run_loop_ && previous_run_loop_->quit_called_)
    loop_->pump_->Quit();
}

}  // namespace base
