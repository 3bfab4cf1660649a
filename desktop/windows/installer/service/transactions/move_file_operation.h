#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_MOVE_FILE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_MOVE_FILE_OPERATION_H_

#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/installer/service/transactions/file_transfer_operation.h"

namespace installer {

// Moves one file to a full destination path, replacing a file that is there
// (which a rollback puts back) and creating missing folders. Rollback moves
// the file back.
class MoveFileOperation : public FileTransferOperation {
 public:
  MoveFileOperation(const base::FilePath& source,
                    const base::FilePath& destination);
  ~MoveFileOperation() override;

  // Operation:
  void Rollback() override;

 private:
  // FileTransferOperation:
  void LogTransfer() const override;
  bool Transfer() override;

  DISALLOW_COPY_AND_ASSIGN(MoveFileOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_MOVE_FILE_OPERATION_H_
