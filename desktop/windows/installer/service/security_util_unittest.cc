#include "desktop/windows/installer/service/security_util.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/security_store.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const wchar_t kTestRoot[] = L"Software\\ZorviTest";

// A descriptor built from SDDL text, freed with LocalFree.
ScopedLocalMemory DescriptorFromSddl(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return ScopedLocalMemory();
  }
  return ScopedLocalMemory(descriptor);
}

PACL GetDacl(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
      !present) {
    return nullptr;
  }
  return dacl;
}

std::vector<uint8_t> SidFromString(const wchar_t* text) {
  PSID sid = nullptr;
  EXPECT_TRUE(::ConvertStringSidToSidW(text, &sid));
  ScopedLocalMemory free_sid(sid);
  return std::vector<uint8_t>(
      static_cast<uint8_t*>(sid),
      static_cast<uint8_t*>(sid) + (sid ? ::GetLengthSid(sid) : 0));
}

// An absolute descriptor that holds |dacl|, for access checks of a list
// built in memory. Its owner is SYSTEM, so that the rights an owner has
// whatever the list says do not blur the checks.
class DescriptorWithDacl {
 public:
  explicit DescriptorWithDacl(PACL dacl) {
    owner_ = SidFromString(L"S-1-5-18");
    EXPECT_TRUE(::InitializeSecurityDescriptor(&descriptor_,
                                               SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(
        ::SetSecurityDescriptorOwner(&descriptor_, owner_.data(), FALSE));
    EXPECT_TRUE(
        ::SetSecurityDescriptorGroup(&descriptor_, owner_.data(), FALSE));
    EXPECT_TRUE(::SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE));
  }
  PSECURITY_DESCRIPTOR get() { return &descriptor_; }

 private:
  std::vector<uint8_t> owner_;
  SECURITY_DESCRIPTOR descriptor_;
};

std::vector<uint8_t> CurrentUserSid() {
  std::vector<uint8_t> sid;
  EXPECT_TRUE(GetCurrentUserSid(&sid));
  return sid;
}

// The explicit entries of |dacl| whose trustee is |sid|.
std::vector<EXPLICIT_ACCESSW> EntriesFor(PACL dacl, PSID sid) {
  std::vector<EXPLICIT_ACCESSW> result;
  ULONG count = 0;
  EXPLICIT_ACCESSW* entries = nullptr;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetExplicitEntriesFromAclW(dacl, &count, &entries));
  ScopedLocalMemory free_entries(entries);
  for (ULONG i = 0; i < count; ++i) {
    if (entries[i].Trustee.TrusteeForm == TRUSTEE_IS_SID &&
        ::EqualSid(reinterpret_cast<PSID>(entries[i].Trustee.ptstrName), sid)) {
      result.push_back(entries[i]);
    }
  }
  return result;
}

TEST(SecurityUtilTest, GenericMappingsOfFilesAndKeys) {
  GENERIC_MAPPING mapping;
  ASSERT_TRUE(internal::GetGenericMapping(SE_FILE_OBJECT, &mapping));
  EXPECT_EQ(0x120089u, mapping.GenericRead);
  EXPECT_EQ(0x120116u, mapping.GenericWrite);
  EXPECT_EQ(0x1200A0u, mapping.GenericExecute);
  EXPECT_EQ(0x1F01FFu, mapping.GenericAll);
  ASSERT_TRUE(internal::GetGenericMapping(SE_REGISTRY_KEY, &mapping));
  EXPECT_EQ(0x20019u, mapping.GenericRead);
  EXPECT_EQ(0x20006u, mapping.GenericWrite);
  EXPECT_EQ(0x20019u, mapping.GenericExecute);
  EXPECT_EQ(0xF003Fu, mapping.GenericAll);
  EXPECT_FALSE(internal::GetGenericMapping(SE_SERVICE, &mapping));
}

TEST(SecurityUtilTest, CheckAccessHonoursDenyEntries) {
  // Everyone may read and write the key, but not set values.
  ScopedLocalMemory descriptor =
      DescriptorFromSddl(L"O:BAG:BAD:(D;;0x2;;;WD)(A;;0xF003F;;;WD)");
  ASSERT_TRUE(descriptor);
  struct {
    ACCESS_MASK access;
    bool granted;
  } cases[] = {
      {KEY_QUERY_VALUE, true},
      {KEY_READ, true},
      {GENERIC_READ, true},  // Mapped to KEY_READ.
      {KEY_CREATE_SUB_KEY, true},
      {KEY_SET_VALUE, false},
      {KEY_QUERY_VALUE | KEY_SET_VALUE, false},
      {GENERIC_WRITE, false},  // KEY_WRITE holds KEY_SET_VALUE.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.granted, internal::CheckAccess(descriptor.get(),
                                               SE_REGISTRY_KEY, c.access))
        << std::hex << c.access;
  }
  EXPECT_FALSE(
      internal::CheckAccess(descriptor.get(), SE_SERVICE, KEY_QUERY_VALUE));
}

TEST(SecurityUtilTest, HasAccessRefusesOtherObjectTypes) {
  EXPECT_FALSE(HasAccess(L"Schedule", SE_SERVICE, SERVICE_QUERY_STATUS));
  EXPECT_FALSE(
      HasAccess(L"CURRENT_USER\\Software", SE_UNKNOWN_OBJECT_TYPE, KEY_READ));
}

TEST(SecurityUtilTest, HasAccessOnFiles) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  base::FilePath file = temp_dir.GetPath().Append(L"file.txt");
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));
  EXPECT_TRUE(HasAccess(file.value(), SE_FILE_OBJECT, FILE_GENERIC_READ));
  EXPECT_TRUE(
      HasAccess(temp_dir.GetPath().value(), SE_FILE_OBJECT, FILE_ADD_FILE));
  EXPECT_FALSE(HasAccess(temp_dir.GetPath().Append(L"missing").value(),
                         SE_FILE_OBJECT, FILE_GENERIC_READ));
}

TEST(SecurityUtilTest, BuildGrantedDaclStripsDenyEntriesOfTheToken) {
  std::vector<uint8_t> user = CurrentUserSid();
  // Everyone is denied writing and changing the list; Guests, whom the
  // token does not belong to, are denied everything.
  ScopedLocalMemory old_descriptor = DescriptorFromSddl(
      L"D:(D;;0x40116;;;WD)(D;;0x1F01FF;;;BG)(A;;0x1200A9;;;WD)");
  ASSERT_TRUE(old_descriptor);
  PACL old_dacl = GetDacl(old_descriptor.get());
  ASSERT_TRUE(old_dacl);
  DescriptorWithDacl before(old_dacl);
  ASSERT_FALSE(
      internal::CheckAccess(before.get(), SE_FILE_OBJECT, FILE_GENERIC_WRITE));

  ScopedLocalMemory new_dacl;
  ASSERT_TRUE(internal::BuildGrantedDacl(old_dacl, user.data(), SE_FILE_OBJECT,
                                         FILE_GENERIC_WRITE | DELETE,
                                         &new_dacl));
  PACL dacl = static_cast<PACL>(new_dacl.get());
  DescriptorWithDacl after(dacl);
  EXPECT_TRUE(internal::CheckAccess(after.get(), SE_FILE_OBJECT,
                                    FILE_GENERIC_WRITE | DELETE));
  EXPECT_TRUE(
      internal::CheckAccess(after.get(), SE_FILE_OBJECT, FILE_GENERIC_READ));
  // What was not asked for stays denied.
  EXPECT_FALSE(internal::CheckAccess(after.get(), SE_FILE_OBJECT, WRITE_DAC));

  // The user is named by SID, with an allow entry that children inherit.
  std::vector<EXPLICIT_ACCESSW> user_entries = EntriesFor(dacl, user.data());
  ASSERT_EQ(1u, user_entries.size());
  EXPECT_EQ(GRANT_ACCESS, user_entries[0].grfAccessMode);
  EXPECT_EQ(
      static_cast<DWORD>(FILE_GENERIC_WRITE | DELETE),
      user_entries[0].grfAccessPermissions & (FILE_GENERIC_WRITE | DELETE));
  EXPECT_EQ(static_cast<DWORD>(SUB_CONTAINERS_AND_OBJECTS_INHERIT),
            user_entries[0].grfInheritance);

  // Everyone's deny entry keeps only WRITE_DAC; the Guests' one is intact.
  std::vector<uint8_t> everyone = SidFromString(L"S-1-1-0");
  bool found_everyone_deny = false;
  for (const EXPLICIT_ACCESSW& entry : EntriesFor(dacl, everyone.data())) {
    if (entry.grfAccessMode == DENY_ACCESS) {
      found_everyone_deny = true;
      EXPECT_EQ(static_cast<DWORD>(WRITE_DAC), entry.grfAccessPermissions);
    }
  }
  EXPECT_TRUE(found_everyone_deny);
  std::vector<uint8_t> guests = SidFromString(L"S-1-5-32-546");
  std::vector<EXPLICIT_ACCESSW> guest_entries = EntriesFor(dacl, guests.data());
  ASSERT_EQ(1u, guest_entries.size());
  EXPECT_EQ(DENY_ACCESS, guest_entries[0].grfAccessMode);
  EXPECT_EQ(0x1F01FFu, guest_entries[0].grfAccessPermissions);
}

TEST(SecurityUtilTest, BuildGrantedDaclClearsGenericAndWholeDenyEntries) {
  std::vector<uint8_t> user = CurrentUserSid();
  struct {
    const wchar_t* sddl;
    SE_OBJECT_TYPE type;
    ACCESS_MASK access;
  } cases[] = {
      // A generic deny entry covers the specific rights asked for.
      {L"D:(D;;GW;;;WD)(A;;GA;;;WD)", SE_FILE_OBJECT, FILE_GENERIC_WRITE},
      // The whole deny entry goes when nothing of it is left.
      {L"D:(D;;0x2;;;WD)(A;;0xF003F;;;WD)", SE_REGISTRY_KEY,
       KEY_QUERY_VALUE | KEY_SET_VALUE},
      // The user's own deny entry.
      {L"D:(D;;0x6;;;BA)(A;;0x20019;;;WD)", SE_REGISTRY_KEY, KEY_WRITE},
      // An empty list.
      {L"D:", SE_REGISTRY_KEY, KEY_ALL_ACCESS},
  };
  for (const auto& c : cases) {
    ScopedLocalMemory old_descriptor = DescriptorFromSddl(c.sddl);
    ASSERT_TRUE(old_descriptor) << c.sddl;
    ScopedLocalMemory new_dacl;
    ASSERT_TRUE(internal::BuildGrantedDacl(GetDacl(old_descriptor.get()),
                                           user.data(), c.type, c.access,
                                           &new_dacl))
        << c.sddl;
    DescriptorWithDacl after(static_cast<PACL>(new_dacl.get()));
    EXPECT_TRUE(internal::CheckAccess(after.get(), c.type, c.access)) << c.sddl;
  }
}

// A registry key of its own under HKCU\Software\ZorviTest, and its security
// object name; deleted with everything under it at the end.
class SecurityUtilKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info =
        testing::UnitTest::GetInstance()->current_test_info();
    key_path_ = base::string16(kTestRoot) + L"\\Security" +
                base::UTF8ToUTF16(info->name()) +
                base::UintToString16(::GetCurrentProcessId());
    HKEY key = nullptr;
    ASSERT_EQ(
        ERROR_SUCCESS,
        ::RegCreateKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ::RegCloseKey(key);
    name_ = L"CURRENT_USER\\" + key_path_;
  }

  void TearDown() override {
    // Whatever a test left in the list, the owner may always rewrite it.
    TakeOwnership(name_, SE_REGISTRY_KEY);
    SetSddl(L"D:(A;OICI;KA;;;WD)");
    EXPECT_EQ(ERROR_SUCCESS,
              ::RegDeleteTreeW(HKEY_CURRENT_USER, key_path_.c_str()));
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kTestRoot);  // Only when empty.
  }

  // Writes the access list (and owner, when given) of |sddl| to the key.
  bool SetSddl(const wchar_t* sddl) {
    ScopedLocalMemory descriptor = DescriptorFromSddl(sddl);
    if (!descriptor)
      return false;
    SECURITY_INFORMATION information = 0;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor.get(), &control, &revision);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PSID owner = nullptr;
    ::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
    if (owner)
      information |= OWNER_SECURITY_INFORMATION;
    if (present) {
      information |= DACL_SECURITY_INFORMATION |
                     ((control & SE_DACL_PROTECTED)
                          ? PROTECTED_DACL_SECURITY_INFORMATION
                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
    }
    return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(name_.c_str()),
                                   SE_REGISTRY_KEY, information, owner, nullptr,
                                   dacl, nullptr) == ERROR_SUCCESS;
  }

  // The key's access list as SDDL text, with its protection.
  base::string16 GetDaclSddl() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(
            name_.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
      return base::string16();
    }
    ScopedLocalMemory free_descriptor(descriptor);
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
      return base::string16();
    }
    ScopedLocalMemory free_text(text);
    return text;
  }

  base::string16 key_path_;
  base::string16 name_;
};

TEST_F(SecurityUtilKeyTest, HasAccessHonoursDenyEntryOnKey) {
  ASSERT_TRUE(SetSddl(L"D:P(D;;0x2;;;WD)(A;;0xF003F;;;WD)"));
  EXPECT_TRUE(HasAccess(name_, SE_REGISTRY_KEY, KEY_QUERY_VALUE));
  EXPECT_FALSE(HasAccess(name_, SE_REGISTRY_KEY, KEY_SET_VALUE));
  EXPECT_FALSE(
      HasAccess(name_, SE_REGISTRY_KEY, KEY_QUERY_VALUE | KEY_SET_VALUE));
  EXPECT_FALSE(HasAccess(name_ + L"\\Missing", SE_REGISTRY_KEY, KEY_READ));
}

TEST_F(SecurityUtilKeyTest, TemporaryGrantIsRestored) {
  ASSERT_TRUE(SetSddl(L"D:P(D;;0x2;;;WD)(A;;0xF003F;;;WD)"));
  const base::string16 original = GetDaclSddl();
  ASSERT_FALSE(original.empty());

  std::unique_ptr<SecurityInfo> saved;
  ASSERT_TRUE(GrantAccessToCurrentUser(
      name_, SE_REGISTRY_KEY, KEY_QUERY_VALUE | KEY_SET_VALUE, false, &saved));
  ASSERT_TRUE(saved);
  EXPECT_EQ(name_, saved->path);
  EXPECT_EQ(SE_REGISTRY_KEY, saved->object_type);
  EXPECT_TRUE(HasAccess(name_, SE_REGISTRY_KEY, KEY_SET_VALUE));
  // The key really takes values now.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, key_path_.c_str(),
                                           0, KEY_SET_VALUE, &key));
  DWORD data = 1;
  EXPECT_EQ(ERROR_SUCCESS,
            ::RegSetValueExW(key, L"v", 0, REG_DWORD,
                             reinterpret_cast<BYTE*>(&data), sizeof(data)));
  ::RegCloseKey(key);

  EXPECT_TRUE(RestoreSecurity(&saved));
  EXPECT_FALSE(saved);
  EXPECT_EQ(original, GetDaclSddl());
  EXPECT_FALSE(HasAccess(name_, SE_REGISTRY_KEY, KEY_SET_VALUE));
}

TEST_F(SecurityUtilKeyTest, PermanentGrantSavesNothing) {
  ASSERT_TRUE(SetSddl(L"D:P(D;;0x2;;;WD)(A;;0xF003F;;;WD)"));
  // Whatever the pointer held before is dropped.
  std::unique_ptr<SecurityInfo> saved(new SecurityInfo);
  ASSERT_TRUE(GrantAccessToCurrentUser(
      name_, SE_REGISTRY_KEY, KEY_QUERY_VALUE | KEY_SET_VALUE, true, &saved));
  EXPECT_FALSE(saved);
  EXPECT_TRUE(HasAccess(name_, SE_REGISTRY_KEY, KEY_SET_VALUE));

  // The entry names the token's user by SID.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetNamedSecurityInfoW(name_.c_str(), SE_REGISTRY_KEY,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &descriptor));
  ScopedLocalMemory free_descriptor(descriptor);
  std::vector<uint8_t> user = CurrentUserSid();
  std::vector<EXPLICIT_ACCESSW> entries = EntriesFor(dacl, user.data());
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(GRANT_ACCESS, entries[0].grfAccessMode);
}

TEST_F(SecurityUtilKeyTest, TakeOwnershipMakesAdministratorsOwner) {
  ASSERT_TRUE(SetSddl(L"O:SY"));
  EXPECT_TRUE(TakeOwnership(name_, SE_REGISTRY_KEY));
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetNamedSecurityInfoW(name_.c_str(), SE_REGISTRY_KEY,
                                    OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                    nullptr, nullptr, &descriptor));
  ScopedLocalMemory free_descriptor(descriptor);
  std::vector<uint8_t> administrators;
  ASSERT_TRUE(GetAdministratorsSid(&administrators));
  EXPECT_TRUE(::EqualSid(owner, administrators.data()));

  EXPECT_FALSE(TakeOwnership(name_ + L"\\Missing", SE_REGISTRY_KEY));
}

TEST(SecurityUtilTest, GrantAndRestoreOnAFile) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  base::FilePath file = temp_dir.GetPath().Append(L"file.txt");
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));

  std::unique_ptr<SecurityInfo> saved;
  ASSERT_TRUE(GrantAccessToCurrentUser(file.value(), SE_FILE_OBJECT,
                                       FILE_GENERIC_WRITE | DELETE, false,
                                       &saved));
  ASSERT_TRUE(saved);
  EXPECT_EQ(file.value(), saved->path);
  EXPECT_EQ(SE_FILE_OBJECT, saved->object_type);
  EXPECT_TRUE(saved->descriptor);
  EXPECT_TRUE(
      HasAccess(file.value(), SE_FILE_OBJECT, FILE_GENERIC_WRITE | DELETE));
  EXPECT_TRUE(RestoreSecurity(&saved));
  EXPECT_FALSE(saved);

  EXPECT_FALSE(GrantAccessToCurrentUser(
      temp_dir.GetPath().Append(L"missing").value(), SE_FILE_OBJECT,
      FILE_GENERIC_WRITE, false, &saved));
  EXPECT_FALSE(saved);
}

TEST(SecurityUtilTest, RestoreWithoutSavedInformationFails) {
  std::unique_ptr<SecurityInfo> saved;
  EXPECT_FALSE(RestoreSecurity(&saved));
  EXPECT_FALSE(RestoreSecurity(nullptr));

  // A failed write still empties the pointer.
  saved.reset(new SecurityInfo);
  saved->path = L"CURRENT_USER\\Software\\ZorviTest\\NoSuchKeyAnywhere";
  saved->object_type = SE_REGISTRY_KEY;
  EXPECT_FALSE(RestoreSecurity(&saved));
  EXPECT_FALSE(saved);
}

// Serves one access list from memory and records what would be written:
// Wine keeps file access lists, ownership changes and protection flags only
// in part, so these are checked on what the code hands to the system.
class FakeSecurityStore : public SecurityStore {
 public:
  struct DaclWrite {
    base::string16 object_name;
    SE_OBJECT_TYPE object_type;
    SECURITY_INFORMATION information;
    std::vector<uint8_t> dacl;  // Empty for a null list.
  };

  // Serves the list of |sddl|; null serves a null list.
  explicit FakeSecurityStore(const wchar_t* sddl) : sddl_(sddl) {}

  DWORD ReadSecurity(const base::string16& object_name,
                     SE_OBJECT_TYPE object_type,
                     SECURITY_INFORMATION information,
                     PSECURITY_DESCRIPTOR* descriptor) override {
    if (read_error)
      return read_error;
    if (!readable_without_owner && owner.empty())
      return ERROR_ACCESS_DENIED;
    ScopedLocalMemory parsed = Parse();
    if (!parsed)
      return ERROR_INVALID_PARAMETER;
    *descriptor = parsed.release();
    return ERROR_SUCCESS;
  }

  DWORD WriteSecurity(const base::string16& object_name,
                      SE_OBJECT_TYPE object_type,
                      SECURITY_INFORMATION information,
                      PSID sid,
                      PACL dacl) override {
    if (information & OWNER_SECURITY_INFORMATION) {
      if (owner_error)
        return owner_error;
      const uint8_t* bytes = static_cast<const uint8_t*>(sid);
      owner.assign(bytes, bytes + ::GetLengthSid(sid));
    }
    if (!(information & DACL_SECURITY_INFORMATION))
      return ERROR_SUCCESS;
    if (!writable_without_owner && owner.empty())
      return ERROR_ACCESS_DENIED;
    DaclWrite write = {object_name,
                       object_type,
                       information & ~OWNER_SECURITY_INFORMATION,
                       {}};
    if (dacl) {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dacl);
      write.dacl.assign(bytes, bytes + dacl->AclSize);
    }
    writes.push_back(write);
    return ERROR_SUCCESS;
  }

  // The access list as the store serves it.
  std::vector<uint8_t> StoredDacl() const {
    ScopedLocalMemory parsed = Parse();
    PACL dacl = GetDacl(parsed.get());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dacl);
    return std::vector<uint8_t>(bytes, bytes + (dacl ? dacl->AclSize : 0));
  }

  DWORD read_error = ERROR_SUCCESS;
  DWORD owner_error = ERROR_SUCCESS;
  bool readable_without_owner = true;
  bool writable_without_owner = true;
  std::vector<uint8_t> owner;
  std::vector<DaclWrite> writes;

 private:
  // Null |sddl_| stands for a null list, which Wine's SDDL parser cannot
  // make.
  ScopedLocalMemory Parse() const {
    if (sddl_)
      return DescriptorFromSddl(sddl_);
    ScopedLocalMemory descriptor(
        ::LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
    if (!::InitializeSecurityDescriptor(descriptor.get(),
                                        SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(descriptor.get(), TRUE, nullptr, FALSE)) {
      return ScopedLocalMemory();
    }
    return descriptor;
  }

  const wchar_t* sddl_;
};

const wchar_t kFile[] = L"C:\\Program Files\\Zorvi\\zorvi.exe";
const ACCESS_MASK kWriteAndDelete = FILE_GENERIC_WRITE | DELETE;

TEST(SecurityUtilStoreTest, FileGrantWritesAListThatGrantsTheAccess) {
  // Everyone may read, nobody may write or delete.
  FakeSecurityStore store(L"D:(D;;0x130116;;;WD)(A;;0x1200A9;;;WD)");
  ScopedSecurityStoreForTesting scoped_store(&store);

  std::unique_ptr<SecurityInfo> saved;
  ASSERT_TRUE(GrantAccessToCurrentUser(kFile, SE_FILE_OBJECT, kWriteAndDelete,
                                       false, &saved));
  ASSERT_EQ(1u, store.writes.size());
  EXPECT_EQ(kFile, store.writes[0].object_name);
  EXPECT_EQ(SE_FILE_OBJECT, store.writes[0].object_type);
  PACL written = reinterpret_cast<PACL>(store.writes[0].dacl.data());
  ASSERT_TRUE(::IsValidAcl(written));
  DescriptorWithDacl after(written);
  EXPECT_TRUE(internal::CheckAccess(after.get(), SE_FILE_OBJECT,
                                    kWriteAndDelete | FILE_GENERIC_READ));
  std::vector<uint8_t> user = CurrentUserSid();
  EXPECT_EQ(1u, EntriesFor(written, user.data()).size());
  EXPECT_TRUE(store.owner.empty());  // Ownership was not needed.

  // The saved list is the old one, and goes back as it was.
  ASSERT_TRUE(saved);
  EXPECT_EQ(kFile, saved->path);
  EXPECT_EQ(SE_FILE_OBJECT, saved->object_type);
  DescriptorWithDacl before(saved->dacl);
  EXPECT_FALSE(
      internal::CheckAccess(before.get(), SE_FILE_OBJECT, kWriteAndDelete));
  EXPECT_TRUE(RestoreSecurity(&saved));
  EXPECT_FALSE(saved);
  ASSERT_EQ(2u, store.writes.size());
  EXPECT_EQ(kFile, store.writes[1].object_name);
  EXPECT_EQ(store.StoredDacl(), store.writes[1].dacl);
}

TEST(SecurityUtilStoreTest, ProtectionFromInheritanceIsKept) {
  struct {
    const wchar_t* sddl;
    bool is_protected;
  } cases[] = {
      {L"D:P(A;;0x1200A9;;;WD)", true},
      {L"D:(A;;0x1200A9;;;WD)", false},
      {L"D:AI(A;ID;0x1200A9;;;WD)(A;;0x1200A9;;;BU)", false},
  };
  for (const auto& c : cases) {
    FakeSecurityStore store(c.sddl);
    ScopedSecurityStoreForTesting scoped_store(&store);
    const SECURITY_INFORMATION expected =
        DACL_SECURITY_INFORMATION |
        (c.is_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                        : UNPROTECTED_DACL_SECURITY_INFORMATION);

    std::unique_ptr<SecurityInfo> saved;
    ASSERT_TRUE(GrantAccessToCurrentUser(kFile, SE_FILE_OBJECT, kWriteAndDelete,
                                         false, &saved))
        << c.sddl;
    ASSERT_TRUE(saved) << c.sddl;
    EXPECT_EQ(c.is_protected, saved->IsDaclProtected()) << c.sddl;
    EXPECT_TRUE(RestoreSecurity(&saved)) << c.sddl;
    ASSERT_EQ(2u, store.writes.size()) << c.sddl;
    EXPECT_EQ(expected, store.writes[0].information) << c.sddl;
    EXPECT_EQ(expected, store.writes[1].information) << c.sddl;
    EXPECT_EQ(store.StoredDacl(), store.writes[1].dacl) << c.sddl;
  }
}

TEST(SecurityUtilStoreTest, ListNobodyMayReadOrWriteIsTakenOverFirst) {
  if (!IsUserAdmin(false))
    GTEST_SKIP() << "Taking ownership needs SeTakeOwnershipPrivilege.";
  std::vector<uint8_t> administrators;
  ASSERT_TRUE(GetAdministratorsSid(&administrators));
  struct {
    bool readable;
    bool writable;
  } cases[] = {{false, false}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    FakeSecurityStore store(L"D:(D;;0x130116;;;WD)(A;;0x1200A9;;;WD)");
    store.readable_without_owner = c.readable;
    store.writable_without_owner = c.writable;
    ScopedSecurityStoreForTesting scoped_store(&store);

    std::unique_ptr<SecurityInfo> saved;
    EXPECT_TRUE(GrantAccessToCurrentUser(kFile, SE_FILE_OBJECT, kWriteAndDelete,
                                         true, &saved));
    EXPECT_FALSE(saved);
    EXPECT_EQ(administrators, store.owner);
    ASSERT_EQ(1u, store.writes.size());
    DescriptorWithDacl after(
        reinterpret_cast<PACL>(store.writes[0].dacl.data()));
    EXPECT_TRUE(
        internal::CheckAccess(after.get(), SE_FILE_OBJECT, kWriteAndDelete));
  }
}

// The owner goes back with the list when the grant had to take ownership,
// and only then: an owner written without need could be refused.
TEST(SecurityUtilStoreTest, OwnerIsRestoredWhenOwnershipWasTaken) {
  if (!IsUserAdmin(false))
    GTEST_SKIP() << "Taking ownership needs SeTakeOwnershipPrivilege.";
  ScopedLocalMemory system_owner = DescriptorFromSddl(L"O:SY");
  BOOL defaulted = FALSE;
  PSID system = nullptr;
  ASSERT_TRUE(
      ::GetSecurityDescriptorOwner(system_owner.get(), &system, &defaulted));
  const std::vector<uint8_t> system_sid(
      static_cast<uint8_t*>(system),
      static_cast<uint8_t*>(system) + ::GetLengthSid(system));
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable);
    FakeSecurityStore store(L"O:SYD:(D;;0x130116;;;WD)(A;;0x1200A9;;;WD)");
    store.writable_without_owner = writable;
    ScopedSecurityStoreForTesting scoped_store(&store);
    std::unique_ptr<SecurityInfo> saved;
    ASSERT_TRUE(GrantAccessToCurrentUser(kFile, SE_FILE_OBJECT, kWriteAndDelete,
                                         false, &saved));
    ASSERT_TRUE(saved);
    EXPECT_EQ(!writable, saved->took_ownership);
    store.owner.clear();
    EXPECT_TRUE(RestoreSecurity(&saved));
    EXPECT_EQ(writable ? std::vector<uint8_t>() : system_sid, store.owner);
    ASSERT_FALSE(store.writes.empty());
    EXPECT_EQ(store.StoredDacl(), store.writes.back().dacl);
  }
}

TEST(SecurityUtilStoreTest, FailuresWriteNothingAndSaveNothing) {
  struct {
    const char* what;
    DWORD read_error;
    DWORD owner_error;
    bool readable;
    bool writable;
  } cases[] = {
      {"missing object", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, true, true},
      {"unreadable, owner refused", ERROR_SUCCESS, ERROR_ACCESS_DENIED, false,
       true},
      {"unwritable, owner refused", ERROR_SUCCESS, ERROR_ACCESS_DENIED, true,
       false},
  };
  for (const auto& c : cases) {
    FakeSecurityStore store(L"D:(A;;0x1200A9;;;WD)");
    store.read_error = c.read_error;
    store.owner_error = c.owner_error;
    store.readable_without_owner = c.readable;
    store.writable_without_owner = c.writable;
    ScopedSecurityStoreForTesting scoped_store(&store);

    std::unique_ptr<SecurityInfo> saved(new SecurityInfo);
    EXPECT_FALSE(GrantAccessToCurrentUser(kFile, SE_FILE_OBJECT,
                                          kWriteAndDelete, false, &saved))
        << c.what;
    EXPECT_FALSE(saved) << c.what;
    EXPECT_TRUE(store.writes.empty()) << c.what;
  }
}

TEST(SecurityUtilStoreTest, NullListIsLeftAlone) {
  // A null list already lets everyone in; a list of one entry would not.
  FakeSecurityStore store(nullptr);
  ScopedSecurityStoreForTesting scoped_store(&store);
  std::unique_ptr<SecurityInfo> saved;
  EXPECT_TRUE(GrantAccessToCurrentUser(kFile, SE_FILE_OBJECT, kWriteAndDelete,
                                       false, &saved));
  EXPECT_FALSE(saved);
  EXPECT_TRUE(store.writes.empty());
  EXPECT_TRUE(store.owner.empty());
}

TEST(SecurityUtilStoreTest, TakeOwnershipNamesAdministrators) {
  if (!IsUserAdmin(false))
    GTEST_SKIP() << "Taking ownership needs SeTakeOwnershipPrivilege.";
  FakeSecurityStore store(L"D:");
  ScopedSecurityStoreForTesting scoped_store(&store);
  EXPECT_TRUE(TakeOwnership(kFile, SE_FILE_OBJECT));
  std::vector<uint8_t> administrators;
  ASSERT_TRUE(GetAdministratorsSid(&administrators));
  EXPECT_EQ(administrators, store.owner);

  store.owner_error = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(TakeOwnership(kFile, SE_FILE_OBJECT));
}

}  // namespace
}  // namespace installer
