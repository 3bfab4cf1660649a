/*
 * Changes one registry value as an undoable step. Do() opens the key, has it created or widens its
 * access list if needed, saves the old type, bytes and stored name, then writes or deletes. The
 * flag changed_ links the two halves: it is set only after a successful write or delete, and
 * without it Rollback() does nothing. The access grant ends in the destructor, not in Rollback(),
 * so a rollback can still open the key with the granted rights while the object lives.
 */
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"

#include "base/logging.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/registry_key_path.h"

namespace installer {

namespace {

// Reading is needed as well as writing, because the old value is saved before it is replaced. The
// same mask serves the open, the access check and the grant.
const REGSAM kValueAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;

// An empty vector's data() need not be null, so a value without bytes is passed plainly as null
// with size 0.
const uint8_t* DataOrNull(const std::vector<uint8_t>& data) {
  return data.empty() ? nullptr : data.data();
}

}  // namespace

// A null |data| gives empty new data whatever |size| says. Until Do() has read a value, the old
// type says that there was none.
ChangeRegValueOperation::ChangeRegValueOperation(
    HKEY root,
    const base::string16& key_path,
    const base::string16& value_name,
    const void* data,
    DWORD type,
    DWORD size)
    : root_(root),
      key_path_(key_path),
      value_name_(value_name),
      old_type_(REG_DELETE_VALUE),
      new_type_(type),
      new_data_(static_cast<const uint8_t*>(data),
                static_cast<const uint8_t*>(data) + (data ? size : 0)),
      changed_(false) {}

// The saved access list exists only if Do() had to make a grant; otherwise the key's security is
// left alone.
ChangeRegValueOperation::~ChangeRegValueOperation() {
  if (security_)
    RestoreSecurity(&security_);
}

bool ChangeRegValueOperation::Do(OperationList* sub_ops) {
  VLOG(1) << "Attempting to change registry value at " << root_ << ": "
          << key_path_ << " - " << value_name_ << ". New Type:" << new_type_;

  base::win::RegKey key;
  LONG result = key.Open(root_, key_path_.c_str(), kValueAccess);
  if (result == ERROR_FILE_NOT_FOUND) {
    VLOG(1) << "Key does not exist,";
    if (new_type_ == REG_DELETE_VALUE) {
      VLOG(1) << "but we are trying to remove the value, nothing to do.";
      // This succeeds with changed_ still false: no key is created just to delete from it, and a
      // rollback has nothing to undo.
      return true;
    }
    VLOG(1) << "try to create it.";
    // The creation enters the list ahead of this operation, so a rollback undoes the value first
    // and the key after it.
    if (!ExecuteOperation(sub_ops, std::make_unique<CreateRegKeyOperation>(
                                       root_, key_path_))) {
      return false;
    }
    result = key.Open(root_, key_path_.c_str(), kValueAccess);
  }

  const base::string16 name = GetKeySecurityObjectName(root_, key_path_);
  const bool has_access =
      result == ERROR_SUCCESS && HasAccess(name, SE_REGISTRY_KEY, kValueAccess);
  if (!has_access) {
    if (result != ERROR_SUCCESS && result != ERROR_ACCESS_DENIED) {
      LOG(ERROR) << "Failed to open " << name;
      return false;
    }
    VLOG(1) << "We don't have enough permissions on the key.";
    // One grant per object: a second could replace the saved original list with the already
    // widened one.
    if (security_ ||
        !GrantAccessToCurrentUser(name, SE_REGISTRY_KEY, kValueAccess, false,
                                  &security_)) {
      LOG(ERROR) << "Failed to obtain sufficient permissions on " << name;
      return false;
    }
    // A handle keeps the rights it was opened with, so the grant takes effect only through a new
    // open.
    result = key.Open(root_, key_path_.c_str(), kValueAccess);
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to open " << name;
      return false;
    }
  }

  DWORD size = 0;
  // Without a buffer this only tells whether the value exists and how many bytes it needs.
  result = ::RegQueryValueExW(key.Handle(), value_name_.c_str(), nullptr,
                              nullptr, nullptr, &size);
  if (result == ERROR_FILE_NOT_FOUND) {
    VLOG(1) << "The value doesn't already exist.";
    old_type_ = REG_DELETE_VALUE;
  } else if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to read " << value_name_ << " from " << name;
    return false;
  } else {
    old_data_.resize(size);
    result = ::RegQueryValueExW(key.Handle(), value_name_.c_str(), nullptr,
                                &old_type_, old_data_.data(), &size);
    if (result != ERROR_SUCCESS) {
      // The old value is not known, so it must not be changed.
      old_type_ = REG_DELETE_VALUE;
      LOG(ERROR) << "Failed to read " << value_name_ << " from " << name
                 << " (but we succeeded before).";
      return false;
    }
    // The second read reports how many bytes it really filled, which may be fewer; a rollback must
    // write back exactly those.
    old_data_.resize(size);
    // Lookups ignore case, so the stored spelling is saved now, before a deletion loses it.
    old_name_ = GetStoredName(key.Handle(), RegistryNameKind::kValue,
                              CutAtNul(value_name_));
    VLOG(1) << "Value read successfully.";
  }

  if (new_type_ != REG_DELETE_VALUE) {
    result = ::RegSetValueExW(key.Handle(), value_name_.c_str(), 0, new_type_,
                              DataOrNull(new_data_),
                              static_cast<DWORD>(new_data_.size()));
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed writing " << value_name_ << " to " << name;
      return false;
    }
  } else {
    if (old_type_ == REG_DELETE_VALUE) {
      VLOG(1) << "We are supposed to remove the value. Nothing to do.";
      return true;
    }
    result = ::RegDeleteValueW(key.Handle(), value_name_.c_str());
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to remove " << value_name_ << " from " << name;
      return false;
    }
  }

  VLOG(1) << "Value changed successfully.";
  changed_ = true;
  return true;
}

void ChangeRegValueOperation::Rollback() {
  if (!changed_)
    return;
  changed_ = false;
  // Opened again by path: operations rolled back before this one may have
  // deleted and rebuilt the key, which a handle kept from Do() would no
  // longer reach.
  base::win::RegKey key;
  if (key.Open(root_, key_path_.c_str(), kValueAccess) != ERROR_SUCCESS)
    return;
  // Here old_name_ was never filled, and an empty name would address the key's default value, so
  // the deletion goes by value_name_.
  if (old_type_ == REG_DELETE_VALUE) {
    ::RegDeleteValueW(key.Handle(), value_name_.c_str());
  } else {
    // A deleted value comes back in its stored spelling.
    ::RegSetValueExW(key.Handle(), old_name_.c_str(), 0, old_type_,
                     DataOrNull(old_data_),
                     static_cast<DWORD>(old_data_.size()));
  }
}

}  // namespace installer
