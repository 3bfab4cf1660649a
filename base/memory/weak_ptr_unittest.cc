/*
 * Checks what a WeakPtr reports as the factory or object behind it goes away. Most cases point a
 * WeakPtrFactory at a local variable, hand out pointers, then end the factory, invalidate it or
 * drop the pointers, and read the outcome through get() and HasWeakPtrs(). One case takes its
 * pointers from an object that derives from SupportsWeakPtr instead. The last two split the work
 * between two threads, ordered by events or by join().
 */
#include "base/memory/weak_ptr.h"

#include <memory>
#include <thread>

#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace base {
namespace {

struct Base {
  virtual ~Base() = default;
  int member = 0;
};
struct Derived : public Base {};

struct Target : public SupportsWeakPtr<Target> {};
// Inherits its weak-pointer support from Target, so a WeakPtr<DerivedTarget> has to come from the
// free AsWeakPtr().
struct DerivedTarget : public Target {};

TEST(WeakPtrTest, NullByDefault) {
  WeakPtr<int> ptr;
  EXPECT_EQ(nullptr, ptr.get());
  EXPECT_FALSE(ptr);
  EXPECT_TRUE(ptr == nullptr);
  WeakPtr<int> from_null = nullptr;
  EXPECT_EQ(nullptr, from_null.get());
}

TEST(WeakPtrTest, PointsToTheObjectWhileTheFactoryLives) {
  // Outlives the factory's scope, so the null results at the end come from the factory's
  // destruction and not from the int's.
  int data = 5;
  WeakPtr<int> ptr;
  WeakPtr<int> copy;
  {
    WeakPtrFactory<int> factory(&data);
    ptr = factory.GetWeakPtr();
    copy = ptr;
    EXPECT_EQ(&data, ptr.get());
    EXPECT_EQ(5, *copy);
    EXPECT_TRUE(ptr != nullptr);
  }
  EXPECT_EQ(nullptr, ptr.get());
  EXPECT_EQ(nullptr, copy.get());
  EXPECT_FALSE(copy);
}

TEST(WeakPtrTest, InvalidationIsForPointersHandedOutSoFar) {
  int data = 0;
  WeakPtrFactory<int> factory(&data);
  WeakPtr<int> before = factory.GetWeakPtr();
  EXPECT_TRUE(factory.HasWeakPtrs());
  factory.InvalidateWeakPtrs();
  // False although |before| is still in scope: an invalidated pointer no longer counts.
  EXPECT_FALSE(factory.HasWeakPtrs());
  EXPECT_EQ(nullptr, before.get());

  WeakPtr<int> after = factory.GetWeakPtr();
  EXPECT_EQ(&data, after.get());
  // The earlier pointer stays invalid on the fresh flag.
  EXPECT_EQ(nullptr, before.get());
}

TEST(WeakPtrTest, HasWeakPtrsFollowsTheLivePointers) {
  int data = 0;
  WeakPtrFactory<int> factory(&data);
  EXPECT_FALSE(factory.HasWeakPtrs());
  {
    WeakPtr<int> first = factory.GetWeakPtr();
    WeakPtr<int> second = first;
    EXPECT_TRUE(factory.HasWeakPtrs());
  }
  // Dropping the pointers is not an invalidation: the factory can still hand out a valid one.
  EXPECT_FALSE(factory.HasWeakPtrs());
  WeakPtr<int> again = factory.GetWeakPtr();
  EXPECT_TRUE(factory.HasWeakPtrs());
  EXPECT_EQ(&data, again.get());
}

TEST(WeakPtrTest, ResetMakesOnePointerNull) {
  int data = 0;
  WeakPtrFactory<int> factory(&data);
  WeakPtr<int> ptr = factory.GetWeakPtr();
  WeakPtr<int> other = ptr;
  ptr.reset();
  EXPECT_EQ(nullptr, ptr.get());
  EXPECT_EQ(&data, other.get());
}

TEST(WeakPtrTest, ConvertsToABaseClass) {
  Derived derived;
  WeakPtrFactory<Derived> factory(&derived);
  WeakPtr<Base> base_ptr = factory.GetWeakPtr();
  EXPECT_EQ(static_cast<Base*>(&derived), base_ptr.get());
  base_ptr->member = 3;
  EXPECT_EQ(3, derived.member);
}

TEST(WeakPtrTest, SupportsWeakPtr) {
  WeakPtr<DerivedTarget> derived_ptr;
  WeakPtr<Target> target_ptr;
  {
    DerivedTarget target;
    target_ptr = target.AsWeakPtr();
    derived_ptr = AsWeakPtr(&target);
    EXPECT_EQ(&target, derived_ptr.get());
    EXPECT_EQ(&target, target_ptr.get());
  }
  EXPECT_EQ(nullptr, derived_ptr.get());
  EXPECT_EQ(nullptr, target_ptr.get());
}

TEST(WeakPtrTest, InvalidationOnOneThreadIsSeenOnAnother) {
  int data = 0;
  std::unique_ptr<WeakPtrFactory<int>> factory(new WeakPtrFactory<int>(&data));
  WeakPtr<int> ptr = factory->GetWeakPtr();
  WaitableEvent copied(WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED);
  WaitableEvent invalidated(WaitableEvent::ResetPolicy::MANUAL,
                            WaitableEvent::InitialState::NOT_SIGNALED);
  // Both flags start opposite to the expected result, so a reader that failed to set them would
  // fail the test.
  bool valid_before = false;
  bool valid_after = true;
  std::thread reader([&] {
    // A copy made, tested and dropped on this thread.
    WeakPtr<int> copy = ptr;
    valid_before = copy.get() != nullptr;
    copied.Signal();
    invalidated.Wait();
    valid_after = copy.get() != nullptr;
  });
  // Without this wait the factory could go before the reader's first test, and |valid_before|
  // might be false.
  copied.Wait();
  factory.reset();
  invalidated.Signal();
  // Also makes the reader's writes to the plain bools visible to this thread.
  reader.join();
  EXPECT_TRUE(valid_before);
  EXPECT_FALSE(valid_after);
  EXPECT_EQ(nullptr, ptr.get());
}

TEST(WeakPtrTest, PointersMayBeDroppedOnAnotherThread) {
  int data = 0;
  WeakPtrFactory<int> factory(&data);
  {
    WeakPtr<int> ptr = factory.GetWeakPtr();
    // The lambda is mutable because reset() changes the captured pointer.
    std::thread dropper([moved = std::move(ptr)]() mutable { moved.reset(); });
    dropper.join();
  }
  EXPECT_FALSE(factory.HasWeakPtrs());
}

}  // namespace
}  // namespace base
