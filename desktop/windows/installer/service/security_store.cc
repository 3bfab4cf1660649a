/*
 * Passes reads and writes of object security to the Windows calls, through a store that a test can
 * swap. GetSecurityStore looks at one process-wide pointer on each call and falls back to the
 * system's store when it is null.
 */
#include "desktop/windows/installer/service/security_store.h"

#include <aclapi.h>

#include <atomic>

namespace installer {

namespace {

class SystemSecurityStore : public SecurityStore {
 public:
  DWORD ReadSecurity(const base::string16& object_name,
                     SE_OBJECT_TYPE object_type,
                     SECURITY_INFORMATION information,
                     PSECURITY_DESCRIPTOR* descriptor) override {
    return ::GetNamedSecurityInfoW(object_name.c_str(), object_type,
                                   information, nullptr, nullptr, nullptr,
                                   nullptr, descriptor);
  }

  DWORD WriteSecurity(const base::string16& object_name,
                      SE_OBJECT_TYPE object_type,
                      SECURITY_INFORMATION information,
                      PSID owner,
                      PACL dacl) override {
    // The call takes a non-const name, hence the cast. Group and audit list are passed as null.
    return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(object_name.c_str()),
                                   object_type, information, owner, nullptr,
                                   dacl, nullptr);
  }
};

std::atomic<SecurityStore*> g_store_for_testing{nullptr};

}  // namespace

SecurityStore* GetSecurityStore() {
  SecurityStore* store = g_store_for_testing.load();
  return store ? store : GetSystemSecurityStore();
}

SecurityStore* GetSystemSecurityStore() {
  // Created on first use and never deleted, so the pointer stays valid until the process ends.
  static SystemSecurityStore* const store = new SystemSecurityStore();
  return store;
}

// Keeps the store it replaces, so nested scopes must end in reverse order.
ScopedSecurityStoreForTesting::ScopedSecurityStoreForTesting(
    SecurityStore* store)
    : previous_(g_store_for_testing.exchange(store)) {}

ScopedSecurityStoreForTesting::~ScopedSecurityStoreForTesting() {
  g_store_for_testing.store(previous_);
}

}  // namespace installer
