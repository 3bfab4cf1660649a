// One undoable change to the system (a file, a folder, a registry key or
// value). An installation runs its changes through ExecuteOperation() into an
// OperationList and then either rolls the whole list back or commits it:
//
//   OperationList done;
//   if (!ExecuteOperation(&done, std::make_unique<CopyFileOperation>(a, b)) ||
//       !ExecuteOperation(&done, std::make_unique<...>(...))) {
//     RollbackOperations(&done);  // Everything undone, newest first.
//     return false;
//   }
//   DeleteOperations(&done);  // Everything made final.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_H_

namespace installer {

class OperationList;

class Operation {
 public:
  // Commits: makes final whatever Do() did, unless Rollback() ran (for
  // example, removes a file that was only moved aside).
  virtual ~Operation() {}

  // Makes the change. Whatever must be done first (a folder or key to
  // create, an old file to move away) is done by operations that Do()
  // creates and runs with ExecuteOperation() into |sub_ops|. True on
  // success; the cause of a failure is logged.
  virtual bool Do(OperationList* sub_ops) = 0;

  // Undoes what Do() did, and nothing when Do() changed nothing, so it is
  // safe after a failed Do(). Failures are skipped silently.
  virtual void Rollback() = 0;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_H_
