#include "desktop/windows/installer/global_storage_win.h"

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/strings/string_util.h"
#include "base/threading/thread.h"
#include "base/values.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installation.h"

namespace installer {

namespace {

// Shared with the product's autoupdate side, which takes the same mutex;
// without a "Global\" prefix it serialises the users of one logon session.
const wchar_t kMutexName[] = L"zvauc_registry_mutex";
const wchar_t kFallbackFileName[] = L"au_global_storage";
// The fallback file's dictionary of values.
const char kValuesKey[] = "GS";

// An open registry key, closed when the object goes.
class ScopedRegistryKey {
 public:
  ScopedRegistryKey() {}
  ~ScopedRegistryKey() {
    if (key_)
      ::RegCloseKey(key_);
  }

  HKEY get() const { return key_; }
  HKEY* Receive() {
    DCHECK(!key_);
    return &key_;
  }

 private:
  HKEY key_ = nullptr;

  DISALLOW_COPY_AND_ASSIGN(ScopedRegistryKey);
};

// The fallback file's store, open for one access. Its file work runs on a
// thread that lives only as long as the access, so that nothing of the
// store outlasts the mutex.
class FallbackStore {
 public:
  explicit FallbackStore(const base::FilePath& path) : thread_("GsTaskThread") {
    if (!thread_.StartWithOptions(base::Thread::Options()))
      return;
    store_ = new JsonPrefStore(path, thread_.task_runner());
    store_->ReadPrefs();
  }

  ~FallbackStore() {
    if (store_) {
      store_->CommitPendingWrite();
      store_ = nullptr;
    }
    // Runs the write handed to the thread before it ends.
    thread_.Stop();
  }

  // Null when the thread could not be started.
  JsonPrefStore* get() const { return store_.get(); }

 private:
  base::Thread thread_;
  scoped_refptr<JsonPrefStore> store_;

  DISALLOW_COPY_AND_ASSIGN(FallbackStore);
};

// The value of |key| in |values|: the key as it is, and failing that the key
// read as a dotted path. The installer stores literal keys, while the
// autoupdate side may keep nested dictionaries.
const base::Value* FindValue(const base::DictionaryValue& values,
                             const std::string& key) {
  const base::Value* value = nullptr;
  if (values.GetWithoutPathExpansion(key, &value))
    return value;
  if (values.Get(key, &value))
    return value;
  return nullptr;
}

}  // namespace

GlobalStorageWin::GlobalStorageWin(const std::string& registry_key)
    : registry_key_(registry_key) {}

// Closes the mutex.
GlobalStorageWin::~GlobalStorageWin() {}

void GlobalStorageWin::DecideMode() {
  if (mode_decided_)
    return;
  mode_decided_ = true;
  if (GetInstallation()->IsCopyOnly()) {
    use_file_ = true;
    return;
  }
  // Only a key the user may not change sends the values to the file; a
  // missing key is created by the first Set.
  ScopedRegistryKey key;
  const LONG result = ::RegOpenKeyExA(HKEY_CURRENT_USER, registry_key_.c_str(),
                                      0, KEY_ALL_ACCESS, key.Receive());
  if (result == ERROR_ACCESS_DENIED)
    use_file_ = true;
}

bool GlobalStorageWin::OpenMutex() {
  if (mutex_.IsValid())
    return true;
  mutex_.Set(::CreateMutexW(nullptr, /*bInitialOwner=*/FALSE, kMutexName));
  // A mutex made by a process of another integrity level may refuse the
  // full access that creating asks for; waiting needs no more than this.
  if (!mutex_.IsValid() && ::GetLastError() == ERROR_ACCESS_DENIED)
    mutex_.Set(::OpenMutexW(SYNCHRONIZE, /*bInheritHandle=*/FALSE, kMutexName));
  return mutex_.IsValid();
}

int GlobalStorageWin::TryLockMutex() {
  switch (::WaitForSingleObject(mutex_.Get(), 0)) {
    case WAIT_OBJECT_0:
    // The previous owner ended without releasing it; what it left behind
    // is all there is to work with.
    case WAIT_ABANDONED:
      return kGlobalStorageOk;
    case WAIT_TIMEOUT:
      return kGlobalStorageBusy;
    default:
      return kGlobalStorageFailed;
  }
}

void GlobalStorageWin::Init(const base::FilePath& folder) {
  DecideMode();
  fallback_file_ = folder.Append(kFallbackFileName);
  if (use_file_ || registry_written_ || !base::PathExists(fallback_file_))
    return;
  // Values kept in the file while the registry could not be used belong in
  // the registry now. The file stays: the autoupdate side may still read it.
  std::vector<std::pair<std::string, std::string>> values;
  {
    FallbackStore store(fallback_file_);
    const base::Value* stored = nullptr;
    const base::DictionaryValue* dictionary = nullptr;
    if (store.get() && store.get()->GetValue(kValuesKey, &stored) &&
        stored->GetAsDictionary(&dictionary)) {
      for (base::DictionaryValue::Iterator it(*dictionary); !it.IsAtEnd();
           it.Advance()) {
        std::string text;
        if (it.value().GetAsString(&text))
          values.emplace_back(it.key(), text);
      }
    }
  }
  // Set writes the registry alone while migrating; a value it could not
  // write, or a busy store, leaves that value in the file only.
  migrating_ = true;
  for (const auto& value : values)
    Set(value.first, value.second);
  migrating_ = false;
}

int GlobalStorageWin::Get(const std::string& key, std::string* value) {
  if (!value || key.empty())
    return kGlobalStorageBadArguments;
  value->clear();
  DecideMode();
  if (!OpenMutex())
    return kGlobalStorageFailed;
  int result = TryLockMutex();
  if (result != kGlobalStorageOk)
    return result;
  result = use_file_ ? GetFromFile(key, value) : GetFromRegistry(key, value);
  ::ReleaseMutex(mutex_.Get());
  return result;
}

int GlobalStorageWin::GetFromFile(const std::string& key, std::string* value) {
  FallbackStore store(fallback_file_);
  if (!store.get())
    return kGlobalStorageFailed;
  const base::Value* stored = nullptr;
  if (!store.get()->GetValue(kValuesKey, &stored))
    return kGlobalStorageOk;
  const base::DictionaryValue* values = nullptr;
  if (!stored->GetAsDictionary(&values))
    return kGlobalStorageFailed;
  const base::Value* found = FindValue(*values, key);
  std::string text;
  if (!found || !found->GetAsString(&text) || !base::IsStringASCII(text))
    return kGlobalStorageFailed;
  *value = text;
  return kGlobalStorageOk;
}

int GlobalStorageWin::GetFromRegistry(const std::string& key,
                                      std::string* value) {
  ScopedRegistryKey registry;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, registry_key_.c_str(), 0,
                      KEY_QUERY_VALUE, registry.Receive()) != ERROR_SUCCESS) {
    return kGlobalStorageOk;
  }
  DWORD size = 0;
  if (::RegQueryValueExA(registry.get(), key.c_str(), nullptr, nullptr, nullptr,
                         &size) != ERROR_SUCCESS) {
    return kGlobalStorageOk;
  }
  // The data need not end in a NUL: one more byte makes sure it does.
  std::vector<char> buffer(size + 1, '\0');
  if (::RegQueryValueExA(registry.get(), key.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS) {
    return kGlobalStorageFailed;
  }
  buffer[size] = '\0';
  *value = buffer.data();
  return kGlobalStorageOk;
}

int GlobalStorageWin::Set(const std::string& key, const std::string& value) {
  if (key.empty())
    return kGlobalStorageBadArguments;
  DecideMode();
  if (!OpenMutex()) {
    LOG(ERROR) << "[AU] GS: Couldn't create an access mutex";
    return kGlobalStorageFailed;
  }
  int result = TryLockMutex();
  if (result == kGlobalStorageBusy) {
    LOG(ERROR) << "[AU] GS: Couldn't get hold on an access mutex";
    return result;
  }
  if (result != kGlobalStorageOk) {
    LOG(ERROR) << "[AU] GS: Waiting for the access mutex failed with: "
               << ::GetLastError();
    return result;
  }
  // While the file exists the autoupdate side may still read it, so it is
  // kept up to date beside the registry; a migration only fills the
  // registry from it.
  if (use_file_ || (!migrating_ && base::PathExists(fallback_file_))) {
    result = SetInFile(key, value);
    if (use_file_) {
      ::ReleaseMutex(mutex_.Get());
      return result;
    }
  }
  result = SetInRegistry(key, value);
  registry_written_ = result == kGlobalStorageOk;
  ::ReleaseMutex(mutex_.Get());
  return result;
}

int GlobalStorageWin::SetInFile(const std::string& key,
                                const std::string& value) {
  FallbackStore store(fallback_file_);
  JsonPrefStore* prefs = store.get();
  // A store whose file could not be read must not replace it.
  if (!prefs || prefs->ReadOnly() || !prefs->IsInitializationComplete()) {
    LOG(ERROR) << "[AU] GS: Writing to a fallback storage failed";
    return kGlobalStorageFailed;
  }
  std::unique_ptr<base::DictionaryValue> values;
  const base::Value* stored = nullptr;
  const base::DictionaryValue* dictionary = nullptr;
  if (prefs->GetValue(kValuesKey, &stored) &&
      stored->GetAsDictionary(&dictionary)) {
    values = dictionary->CreateDeepCopy();
  } else {
    values = std::make_unique<base::DictionaryValue>();
  }
  if (value.empty())
    values->RemoveWithoutPathExpansion(key, nullptr);
  else
    values->SetStringWithoutPathExpansion(key, value);
  prefs->SetValue(kValuesKey, std::move(values),
                  PersistentPrefStore::DEFAULT_PREF_WRITE_FLAGS);
  prefs->CommitPendingWrite();
  return kGlobalStorageOk;
}

int GlobalStorageWin::SetInRegistry(const std::string& key,
                                    const std::string& value) {
  ScopedRegistryKey registry;
  if (value.empty()) {
    const LONG opened =
        ::RegOpenKeyExA(HKEY_CURRENT_USER, registry_key_.c_str(), 0, KEY_WRITE,
                        registry.Receive());
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND)
      return kGlobalStorageOk;
    if (opened != ERROR_SUCCESS) {
      LOG(ERROR) << "[AU] GS: Deleting reg value failed with: " << opened;
      return kGlobalStorageFailed;
    }
    // A value that is not there is as deleted as can be.
    ::RegDeleteValueA(registry.get(), key.c_str());
    return kGlobalStorageOk;
  }
  const LONG created =
      ::RegCreateKeyExA(HKEY_CURRENT_USER, registry_key_.c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, registry.Receive(), nullptr);
  if (created != ERROR_SUCCESS) {
    LOG(ERROR) << "[AU] GS: Creating reg key failed with: " << created;
    return kGlobalStorageFailed;
  }
  // The count leaves out the terminating NUL, as the autoupdate side writes
  // its values.
  const LONG set = ::RegSetValueExA(registry.get(), key.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(value.data()),
                                    static_cast<DWORD>(value.size()));
  if (set != ERROR_SUCCESS) {
    LOG(ERROR) << "[AU] GS: Setting reg value failed with: " << set;
    return kGlobalStorageFailed;
  }
  return kGlobalStorageOk;
}

GlobalStorage* GetGlobalStorage() {
  static GlobalStorageWin storage("Software\\" +
                                  Branding::GetInstance()->GetCompanyName());
  return &storage;
}

}  // namespace installer
