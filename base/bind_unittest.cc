/*
 * Exercises base::Bind from the outside: each test binds a small helper, runs the callback and
 * checks the result or a side effect. The helpers make hidden behaviour visible: Sum shows
 * argument order, CopyCounter counts copies and moves, and the classes with a bool pointer report
 * their own destruction. Lifetime tests drop references in a set order, by leaving a block or
 * calling Reset(), and look at the flag after each step. The weak pointer tests run callbacks both
 * before and after the receiver becomes invalid.
 */
#include "base/bind.h"

#include <memory>
#include <string>
#include <utility>

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Puts each argument in its own decimal place, so a swapped order shows: (1, 2, 3) gives 123, (2,
// 1, 3) gives 213.
int Sum(int a, int b, int c) {
  return a * 100 + b * 10 + c;
}

std::string Join(const std::string& a, const std::string& b) {
  return a + b;
}

// Returns -1 for a null pointer, so a value lost on the way gives a wrong number and not a crash.
int Deref(std::unique_ptr<int> value) {
  return value ? *value : -1;
}

int ReadConstRef(const int& value) {
  return value;
}

void Increment(int* value) {
  ++*value;
}

// Has no AddRef() or Release(), so Bind() accepts a raw pointer to it as receiver and keeps
// nothing alive.
class Counter {
 public:
  void Add(int n) { total_ += n; }
  int Get() const { return total_; }
  int AddAndGet(int n) {
    total_ += n;
    return total_;
  }

  WeakPtr<Counter> AsWeak() { return weak_factory_.GetWeakPtr(); }
  void Invalidate() { weak_factory_.InvalidateWeakPtrs(); }

 private:
  int total_ = 0;
  // Declared last so that it is destroyed first, which invalidates the weak pointers before the
  // other members go.
  WeakPtrFactory<Counter> weak_factory_{this};
};

class RefCountedCounter : public RefCountedThreadSafe<RefCountedCounter> {
 public:
  explicit RefCountedCounter(bool* destroyed) : destroyed_(destroyed) {}
  void Add(int n) { total_ += n; }
  int total() const { return total_; }

 private:
  // The destructor is private, and the base class needs access to delete the object when the last
  // reference is released.
  friend class RefCountedThreadSafe<RefCountedCounter>;
  ~RefCountedCounter() { *destroyed_ = true; }

  bool* destroyed_;
  int total_ = 0;
};

int ReadTotal(RefCountedCounter* counter) {
  return counter->total();
}

// Counts copies and moves of itself, to check how Bind stores values.
struct CopyCounter {
  CopyCounter(int* copies, int* moves) : copies(copies), moves(moves) {}
  // The pointers are shared by all copies, so copies and moves made inside the callback add to the
  // same two totals.
  CopyCounter(const CopyCounter& other)
      : copies(other.copies), moves(other.moves) {
    ++*copies;
  }
  CopyCounter(CopyCounter&& other) : copies(other.copies), moves(other.moves) {
    ++*moves;
  }
  int* copies;
  int* moves;
};

void TakeByConstRef(const CopyCounter&) {}
void TakeByValue(CopyCounter) {}

class DeleteRecorder {
 public:
  explicit DeleteRecorder(bool* deleted) : deleted_(deleted) {}
  ~DeleteRecorder() { *deleted_ = true; }

 private:
  bool* deleted_;
};

void TakeRecorder(DeleteRecorder*) {}

TEST(BindTest, BindsAnyNumberOfLeadingArguments) {
  EXPECT_EQ(123, Bind(&Sum).Run(1, 2, 3));
  EXPECT_EQ(123, Bind(&Sum, 1).Run(2, 3));
  EXPECT_EQ(123, Bind(&Sum, 1, 2).Run(3));
  EXPECT_EQ(123, Bind(&Sum, 1, 2, 3).Run());
  // Values convert to the parameter types when called.
  EXPECT_EQ("ab", Bind(&Join, "a").Run("b"));
}

TEST(BindTest, MethodsTakeTheirReceiverFirst) {
  Counter counter;
  Bind(&Counter::Add, Unretained(&counter)).Run(5);
  // A plain pointer compiles here because Counter is not reference counted. Together with the 5
  // above, the total becomes 7.
  Bind(&Counter::Add, &counter, 2).Run();
  EXPECT_EQ(7, Bind(&Counter::Get, Unretained(&counter)).Run());
  // An unbound receiver is the first argument of Run().
  Callback<int(Counter*, int)> add_and_get = Bind(&Counter::AddAndGet);
  EXPECT_EQ(10, add_and_get.Run(&counter, 3));
  Callback<int(const Counter*)> get = Bind(&Counter::Get);
  EXPECT_EQ(10, get.Run(&counter));
}

TEST(BindTest, RefCountedReceiverIsKeptAlive) {
  bool destroyed = false;
  Closure by_raw_pointer;
  Closure by_scoped_refptr;
  {
    scoped_refptr<RefCountedCounter> counter =
        new RefCountedCounter(&destroyed);
    // The stored type becomes scoped_refptr, so this callback holds a reference of its own
    // although it was given a raw pointer.
    by_raw_pointer = Bind(&RefCountedCounter::Add, counter.get(), 1);
    by_scoped_refptr = Bind(&RefCountedCounter::Add, counter, 10);
  }
  // |counter| has left its scope, so only the two callbacks hold references now. Each Reset()
  // below drops one, and the second destroys the object.
  EXPECT_FALSE(destroyed);
  by_raw_pointer.Run();
  by_scoped_refptr.Run();
  by_raw_pointer.Reset();
  EXPECT_FALSE(destroyed);
  by_scoped_refptr.Reset();
  EXPECT_TRUE(destroyed);
}

TEST(BindTest, UnretainedTakesNoReference) {
  bool destroyed = false;
  scoped_refptr<RefCountedCounter> counter = new RefCountedCounter(&destroyed);
  Closure add = Bind(&RefCountedCounter::Add, Unretained(counter.get()), 4);
  // |counter| still holds the only reference, so binding added none.
  EXPECT_TRUE(counter->HasOneRef());
  add.Run();
  EXPECT_EQ(4, counter->total());
}

TEST(BindTest, RetainedRefKeepsAReferenceAndPassesThePointer) {
  bool destroyed = false;
  RefCountedCounter* raw = new RefCountedCounter(&destroyed);
  Callback<int()> read;
  {
    scoped_refptr<RefCountedCounter> counter = raw;
    counter->Add(8);
    // The reference taken here outlives the block, while ReadTotal still receives a plain
    // RefCountedCounter*.
    read = Bind(&ReadTotal, RetainedRef(counter));
  }
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(8, read.Run());
  read.Reset();
  EXPECT_TRUE(destroyed);
}

TEST(BindTest, OwnedIsDeletedWithTheLastCallback) {
  bool deleted = false;
  Closure callback = Bind(&TakeRecorder, Owned(new DeleteRecorder(&deleted)));
  // Both handles share one bind state and thus one owned object, which is deleted when the second
  // handle is reset.
  Closure copy = callback;
  callback.Run();
  callback.Reset();
  EXPECT_FALSE(deleted);
  copy.Run();
  EXPECT_FALSE(deleted);
  copy.Reset();
  EXPECT_TRUE(deleted);
}

TEST(BindTest, PassedMovesTheValueIntoTheCall) {
  std::unique_ptr<int> value(new int(7));
  Callback<int()> by_pointer = Bind(&Deref, Passed(&value));
  // The value leaves |value| at the time of binding, not when the callback runs.
  EXPECT_FALSE(value);
  EXPECT_EQ(7, by_pointer.Run());

  Callback<int()> by_rvalue =
      Bind(&Deref, Passed(std::unique_ptr<int>(new int(9))));
  EXPECT_EQ(9, by_rvalue.Run());
}

TEST(BindTest, MoveOnlyUnboundArgumentsAreForwarded) {
  Callback<int(std::unique_ptr<int>)> deref = Bind(&Deref);
  EXPECT_EQ(3, deref.Run(std::unique_ptr<int>(new int(3))));
}

TEST(BindTest, ConstRefSeesTheCurrentValue) {
  int value = 1;
  Callback<int()> by_copy = Bind(&ReadConstRef, value);
  Callback<int()> by_ref = Bind(&ReadConstRef, ConstRef(value));
  // Changed between binding and running: the copy was taken at 1, while the reference reads 2.
  value = 2;
  EXPECT_EQ(1, by_copy.Run());
  EXPECT_EQ(2, by_ref.Run());
}

TEST(BindTest, BoundValuesAreStoredOnceAndPassedByConstReference) {
  struct Case {
    bool bind_rvalue;
    bool call_by_value;
    int copies;
    int moves;
  } cases[] = {
      // Binding an lvalue copies it into the callback; an rvalue is moved.
      // A const-reference parameter gets the stored value itself; a value
      // parameter a copy per run.
      {false, false, 1, 0},
      {true, false, 0, 1},
      {false, true, 2, 0},
      {true, true, 1, 1},
  };
  for (const Case& c : cases) {
    int copies = 0;
    int moves = 0;
    CopyCounter counter(&copies, &moves);
    Closure callback;
    if (c.call_by_value) {
      // Both branches give a Closure, and assigning it moves only the handle. The bound
      // CopyCounter stays where it is, so the assignment does not affect the counts.
      callback = c.bind_rvalue ? Bind(&TakeByValue, std::move(counter))
                               : Bind(&TakeByValue, counter);
    } else {
      callback = c.bind_rvalue ? Bind(&TakeByConstRef, std::move(counter))
                               : Bind(&TakeByConstRef, counter);
    }
    // The stored value is const, so a by-value parameter has to copy it. An lvalue case thus
    // counts 1 at binding plus 1 here, 2 in all; an rvalue case has 1 move and 1 copy.
    callback.Run();
    EXPECT_EQ(c.copies, copies) << c.bind_rvalue << c.call_by_value;
    EXPECT_EQ(c.moves, moves) << c.bind_rvalue << c.call_by_value;
  }
}

TEST(BindTest, PointersAreBoundAsPointers) {
  int value = 0;
  Closure increment = Bind(&Increment, &value);
  increment.Run();
  increment.Run();
  EXPECT_EQ(2, value);
}

TEST(BindTest, IgnoreResultDropsTheReturnValue) {
  Counter counter;
  Closure add =
      Bind(IgnoreResult(&Counter::AddAndGet), Unretained(&counter), 4);
  add.Run();
  EXPECT_EQ(4, counter.Get());
  Callback<void(int, int, int)> sum = Bind(IgnoreResult(&Sum));
  sum.Run(1, 2, 3);
}

TEST(BindTest, BindingACallbackBindsMoreOfItsArguments) {
  Callback<int(int, int)> first = Bind(&Sum, 4);
  Callback<int(int)> second = Bind(first, 5);
  Callback<int()> third = Bind(second, 6);
  // Each callback puts its bound value in front of what it is given: |third| passes 6, |second|
  // makes it (5, 6), |first| makes it (4, 5, 6).
  EXPECT_EQ(456, third.Run());
}

TEST(BindTest, CapturelessLambdas) {
  Callback<int(int)> twice = Bind([](int a, int b) { return a * b; }, 2);
  EXPECT_EQ(14, twice.Run(7));
}

TEST(BindTest, WeakReceiverCancelsTheCall) {
  Closure add;
  Closure add_ignoring_result;
  // Keeps the total beyond the block, since |counter| can't be read after it ends.
  int last_total = 0;
  {
    Counter counter;
    add = Bind(&Counter::Add, counter.AsWeak(), 1);
    add_ignoring_result =
        Bind(IgnoreResult(&Counter::AddAndGet), counter.AsWeak(), 10);
    EXPECT_FALSE(add.IsCancelled());
    EXPECT_FALSE(add_ignoring_result.IsCancelled());
    add.Run();
    add_ignoring_result.Run();
    last_total = counter.Get();
  }
  EXPECT_EQ(11, last_total);
  // The counter is gone: both report cancelled and running does nothing.
  EXPECT_TRUE(add.IsCancelled());
  EXPECT_TRUE(add_ignoring_result.IsCancelled());
  add.Run();
  add_ignoring_result.Run();
}

TEST(BindTest, InvalidatedWeakReceiverIsSkipped) {
  Counter counter;
  // Only the receiver is bound, so the callback still takes |n| and shows that cancellation also
  // works with unbound arguments.
  Callback<void(int)> add = Bind(&Counter::Add, counter.AsWeak());
  add.Run(2);
  counter.Invalidate();
  EXPECT_TRUE(add.IsCancelled());
  // Skipped, so the total stays 2 although |counter| itself still exists.
  add.Run(5);
  EXPECT_EQ(2, counter.Get());
  // Weak pointers made after the invalidation work again.
  Bind(&Counter::Add, counter.AsWeak()).Run(3);
  EXPECT_EQ(5, counter.Get());
}

}  // namespace
}  // namespace base
