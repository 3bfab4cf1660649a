/*
 * Exercises callbacks made by Bind() through the three things that can happen to their bind state:
 * sharing by copy, hand-over by move, and release. Bound helper objects report their own
 * destruction, through a counter or a flag that lives in the test body, so a test can tell exactly
 * when the state was freed. Those locals are declared before the callbacks that write to them and
 * so outlive them.
 */
#include "base/callback.h"

#include <memory>

#include "base/bind.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Counts its live instances, to see when a bind state frees what it holds.
class Tracked {
 public:
  explicit Tracked(int* live) : live_(live) { ++*live_; }
  // Copies count as well, and declaring this constructor rules out an implicit move. The temporary
  // passed to Bind() is gone by the end of its statement, which leaves 1 for the stored value.
  Tracked(const Tracked& other) : live_(other.live_) { ++*live_; }
  ~Tracked() { --*live_; }

 private:
  int* live_;
};

void TakeTracked(const Tracked&) {}

int Return42() {
  return 42;
}

TEST(CallbackTest, DefaultIsEmpty) {
  Closure callback;
  EXPECT_TRUE(callback.is_null());
  EXPECT_FALSE(callback);
  EXPECT_FALSE(callback.IsCancelled());
  EXPECT_TRUE(callback.Equals(Closure()));
}

TEST(CallbackTest, CopiesShareTheBoundStateUntilTheLastGoes) {
  int live = 0;
  {
    Closure first = Bind(&TakeTracked, Tracked(&live));
    EXPECT_EQ(1, live);
    Closure second = first;
    EXPECT_TRUE(second.Equals(first));
    EXPECT_EQ(1, live);  // Shared, not copied.
    first.Reset();
    EXPECT_TRUE(first.is_null());
    EXPECT_EQ(1, live);
  }
  EXPECT_EQ(0, live);
}

TEST(CallbackTest, MoveLeavesTheSourceEmpty) {
  int live = 0;
  Closure source = Bind(&TakeTracked, Tracked(&live));
  Closure target = std::move(source);
  EXPECT_TRUE(source.is_null());
  EXPECT_FALSE(target.is_null());

  Closure assigned;
  assigned = std::move(target);
  EXPECT_TRUE(target.is_null());
  EXPECT_EQ(1, live);
  assigned.Reset();
  EXPECT_EQ(0, live);
}

TEST(CallbackTest, AssignmentReleasesTheOldState) {
  int live_a = 0;
  int live_b = 0;
  Closure a = Bind(&TakeTracked, Tracked(&live_a));
  Closure b = Bind(&TakeTracked, Tracked(&live_b));
  // Drops the only reference to the first state, so its value dies here and not at the end of the
  // scope.
  a = b;
  EXPECT_EQ(0, live_a);
  EXPECT_EQ(1, live_b);
  EXPECT_TRUE(a.Equals(b));
  // Self-assignment keeps the state.
  Closure& alias = a;
  a = alias;
  EXPECT_EQ(1, live_b);
  a.Run();
}

TEST(CallbackTest, RunReturnsTheResult) {
  Callback<int()> callback = Bind(&Return42);
  EXPECT_EQ(42, callback.Run());
  EXPECT_FALSE(callback.IsCancelled());
}

// Reads, when destroyed, whether |callback| is already empty.
class EmptinessProbe {
 public:
  EmptinessProbe(const Closure* callback, bool* saw_empty)
      : callback_(callback), saw_empty_(saw_empty) {}
  ~EmptinessProbe() { *saw_empty_ = callback_->is_null(); }

 private:
  const Closure* callback_;
  bool* saw_empty_;
};

void TakeProbe(EmptinessProbe*) {}

TEST(CallbackTest, BoundValuesSeeTheCallbackEmptyWhenReleased) {
  Closure callback;
  bool saw_empty = false;
  // Owned() makes the bind state delete the probe, so |saw_empty| is written before Reset()
  // returns.
  callback = Bind(&TakeProbe, Owned(new EmptinessProbe(&callback, &saw_empty)));
  callback.Reset();
  EXPECT_TRUE(saw_empty);
}

}  // namespace
}  // namespace base
