/*
 * Deletes a registry key depth first and keeps enough of each key in memory to rebuild it. Do()
 * turns away a path that names the root, probes whether the key exists and hands the stored
 * spelling to DeleteAndSaveRecursive(), which records a key in |saved_| before it goes into the
 * subkeys and deletes the key on the way back. Rollback() walks |saved_| from the front and so
 * depends on that order. A failed Do() undoes nothing itself: |saved_| then holds what was deleted
 * or begun, and the caller has to run Rollback().
 */
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"

#include <utility>

#include "base/logging.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/transactions/registry_key_path.h"

namespace installer {

namespace {

// What saving and deleting a key needs: KEY_QUERY_VALUE, KEY_SET_VALUE,
// KEY_CREATE_SUB_KEY, KEY_ENUMERATE_SUB_KEYS, KEY_NOTIFY, DELETE and
// READ_CONTROL.
const REGSAM kDeleteAccess = 0x3001F;
// KEY_READ | DELETE.
const ACCESS_MASK kRequiredAccess = 0x30019;
// The audit list is left out: reading it takes a privilege and an access right beyond
// kDeleteAccess. The integrity label lives in the same list but needs just READ_CONTROL.
const SECURITY_INFORMATION kSavedSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
    DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

// Null means the real RegDeleteKeyW. The pointer is global, so while it is set it affects each
// operation in the process.
LONG (*g_delete_key_for_testing)(HKEY, const wchar_t*) = nullptr;

// RegDeleteKeyW refuses a key that still has subkeys, which is why the walk below empties a key
// before it calls this.
LONG DeleteKey(HKEY root, const wchar_t* path) {
  return g_delete_key_for_testing ? g_delete_key_for_testing(root, path)
                                  : ::RegDeleteKeyW(root, path);
}

}  // namespace

SavedRegValue::SavedRegValue() : type(REG_NONE) {}
SavedRegValue::~SavedRegValue() {}

SavedRegKey::SavedRegKey() {}
SavedRegKey::~SavedRegKey() {}

DeleteRegKeyOperation::DeleteRegKeyOperation(HKEY root,
                                             const base::string16& key_path)
    : key_path_(key_path), root_(root) {}

DeleteRegKeyOperation::~DeleteRegKeyOperation() {}

DeleteRegKeyOperation::ScopedDeleteKeyFunctionForTesting::
    ScopedDeleteKeyFunctionForTesting(LONG (*delete_key)(HKEY root,
                                                         const wchar_t* path))
    : previous_(g_delete_key_for_testing) {
  // The earlier function is kept in |previous_|, so nested scopes unwind correctly as long as they
  // end in reverse order.
  g_delete_key_for_testing = delete_key;
}

DeleteRegKeyOperation::ScopedDeleteKeyFunctionForTesting::
    ~ScopedDeleteKeyFunctionForTesting() {
  g_delete_key_for_testing = previous_;
}

bool DeleteRegKeyOperation::Do(OperationList* sub_ops) {
  VLOG(1) << "Attempting to delete registry key " << key_path_ << " under "
          << root_;
  const base::string16 name = GetKeySecurityObjectName(root_, key_path_);
  // An empty path names the root itself: everything below it would go.
  if (CutAtNul(key_path_).find_first_not_of(L'\\') == base::string16::npos) {
    // The test above covers L"" as well as L"\\". It looks at the path up to the first NUL because
    // the registry calls, given c_str(), stop there too.
    LOG(ERROR) << "Refusing to delete the root key " << name;
    return false;
  }

  base::win::RegKey key;
  // This open just asks whether the key exists, so it requests very little access.
  LONG result = key.Open(root_, key_path_.c_str(), KEY_QUERY_VALUE);
  key.Close();
  // A missing key counts as success and leaves |saved_| empty, so a later rollback creates
  // nothing.
  if (result == ERROR_FILE_NOT_FOUND) {
    VLOG(1) << "Key does not exist. Nothing to do.";
    return true;
  }
  // Access denied still proves that the key is there, and the recursive step can grant itself the
  // rights it lacks.
  if (result == ERROR_SUCCESS || result == ERROR_ACCESS_DENIED)
    return DeleteAndSaveRecursive(GetStoredKeyPath(), name);
  LOG(ERROR) << "Failed to open key " << name;
  return false;
}

// For L"Software\\FOO" stored as L"Foo" the result is L"Software\\Foo". Just the last name is
// looked up; the parent part stays as the caller wrote it.
base::string16 DeleteRegKeyOperation::GetStoredKeyPath() const {
  const base::string16 path = CutAtNul(key_path_);
  const base::string16 parent = GetParentKeyPath(path);
  const base::string16 leaf = GetKeyName(path);
  // The subkeys are saved as enumerated; only the top key's name comes from
  // the caller, and a rollback would recreate it in the caller's spelling.
  base::win::RegKey parent_key;
  if (parent_key.Open(root_, parent.c_str(),
                      KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS) !=
      ERROR_SUCCESS) {
    return key_path_;
  }
  return AppendKeyPath(parent, GetStoredName(parent_key.Handle(),
                                             RegistryNameKind::kSubkey, leaf));
}

// Stops at the first failure and returns false at each level above, leaving the records made so
// far for Rollback(). The two strings grow in step: |path| goes to the registry calls, |name| to
// the security helpers and the log.
bool DeleteRegKeyOperation::DeleteAndSaveRecursive(const base::string16& path,
                                                   const base::string16& name) {
  VLOG(1) << "DeleteAndSaveRecursive : " << path;
  std::unique_ptr<SavedRegKey> record = std::make_unique<SavedRegKey>();
  record->path = path;

  base::win::RegKey key;
  LONG result = key.Open(root_, path.c_str(), kDeleteAccess);
  if (result != ERROR_SUCCESS ||
      !HasAccess(name, SE_REGISTRY_KEY, kRequiredAccess)) {
    // Access denied is the one open error that a grant can cure.
    if (result != ERROR_SUCCESS && result != ERROR_ACCESS_DENIED) {
      LOG(ERROR) << "Failed to open key " << name;
      return false;
    }
    VLOG(1) << "Insufficient permissions on the key";
    // Temporary, so that a rollback can give the rebuilt key its old access
    // list back.
    if (!GrantAccessToCurrentUser(name, SE_REGISTRY_KEY, kDeleteAccess, false,
                                  &record->security)) {
      LOG(ERROR) << "Unable to obtain sufficient permissions on key" << name;
      return false;
    }
    // A handle's rights are fixed when it is opened, so the new grant takes effect with a fresh
    // open.
    result = key.Open(root_, path.c_str(), kDeleteAccess);
  }
  // From here on a rollback must see the key, if only to restore its access
  // list; while the key exists, the rollback leaves its contents alone.
  SavedRegKey* saved = record.get();
  saved_.push_back(std::move(record));
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to open key " << name;
    return false;
  }

  DWORD descriptor_size = 0;
  // The first call passes no buffer and just learns the size. If a grant was needed, the
  // descriptor read here already contains it; the old access list is in |security|, which
  // Rollback() applies last.
  result = ::RegGetKeySecurity(key.Handle(), kSavedSecurity, nullptr,
                               &descriptor_size);
  if (result != ERROR_SUCCESS && result != ERROR_INSUFFICIENT_BUFFER) {
    LOG(ERROR) << "Failed to obtain security descriptor for " << name;
    return false;
  }
  saved->security_descriptor.resize(descriptor_size);
  result = ::RegGetKeySecurity(
      key.Handle(), kSavedSecurity,
      descriptor_size ? saved->security_descriptor.data() : nullptr,
      &descriptor_size);
  if (result != ERROR_SUCCESS) {
    // An empty descriptor tells Rollback() to use default security instead of a buffer that was
    // never filled.
    saved->security_descriptor.clear();
    LOG(ERROR) << "Failed to obtain security descriptor for " << name
               << "(but we succeeded earlier)";
    return false;
  }

  DWORD value_count = 0;
  DWORD max_value_name = 0;
  DWORD max_value_data = 0;
  DWORD max_subkey_name = 0;
  result =
      ::RegQueryInfoKeyW(key.Handle(), nullptr, nullptr, nullptr, nullptr,
                         &max_subkey_name, nullptr, &value_count,
                         &max_value_name, &max_value_data, nullptr, nullptr);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to obtain key info for " << name;
    return false;
  }
  VLOG(1) << value_count << " values";

  // The reported maximum leaves out the terminator, which the enumeration needs room for: a
  // longest name of "Two" gives 3, so the buffer holds 4 characters.
  std::vector<wchar_t> value_name(max_value_name + 1);
  std::vector<std::unique_ptr<SavedRegValue>> values;
  // Values are not deleted one by one, so the index can rise. If one grows or vanishes meanwhile,
  // the enumeration reports an error and the deletion stops before this key is touched.
  for (DWORD index = 0; index < value_count; ++index) {
    std::unique_ptr<SavedRegValue> value = std::make_unique<SavedRegValue>();
    value->data.resize(max_value_data);
    // Both sizes are overwritten with the actual lengths by the call, so they must be set again
    // for each value.
    DWORD name_length = static_cast<DWORD>(value_name.size());
    DWORD data_size = max_value_data;
    result = ::RegEnumValueW(key.Handle(), index, value_name.data(),
                             &name_length, nullptr, &value->type,
                             max_value_data ? value->data.data() : nullptr,
                             &data_size);
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to obtain value nr " << index;
      return false;
    }
    value->name.assign(value_name.data(), name_length);
    value->data.resize(data_size);
    values.push_back(std::move(value));
  }
  // Handed over once all values are read. After an earlier failure the record has none, which does
  // no harm as the key itself still exists.
  saved->values = std::move(values);

  std::vector<wchar_t> subkey_name(max_subkey_name + 1);
  base::string16 previous_subkey;
  for (;;) {
    // The index below stays 0: each pass deletes the first subkey, and the next one moves up into
    // its place. A rising index would skip every second subkey.
    DWORD name_length = static_cast<DWORD>(subkey_name.size());
    result = ::RegEnumKeyExW(key.Handle(), 0, subkey_name.data(), &name_length,
                             nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to read a subkey";
      return false;
    }
    const base::string16 subkey(subkey_name.data(), name_length);
    // Each subkey is gone once its call returns; one that shows up again
    // would make this walk endless.
    if (!previous_subkey.empty() && subkey == previous_subkey) {
      LOG(ERROR) << "Failed to delete subkey " << subkey << " of " << name;
      return false;
    }
    if (!DeleteAndSaveRecursive(AppendKeyPath(path, subkey),
                                AppendKeyPath(name, subkey))) {
      return false;
    }
    previous_subkey = subkey;
  }

  // A deleted key lingers until its last handle is closed, so this handle must go first.
  key.Close();
  // A key that someone else removed in the meantime counts as deleted.
  result = DeleteKey(root_, path.c_str());
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    // A key left behind must fail the operation, so that the caller rolls
    // back instead of reporting success.
    ::SetLastError(result);
    // Registry functions return their error code instead of setting the last error, which is where
    // PLOG looks.
    PLOG(ERROR) << "Failed to delete key " << name;
    return false;
  }
  return true;
}

// Works through the records in two passes, first rebuilding keys and then restoring access lists.
// It goes on after a failure, to bring back as much as it can.
void DeleteRegKeyOperation::Rollback() {
  // Parents before their children.
  for (const std::unique_ptr<SavedRegKey>& record : saved_) {
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = record->security_descriptor.empty()
                                          ? nullptr
                                          : record->security_descriptor.data();
    attributes.bInheritHandle = FALSE;
    HKEY key = nullptr;
    DWORD disposition = 0;
    // This call opens the key if it exists and creates it otherwise; |disposition| tells which.
    // That makes the rollback fit for a deletion that stopped halfway.
    LONG result = ::RegCreateKeyExW(
        root_, record->path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
        kDeleteAccess, attributes.lpSecurityDescriptor ? &attributes : nullptr,
        &key, &disposition);
    // An owner that the process may not assign refuses the whole
    // descriptor; the owner is written below where it can be.
    if (result != ERROR_SUCCESS && attributes.lpSecurityDescriptor) {
      result = ::RegCreateKeyExW(root_, record->path.c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, kDeleteAccess,
                                 nullptr, &key, &disposition);
    }
    if (result != ERROR_SUCCESS)
      continue;
    // An existing key was never deleted, so its values are still in place and may be newer than
    // the saved ones.
    if (disposition == REG_CREATED_NEW_KEY) {
      for (const std::unique_ptr<SavedRegValue>& value : record->values) {
        ::RegSetValueExW(key, value->name.c_str(), 0, value->type,
                         value->data.empty() ? nullptr : value->data.data(),
                         static_cast<DWORD>(value->data.size()));
      }
      // A new key is owned by its creator, and some systems give it the
      // default list whatever the descriptor said.
      if (attributes.lpSecurityDescriptor) {
        WriteOwnerAndDacl(GetKeySecurityObjectName(root_, record->path),
                          SE_REGISTRY_KEY, attributes.lpSecurityDescriptor);
      }
    }
    ::RegCloseKey(key);
  }
  // A separate pass, because an old access list may forbid creating subkeys, and the children have
  // to be rebuilt first. |security| is set just for keys that needed a grant.
  for (const std::unique_ptr<SavedRegKey>& record : saved_) {
    if (record->security)
      RestoreSecurity(&record->security);
  }
  // With the records gone, a second call does nothing.
  saved_.clear();
}

}  // namespace installer
