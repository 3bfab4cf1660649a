// Helpers for the tests of the transaction operations (header only, so that
// nothing of it lands in the product library): a registry key of the test's
// own, and text pictures of a folder tree and of a registry tree that show
// every difference when two pictures are compared.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_TEST_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_TEST_UTIL_H_

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/strings/utf_string_conversions.h"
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

// Replaces the access list of a key below HKEY_CURRENT_USER.
inline bool SetDacl(const base::string16& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  HKEY key = nullptr;
  LONG result =
      ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key);
  if (result == ERROR_SUCCESS) {
    result = ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    ::RegCloseKey(key);
  }
  ::LocalFree(descriptor);
  return result == ERROR_SUCCESS;
}

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_TEST_UTIL_H_
