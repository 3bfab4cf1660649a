/*
 * Runs notification passes over lists whose observers change them from inside their own callbacks.
 * Each recorder appends its id times 100 plus the value to one shared log, which shows who was
 * reached and in what order. The list stores bare pointers, so the recorders belong to the fixture
 * and outlive the lists, which are locals of the tests.
 */
#include "base/observer_list.h"

#include <functional>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

class Foo {
 public:
  virtual ~Foo() = default;
  virtual void Observe(int x) = 0;
};

// Records what it was told; may act on the list while notified.
class Recorder : public Foo {
 public:
  explicit Recorder(std::vector<int>* log, int id) : log_(log), id_(id) {}

  void Observe(int x) override {
    // Logged before the action runs, so the entry is there even when the action destroys the list.
    // Id 2 told 9 logs 209.
    log_->push_back(id_ * 100 + x);
    if (action_)
      action_();
  }

  void set_action(std::function<void()> action) { action_ = std::move(action); }

 private:
  std::vector<int>* log_;
  int id_;
  std::function<void()> action_;
};

void Notify(ObserverList<Foo>* list, int x) {
  for (Foo& observer : *list)
    observer.Observe(x);
}

class ObserverListTest : public testing::Test {
 protected:
  std::vector<int> log_;
  Recorder a_{&log_, 1};
  Recorder b_{&log_, 2};
  Recorder c_{&log_, 3};
};

TEST_F(ObserverListTest, NotifiesInOrderOfAddition) {
  ObserverList<Foo> list;
  EXPECT_FALSE(list.might_have_observers());
  list.AddObserver(&a_);
  list.AddObserver(&b_);
  list.AddObserver(&a_);  // Already present: ignored.
  EXPECT_TRUE(list.HasObserver(&a_));
  EXPECT_FALSE(list.HasObserver(&c_));
  Notify(&list, 1);
  EXPECT_EQ((std::vector<int>{101, 201}), log_);

  list.RemoveObserver(&a_);
  list.RemoveObserver(&c_);  // Absent: ignored.
  Notify(&list, 2);
  EXPECT_EQ((std::vector<int>{101, 201, 202}), log_);
}

TEST_F(ObserverListTest, ForEachObserverMacro) {
  ObserverList<Foo> list;
  list.AddObserver(&a_);
  list.AddObserver(&b_);
  FOR_EACH_OBSERVER(Foo, list, Observe(5));
  EXPECT_EQ((std::vector<int>{105, 205}), log_);
}

TEST_F(ObserverListTest, RemovalDuringNotification) {
  // In the first case, erasing a at once would shift b to index 0 while the walk steps to index 1,
  // and 201 would be lost; a blanked entry keeps the places. In the second, b is blank before the
  // walk gets there, so 201 is missing.
  struct Case {
    const char* name;
    int remover;  // 1 = a, 2 = b
    int removed;
    std::vector<int> first_pass;
    std::vector<int> second_pass;
  } cases[] = {
      {"removes itself", 1, 1, {101, 201, 301}, {202, 302}},
      {"removes a later one", 1, 2, {101, 301}, {102, 302}},
      {"removes an earlier one", 2, 1, {101, 201, 301}, {202, 302}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    Recorder* recorders[] = {nullptr, &a_, &b_, &c_};
    ObserverList<Foo> list;
    list.AddObserver(&a_);
    list.AddObserver(&b_);
    list.AddObserver(&c_);
    Recorder* removed = recorders[c.removed];
    recorders[c.remover]->set_action([&] { list.RemoveObserver(removed); });
    Notify(&list, 1);
    EXPECT_EQ(c.first_pass, log_);
    // The action refers to this round's |list| and |removed|, which are gone in the next round,
    // where the same recorder is notified again.
    recorders[c.remover]->set_action(nullptr);
    log_.clear();
    Notify(&list, 2);
    EXPECT_EQ(c.second_pass, log_);
    EXPECT_FALSE(list.HasObserver(removed));
  }
}

TEST_F(ObserverListTest, AddedDuringNotificationIsReachedInTheSamePass) {
  ObserverList<Foo> list;
  list.AddObserver(&a_);
  a_.set_action([&] { list.AddObserver(&b_); });
  // The walk goes by index and its limit follows the current size: 1 when a is told, 2 once b is
  // added.
  Notify(&list, 1);
  EXPECT_EQ((std::vector<int>{101, 201}), log_);
}

TEST_F(ObserverListTest, ExistingOnlyWaitsForTheNextPass) {
  ObserverList<Foo> list(ObserverList<Foo>::NOTIFY_EXISTING_ONLY);
  list.AddObserver(&a_);
  a_.set_action([&] { list.AddObserver(&b_); });
  // Here the limit stays at the size when the pass began, 1, so b at index 1 is out of reach.
  Notify(&list, 1);
  EXPECT_EQ((std::vector<int>{101}), log_);
  a_.set_action(nullptr);
  Notify(&list, 2);
  EXPECT_EQ((std::vector<int>{101, 102, 202}), log_);
}

TEST_F(ObserverListTest, NestedNotificationCompactsAtTheOutermostEnd) {
  ObserverList<Foo> list;
  list.AddObserver(&a_);
  list.AddObserver(&b_);
  list.AddObserver(&c_);
  bool nested = false;
  b_.set_action([&] {
    if (nested)
      return;
    nested = true;
    list.RemoveObserver(&a_);
    Notify(&list, 9);
  });
  Notify(&list, 1);
  // The inner pass logs 209 and 309 before the outer one goes on to 301. Compacting at the inner
  // end would move c from index 2 to 1, and the outer walk, stepping from 1 to 2, would miss it.
  EXPECT_EQ((std::vector<int>{101, 201, 209, 309, 301}), log_);
  EXPECT_FALSE(list.HasObserver(&a_));
  b_.set_action(nullptr);
  log_.clear();
  Notify(&list, 2);
  EXPECT_EQ((std::vector<int>{202, 302}), log_);
}

TEST_F(ObserverListTest, ClearDuringNotificationStopsIt) {
  ObserverList<Foo> list;
  list.AddObserver(&a_);
  list.AddObserver(&b_);
  a_.set_action([&] { list.Clear(); });
  Notify(&list, 1);
  EXPECT_EQ((std::vector<int>{101}), log_);
  // Blanked entries still count here, so this holds only once the end of the pass has compacted
  // them away.
  EXPECT_FALSE(list.might_have_observers());
}

TEST_F(ObserverListTest, ListDestroyedDuringNotification) {
  std::unique_ptr<ObserverList<Foo>> list(new ObserverList<Foo>);
  list->AddObserver(&a_);
  list->AddObserver(&b_);
  a_.set_action([&] { list.reset(); });
  ObserverList<Foo>* raw = list.get();
  // The loop takes its iterators once and does not read |raw| again. Once the list is destroyed,
  // the iterator's weak pointer is null, which compares equal to the end.
  for (Foo& observer : *raw)
    observer.Observe(1);
  EXPECT_EQ((std::vector<int>{101}), log_);
  EXPECT_FALSE(list);
}

}  // namespace
}  // namespace base
