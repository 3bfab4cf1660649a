#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"

#include <shlwapi.h>

#include "base/logging.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/transactions/registry_key_path.h"

namespace installer {

CreateRegKeyOperation::CreateRegKeyOperation(HKEY root,
                                             const base::string16& key_path)
    : key_path_(key_path), root_(root) {}

CreateRegKeyOperation::~CreateRegKeyOperation() {
  if (security_)
    RestoreSecurity(&security_);
}

bool CreateRegKeyOperation::Do(OperationList* sub_ops) {
  VLOG(1) << "Attempting to create registry key " << key_path_ << " under "
          << root_;

  base::win::RegKey key;
  LONG result = key.Open(root_, key_path_.c_str(), KEY_QUERY_VALUE);
  key.Close();
  if (result != ERROR_FILE_NOT_FOUND) {
    VLOG(1) << "The key already exists. No need to do anything.";
    return true;
  }

  base::string16 candidate = CutAtNul(key_path_);
  VLOG(1) << "Attempting to find the nearest existing ancestor.";
  base::string16 parent;
  for (;;) {
    parent = GetParentKeyPath(candidate);
    if (parent == candidate) {
      LOG(ERROR) << "No existing ancestor found.";
      return false;
    }
    // A key directly below the root: the root always exists, and its access
    // list is never widened.
    if (parent.empty())
      break;
    result = key.Open(root_, parent.c_str(), KEY_CREATE_SUB_KEY);
    key.Close();
    if (result == ERROR_SUCCESS || result == ERROR_ACCESS_DENIED)
      break;
    if (result != ERROR_FILE_NOT_FOUND) {
      LOG(ERROR) << "Existing ancestor could not be opened.";
      return false;
    }
    candidate = parent;
  }

  if (!parent.empty()) {
    VLOG(1) << "Ancestor found: " << parent;
    const base::string16 name = GetKeySecurityObjectName(root_, parent);
    // The check asks for what the grant gives: asking for more would grant
    // again at every sibling created under the same ancestor.
    if (result == ERROR_ACCESS_DENIED ||
        !HasAccess(name, SE_REGISTRY_KEY, KEY_CREATE_SUB_KEY)) {
      VLOG(1) << "No access to" << name;
      if (!GrantAccessToCurrentUser(name, SE_REGISTRY_KEY, KEY_CREATE_SUB_KEY,
                                    false, &security_)) {
        LOG(ERROR) << "Failed obtaining permissions on " << name;
        return false;
      }
    }
  }

  // Set before creating: a creation that fails half way may have made the
  // upper keys already. The keys are created asking only for what creating
  // needs: a new key under a widened ancestor may inherit no more.
  first_created_ = candidate;
  HKEY created = nullptr;
  result = ::RegCreateKeyExW(root_, key_path_.c_str(), 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY,
                             nullptr, &created, nullptr);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed creating key.";
    return false;
  }
  ::RegCloseKey(created);
  return true;
}

void CreateRegKeyOperation::Rollback() {
  if (first_created_.empty())
    return;
  ::SHDeleteKeyW(root_, first_created_.c_str());
  first_created_.clear();
}

}  // namespace installer
