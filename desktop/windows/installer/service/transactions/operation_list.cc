#include "desktop/windows/installer/service/transactions/operation_list.h"

#include <utility>

namespace installer {

OperationList::OperationList() {}

OperationList::~OperationList() {
  DestroyAll();
}

void OperationList::push_back(std::unique_ptr<Operation> operation) {
  operations_.push_back(std::move(operation));
}

void OperationList::DestroyAll() {
  // The order matters to commits that act on shared folders, so it is fixed
  // here rather than left to the vector.
  for (std::unique_ptr<Operation>& operation : operations_)
    operation.reset();
  operations_.clear();
}

bool ExecuteOperation(OperationList* done,
                      std::unique_ptr<Operation> operation) {
  if (!done || !operation)
    return false;

  OperationList sub_ops;
  if (operation->Do(&sub_ops)) {
    for (std::unique_ptr<Operation>& sub_op : sub_ops.operations_)
      done->operations_.push_back(std::move(sub_op));
    sub_ops.operations_.clear();
    done->operations_.push_back(std::move(operation));
    return true;
  }

  // The failed operation goes first: it may stand on what its
  // sub-operations made (a value in a key that one of them created).
  operation->Rollback();
  RollbackOperations(&sub_ops);
  operation.reset();
  return false;
}

void RollbackOperations(OperationList* done) {
  if (!done)
    return;
  for (auto it = done->operations_.rbegin(); it != done->operations_.rend();
       ++it) {
    (*it)->Rollback();
  }
  done->DestroyAll();
}

void DeleteOperations(OperationList* done) {
  if (!done)
    return;
  done->DestroyAll();
  done->operations_.shrink_to_fit();
}

}  // namespace installer
