/*
 * Wraps a function object in a thread delegate, starts a thread on it and joins that thread.
 */
#include "base/test/run_on_new_thread.h"

#include <utility>

#include "base/macros.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace base {

namespace {

class FunctionThread : public PlatformThread::Delegate {
 public:
  explicit FunctionThread(std::function<void()> body)
      : body_(std::move(body)) {}
  void ThreadMain() override { body_(); }

 private:
  std::function<void()> body_;

  DISALLOW_COPY_AND_ASSIGN(FunctionThread);
};

}  // namespace

void RunOnNewThread(std::function<void()> body) {
  FunctionThread delegate(std::move(body));
  PlatformThreadHandle handle;
  // On failure this returns at once, skipping Join; otherwise Join must finish before the local
  // delegate is destroyed.
  ASSERT_TRUE(PlatformThread::Create(0, &delegate, &handle));
  PlatformThread::Join(std::move(handle));
}

}  // namespace base
