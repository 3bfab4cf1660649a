/*
 * Supplies the copy-specific steps of a FileTransferOperation: the copying itself, its log line
 * and the removal of the copy on rollback.
 */
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"

#include <windows.h>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace installer {

CopyFileOperation::CopyFileOperation(const base::FilePath& source,
                                     const base::FilePath& destination)
    : FileTransferOperation(source, destination) {}

CopyFileOperation::~CopyFileOperation() {}

void CopyFileOperation::Rollback() {
  // Without this check, a rollback after a failed transfer could delete a destination that this
  // operation never wrote. Clearing the flag makes a second call harmless to the file.
  if (done_) {
    base::DeleteFile(destination(), false);
    done_ = false;
  }
  // Runs even when nothing was copied, so it does not depend on done_.
  RestoreSourceReadOnly();
}

void CopyFileOperation::LogTransfer() const {
  VLOG(1) << "Copying " << source() << " to " << destination();
}

bool CopyFileOperation::Transfer() {
  return base::internal::CopyFileUnsafe(source(), destination());
}

bool CopyFileOperation::CanTransferToNewName() const {
  return true;
}

DWORD CopyFileOperation::TransferToNewName(bool source_read_only) {
  const DWORD error =
      base::internal::CopyFileToNewNameUnsafe(source(), destination());
  if (error != ERROR_SUCCESS || !source_read_only)
    return error;
  // The copy took the source's read-only attribute; a copy is never
  // read-only.
  const DWORD attributes = ::GetFileAttributesW(destination().value().c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set and would otherwise pass for read-only.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(destination().value().c_str(),
                         attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return ERROR_SUCCESS;
}

}  // namespace installer
