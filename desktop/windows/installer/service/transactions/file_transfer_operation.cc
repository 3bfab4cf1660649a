#include "desktop/windows/installer/service/transactions/file_transfer_operation.h"

#include <windows.h>

#include <memory>

#include "base/logging.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"

namespace installer {

FileTransferOperation::FileTransferOperation(const base::FilePath& source,
                                             const base::FilePath& destination)
    : done_(false),
      source_(source),
      destination_(destination),
      cleared_source_read_only_(false) {}

FileTransferOperation::~FileTransferOperation() {}

bool FileTransferOperation::Do(OperationList* sub_ops) {
  // Looking at the destination first is no cheap question everywhere (a
  // file system that matches names without case may read the whole folder
  // to learn that a name is missing), and a new name in a folder that is
  // there, the common case, needs nothing prepared: the transfer itself,
  // told not to replace anything, tells that case from the others.
  if (done_ || TryTransferToNewName())
    return true;
  // Any other answer goes the long way, which either makes the destination
  // ready or fails where it would have failed anyway.
  if (!PrepareDestination(sub_ops))
    return false;
  // The attempt above logged and cleared the source's attribute already.
  if (!tried_new_name_) {
    LogTransfer();
    ClearSourceReadOnly(::GetFileAttributesW(source_.value().c_str()));
  }
  if (!Transfer()) {
    LOG(ERROR) << "File copy failed";
    return false;
  }
  VLOG(1) << "File copied successfully";
  done_ = true;
  return true;
}

bool FileTransferOperation::TryTransferToNewName() {
  if (tried_new_name_ || done_ || !CanTransferToNewName())
    return done_;
  tried_new_name_ = true;
  LogTransfer();
  const bool source_read_only =
      ClearSourceReadOnly(::GetFileAttributesW(source_.value().c_str()));
  if (TransferToNewName(source_read_only) != ERROR_SUCCESS)
    return false;
  VLOG(1) << "File copied successfully";
  done_ = true;
  return true;
}

bool FileTransferOperation::CanTransferToNewName() const {
  return false;
}

DWORD FileTransferOperation::TransferToNewName(bool source_read_only) {
  return ERROR_NOT_SUPPORTED;
}

bool FileTransferOperation::PrepareDestination(OperationList* sub_ops) {
  const base::FilePath folder = destination_.DirName();
  const DWORD folder_attributes = ::GetFileAttributesW(folder.value().c_str());
  if (folder_attributes == INVALID_FILE_ATTRIBUTES ||
      !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return ExecuteOperation(sub_ops,
                            std::make_unique<CreateFolderOperation>(folder));
  }
  if (::GetFileAttributesW(destination_.value().c_str()) !=
      INVALID_FILE_ATTRIBUTES) {
    // The old file is moved aside, so that a rollback can put it back.
    return ExecuteOperation(sub_ops, std::make_unique<DeleteFileOperation>(
                                         destination_, false, false));
  }
  return true;
}

bool FileTransferOperation::ClearSourceReadOnly(DWORD attributes) {
  if (cleared_source_read_only_ || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  if (::SetFileAttributesW(source_.value().c_str(),
                           attributes & ~FILE_ATTRIBUTE_READONLY)) {
    cleared_source_read_only_ = true;
    return false;
  }
  LOG(ERROR) << "Couldn't clear RO attribute of " << source_;
  return true;
}

void FileTransferOperation::RestoreSourceReadOnly() {
  if (!cleared_source_read_only_)
    return;
  const DWORD attributes = ::GetFileAttributesW(source_.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    ::SetFileAttributesW(source_.value().c_str(),
                         attributes | FILE_ATTRIBUTE_READONLY);
  }
  cleared_source_read_only_ = false;
}

}  // namespace installer
