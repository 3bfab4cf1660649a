#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_FOLDER_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_FOLDER_OPERATION_H_

#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

// Creates a folder with every missing level above it. Rollback removes the
// levels it created, deepest first, as long as they are empty; the nearest
// ancestor that existed before stays.
class CreateFolderOperation : public Operation {
 public:
  explicit CreateFolderOperation(const base::FilePath& path);
  ~CreateFolderOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;
  void Rollback() override;

  const base::FilePath& path() const { return path_; }
  // The nearest ancestor that existed when Do() created the folder; empty
  // when Do() created nothing.
  const base::FilePath& existing_ancestor() const { return existing_ancestor_; }

 private:
  const base::FilePath path_;
  base::FilePath existing_ancestor_;

  DISALLOW_COPY_AND_ASSIGN(CreateFolderOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_FOLDER_OPERATION_H_
