#include "base/threading/simple_thread.h"

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"

namespace base {

SimpleThread::SimpleThread(const std::string& name_prefix)
    : SimpleThread(name_prefix, Options()) {}

SimpleThread::SimpleThread(const std::string& name_prefix,
                           const Options& options)
    : name_prefix_(name_prefix),
      name_(name_prefix),
      options_(options),
      event_(WaitableEvent::ResetPolicy::MANUAL,
             WaitableEvent::InitialState::NOT_SIGNALED),
      tid_(kInvalidThreadId),
      started_(false),
      joined_(false) {}

SimpleThread::~SimpleThread() {
  DCHECK(!started_ || !options_.joinable || joined_)
      << "a started joinable SimpleThread must be joined before it goes";
}

void SimpleThread::Start() {
  DCHECK(!started_) << "a SimpleThread starts once";
  bool success =
      options_.joinable
          ? PlatformThread::CreateWithPriority(options_.stack_size, this,
                                               &thread_, options_.priority)
          : PlatformThread::CreateNonJoinableWithPriority(
                options_.stack_size, this, options_.priority);
  if (!success) {
    // Nothing would ever signal the event: do not wait for it.
    PLOG(ERROR) << "cannot start the thread " << name_prefix_;
    return;
  }
  started_ = true;
  event_.Wait();  // Wait for the thread to have its id and name.
}

void SimpleThread::Join() {
  DCHECK(options_.joinable) << "a non-joinable thread cannot be joined";
  if (!started_ || joined_ || thread_.is_null())
    return;
  PlatformThread::Join(std::move(thread_));
  joined_ = true;
}

void SimpleThread::ThreadMain() {
  tid_ = PlatformThread::CurrentId();
  // Construct our full name of the form "name_prefix_/TID".
  name_ = name_prefix_ + "/" + UintToString(tid_);
  PlatformThread::SetName(name_);

  // We've initialized our new thread, signal that we're done to Start().
  event_.Signal();

  Run();
}

}  // namespace base
