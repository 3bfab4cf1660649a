#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_REG_KEY_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_REG_KEY_OPERATION_H_

#include <stdint.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

struct SecurityInfo;

// One value of a deleted key.
struct SavedRegValue {
  SavedRegValue();
  ~SavedRegValue();

  base::string16 name;
  DWORD type;
  std::vector<uint8_t> data;
};

// What is needed to rebuild one deleted key.
struct SavedRegKey {
  SavedRegKey();
  ~SavedRegKey();

  // Relative to the root.
  base::string16 path;
  // Self-relative: owner, group, access list and integrity label.
  std::vector<uint8_t> security_descriptor;
  // The access list before a grant that the deletion needed.
  std::unique_ptr<SecurityInfo> security;
  std::vector<std::unique_ptr<SavedRegValue>> values;

 private:
  DISALLOW_COPY_AND_ASSIGN(SavedRegKey);
};

// Deletes a registry key with everything below it, saving each key's
// values and security first. Rollback rebuilds the tree; keys that still
// exist keep what they hold.
class DeleteRegKeyOperation : public Operation {
 public:
  DeleteRegKeyOperation(HKEY root, const base::string16& key_path);
  ~DeleteRegKeyOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;
  void Rollback() override;

  // Every key that Do() deleted or began to delete, each before its
  // subkeys.
  const std::vector<std::unique_ptr<SavedRegKey>>& saved() const {
    return saved_;
  }

  // Makes Do() delete each key with |delete_key| instead of RegDeleteKeyW
  // for the life of the object. For tests: no system makes a deletion fail
  // on demand.
  class ScopedDeleteKeyFunctionForTesting {
   public:
    explicit ScopedDeleteKeyFunctionForTesting(
        LONG (*delete_key)(HKEY root, const wchar_t* path));
    ~ScopedDeleteKeyFunctionForTesting();

   private:
    LONG (*const previous_)(HKEY root, const wchar_t* path);

    DISALLOW_COPY_AND_ASSIGN(ScopedDeleteKeyFunctionForTesting);
  };

 private:
  // The key path with the top key's name in the spelling the registry
  // stores; the path as given when the parent cannot be read.
  base::string16 GetStoredKeyPath() const;

  // Saves and deletes the key at |path| (relative to the root) and its
  // subkeys; |name| is its security object name.
  bool DeleteAndSaveRecursive(const base::string16& path,
                              const base::string16& name);

  const base::string16 key_path_;
  const HKEY root_;
  std::vector<std::unique_ptr<SavedRegKey>> saved_;

  DISALLOW_COPY_AND_ASSIGN(DeleteRegKeyOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_REG_KEY_OPERATION_H_
