#include "base/win/scoped_thread_pool_wait.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <utility>

#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

// Far above how long the pool takes to run a callback, even on a loaded
// machine.
const DWORD kTestWaitMs = 10000;
// How long the test gives a call that must not return meanwhile; only a
// faulty owner returns within it.
const DWORD kBlockedMs = 200;

ScopedHandle MakeEvent() {
  return ScopedHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// A callback that says it runs, then runs until released.
struct HeldCallback {
  static void CALLBACK Run(void* context, BOOLEAN /*timed_out*/) {
    HeldCallback* self = static_cast<HeldCallback*>(context);
    ::SetEvent(self->entered.Get());
    ::WaitForSingleObject(self->release.Get(), kTestWaitMs);
    self->returned.store(true);
  }

  ScopedHandle entered = MakeEvent();
  ScopedHandle release = MakeEvent();
  std::atomic<bool> returned{false};
};

// What a thread saw when the owner it destroyed was gone.
struct Destroyer {
  static DWORD WINAPI Run(void* context) {
    Destroyer* self = static_cast<Destroyer*>(context);
    self->wait.reset();
    self->callback_returned = self->callback->returned.load();
    return 0;
  }

  std::unique_ptr<ScopedThreadPoolWait> wait;
  HeldCallback* callback = nullptr;
  bool callback_returned = false;
};

// The owner's end waits for a callback that runs: what the callback uses
// may go right after it.
TEST(ScopedThreadPoolWaitTest, DestructionWaitsForRunningCallback) {
  ScopedHandle object = MakeEvent();
  HeldCallback callback;
  Destroyer destroyer;
  destroyer.callback = &callback;
  destroyer.wait = std::make_unique<ScopedThreadPoolWait>();
  ASSERT_TRUE(destroyer.wait->Register(object.Get(), &HeldCallback::Run,
                                       &callback, INFINITE,
                                       WT_EXECUTEONLYONCE));
  EXPECT_TRUE(destroyer.wait->is_registered());
  ::SetEvent(object.Get());
  ASSERT_EQ(WAIT_OBJECT_0,
            ::WaitForSingleObject(callback.entered.Get(), kTestWaitMs));

  ScopedHandle thread(
      ::CreateThread(nullptr, 0, &Destroyer::Run, &destroyer, 0, nullptr));
  ASSERT_TRUE(thread.IsValid());
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT),
            ::WaitForSingleObject(thread.Get(), kBlockedMs));
  ::SetEvent(callback.release.Get());
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.Get(), kTestWaitMs));
  EXPECT_TRUE(destroyer.callback_returned);
}

// A callback that unregisters its own wait without waiting for itself.
struct SelfUnregistering {
  static void CALLBACK Run(void* context, BOOLEAN /*timed_out*/) {
    SelfUnregistering* self = static_cast<SelfUnregistering*>(context);
    self->error =
        self->wait.Unregister(ScopedThreadPoolWait::WaitForCallback::kNo);
    self->still_registered = self->wait.is_registered();
    ::SetEvent(self->done.Get());
  }

  ScopedThreadPoolWait wait;
  DWORD error = ERROR_GEN_FAILURE;
  bool still_registered = true;
  ScopedHandle done = MakeEvent();
};

// From inside its callback the wait is given up at once; the owner is
// empty afterwards, and moving an owner hands the wait on.
TEST(ScopedThreadPoolWaitTest, CallbackUnregistersItsOwnWait) {
  ScopedHandle object = MakeEvent();
  SelfUnregistering callback;
  ScopedThreadPoolWait registered;
  ASSERT_TRUE(registered.Register(object.Get(), &SelfUnregistering::Run,
                                  &callback, INFINITE, WT_EXECUTEONLYONCE));
  callback.wait = std::move(registered);
  EXPECT_FALSE(registered.is_registered());
  EXPECT_TRUE(callback.wait.is_registered());

  ::SetEvent(object.Get());
  ASSERT_EQ(WAIT_OBJECT_0,
            ::WaitForSingleObject(callback.done.Get(), kTestWaitMs));
  EXPECT_FALSE(callback.still_registered);
  // The call returns before the callback that makes it does.
  EXPECT_TRUE(callback.error == ERROR_SUCCESS ||
              callback.error == ERROR_IO_PENDING)
      << callback.error;
}

}  // namespace
}  // namespace win
}  // namespace base
