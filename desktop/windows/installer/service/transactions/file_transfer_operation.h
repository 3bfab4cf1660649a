// What copying and moving a file have in common: the destination is made
// ready first (its folder created, an old file there moved aside) through
// sub-operations, and a read-only source is made writable for the transfer.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_TRANSFER_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_TRANSFER_OPERATION_H_

#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

class FileTransferOperation : public Operation {
 public:
  ~FileTransferOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;

  const base::FilePath& source() const { return source_; }
  const base::FilePath& destination() const { return destination_; }
  bool done() const { return done_; }

 protected:
  FileTransferOperation(const base::FilePath& source,
                        const base::FilePath& destination);

  // Logs what is about to happen.
  virtual void LogTransfer() const = 0;

  // Copies or moves the source to the destination.
  virtual bool Transfer() = 0;

  // Gives the source back the read-only attribute that Do() took away, so
  // that a rollback leaves it as it was.
  void RestoreSourceReadOnly();

  bool done_;

 private:
  const base::FilePath source_;
  const base::FilePath destination_;
  bool cleared_source_read_only_;

  DISALLOW_COPY_AND_ASSIGN(FileTransferOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_TRANSFER_OPERATION_H_
