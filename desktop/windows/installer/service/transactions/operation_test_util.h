// Helpers for the tests of the transaction operations (header only, so that
// nothing of it lands in the product library): a registry key of the test's
// own, and text pictures of a folder tree and of a registry tree that show
// every difference when two pictures are compared.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_TEST_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_TEST_UTIL_H_

#include <windows.h>

#include <sddl.h>

#include <stdint.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/security_store.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "gtest/gtest.h"

namespace installer {
namespace test {

// HKCU\Software\ZorviTest\<test>-<process>-<counter>, created empty and
// deleted with everything below it at the end.
class ScopedTestRegistryKey {
 public:
  ScopedTestRegistryKey() {
    static int counter = 0;
    const ::testing::TestInfo* info =
        ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        info ? std::string(info->test_suite_name()) + "." + info->name()
             : std::string("NoTest");
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = L"Software\\ZorviTest\\" + base::UTF8ToWide(name) + L"-" +
            std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    HKEY key = nullptr;
    created_ = ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr,
                                 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr) == ERROR_SUCCESS;
    if (created_)
      ::RegCloseKey(key);
  }

  ~ScopedTestRegistryKey() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }

  bool created() const { return created_; }
  // Relative to HKEY_CURRENT_USER.
  const base::string16& path() const { return path_; }
  base::string16 Child(const base::string16& relative) const {
    return path_ + L"\\" + relative;
  }

 private:
  base::string16 path_;
  bool created_;

  DISALLOW_COPY_AND_ASSIGN(ScopedTestRegistryKey);
};

inline std::string HexBytes(const BYTE* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

// The owner and access list of |descriptor| as SDDL text.
inline std::string SecurityText(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1,
          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
          nullptr)) {
    return "<cannot convert>";
  }
  std::string result = base::WideToUTF8(text);
  ::LocalFree(text);
  return result;
}

// The owner and access list of an open key as SDDL text.
inline std::string KeySecurityText(HKEY key) {
  std::vector<BYTE> descriptor(4096);
  DWORD size = static_cast<DWORD>(descriptor.size());
  if (::RegGetKeySecurity(
          key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          descriptor.data(), &size) != ERROR_SUCCESS) {
    return "<cannot read>";
  }
  return SecurityText(descriptor.data());
}

inline void AppendKeyPicture(HKEY root,
                             const base::string16& path,
                             const std::string& relative,
                             std::vector<std::string>* lines) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    lines->push_back(relative + " <cannot open>");
    return;
  }
  lines->push_back("[" + relative + "]");
  lines->push_back("[" + relative + "] security=" + KeySecurityText(key));
  DWORD max_subkey = 0;
  DWORD max_name = 0;
  DWORD max_data = 0;
  ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &max_subkey,
                     nullptr, nullptr, &max_name, &max_data, nullptr, nullptr);
  std::vector<wchar_t> name(std::max(max_name, max_subkey) + 1);
  std::vector<BYTE> data(max_data + 1);
  for (DWORD index = 0;; ++index) {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (::RegEnumValueW(key, index, name.data(), &name_length, nullptr, &type,
                        data.data(), &data_size) != ERROR_SUCCESS) {
      break;
    }
    lines->push_back(
        "[" + relative + "] \"" +
        base::WideToUTF8(base::string16(name.data(), name_length)) + "\" " +
        std::to_string(type) + ":" + HexBytes(data.data(), data_size));
  }
  std::vector<std::string> subkeys;
  for (DWORD index = 0;; ++index) {
    DWORD name_length = static_cast<DWORD>(name.size());
    if (::RegEnumKeyExW(key, index, name.data(), &name_length, nullptr, nullptr,
                        nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    subkeys.push_back(
        base::WideToUTF8(base::string16(name.data(), name_length)));
  }
  ::RegCloseKey(key);
  for (const std::string& subkey : subkeys) {
    AppendKeyPicture(root, path + L"\\" + base::UTF8ToWide(subkey),
                     relative.empty() ? subkey : relative + "\\" + subkey,
                     lines);
  }
}

// Every key below |path| with every value, its type and its bytes, one
// line each, in a fixed order.
inline std::string PictureOfRegistry(HKEY root, const base::string16& path) {
  std::vector<std::string> lines;
  AppendKeyPicture(root, path, "", &lines);
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Every file and folder below |folder| with its attributes and, for files,
// its contents, one line each, in a fixed order.
inline std::string PictureOfFolder(const base::FilePath& folder) {
  std::vector<std::string> lines;
  base::FileEnumerator enumerator(
      folder, true,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    base::FilePath relative;
    folder.AppendRelativePath(path, &relative);
    const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
    std::string line =
        relative.AsUTF8Unsafe() + " attributes=" + std::to_string(attributes);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      std::string contents;
      if (base::ReadFileToString(path, &contents))
        line += " contents=" + contents;
      else
        line += " <unreadable>";
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Writes |contents| to |path|, creating missing folders, and gives it
// |attributes| (0 for none).
inline bool CreateTestFile(const base::FilePath& path,
                           const std::string& contents,
                           DWORD attributes = 0) {
  if (!base::CreateDirectory(path.DirName()))
    return false;
  if (base::WriteFile(path, contents.data(),
                      static_cast<int>(contents.size())) !=
      static_cast<int>(contents.size())) {
    return false;
  }
  return !attributes || ::SetFileAttributesW(path.value().c_str(), attributes);
}

inline std::string ReadTestFile(const base::FilePath& path) {
  std::string contents;
  if (!base::ReadFileToString(path, &contents))
    return "<missing>";
  return contents;
}

// The access list of a key below HKEY_CURRENT_USER, as SDDL text.
inline base::string16 DaclText(const base::string16& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL, &key) !=
      ERROR_SUCCESS) {
    return L"<cannot open>";
  }
  std::vector<BYTE> descriptor(4096);
  DWORD size = static_cast<DWORD>(descriptor.size());
  LONG result = ::RegGetKeySecurity(key, DACL_SECURITY_INFORMATION,
                                    descriptor.data(), &size);
  ::RegCloseKey(key);
  if (result != ERROR_SUCCESS)
    return L"<cannot read>";
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
          nullptr)) {
    return L"<cannot convert>";
  }
  base::string16 result_text(text);
  ::LocalFree(text);
  return result_text;
}

// Replaces the access list of a key below HKEY_CURRENT_USER, and its owner
// when |sddl| names one.
inline bool SetDacl(const base::string16& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  // Written together: an owner written alone may cost the key its list.
  const SECURITY_INFORMATION information =
      DACL_SECURITY_INFORMATION | (owner ? OWNER_SECURITY_INFORMATION : 0);
  HKEY key = nullptr;
  LONG result = ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0,
                                WRITE_DAC | (owner ? WRITE_OWNER : 0), &key);
  if (result == ERROR_SUCCESS) {
    result = ::RegSetKeySecurity(key, information, descriptor);
    ::RegCloseKey(key);
  }
  ::LocalFree(descriptor);
  return result == ERROR_SUCCESS;
}

// The identity of a file, kept across renames; 0 when it cannot be read.
inline uint64_t FileIdentity(const base::string16& name) {
  HANDLE file = ::CreateFileW(
      name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  BY_HANDLE_FILE_INFORMATION information = {};
  const BOOL read = ::GetFileInformationByHandle(file, &information);
  ::CloseHandle(file);
  if (!read)
    return 0;
  return (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
         information.nFileIndexLow;
}

// Keeps the owner and access list of chosen files itself, tied to the file
// rather than to its name as a file system would, and passes everything
// else to the system. Wine keeps file access lists only as mode bits and
// ignores owner changes of files, so a test that needs file security to
// hold uses this store; a rename of a kept file that the user may not
// delete is then refused, as a system would. Counts the writes of access lists
// to any object.
class FileSecurityStore : public SecurityStore,
                          public base::internal::FileMoveCalls {
 public:
  FileSecurityStore()
      : system_moves_(base::internal::GetFileMoveCalls()),
        scoped_store_(this),
        scoped_moves_(this) {}

  // Gives the existing file |path| the owner, group and access list of
  // |sddl|.
  [[nodiscard]] bool SetFileSecurity(const base::FilePath& path,
                                     const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const uint64_t identity = FileIdentity(path.value());
    if (!identity || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                         sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
      return false;
    }
    ULONG size = ::GetSecurityDescriptorLength(descriptor);
    const BYTE* bytes = static_cast<const BYTE*>(descriptor);
    files_[identity].assign(bytes, bytes + size);
    ::LocalFree(descriptor);
    return true;
  }

  // The owner and access list this store holds for the file at |path|;
  // empty when it holds none.
  std::string FileSecurityText(const base::FilePath& path) {
    auto it = files_.find(FileIdentity(path.value()));
    return it == files_.end() ? std::string() : SecurityText(it->second.data());
  }

  int dacl_writes() const { return dacl_writes_; }

  DWORD ReadSecurity(const base::string16& object_name,
                     SE_OBJECT_TYPE object_type,
                     SECURITY_INFORMATION information,
                     PSECURITY_DESCRIPTOR* descriptor) override {
    std::vector<BYTE>* kept = Find(object_name, object_type);
    if (!kept) {
      return GetSystemSecurityStore()->ReadSecurity(object_name, object_type,
                                                    information, descriptor);
    }
    *descriptor = ::LocalAlloc(LMEM_FIXED, kept->size());
    memcpy(*descriptor, kept->data(), kept->size());
    return ERROR_SUCCESS;
  }

  DWORD WriteSecurity(const base::string16& object_name,
                      SE_OBJECT_TYPE object_type,
                      SECURITY_INFORMATION information,
                      PSID owner,
                      PACL dacl) override {
    if (information & DACL_SECURITY_INFORMATION)
      ++dacl_writes_;
    std::vector<BYTE>* kept = Find(object_name, object_type);
    if (!kept) {
      return GetSystemSecurityStore()->WriteSecurity(object_name, object_type,
                                                     information, owner, dacl);
    }
    // Rebuilt from the parts that stay and the parts written.
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PSID old_owner = nullptr;
    PSID group = nullptr;
    PACL old_dacl = nullptr;
    ::GetSecurityDescriptorOwner(kept->data(), &old_owner, &defaulted);
    ::GetSecurityDescriptorGroup(kept->data(), &group, &defaulted);
    ::GetSecurityDescriptorDacl(kept->data(), &present, &old_dacl, &defaulted);
    SECURITY_DESCRIPTOR absolute;
    ::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorOwner(
        &absolute,
        (information & OWNER_SECURITY_INFORMATION) ? owner : old_owner, FALSE);
    ::SetSecurityDescriptorGroup(&absolute, group, FALSE);
    ::SetSecurityDescriptorDacl(
        &absolute, TRUE,
        (information & DACL_SECURITY_INFORMATION) ? dacl : old_dacl, FALSE);
    DWORD size = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<BYTE> relative(size);
    if (!::MakeSelfRelativeSD(&absolute, relative.data(), &size))
      return ::GetLastError();
    kept->swap(relative);
    return ERROR_SUCCESS;
  }

 private:
  std::vector<BYTE>* Find(const base::string16& object_name,
                          SE_OBJECT_TYPE object_type) {
    if (object_type != SE_FILE_OBJECT)
      return nullptr;
    auto it = files_.find(FileIdentity(object_name));
    return it == files_.end() ? nullptr : &it->second;
  }

  // Renames as the system does, but refuses to rename a kept file whose
  // list does not let the user delete it.
  DWORD Rename(const base::FilePath& from, const base::FilePath& to) override {
    const DWORD refusal = Refusal(from);
    return refusal ? refusal : system_moves_->Rename(from, to);
  }
  DWORD RenameWithFlags(const base::FilePath& from,
                        const base::FilePath& to,
                        DWORD flags) override {
    const DWORD refusal = Refusal(from);
    return refusal ? refusal : system_moves_->RenameWithFlags(from, to, flags);
  }
  DWORD Replace(const base::FilePath& replaced,
                const base::FilePath& replacement) override {
    return system_moves_->Replace(replaced, replacement);
  }

  // ERROR_ACCESS_DENIED for a kept file the user may not delete.
  DWORD Refusal(const base::FilePath& from) {
    return Find(from.value(), SE_FILE_OBJECT) &&
                   !HasAccess(from.value(), SE_FILE_OBJECT, DELETE)
               ? ERROR_ACCESS_DENIED
               : ERROR_SUCCESS;
  }

  std::map<uint64_t, std::vector<BYTE>> files_;
  int dacl_writes_ = 0;
  base::internal::FileMoveCalls* const system_moves_;
  ScopedSecurityStoreForTesting scoped_store_;
  base::internal::ScopedFileMoveCallsForTesting scoped_moves_;

  DISALLOW_COPY_AND_ASSIGN(FileSecurityStore);
};

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_TEST_UTIL_H_
