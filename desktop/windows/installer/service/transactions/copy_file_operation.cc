#include "desktop/windows/installer/service/transactions/copy_file_operation.h"

#include "base/files/file_util.h"
#include "base/logging.h"

namespace installer {

CopyFileOperation::CopyFileOperation(const base::FilePath& source,
                                     const base::FilePath& destination)
    : FileTransferOperation(source, destination) {}

CopyFileOperation::~CopyFileOperation() {}

void CopyFileOperation::Rollback() {
  if (done_) {
    base::DeleteFile(destination(), false);
    done_ = false;
  }
  RestoreSourceReadOnly();
}

void CopyFileOperation::LogTransfer() const {
  VLOG(1) << "Copying " << source() << " to " << destination();
}

bool CopyFileOperation::Transfer() {
  return base::internal::CopyFileUnsafe(source(), destination());
}

}  // namespace installer
