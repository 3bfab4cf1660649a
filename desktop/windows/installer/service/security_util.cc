#include "desktop/windows/installer/service/security_util.h"

#include <aclapi.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/security_store.h"

namespace installer {

namespace {

// The flags that write |descriptor|'s access list back with its protection
// from inheritance unchanged; without them the write may flip it.
SECURITY_INFORMATION DaclInformationFor(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!descriptor ||
      !::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    return DACL_SECURITY_INFORMATION;
  }
  return DACL_SECURITY_INFORMATION |
         ((control & SE_DACL_PROTECTED)
              ? PROTECTED_DACL_SECURITY_INFORMATION
              : UNPROTECTED_DACL_SECURITY_INFORMATION);
}

DWORD ReadSecurity(const base::string16& object_name,
                   SE_OBJECT_TYPE object_type,
                   SECURITY_INFORMATION information,
                   ScopedLocalMemory* descriptor) {
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  DWORD error = GetSecurityStore()->ReadSecurity(object_name, object_type,
                                                 information, &raw_descriptor);
  if (error == ERROR_SUCCESS)
    descriptor->reset(raw_descriptor);
  else
    ::LocalFree(raw_descriptor);
  return error;
}

// Whether |descriptor| holds an access list, null or not.
[[nodiscard]] bool HasDacl(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  return descriptor &&
         ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
         present;
}

// The access list of |descriptor|, null for a null or missing one.
PACL GetDacl(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!HasDacl(descriptor))
    return nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  return dacl;
}

PSID GetOwner(PSECURITY_DESCRIPTOR descriptor) {
  BOOL defaulted = FALSE;
  PSID owner = nullptr;
  if (!descriptor ||
      !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) {
    return nullptr;
  }
  return owner;
}

// Writes |owner| (unless null) together with |dacl|: written alone, an
// owner may cost the object its list. Setting an owner other than the user
// or one of its groups takes SeRestorePrivilege; when the owner is refused,
// the list is written alone.
DWORD WriteOwnerAndDaclParts(const base::string16& object_name,
                             SE_OBJECT_TYPE object_type,
                             PSID owner,
                             PACL dacl,
                             SECURITY_INFORMATION dacl_information) {
  SecurityStore* store = GetSecurityStore();
  if (owner) {
    ScopedPrivilege restore(SE_RESTORE_NAME);
    const DWORD error = store->WriteSecurity(
        object_name, object_type, dacl_information | OWNER_SECURITY_INFORMATION,
        owner, dacl);
    if (error == ERROR_SUCCESS)
      return error;
  }
  return store->WriteSecurity(object_name, object_type, dacl_information,
                              nullptr, dacl);
}

[[nodiscard]] bool IsSameObject(const SecurityInfo& a, const SecurityInfo& b) {
  return a.object_type == b.object_type &&
         ::CompareStringOrdinal(a.path.c_str(), static_cast<int>(a.path.size()),
                                b.path.c_str(), static_cast<int>(b.path.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace

// The saved states of temporary grants that are not written back yet,
// oldest first, across every transaction of the process.
class PendingRestores {
 public:
  static PendingRestores* Get() {
    static PendingRestores* const pending = new PendingRestores();
    return pending;
  }

  void Add(SecurityInfo* info) {
    base::AutoLock lock(lock_);
    infos_.push_back(info);
    info->pending_ = true;
  }

  void Remove(SecurityInfo* info) {
    base::AutoLock lock(lock_);
    if (!info->pending_)
      return;
    infos_.erase(std::find(infos_.begin(), infos_.end(), info));
    info->pending_ = false;
  }

  // Gives |info|'s saved state to the next newer pending grant on the same
  // object, which then writes it back in place of its own, more widened
  // one. False when there is none: |info| is to be written now.
  [[nodiscard]] bool HandToNewer(SecurityInfo* info) {
    base::AutoLock lock(lock_);
    if (!info->pending_)
      return false;
    auto it = std::find(infos_.begin(), infos_.end(), info);
    for (++it; it != infos_.end(); ++it) {
      SecurityInfo* newer = *it;
      if (!IsSameObject(*info, *newer))
        continue;
      newer->dacl = info->dacl;
      newer->owner = info->owner;
      newer->took_ownership |= info->took_ownership;
      newer->descriptor = std::move(info->descriptor);
      info->dacl = nullptr;
      info->owner = nullptr;
      return true;
    }
    return false;
  }

 private:
  base::Lock lock_;
  std::vector<SecurityInfo*> infos_;
};

SecurityInfo::SecurityInfo() = default;

SecurityInfo::~SecurityInfo() {
  PendingRestores::Get()->Remove(this);
}

bool SecurityInfo::IsDaclProtected() const {
  return (DaclInformationFor(descriptor.get()) &
          PROTECTED_DACL_SECURITY_INFORMATION) != 0;
}

bool HasAccess(const base::string16& object_name,
               SE_OBJECT_TYPE object_type,
               ACCESS_MASK desired_access) {
  GENERIC_MAPPING mapping;
  if (!internal::GetGenericMapping(object_type, &mapping))
    return false;

  ScopedLocalMemory descriptor;
  if (ReadSecurity(object_name, object_type,
                   OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                       DACL_SECURITY_INFORMATION,
                   &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  return internal::CheckAccess(descriptor.get(), object_type, desired_access);
}

bool TakeOwnership(const base::string16& object_name,
                   SE_OBJECT_TYPE object_type) {
  ScopedPrivilege take_ownership(SE_TAKE_OWNERSHIP_NAME);
  if (!take_ownership.enabled())
    return false;
  std::vector<uint8_t> administrators;
  return GetAdministratorsSid(&administrators) &&
         GetSecurityStore()->WriteSecurity(
             object_name, object_type, OWNER_SECURITY_INFORMATION,
             administrators.data(), nullptr) == ERROR_SUCCESS;
}

bool GrantAccessToCurrentUser(const base::string16& object_name,
                              SE_OBJECT_TYPE object_type,
                              ACCESS_MASK access,
                              bool permanent,
                              std::unique_ptr<SecurityInfo>* saved) {
  saved->reset();

  // The user is named by the token's SID: a logon name could resolve to a
  // same-named account of another domain or of the local machine.
  std::vector<uint8_t> user;
  if (!GetCurrentUserSid(&user))
    return false;

  const SECURITY_INFORMATION kSaved =
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  ScopedLocalMemory old_descriptor;
  bool took_ownership = false;
  DWORD error = ReadSecurity(object_name, object_type, kSaved, &old_descriptor);
  if (error == ERROR_ACCESS_DENIED) {
    if (!TakeOwnership(object_name, object_type))
      return false;
    took_ownership = true;
    error = ReadSecurity(object_name, object_type, kSaved, &old_descriptor);
  }
  if (error != ERROR_SUCCESS)
    return false;
  // An owner read after ownership was taken is the new one: the old one is
  // not known then.
  PSID old_owner = took_ownership ? nullptr : GetOwner(old_descriptor.get());
  PACL old_dacl = GetDacl(old_descriptor.get());

  // A null access list already lets everyone do everything; a list of one
  // entry in its place would lock every other user out.
  if (!old_dacl)
    return true;

  ScopedLocalMemory new_dacl;
  if (!internal::BuildGrantedDacl(old_dacl, user.data(), object_type, access,
                                  &new_dacl)) {
    return false;
  }

  const SECURITY_INFORMATION information =
      DaclInformationFor(old_descriptor.get());
  PACL dacl = static_cast<PACL>(new_dacl.get());
  SecurityStore* store = GetSecurityStore();
  error = store->WriteSecurity(object_name, object_type, information, nullptr,
                               dacl);
  if (error == ERROR_ACCESS_DENIED && TakeOwnership(object_name, object_type)) {
    took_ownership = true;
    error = store->WriteSecurity(object_name, object_type, information, nullptr,
                                 dacl);
  }
  if (error != ERROR_SUCCESS)
    return false;

  if (!permanent) {
    std::unique_ptr<SecurityInfo> info(new SecurityInfo);
    info->path = object_name;
    info->object_type = object_type;
    info->dacl = old_dacl;
    info->owner = old_owner;
    info->took_ownership = took_ownership;
    info->descriptor = std::move(old_descriptor);
    PendingRestores::Get()->Add(info.get());
    *saved = std::move(info);
  }
  return true;
}

bool RestoreSecurity(std::unique_ptr<SecurityInfo>* saved) {
  if (!saved || !*saved)
    return false;
  std::unique_ptr<SecurityInfo> info = std::move(*saved);
  if (PendingRestores::Get()->HandToNewer(info.get()))
    return true;
  return WriteOwnerAndDaclParts(
             info->path, info->object_type,
             info->took_ownership ? info->owner : nullptr, info->dacl,
             DaclInformationFor(info->descriptor.get())) == ERROR_SUCCESS;
}

DWORD WriteOwnerAndDacl(const base::string16& object_name,
                        SE_OBJECT_TYPE object_type,
                        PSECURITY_DESCRIPTOR descriptor) {
  // Without a list in the descriptor none is written: a null list in its
  // place would let everyone in.
  return WriteOwnerAndDaclParts(
      object_name, object_type, GetOwner(descriptor), GetDacl(descriptor),
      HasDacl(descriptor) ? DaclInformationFor(descriptor) : 0);
}

namespace internal {

bool GetGenericMapping(SE_OBJECT_TYPE object_type, GENERIC_MAPPING* mapping) {
  switch (object_type) {
    case SE_FILE_OBJECT:
      *mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                  FILE_ALL_ACCESS};
      return true;
    case SE_REGISTRY_KEY:
      *mapping = {KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
      return true;
    default:
      return false;
  }
}

bool CheckAccess(PSECURITY_DESCRIPTOR descriptor,
                 SE_OBJECT_TYPE object_type,
                 ACCESS_MASK desired_access) {
  GENERIC_MAPPING mapping;
  if (!GetGenericMapping(object_type, &mapping))
    return false;
  // AccessCheck refuses generic rights.
  ::MapGenericMask(&desired_access, &mapping);

  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE,
                          &raw_token)) {
    return false;
  }
  base::win::ScopedHandle process_token(raw_token);
  HANDLE raw_identification = nullptr;
  if (!::DuplicateToken(process_token.Get(), SecurityIdentification,
                        &raw_identification)) {
    return false;
  }
  base::win::ScopedHandle token(raw_identification);

  // Room for one privilege; more only when an access needs several.
  std::vector<uint8_t> privileges(sizeof(PRIVILEGE_SET));
  DWORD privileges_length = static_cast<DWORD>(privileges.size());
  DWORD granted = 0;
  BOOL status = FALSE;
  BOOL checked =
      ::AccessCheck(descriptor, token.Get(), desired_access, &mapping,
                    reinterpret_cast<PRIVILEGE_SET*>(privileges.data()),
                    &privileges_length, &granted, &status);
  if (!checked && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
      privileges_length > privileges.size()) {
    privileges.resize(privileges_length);
    checked = ::AccessCheck(descriptor, token.Get(), desired_access, &mapping,
                            reinterpret_cast<PRIVILEGE_SET*>(privileges.data()),
                            &privileges_length, &granted, &status);
  }
  return checked && status;
}

bool BuildGrantedDacl(PACL old_dacl,
                      PSID user,
                      SE_OBJECT_TYPE object_type,
                      ACCESS_MASK access,
                      ScopedLocalMemory* new_dacl) {
  GENERIC_MAPPING mapping;
  if (!GetGenericMapping(object_type, &mapping))
    return false;
  ::MapGenericMask(&access, &mapping);

  ULONG count = 0;
  EXPLICIT_ACCESSW* raw_entries = nullptr;
  if (old_dacl && ::GetExplicitEntriesFromAclW(old_dacl, &count,
                                               &raw_entries) != ERROR_SUCCESS) {
    return false;
  }
  ScopedLocalMemory entries_memory(raw_entries);

  std::vector<EXPLICIT_ACCESSW> entries;
  for (ULONG i = 0; i < count; ++i) {
    EXPLICIT_ACCESSW entry = raw_entries[i];
    if (entry.grfAccessMode == DENY_ACCESS &&
        entry.Trustee.TrusteeForm == TRUSTEE_IS_SID) {
      BOOL is_member = FALSE;
      if (::CheckTokenMembership(
              nullptr, reinterpret_cast<PSID>(entry.Trustee.ptstrName),
              &is_member) &&
          is_member) {
        // Generic rights in a deny entry would still deny what was granted.
        ::MapGenericMask(&entry.grfAccessPermissions, &mapping);
        entry.grfAccessPermissions &= ~access;
        if (!entry.grfAccessPermissions)
          continue;  // Denies nothing any more.
      }
    }
    entries.push_back(entry);
  }

  EXPLICIT_ACCESSW grant = {};
  grant.grfAccessPermissions = access;
  grant.grfAccessMode = GRANT_ACCESS;
  grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  ::BuildTrusteeWithSidW(&grant.Trustee, user);

  PACL raw_granted = nullptr;
  if (::SetEntriesInAclW(1, &grant, nullptr, &raw_granted) != ERROR_SUCCESS)
    return false;
  ScopedLocalMemory granted(raw_granted);

  PACL merged = nullptr;
  if (::SetEntriesInAclW(static_cast<ULONG>(entries.size()),
                         entries.empty() ? nullptr : entries.data(),
                         raw_granted, &merged) != ERROR_SUCCESS) {
    return false;
  }
  new_dacl->reset(merged);
  return true;
}

}  // namespace internal

}  // namespace installer
