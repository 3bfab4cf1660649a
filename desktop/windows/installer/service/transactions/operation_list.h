// The done list of a transaction and the three calls that drive it.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_LIST_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_LIST_H_

#include <stddef.h>

#include <memory>
#include <vector>

#include "base/macros.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

// The operations that completed, oldest first; the list owns them.
// Destroying the list commits them, oldest first, like DeleteOperations().
class OperationList {
 public:
  typedef std::vector<std::unique_ptr<Operation>>::const_iterator
      const_iterator;

  OperationList();
  ~OperationList();

  size_t size() const { return operations_.size(); }
  bool empty() const { return operations_.empty(); }
  size_t capacity() const { return operations_.capacity(); }
  Operation* operator[](size_t index) const { return operations_[index].get(); }
  const_iterator begin() const { return operations_.begin(); }
  const_iterator end() const { return operations_.end(); }

  void push_back(std::unique_ptr<Operation> operation);

 private:
  friend bool ExecuteOperation(OperationList*, std::unique_ptr<Operation>);
  friend void RollbackOperations(OperationList*);
  friend void DeleteOperations(OperationList*);

  // Destroys the operations oldest first and empties the list, keeping its
  // storage.
  void DestroyAll();

  std::vector<std::unique_ptr<Operation>> operations_;

  DISALLOW_COPY_AND_ASSIGN(OperationList);
};

// Runs |operation|'s Do(). On success appends the sub-operations it ran and
// then the operation itself to |done| and returns true. On failure undoes the
// operation and then its sub-operations (newest first), destroys them and
// returns false; |done| is unchanged. A null |operation| gives false.
bool ExecuteOperation(OperationList* done,
                      std::unique_ptr<Operation> operation);

// Undoes every operation of |done|, newest first, then destroys them oldest
// first. The list is left empty and may be used again.
void RollbackOperations(OperationList* done);

// Commits: destroys every operation of |done|, oldest first, without undoing
// it, and frees the list's storage.
void DeleteOperations(OperationList* done);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_LIST_H_
