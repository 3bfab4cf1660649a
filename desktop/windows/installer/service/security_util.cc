#include "desktop/windows/installer/service/security_util.h"

#include <aclapi.h>
#include <stdint.h>

#include <vector>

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

DWORD ReadDacl(const base::string16& object_name,
               SE_OBJECT_TYPE object_type,
               PACL* dacl,
               ScopedLocalMemory* descriptor) {
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  DWORD error = GetSecurityStore()->ReadDacl(object_name, object_type, dacl,
                                             &raw_descriptor);
  if (error == ERROR_SUCCESS)
    descriptor->reset(raw_descriptor);
  else
    ::LocalFree(raw_descriptor);
  return error;
}

DWORD WriteDacl(const base::string16& object_name,
                SE_OBJECT_TYPE object_type,
                SECURITY_INFORMATION information,
                PACL dacl) {
  return GetSecurityStore()->WriteDacl(object_name, object_type, information,
                                       dacl);
}

}  // namespace

SecurityInfo::SecurityInfo() = default;

SecurityInfo::~SecurityInfo() = default;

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

  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (::GetNamedSecurityInfoW(object_name.c_str(), object_type,
                              OWNER_SECURITY_INFORMATION |
                                  GROUP_SECURITY_INFORMATION |
                                  DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr,
                              &raw_descriptor) != ERROR_SUCCESS) {
    return false;
  }
  ScopedLocalMemory descriptor(raw_descriptor);
  return internal::CheckAccess(descriptor.get(), object_type, desired_access);
}

bool TakeOwnership(const base::string16& object_name,
                   SE_OBJECT_TYPE object_type) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES,
                          &raw_token)) {
    return false;
  }
  base::win::ScopedHandle token(raw_token);
  if (!EnablePrivilege(SE_TAKE_OWNERSHIP_NAME, true, token.Get()))
    return false;

  std::vector<uint8_t> administrators;
  bool owned =
      GetAdministratorsSid(&administrators) &&
      GetSecurityStore()->WriteOwner(object_name, object_type,
                                     administrators.data()) == ERROR_SUCCESS;

  EnablePrivilege(SE_TAKE_OWNERSHIP_NAME, false, token.Get());
  return owned;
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

  PACL old_dacl = nullptr;
  ScopedLocalMemory old_descriptor;
  DWORD error = ReadDacl(object_name, object_type, &old_dacl, &old_descriptor);
  if (error == ERROR_ACCESS_DENIED) {
    if (!TakeOwnership(object_name, object_type))
      return false;
    error = ReadDacl(object_name, object_type, &old_dacl, &old_descriptor);
  }
  if (error != ERROR_SUCCESS)
    return false;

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
  error = WriteDacl(object_name, object_type, information, dacl);
  if (error == ERROR_ACCESS_DENIED && TakeOwnership(object_name, object_type))
    error = WriteDacl(object_name, object_type, information, dacl);
  if (error != ERROR_SUCCESS)
    return false;

  if (!permanent) {
    std::unique_ptr<SecurityInfo> info(new SecurityInfo);
    info->path = object_name;
    info->object_type = object_type;
    info->dacl = old_dacl;
    info->descriptor = std::move(old_descriptor);
    *saved = std::move(info);
  }
  return true;
}

bool RestoreSecurity(std::unique_ptr<SecurityInfo>* saved) {
  if (!saved || !*saved)
    return false;
  std::unique_ptr<SecurityInfo> info = std::move(*saved);
  return WriteDacl(info->path, info->object_type,
                   DaclInformationFor(info->descriptor.get()),
                   info->dacl) == ERROR_SUCCESS;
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
