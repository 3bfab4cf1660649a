#include "desktop/windows/installer/test/installation_test_fixture.h"

#include "base/json/json_reader.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/win/registry.h"

namespace installer {
namespace test {

base::FilePath SamplePackage() {
  return base::GetTestBinDir().Append(L"sample_package");
}

base::string16 ProductStream() {
  return base::UTF8ToWide(GetProductName() + GetStreamName());
}

// The lines of a package list, as the engine splits them.
std::vector<std::string> ReadList(const base::FilePath& path) {
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path.value();
  return base::SplitString(contents, "\r\n", base::KEEP_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY);
}

// The registry subtrees (under HKCU) that the table's rows write into.
std::vector<base::string16> RegistrySubtrees() {
  return {L"Software\\Classes",
          L"Software\\Clients",
          L"Software\\RegisteredApplications",
          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
          L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths",
          L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
          L"Compatibility Assistant\\Persisted",
          GetCompanyRegistryKey()};
}

// Adds |key| of |root| (as "path\") and each of its values (as
// "path\::name") with type and data, then its subkeys, to |registry|.
void AddRegistryTree(HKEY root,
                     const base::string16& path,
                     std::map<base::string16, base::string16>* registry) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  (*registry)[path + L"\\"] = L"";
  std::vector<base::string16> subkeys;
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD name_length = arraysize(name);
    DWORD type = 0;
    BYTE data[8192];
    DWORD data_size = sizeof(data);
    const LONG result = ::RegEnumValueW(key, index, name, &name_length, nullptr,
                                        &type, data, &data_size);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
      break;
    // Data too large for the buffer is compared by its size alone.
    (*registry)[path + kValueSeparator + base::string16(name, name_length)] =
        base::UintToString16(type) + L":" +
        (result == ERROR_MORE_DATA
             ? base::UintToString16(data_size)
             : base::UTF8ToWide(base::HexEncode(data, data_size)));
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD name_length = arraysize(name);
    if (::RegEnumKeyExW(key, index, name, &name_length, nullptr, nullptr,
                        nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    subkeys.push_back(path + L"\\" + base::string16(name, name_length));
  }
  ::RegCloseKey(key);
  for (const base::string16& subkey : subkeys)
    AddRegistryTree(root, subkey, registry);
}

// Deletes from |root| every key and value of the picture |now| that the
// picture |before| does not have, deepest first.
void RemoveAddedEntries(HKEY root,
                        const std::map<base::string16, base::string16>& before,
                        const std::map<base::string16, base::string16>& now) {
  for (auto entry = now.rbegin(); entry != now.rend(); ++entry) {
    if (before.count(entry->first))
      continue;
    const size_t separator = entry->first.find(kValueSeparator);
    if (separator == base::string16::npos) {
      ::RegDeleteTreeW(root, base::FilePath(entry->first)
                                 .StripTrailingSeparators()
                                 .value()
                                 .c_str());
    } else {
      base::win::RegKey key;
      if (key.Open(root, entry->first.substr(0, separator).c_str(),
                   KEY_SET_VALUE) == ERROR_SUCCESS) {
        key.DeleteValue(
            entry->first.substr(separator + wcslen(kValueSeparator)).c_str());
      }
    }
  }
}

// Adds every file and folder under |folder|, named |tag| + relative path,
// to |files|; folders end in a separator and have no contents.
void AddFileTree(const base::string16& tag,
                 const base::FilePath& folder,
                 std::map<base::string16, std::string>* files) {
  if (!base::DirectoryExists(folder))
    return;
  (*files)[tag + L"\\"] = "";
  base::FileEnumerator entries(
      folder, /*recursive=*/true,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = entries.Next(); !path.empty();
       path = entries.Next()) {
    const base::string16 name =
        tag + L"\\" + path.value().substr(folder.value().size() + 1);
    if (entries.GetInfo().IsDirectory()) {
      (*files)[name + L"\\"] = "";
    } else {
      std::string contents;
      if (!base::ReadFileToString(path, &contents)) {
        // Gone since it was listed: the uninstaller's clean-up batch file
        // deletes the last files while the picture is taken.
        if (!base::PathExists(path))
          continue;
        ADD_FAILURE() << "Cannot read " << path.value();
      }
      (*files)[name] = contents;
    }
  }
}

// Lists what is in one picture and not in the other, or differs.
std::string Differences(const Picture& before, const Picture& after) {
  std::string text;
  auto compare = [&text](const auto& a, const auto& b, const char* what) {
    for (const auto& entry : a) {
      auto found = b.find(entry.first);
      if (found == b.end())
        text += std::string(what) + base::WideToUTF8(entry.first) + "\n";
      else if (found->second != entry.second)
        text += "changed: " + base::WideToUTF8(entry.first) + "\n";
    }
  };
  compare(before.files, after.files, "file gone: ");
  compare(after.files, before.files, "file added: ");
  compare(before.registry, after.registry, "registry entry gone: ");
  compare(after.registry, before.registry, "registry entry added: ");
  return text;
}

base::string16 ReadRegistryString(const base::string16& key,
                                  const base::string16& name) {
  base::win::RegKey reg_key;
  base::string16 value;
  EXPECT_EQ(ERROR_SUCCESS,
            reg_key.Open(HKEY_CURRENT_USER, key.c_str(), KEY_QUERY_VALUE))
      << key;
  EXPECT_EQ(ERROR_SUCCESS, reg_key.ReadValue(name.c_str(), &value))
      << key << " " << name;
  return value;
}

// The install log as a golden file holds it: the parts of one run (the
// install and shortcut folders, the version, the application id) replaced
// by names.
std::string NormalizedInstallLog(const base::FilePath& install_folder,
                                 const base::FilePath& desktop,
                                 const base::FilePath& start_menu) {
  std::string text;
  EXPECT_TRUE(base::ReadFileToString(
      install_folder.Append(L"installation_status.xml"), &text));
  const std::pair<base::FilePath, const char*> folders[] = {
      {install_folder, "{InstallFolder}"},
      {desktop, "{Desktop}"},
      {start_menu, "{StartMenu}"}};
  for (const auto& folder : folders) {
    base::ReplaceSubstringsAfterOffset(
        &text, 0, base::WideToUTF8(folder.first.value()), folder.second);
  }
  base::ReplaceSubstringsAfterOffset(&text, 0, GetVersionString(), "{Version}");
  const std::string app_id = "app_id=\"";
  const size_t start = text.find(app_id);
  if (start != std::string::npos) {
    const size_t end = text.find('"', start + app_id.size());
    text.replace(start + app_id.size(), end - start - app_id.size(), "{AppId}");
  }
  return text;
}

void BackendInstallTest::ExpectInstalled(const base::FilePath& temp_folder) {
  // The files: the launcher, the versioned subfolder with every entry of
  // the files list, the root files.
  EXPECT_TRUE(base::PathExists(install_folder_.Append(L"launcher.exe")));
  const base::FilePath versioned =
      install_folder_.Append(base::UTF8ToWide(GetVersionString()));
  for (const std::string& entry : ReadList(package_.Append(L"files_list")))
    EXPECT_TRUE(base::PathExists(versioned.Append(base::UTF8ToWide(entry))))
        << entry;
  for (const std::string& entry :
       ReadList(package_.Append(L"root_files_list"))) {
    EXPECT_TRUE(
        base::PathExists(install_folder_.Append(base::UTF8ToWide(entry))))
        << entry;
  }

  // The installer preferences.
  std::string prefs_text;
  ASSERT_TRUE(base::ReadFileToString(
      install_folder_.Append(L"installer_prefs.json"), &prefs_text));
  std::unique_ptr<base::Value> prefs_value = base::JSONReader::Read(prefs_text);
  const base::DictionaryValue* prefs = nullptr;
  ASSERT_TRUE(prefs_value && prefs_value->GetAsDictionary(&prefs))
      << prefs_text;
  bool flag = true;
  EXPECT_TRUE(prefs->GetBoolean("single_profile", &flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(prefs->GetBoolean("autoupdate", &flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(prefs->GetBoolean("import_browser_data", &flag));
  EXPECT_TRUE(prefs->GetBoolean("enable_stats", &flag));
  const base::ListValue* list = nullptr;
  EXPECT_TRUE(prefs->GetList("installer-experiments", &list));
  ASSERT_TRUE(prefs->GetList("all-installer-experiments", &list));
  EXPECT_EQ(4u, list->GetSize());
  std::string first;
  EXPECT_TRUE(list->GetString(0, &first));
  EXPECT_EQ(0u, first.find("installer-experiment-test@"));
  EXPECT_FALSE(prefs->HasKey("au_task_error_count"));
  std::string temp_folder_pref;
  EXPECT_EQ(!temp_folder.empty(),
            prefs->GetString("temp_folder", &temp_folder_pref));
  EXPECT_EQ(base::WideToUTF8(temp_folder.value()), temp_folder_pref);

  // The install log, in its exact layout.
  std::string golden;
  EXPECT_TRUE(base::ReadFileToString(
      base::GetTestSourceRoot().Append(
          L"test\\data\\install_log\\sample_package_install.xml"),
      &golden));
  EXPECT_EQ(golden,
            NormalizedInstallLog(install_folder_, desktop_, start_menu_));

  // The registry rows under HKCU.
  const base::string16 folder = install_folder_.value();
  const base::string16 launcher = L"\"" + folder + L"\\Launcher.exe\"";
  const base::string16 classes = L"Software\\Classes\\" + ProductStream();
  EXPECT_EQ(L"", ReadRegistryString(classes, L"URL Protocol"));
  EXPECT_EQ(base::UTF8ToWide(GetProductName()) + L" Web Document",
            ReadRegistryString(classes, L"FriendlyTypeName"));
  EXPECT_EQ(launcher + L" -noautoupdate -- \"%1\"",
            ReadRegistryString(classes + L"\\shell\\open\\command", L""));
  const base::string16 clients =
      L"Software\\Clients\\StartMenuInternet\\" + ProductStream();
  EXPECT_EQ(base::UTF8ToWide(GetProductName() + " " + GetStreamName()),
            ReadRegistryString(clients, L""));
  EXPECT_EQ(launcher,
            ReadRegistryString(clients + L"\\shell\\open\\command", L""));
  const base::string16 uninstall =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
      base::UTF8ToWide(GetProductName() + " " + GetFullVersion());
  EXPECT_EQ(folder, ReadRegistryString(uninstall, L"InstallLocation"));
  EXPECT_EQ(launcher + L" /uninstall",
            ReadRegistryString(uninstall, L"UninstallString"));
  EXPECT_EQ(base::UTF8ToWide(GetFullVersion()),
            ReadRegistryString(uninstall, L"DisplayVersion"));
  EXPECT_EQ(folder + L"\\",
            ReadRegistryString(GetCompanyRegistryKey(),
                               L"Last " + base::UTF8ToWide(GetStreamName()) +
                                   L" Install Path x64"));

  // The shortcuts, where the user's shell folders point.
  const base::string16 shortcut =
      base::UTF8ToWide(GetVisibleProductNameWithChannel()) + L".lnk";
  EXPECT_TRUE(base::PathExists(desktop_.Append(shortcut)));
  EXPECT_TRUE(base::PathExists(start_menu_.Append(shortcut)));
}

// Runs |loop| until it quits or the bound has passed.
void RunBounded(base::RunLoop* loop) {
  base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE, loop->QuitClosure(),
      base::TimeDelta::FromSeconds(kRunBoundSeconds));
  loop->Run();
}

// The messages of the log files in |folder|, file by file, without their
// prefixes ("[MMDD/HHMMSS:SEVERITY:file(line)] "). The log files are named
// by the second their process started in: processes started in the same
// second share one file, their lines in the order they were written.
std::vector<std::vector<std::string>> ReadLogMessages(
    const base::FilePath& folder) {
  std::vector<base::FilePath> paths;
  base::FileEnumerator logs(folder, /*recursive=*/false,
                            base::FileEnumerator::FILES, L"*.log");
  for (base::FilePath log = logs.Next(); !log.empty(); log = logs.Next())
    paths.push_back(log);
  std::sort(paths.begin(), paths.end());
  std::vector<std::vector<std::string>> files;
  for (const base::FilePath& path : paths) {
    std::string text;
    EXPECT_TRUE(base::ReadFileToString(path, &text)) << path.value();
    files.emplace_back();
    for (const std::string& line : base::SplitString(
             text, "\r\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
      const size_t end = line.find("] ");
      if (end != std::string::npos)
        files.back().push_back(line.substr(end + 2));
    }
  }
  return files;
}

// The first message of |files| that starts with |text|; empty when none.
std::string FindMessage(const std::vector<std::vector<std::string>>& files,
                        const std::string& text) {
  for (const std::vector<std::string>& messages : files) {
    for (const std::string& message : messages) {
      if (base::StartsWith(message, text, base::CompareCase::SENSITIVE))
        return message;
    }
  }
  return std::string();
}

std::string SystemTimeAsReported() {
  return FormatStatsTime(base::Time::NowFromSystemTime());
}

std::unique_ptr<base::DictionaryValue> ExpectOneReport(
    const std::vector<LoopbackRequest>& requests,
    const ReportExpectation& expectation,
    const std::string& before,
    const std::string& after) {
  EXPECT_EQ(1u, requests.size());
  if (requests.empty())
    return std::make_unique<base::DictionaryValue>();
  const LoopbackRequest& request = requests[0];
  EXPECT_EQ("POST", request.method);
  EXPECT_FALSE(request.FindHeader("Content-Type"));
  const std::string* user_agent = request.FindHeader("User-Agent");
  EXPECT_EQ("Zorvi NetInstaller/" + expectation.version,
            user_agent ? *user_agent : std::string("(none)"));
  std::unique_ptr<base::Value> body = base::JSONReader::Read(request.body);
  base::DictionaryValue* tree = nullptr;
  if (!body || !body->GetAsDictionary(&tree)) {
    ADD_FAILURE() << "Not a JSON object: " << request.body;
    return std::make_unique<base::DictionaryValue>();
  }
  body.release();
  std::unique_ptr<base::DictionaryValue> result(tree);
  const std::pair<const char*, std::string> strings[] = {
      {"installation_mode", "current_user"},
      {"installation_operation", expectation.operation},
      {"version", expectation.version},
      {"stream", GetStreamName()},
      {"os.name", "windows"},
  };
  for (const auto& expected : strings) {
    std::string value;
    EXPECT_TRUE(result->GetString(expected.first, &value)) << expected.first;
    EXPECT_EQ(expected.second, value) << expected.first;
  }
  int value = -1;
  EXPECT_TRUE(result->GetInteger("installation_success", &value));
  EXPECT_EQ(expectation.success, value);
  // The child's clock, in UTC like the test's.
  std::string start;
  EXPECT_TRUE(result->GetString("installation_start_time", &start));
  EXPECT_LE(before, start);
  EXPECT_GE(after, start);
  return result;
}

}  // namespace test
}  // namespace installer
