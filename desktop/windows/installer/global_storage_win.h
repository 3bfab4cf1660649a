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

// The process-wide store, made on first use.
GlobalStorage* GetGlobalStorage();

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_GLOBAL_STORAGE_WIN_H_
