// A small per-user key/value store shared with the product's autoupdate
// side: text values under HKEY_CURRENT_USER "Software\<company>", with a
// JSON file as fallback where the registry must not or cannot be used;
// processes take turns through a named mutex, and a busy store answers at
// once instead of waiting.
//
//   installer::GlobalStorage* storage = installer::GetGlobalStorage();
//   storage->Init(data_folder);
//   std::string uuid;
//   if (storage->Get("UUID", &uuid) == installer::kGlobalStorageOk) ...

#ifndef DESKTOP_WINDOWS_INSTALLER_GLOBAL_STORAGE_WIN_H_
#define DESKTOP_WINDOWS_INSTALLER_GLOBAL_STORAGE_WIN_H_

#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/win/scoped_handle.h"

namespace installer {

// Results of Get and Set.
const int kGlobalStorageOk = 0;
// Another process or thread holds the store; nothing was done.
const int kGlobalStorageBusy = 1;
const int kGlobalStorageFailed = -252;
const int kGlobalStorageBadArguments = -254;

class GlobalStorage {
 public:
  virtual ~GlobalStorage() {}
  // Names the folder of the fallback file and moves the file's values into
  // the registry when that is where they belong.
  virtual void Init(const base::FilePath& folder) = 0;
  // An empty |value| deletes |key|.
  virtual int Set(const std::string& key, const std::string& value) = 0;
  // |value| is cleared first; a missing key reads as empty.
  virtual int Get(const std::string& key, std::string* value) = 0;
};

// The store kept under HKEY_CURRENT_USER |registry_key|, or in the file
// "au_global_storage" of the folder given to Init() when this is a
// copy-only installation or the user may not change that key. Get and Set
// answer kGlobalStorageBusy at once while another process or thread uses the
// store.
class GlobalStorageWin : public GlobalStorage {
 public:
  // The product's store lives under "Software\<company>"; tests name a key
  // of their own.
  explicit GlobalStorageWin(const std::string& registry_key);
  ~GlobalStorageWin() override;

  void Init(const base::FilePath& folder) override;
  int Set(const std::string& key, const std::string& value) override;
  int Get(const std::string& key, std::string* value) override;

 private:
  // Chooses between the registry and the file, once.
  void DecideMode();
  // Opens the access mutex unless it is open; false when that fails.
  [[nodiscard]] bool OpenMutex();
  // Takes the access mutex without waiting: kGlobalStorageOk when taken,
  // kGlobalStorageBusy when another owner has it, or kGlobalStorageFailed.
  int TryLockMutex();

  int GetFromFile(const std::string& key, std::string* value);
  int GetFromRegistry(const std::string& key, std::string* value);
  int SetInFile(const std::string& key, const std::string& value);
  int SetInRegistry(const std::string& key, const std::string& value);

  const std::string registry_key_;
  base::win::ScopedHandle mutex_;
  base::FilePath fallback_file_;
  bool mode_decided_ = false;
  bool use_file_ = false;
  bool registry_written_ = false;
  bool migrating_ = false;

  DISALLOW_COPY_AND_ASSIGN(GlobalStorageWin);
};

// The process-wide store, made on first use and destroyed at exit.
GlobalStorage* GetGlobalStorage();

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_GLOBAL_STORAGE_WIN_H_
