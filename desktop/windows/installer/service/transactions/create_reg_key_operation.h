#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_REG_KEY_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_REG_KEY_OPERATION_H_

#include <windows.h>

#include <memory>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

struct SecurityInfo;

// Creates a registry key with every missing key above it. When the user may
// not create keys under the nearest existing ancestor, that right is granted
// for the life of the operation. Rollback deletes the topmost key it
// created, with everything below it.
class CreateRegKeyOperation : public Operation {
 public:
  CreateRegKeyOperation(HKEY root, const base::string16& key_path);
  ~CreateRegKeyOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;
  void Rollback() override;

  // The path of the topmost key that Do() had to create; empty when the key
  // existed.
  const base::string16& first_created() const { return first_created_; }

 private:
  const base::string16 key_path_;
  const HKEY root_;
  base::string16 first_created_;
  // The ancestor's access list before a temporary grant, written back on
  // destruction.
  std::unique_ptr<SecurityInfo> security_;

  DISALLOW_COPY_AND_ASSIGN(CreateRegKeyOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_REG_KEY_OPERATION_H_
