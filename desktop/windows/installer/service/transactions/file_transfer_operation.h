// What copying and moving a file have in common: the destination is made
// ready first (its folder created, an old file there moved aside) through
// sub-operations, and a read-only source is made writable for the transfer.
// A transfer that can be told not to replace anything (a copy) is tried
// that way first, before the destination is looked at: in the common case,
// a new name in a folder that is there, that attempt is the whole work.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_TRANSFER_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_TRANSFER_OPERATION_H_

#include <windows.h>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

class FileTransferOperation : public Operation {
 public:
  ~FileTransferOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;

  // Only the first attempt of Do(): the transfer to a name that nothing has
  // yet, in a folder that is there, without looking at the destination or
  // preparing anything. True when it is done; Do() then returns true at
  // once and the operation is rolled back as a done one. False leaves the
  // destination as it was, for Do() to take the long way (or Rollback() to
  // give the source its read-only attribute back). Operations on distinct
  // sources and destinations may try this on several threads at once.
  [[nodiscard]] bool TryTransferToNewName();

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

  // Whether TransferToNewName() is tried before the destination is made
  // ready; false by default.
  virtual bool CanTransferToNewName() const;
  // Transfers the source to the destination unless something has that
  // name or its folder is missing: ERROR_SUCCESS, or the system's error.
  // |source_read_only| says whether the source still has the read-only
  // attribute (it could not be cleared).
  virtual DWORD TransferToNewName(bool source_read_only);

  // Gives the source back the read-only attribute that Do() took away, so
  // that a rollback leaves it as it was.
  void RestoreSourceReadOnly();

  bool done_;

 private:
  // The destination's folder made, or else an old file there moved aside;
  // false when that failed.
  bool PrepareDestination(OperationList* sub_ops);
  // Clears the source's read-only attribute when |attributes| (read from
  // the source) have it; whether the source is still read-only.
  bool ClearSourceReadOnly(DWORD attributes);

  const base::FilePath source_;
  const base::FilePath destination_;
  bool cleared_source_read_only_;
  // TryTransferToNewName() ran; Do() does not try again.
  bool tried_new_name_ = false;

  DISALLOW_COPY_AND_ASSIGN(FileTransferOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_TRANSFER_OPERATION_H_
