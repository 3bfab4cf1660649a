/*
 * Tests the reference counts together with scoped_refptr, which takes and drops the references.
 * The helper classes add to an outside counter in their destructors, so a test can tell how often
 * an object was destroyed after the object itself is gone. Later tests release from several
 * threads, replace the destruction traits and share a plain value through RefCountedData.
 */
#include "base/memory/ref_counted.h"

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

class SelfCounting : public RefCounted<SelfCounting> {
 public:
  explicit SelfCounting(int* destroyed) : destroyed_(destroyed) {}

 private:
  friend class RefCounted<SelfCounting>;
  // Private, so that a stray delete or a stack object does not compile; the friend declaration
  // lets RefCounted delete it.
  ~SelfCounting() { ++*destroyed_; }

  int* destroyed_;
};

class Base : public RefCountedThreadSafe<Base> {
 public:
  // The counter is atomic because the last reference may go on any thread.
  explicit Base(std::atomic<int>* destroyed) : destroyed_(destroyed) {}

 protected:
  friend class RefCountedThreadSafe<Base>;
  // Virtual, because the default traits delete through a const Base pointer even when the object
  // is a Derived.
  virtual ~Base() { ++*destroyed_; }

 private:
  std::atomic<int>* destroyed_;
};

class Derived : public Base {
 public:
  explicit Derived(std::atomic<int>* destroyed) : Base(destroyed) {}

 private:
  ~Derived() override = default;
};

TEST(RefCountedTest, LastReferenceDestroysOnce) {
  int destroyed = 0;
  {
    // The new object has a count of 0; taking the raw pointer raises it to 1.
    scoped_refptr<SelfCounting> first = new SelfCounting(&destroyed);
    EXPECT_TRUE(first->HasOneRef());
    {
      scoped_refptr<SelfCounting> second = first;
      EXPECT_FALSE(first->HasOneRef());
    }
    EXPECT_TRUE(first->HasOneRef());
    EXPECT_EQ(0, destroyed);
  }
  EXPECT_EQ(1, destroyed);
}

TEST(ScopedRefPtrTest, SelfAssignmentKeepsTheObject) {
  int destroyed = 0;
  scoped_refptr<SelfCounting> self = new SelfCounting(&destroyed);
  scoped_refptr<SelfCounting>& alias = self;
  // The by-value parameter raises the count to 2, the swap exchanges equal pointers, and the
  // parameter's destructor brings it back to 1.
  self = alias;
  EXPECT_EQ(0, destroyed);
  // This picks the raw pointer overload, which must add before it releases: 1, 2, 1. The other
  // order would reach 0 and delete the object while it is still in use.
  self = alias.get();
  EXPECT_EQ(0, destroyed);
  EXPECT_TRUE(self->HasOneRef());
}

TEST(ScopedRefPtrTest, AssignmentForms) {
  int destroyed = 0;
  SelfCounting* raw_b = new SelfCounting(&destroyed);
  scoped_refptr<SelfCounting> a = new SelfCounting(&destroyed);
  scoped_refptr<SelfCounting> b = raw_b;

  // Copy assignment releases the old object.
  a = b;
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(raw_b, a.get());

  // Move leaves the source empty without touching the count.
  scoped_refptr<SelfCounting> c = std::move(a);
  EXPECT_EQ(nullptr, a);
  EXPECT_FALSE(a);
  EXPECT_EQ(raw_b, c.get());

  // A swap exchanges the pointers and leaves both counts alone, so |a| holds the object again and
  // |c| is empty.
  c.swap(a);
  EXPECT_EQ(raw_b, a.get());
  EXPECT_EQ(nullptr, c.get());

  a = nullptr;
  EXPECT_EQ(1, destroyed);  // |b| still refers to it.
  b = nullptr;
  EXPECT_EQ(2, destroyed);
}

TEST(ScopedRefPtrTest, ComparisonsAndConversion) {
  std::atomic<int> destroyed{0};
  {
    Derived* raw = new Derived(&destroyed);
    scoped_refptr<Derived> derived = raw;
    scoped_refptr<Base> base = derived;  // Converting copy.
    EXPECT_TRUE(base == derived);
    EXPECT_TRUE(base == raw);
    EXPECT_TRUE(raw == base);
    EXPECT_TRUE(base != nullptr);
    EXPECT_FALSE(nullptr == base);

    scoped_refptr<Base> moved = std::move(derived);  // Converting move.
    EXPECT_EQ(nullptr, derived);
    EXPECT_EQ(raw, moved.get());

    std::ostringstream stream;
    stream << moved;
    std::ostringstream expected;
    // The stream operator prints the pointer as const void*, so the expected text has to be
    // formatted the same way.
    expected << static_cast<const void*>(raw);
    EXPECT_EQ(expected.str(), stream.str());
  }
  // Destroyed through the virtual destructor.
  EXPECT_EQ(1, destroyed);
}

TEST(RefCountedThreadSafeTest, ReleasesFromManyThreadsDestroyOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> destroyed{0};
  scoped_refptr<Base> object = MakeRefCounted<Base>(&destroyed);

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread owns one reference and churns on its own copies.
    threads.emplace_back([&go, ref = object]() mutable {
      // Waiting here lets the threads start churning together, so that their changes to the count
      // overlap.
      while (!go)
        std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // The count goes up and down by one, 8 * 2000 = 16000 times in all. |ref| keeps it above
        // zero, so no round can destroy the object.
        scoped_refptr<Base> copy = ref;
        copy = nullptr;
      }
      ref = nullptr;
    });
  }
  object = nullptr;  // The threads now hold the only references.
  // Set after |object| is cleared, so the final release happens on one of the threads.
  go = true;
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(1, destroyed);
}

// Traits that hand the object to a collector instead of deleting it.
class Collected;
// A global, because Destruct() is static and receives nothing but the object.
std::vector<const Collected*>* g_collected = nullptr;

struct CollectingTraits {
  static void Destruct(const Collected* object) {
    g_collected->push_back(object);
  }
};

class Collected : public RefCountedThreadSafe<Collected, CollectingTraits> {
 public:
  ~Collected() = default;
};

TEST(RefCountedThreadSafeTest, CustomTraitsDecideDestruction) {
  std::vector<const Collected*> collected;
  g_collected = &collected;
  // On the stack, which works because these traits never call delete. The references are counted
  // by hand: up to 2, then 1, then 0.
  Collected object;
  object.AddRef();
  object.AddRef();
  object.Release();
  EXPECT_TRUE(collected.empty());
  // The last release also sets in_dtor_ in DCHECK builds, which the destructor expects when
  // |object| leaves the scope.
  object.Release();
  ASSERT_EQ(1u, collected.size());
  EXPECT_EQ(&object, collected[0]);
  g_collected = nullptr;
}

TEST(RefCountedDataTest, SharesAValue) {
  scoped_refptr<RefCountedData<std::string>> data =
      new RefCountedData<std::string>("shared");
  scoped_refptr<RefCountedData<std::string>> other = data;
  // Both pointers refer to one holder, so a change made through |other| shows through |data|.
  other->data += " value";
  EXPECT_EQ("shared value", data->data);
  scoped_refptr<RefCountedData<int>> number = new RefCountedData<int>();
  EXPECT_EQ(0, number->data);  // Value-initialised.
}

}  // namespace
}  // namespace base
