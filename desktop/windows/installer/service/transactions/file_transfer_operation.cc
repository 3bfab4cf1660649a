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
  const base::FilePath folder = destination_.DirName();
  const DWORD folder_attributes = ::GetFileAttributesW(folder.value().c_str());
  if (folder_attributes == INVALID_FILE_ATTRIBUTES ||
      !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!ExecuteOperation(sub_ops,
                          std::make_unique<CreateFolderOperation>(folder))) {
      return false;
    }
  } else if (::GetFileAttributesW(destination_.value().c_str()) !=
             INVALID_FILE_ATTRIBUTES) {
    // The old file is moved aside, so that a rollback can put it back.
    if (!ExecuteOperation(sub_ops, std::make_unique<DeleteFileOperation>(
                                       destination_, false, false))) {
      return false;
    }
  }

  LogTransfer();

  const DWORD source_attributes = ::GetFileAttributesW(source_.value().c_str());
  if (source_attributes != INVALID_FILE_ATTRIBUTES &&
      (source_attributes & FILE_ATTRIBUTE_READONLY)) {
    if (::SetFileAttributesW(source_.value().c_str(),
                             source_attributes & ~FILE_ATTRIBUTE_READONLY)) {
      cleared_source_read_only_ = true;
    } else {
      LOG(ERROR) << "Couldn't clear RO attribute of " << source_;
    }
  }

  if (!Transfer()) {
    LOG(ERROR) << "File copy failed";
    return false;
  }
  VLOG(1) << "File copied successfully";
  done_ = true;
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
