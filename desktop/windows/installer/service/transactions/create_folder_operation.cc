#include "desktop/windows/installer/service/transactions/create_folder_operation.h"

#include <windows.h>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace installer {

CreateFolderOperation::CreateFolderOperation(const base::FilePath& path)
    : path_(path) {}

CreateFolderOperation::~CreateFolderOperation() {}

bool CreateFolderOperation::Do(OperationList* sub_ops) {
  VLOG(1) << "Attempting to create folder " << path_;
  if (base::DirectoryExists(path_)) {
    VLOG(1) << "Folder already exists";
    return true;
  }

  base::FilePath child = path_;
  for (;;) {
    const base::FilePath parent = child.DirName();
    if (base::DirectoryExists(parent)) {
      VLOG(1) << "Valid ancestor";
      // Remembered before creating: a creation that fails half way leaves
      // levels that the rollback must remove.
      existing_ancestor_ = parent;
      if (base::CreateDirectoryAndGetError(path_, nullptr)) {
        VLOG(1) << "Folder created successfully";
        return true;
      }
      break;
    }
    if (parent == child)
      break;
    child = parent;
  }
  LOG(ERROR) << "Failed folder creation";
  return false;
}

void CreateFolderOperation::Rollback() {
  if (existing_ancestor_.empty())
    return;
  base::FilePath folder = path_;
  while (folder != existing_ancestor_) {
    // A level that was never made (a creation that failed half way) is
    // skipped; one that holds anything stops the walk.
    if (::GetFileAttributesW(folder.value().c_str()) !=
            INVALID_FILE_ATTRIBUTES &&
        !::RemoveDirectoryW(folder.value().c_str())) {
      break;
    }
    const base::FilePath parent = folder.DirName();
    if (parent == folder)
      break;
    folder = parent;
  }
  existing_ancestor_.clear();
}

}  // namespace installer
