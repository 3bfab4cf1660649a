#include "desktop/windows/installer/global_storage_win.h"

namespace installer {

namespace {

// Stand-in: keeps nothing, every key reads as empty.
class EmptyGlobalStorage : public GlobalStorage {
 public:
  void Init(const base::FilePath& folder) override {}
  int Set(const std::string& key, const std::string& value) override {
    return kGlobalStorageFailed;
  }
  int Get(const std::string& key, std::string* value) override {
    value->clear();
    return kGlobalStorageOk;
  }
};

}  // namespace

GlobalStorage* GetGlobalStorage() {
  static EmptyGlobalStorage storage;
  return &storage;
}

}  // namespace installer
