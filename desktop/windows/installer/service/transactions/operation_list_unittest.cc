/*
 * Checks the order in which the list runs, undoes and destroys operations. Fake operations write
 * each call to a journal owned by the fixture, and the tests compare that journal with the exact
 * sequence expected. Destruction is journaled too, since destroying an operation without a
 * rollback is what commits it.
 */
#include "desktop/windows/installer/service/transactions/operation_list.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes every call it receives into a shared journal: "do A", "rollback A",
// "destroy A".
class JournalOperation : public Operation {
 public:
  JournalOperation(const std::string& name,
                   std::vector<std::string>* journal,
                   bool succeed = true,
                   int sub_ops = 0)
      : name_(name), journal_(journal), succeed_(succeed), sub_ops_(sub_ops) {}
  ~JournalOperation() override { journal_->push_back("destroy " + name_); }

  bool Do(OperationList* sub_ops) override {
    journal_->push_back("do " + name_);
    // Sub-operations run even when this operation is going to fail, so a failure always has
    // finished work to undo. "B" with two of them runs "B1" and "B2", which succeed and have none
    // of their own.
    for (int i = 1; i <= sub_ops_; ++i) {
      EXPECT_TRUE(
          ExecuteOperation(sub_ops, std::make_unique<JournalOperation>(
                                        name_ + std::to_string(i), journal_)));
    }
    return succeed_;
  }
  void Rollback() override { journal_->push_back("rollback " + name_); }

 private:
  const std::string name_;
  // Not owned; the destructor writes here as well, so the journal must outlive the operation.
  std::vector<std::string>* const journal_;
  const bool succeed_;
  const int sub_ops_;
};

class OperationListTest : public testing::Test {
 protected:
  std::unique_ptr<Operation> Make(const std::string& name,
                                  bool succeed = true,
                                  int sub_ops = 0) {
    return std::make_unique<JournalOperation>(name, &journal_, succeed,
                                              sub_ops);
  }

  // Runs A, B and C into |list| and forgets the journal so far.
  void RunThree(OperationList* list) {
    for (const char* name : {"A", "B", "C"})
      ASSERT_TRUE(ExecuteOperation(list, Make(name)));
    // Drops "do A", "do B" and "do C", so that a test sees only what its own call causes.
    journal_.clear();
  }

  // As a fixture member it outlasts the lists local to a test body, whose destructors still write
  // to it.
  std::vector<std::string> journal_;
};

TEST_F(OperationListTest, NewListIsEmpty) {
  OperationList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(0u, list.size());
}

TEST_F(OperationListTest, SuccessAppendsSubOperationsBeforeTheOperation) {
  OperationList list;
  ASSERT_TRUE(ExecuteOperation(&list, Make("A")));
  ASSERT_TRUE(ExecuteOperation(&list, Make("B", true, 2)));

  ASSERT_EQ(4u, list.size());
  EXPECT_THAT(journal_, ElementsAre("do A", "do B", "do B1", "do B2"));
  // Nothing is undone or committed until the list is told so.
  journal_.clear();
  DeleteOperations(&list);
  // B1 and B2 come before B although B's Do() started first: an operation joins the list only
  // after its sub-operations.
  EXPECT_THAT(journal_, ElementsAre("destroy A", "destroy B1", "destroy B2",
                                    "destroy B"));
}

TEST_F(OperationListTest, NullOperationFails) {
  OperationList list;
  EXPECT_FALSE(ExecuteOperation(&list, nullptr));
  EXPECT_TRUE(list.empty());
}

TEST_F(OperationListTest, FailureUndoesTheOperationBeforeItsSubOperations) {
  OperationList list;
  ASSERT_TRUE(ExecuteOperation(&list, Make("A")));
  journal_.clear();

  EXPECT_FALSE(ExecuteOperation(&list, Make("B", false, 2)));

  // B is destroyed last because ExecuteOperation() keeps hold of it until its sub-operations are
  // rolled back and destroyed. A does not appear, as it stays in the done list.
  EXPECT_THAT(journal_, ElementsAre("do B", "do B1", "do B2", "rollback B",
                                    "rollback B2", "rollback B1", "destroy B1",
                                    "destroy B2", "destroy B"));
  ASSERT_EQ(1u, list.size());  // The done list is unchanged.
}

TEST_F(OperationListTest, RollbackOnEmptyListDoesNothing) {
  OperationList list;
  RollbackOperations(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_THAT(journal_, IsEmpty());
}

TEST_F(OperationListTest, RollbackUndoesNewestFirstThenDestroysOldestFirst) {
  OperationList list;
  RunThree(&list);
  const size_t capacity = list.capacity();

  RollbackOperations(&list);

  EXPECT_THAT(journal_, ElementsAre("rollback C", "rollback B", "rollback A",
                                    "destroy A", "destroy B", "destroy C"));
  EXPECT_TRUE(list.empty());
  // A rollback clears the vector without shrinking it, whereas DeleteOperations() also gives up
  // the storage.
  EXPECT_EQ(capacity, list.capacity());

  // The list can be used again.
  journal_.clear();
  ASSERT_TRUE(ExecuteOperation(&list, Make("D")));
  EXPECT_EQ(1u, list.size());
}

TEST_F(OperationListTest, DeleteCommitsOldestFirstWithoutRollback) {
  OperationList list;
  RunThree(&list);

  DeleteOperations(&list);

  EXPECT_THAT(journal_, ElementsAre("destroy A", "destroy B", "destroy C"));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(0u, list.capacity());
}

TEST_F(OperationListTest, DestroyingTheListCommitsOldestFirst) {
  {
    // The inner scope destroys the list before the journal is checked.
    OperationList list;
    RunThree(&list);
  }
  EXPECT_THAT(journal_, ElementsAre("destroy A", "destroy B", "destroy C"));
}

}  // namespace
}  // namespace installer
