#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_FILE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_FILE_OPERATION_H_

#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/installer/service/transactions/file_transfer_operation.h"

namespace installer {

// Copies one file to a full destination path, replacing a file that is
// there (which a rollback puts back) and creating missing folders. The copy
// is never read-only. Rollback removes the copy.
class CopyFileOperation : public FileTransferOperation {
 public:
  CopyFileOperation(const base::FilePath& source,
                    const base::FilePath& destination);
  ~CopyFileOperation() override;

  // Operation:
  void Rollback() override;

 private:
  // FileTransferOperation:
  void LogTransfer() const override;
  bool Transfer() override;
  bool CanTransferToNewName() const override;
  DWORD TransferToNewName(bool source_read_only) override;

  DISALLOW_COPY_AND_ASSIGN(CopyFileOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_FILE_OPERATION_H_
