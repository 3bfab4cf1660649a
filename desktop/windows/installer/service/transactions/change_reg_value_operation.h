#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CHANGE_REG_VALUE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CHANGE_REG_VALUE_OPERATION_H_

#include <stdint.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

struct SecurityInfo;

// A value type that stands for "no value": as the new type it asks for the
// value to be deleted; as the old type it records that there was none.
const DWORD REG_DELETE_VALUE = 0xFFFFFFFF;

// Sets or deletes one registry value. A missing key is created first (and
// removed again by a rollback); when the user lacks access to the key, it is
// granted for the life of the operation. Rollback puts the old value back,
// or deletes a value that did not exist.
class ChangeRegValueOperation : public Operation {
 public:
  // |value_name| is empty for the key's default value. |type| is the value
  // type, or REG_DELETE_VALUE with no data to delete the value. |data| is
  // copied.
  ChangeRegValueOperation(HKEY root,
                          const base::string16& key_path,
                          const base::string16& value_name,
                          const void* data,
                          DWORD type,
                          DWORD size);
  ~ChangeRegValueOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;
  void Rollback() override;

  bool changed() const { return changed_; }
  DWORD old_type() const { return old_type_; }

 private:
  const HKEY root_;
  const base::string16 key_path_;
  const base::string16 value_name_;
  // The old value's name as the key stored it, which may differ in case
  // from |value_name_|.
  base::string16 old_name_;
  DWORD old_type_;
  const DWORD new_type_;
  std::vector<uint8_t> old_data_;
  const std::vector<uint8_t> new_data_;
  bool changed_;
  // The key's access list before a temporary grant, written back on
  // destruction.
  std::unique_ptr<SecurityInfo> security_;

  DISALLOW_COPY_AND_ASSIGN(ChangeRegValueOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CHANGE_REG_VALUE_OPERATION_H_
