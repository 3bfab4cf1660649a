// A thread that runs one method, without a message loop:
//
//   class Downloader : public base::SimpleThread {
//    public:
//     Downloader() : base::SimpleThread("Downloader") {}
//     void Run() override { ... }
//   };
//   Downloader downloader;
//   downloader.Start();  // Returns once the thread runs and has its name.
//   ...
//   downloader.Join();   // Before the object is destroyed.

#ifndef BASE_THREADING_SIMPLE_THREAD_H_
#define BASE_THREADING_SIMPLE_THREAD_H_

#include <stddef.h>

#include <string>

#include "base/macros.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"

namespace base {

class SimpleThread : public PlatformThread::Delegate {
 public:
  struct Options {
    Options() = default;
    explicit Options(ThreadPriority priority) : priority(priority) {}

    // 0 is the system default.
    size_t stack_size = 0;
    ThreadPriority priority = ThreadPriority::NORMAL;
    // A non-joinable thread cannot be joined; its object must outlive it.
    bool joinable = true;
  };

  // The thread will be named |name_prefix|, "/" and its thread id.
  explicit SimpleThread(const std::string& name_prefix);
  SimpleThread(const std::string& name_prefix, const Options& options);
  // A started joinable thread must have been joined.
  ~SimpleThread() override;

  // Starts the thread and waits until it has named itself. When the system
  // cannot create the thread, logs an error and returns at once; Join() is
  // then a no-op and HasBeenStarted() stays false.
  virtual void Start();

  // Waits for Run() to return. Does nothing for a thread that never
  // started.
  virtual void Join();

  // The body of the thread.
  virtual void Run() = 0;

  std::string name_prefix() const { return name_prefix_; }
  // The prefix until the thread runs, then the full name.
  std::string name() const { return name_; }

  // The thread's id; kInvalidThreadId before Start().
  PlatformThreadId tid() const { return tid_; }

  bool HasBeenStarted() const { return started_; }
  bool HasBeenJoined() const { return joined_; }

  // PlatformThread::Delegate:
  void ThreadMain() override;

 private:
  const std::string name_prefix_;
  std::string name_;
  const Options options_;
  PlatformThreadHandle thread_;
  // Signalled by the thread once it has its id and name.
  WaitableEvent event_;
  PlatformThreadId tid_;
  bool started_;
  bool joined_;

  DISALLOW_COPY_AND_ASSIGN(SimpleThread);
};

}  // namespace base

#endif  // BASE_THREADING_SIMPLE_THREAD_H_
