/*
 * Checks that ThreadLocalPointer and ThreadLocalBoolean give every thread its own value through
 * one shared object, and that the pointer's index is a plain native one that TlsGetValue() can
 * read. The main thread stores first; a second thread then reads, stores and reads back through
 * the same two objects, and its findings are compared after the join.
 */
#include "base/threading/thread_local.h"

#include <windows.h>

#include "base/lazy_instance.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class SetAndReadThread : public PlatformThread::Delegate {
 public:
  SetAndReadThread(ThreadLocalPointer<int>* pointer,
                   ThreadLocalBoolean* flag,
                   int* value)
      : pointer_(pointer), flag_(flag), value_(value) {}
  void ThreadMain() override {
    seen_pointer = pointer_->Get();
    seen_flag = flag_->Get();
    pointer_->Set(value_);
    flag_->Set(true);
    read_back = pointer_->Get();
  }
  int* seen_pointer = nullptr;
  // Starts true so that the expected false can come only from the read in ThreadMain().
  bool seen_flag = true;
  int* read_back = nullptr;

 private:
  ThreadLocalPointer<int>* pointer_;
  ThreadLocalBoolean* flag_;
  int* value_;
};

TEST(ThreadLocalTest, ValuesArePerThread) {
  ThreadLocalPointer<int> pointer;
  ThreadLocalBoolean flag;
  EXPECT_EQ(nullptr, pointer.Get());
  EXPECT_FALSE(flag.Get());

  int main_value = 1;
  pointer.Set(&main_value);
  flag.Set(true);

  int thread_value = 2;
  SetAndReadThread thread(&pointer, &flag, &thread_value);
  PlatformThreadHandle handle;
  ASSERT_TRUE(PlatformThread::Create(0, &thread, &handle));
  PlatformThread::Join(std::move(handle));

  EXPECT_EQ(nullptr, thread.seen_pointer);
  EXPECT_FALSE(thread.seen_flag);
  EXPECT_EQ(&thread_value, thread.read_back);
  EXPECT_EQ(&main_value, pointer.Get());
  EXPECT_TRUE(flag.Get());
  flag.Set(false);
  EXPECT_FALSE(flag.Get());
}

TEST(ThreadLocalTest, LazyPointerHoldsARawIndex) {
  static LazyInstance<ThreadLocalPointer<int>>::Leaky lazy_pointer =
      LAZY_INSTANCE_INITIALIZER;
  int value = 3;
  lazy_pointer.Get().Set(&value);
  EXPECT_EQ(&value, ::TlsGetValue(lazy_pointer.Get().slot()));
  // The leaky instance outlives this test, so the pointer to the local is cleared before it
  // dangles.
  lazy_pointer.Get().Set(nullptr);
}

}  // namespace
}  // namespace base
