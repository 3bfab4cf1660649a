/*
 * Supplies the move itself to the base class's Do(), and on rollback moves the file back before
 * the source's read-only attribute is restored.
 */
#include "desktop/windows/installer/service/transactions/move_file_operation.h"

#include "base/files/file_util.h"
#include "base/logging.h"

namespace installer {

MoveFileOperation::MoveFileOperation(const base::FilePath& source,
                                     const base::FilePath& destination)
    : FileTransferOperation(source, destination) {}

MoveFileOperation::~MoveFileOperation() {}

void MoveFileOperation::Rollback() {
  if (done_) {
    base::internal::MoveUnsafe(destination(), source());
    done_ = false;
  }
  // Outside the branch because a failed Do() may have cleared the attribute without moving
  // anything.
  RestoreSourceReadOnly();
}

void MoveFileOperation::LogTransfer() const {
  VLOG(1) << "Moving " << source() << "to" << destination();
}

bool MoveFileOperation::Transfer() {
  return base::internal::MoveUnsafe(source(), destination());
}

}  // namespace installer
