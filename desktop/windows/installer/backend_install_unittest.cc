// The installer's back end end to end: the sample package installed by the
// real back-end executable (and, where the test must see the engine's
// progress or steer it, by the engine in this process), per-user, and the
// whole installation rolled back at every step boundary; then the front
// end's runner driving real back ends, on the same fixture.

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/macros.h"
#include "base/path_service.h"
#include "base/pickle.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_path_override.h"
#include "base/test/test_source_root.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_modes.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/installer_runner_backend.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/installer_step_hook.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_receiver.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"
#include "desktop/windows/installer/service/test/fake_task_service.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/silent_installer_controller.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const wchar_t kUserShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
    L"Folders";
const wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The steps of an install and the files of the sample package: the
// announced total is the list, plus the files and the root files beyond the
// first of each, plus one.
const int kInstallSteps = 10;
const int kUpgradeSteps = 13;

// Message ids of the engine's failures.
const int kErrorGeneric = 37057;
const int kErrorCopyingFile = 37064;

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

// Everything of the user's machine that an installation may change and a
// rollback must put back: the files and folders under the install folder
// and the shortcut folders (with their contents), and the registry keys
// and values of the subtrees the registry table writes under HKCU.
struct Picture {
  std::map<base::string16, std::string> files;
  std::map<base::string16, base::string16> registry;
};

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

// Between a key's path and a value's name in a picture: value names may
// hold backslashes, key names never do.
const wchar_t kValueSeparator[] = L"\\::";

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
      EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path.value();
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

// Records the engine's reports and ends the run loop when the job ends.
// With |stop_at_step|, the run loop also ends at that OnStep, with the job
// still running.
class RecordingObserver : public InstallerObserver {
 public:
  explicit RecordingObserver(base::RunLoop* loop) : loop_(loop) {}

  void OnTotalSteps(int total) override { totals.push_back(total); }
  void OnStep() override {
    ++steps;
    if (steps == stop_at_step)
      loop_->Quit();
    if (steps == signal_at_step)
      ::SetEvent(event_to_signal);
  }
  void OnError(int code,
               const base::string16& message,
               const std::string& detail) override {
    errors.push_back(code);
    error_detail = detail;
  }
  void OnSuccess() override {
    ++successes;
    loop_->Quit();
  }
  void OnInstallerTerminated(bool success) override {
    terminations.push_back(success);
    loop_->Quit();
  }

  std::vector<int> totals;
  int steps = 0;
  std::vector<int> errors;
  std::string error_detail;
  int successes = 0;
  std::vector<bool> terminations;
  int stop_at_step = -1;
  int signal_at_step = -1;
  HANDLE event_to_signal = nullptr;

 private:
  base::RunLoop* loop_;
};

// Makes the step at one index of the list report an error.
class FailingStepHook : public InstallerStepHook {
 public:
  explicit FailingStepHook(size_t failing_index)
      : failing_index_(failing_index) {}
  bool ShouldRunStep(size_t index) override { return index != failing_index_; }

 private:
  size_t failing_index_;
};

class BackendInstallTest : public test::SettingsTest {
 protected:
  void SetUp() override {
    test::SettingsTest::SetUp();
    ASSERT_TRUE(base::PathExists(SamplePackage().Append(L"files_list")))
        << "the sample package is not built";
    package_ = temp().Append(L"package");
    ResetPackage();
    install_folder_ = temp().Append(L"Install Folder");
    desktop_ = temp().Append(L"Desktop");
    start_menu_ = temp().Append(L"Programs");
    log_folder_ = temp().Append(L"temp");
    for (const base::FilePath& folder : {desktop_, start_menu_, log_folder_})
      ASSERT_TRUE(base::CreateDirectory(folder));
    // The back end is a process of its own: the shortcut folders reach it
    // through the user's shell folders in the registry, which the test
    // points at folders of its own and puts back at the end.
    const std::pair<const wchar_t*, base::FilePath> shell_folders[] = {
        {L"Desktop", desktop_}, {L"Programs", start_menu_}};
    for (const auto& folder : shell_folders) {
      shell_folder_values_.emplace_back(new test::ScopedRegistryValueForTesting(
          HKEY_CURRENT_USER, kShellFolders, folder.first));
      ASSERT_TRUE(shell_folder_values_.back()->Set(folder.second.value()));
      shell_folder_values_.emplace_back(new test::ScopedRegistryValueForTesting(
          HKEY_CURRENT_USER, kUserShellFolders, folder.first));
      ASSERT_TRUE(shell_folder_values_.back()->Set(folder.second.value()));
    }
    desktop_override_.reset(
        new base::ScopedPathOverride(base::DIR_USER_DESKTOP, desktop_));
    start_menu_override_.reset(
        new base::ScopedPathOverride(base::DIR_START_MENU, start_menu_));
    // Each back end writes its log file into a folder of the test.
    tmp_.reset(
        new test::ScopedEnvironmentVariable(L"TMP", log_folder_.value()));
    temp_variable_.reset(
        new test::ScopedEnvironmentVariable(L"TEMP", log_folder_.value()));
    // The front end makes the event through which it may interrupt the
    // back end; the back end refuses to start without it.
    interrupted_.Set(::CreateEventW(
        nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE,
        MakeKernelObjectName(install_folder_,
                             L"ZorviInstaller/InstallationInterrupted",
                             /*global=*/true)
            .c_str()));
    ASSERT_TRUE(interrupted_.IsValid());
    before_ = TakePicture();
  }

  void TearDown() override {
    RemoveAddedRegistryEntries();
    temp_variable_.reset();
    tmp_.reset();
    start_menu_override_.reset();
    desktop_override_.reset();
    shell_folder_values_.clear();
    test::SettingsTest::TearDown();
  }

  Picture TakePicture() const {
    Picture picture;
    AddFileTree(L"install", install_folder_, &picture.files);
    AddFileTree(L"desktop", desktop_, &picture.files);
    AddFileTree(L"start menu", start_menu_, &picture.files);
    for (const base::string16& subtree : RegistrySubtrees())
      AddRegistryTree(HKEY_CURRENT_USER, subtree, &picture.registry);
    return picture;
  }

  // An installation of this test leaves the user's registry as it found it.
  void RemoveAddedRegistryEntries() {
    RemoveAddedEntries(HKEY_CURRENT_USER, before_.registry,
                       TakePicture().registry);
  }

  // The per-user Settings of a front end in this process, from a command
  // line with |switches|: shortcuts on the desktop and in the start menu,
  // nothing launched, no default browser.
  std::unique_ptr<Settings> FrontEndSettings(
      const std::vector<std::pair<std::string, base::string16>>& switches) {
    SetSwitches(switches);
    std::unique_ptr<Settings> settings =
        MakeSettings(install_folder_, /*uninstall=*/false, /*silent=*/true);
    EXPECT_TRUE(settings->SetFlag(DESKTOP_SHORTCUT, true));
    EXPECT_TRUE(settings->SetFlag(START_MENU_SHORTCUT, true));
    EXPECT_TRUE(settings->SetFlag(QUICK_LAUNCH_SHORTCUT, false));
    EXPECT_TRUE(settings->SetFlag(PINNED_SHORTCUT, false));
    EXPECT_TRUE(settings->SetFlag(LAUNCH_ZORVI, false));
    EXPECT_TRUE(settings->SetDefaultBrowser(false));
    return settings;
  }

  // The back end's command line, its switches written by Settings made from
  // the command line of a front end in this process.
  base::CommandLine BackendCommandLine(const base::FilePath& package,
                                       bool with_initial_pid = true) {
    std::vector<std::pair<std::string, base::string16>> switches = {
        {"v", L"1"}};
    if (with_initial_pid) {
      switches.push_back(
          {"initial-pid", base::UintToString16(::GetCurrentProcessId())});
    }
    std::unique_ptr<Settings> settings = FrontEndSettings(switches);
    base::CommandLine command_line(package.Append(L"installer.exe"));
    settings->ToCommandLine(&command_line, /*suppress_launch=*/true);
    return command_line;
  }

  // Runs the back-end executable; its exit code. Its log is kept for
  // LogContains().
  int RunBackend(const base::CommandLine& command_line,
                 const base::LaunchOptions& options = base::LaunchOptions()) {
    ClearLogs();
    base::Process process = base::LaunchProcess(command_line, options);
    EXPECT_TRUE(process.IsValid());
    int exit_code = -1;
    EXPECT_TRUE(process.WaitForExit(&exit_code));
    test::WaitForChildInstallers(process);
    ReadLog();
    return exit_code;
  }

  void ClearLogs() {
    base::DeleteFile(log_folder_, /*recursive=*/true);
    EXPECT_TRUE(base::CreateDirectory(log_folder_));
  }

  // The folder where each installer process writes its log file.
  base::FilePath LogFolder() const {
    return log_folder_.Append(GetInstallerTempFolderName());
  }

  // Keeps the log of the one back end run since ClearLogs() for
  // LogContains().
  void ReadLog() {
    log_.clear();
    base::FileEnumerator logs(LogFolder(), /*recursive=*/false,
                              base::FileEnumerator::FILES, L"*.log");
    const base::FilePath log = logs.Next();
    EXPECT_FALSE(log.empty()) << "no log file";
    EXPECT_TRUE(base::ReadFileToString(log, &log_));
  }

  bool LogContains(const std::string& text) const {
    return log_.find(text) != std::string::npos;
  }

  size_t CountInLog(const std::string& text) const {
    size_t count = 0;
    for (size_t at = log_.find(text); at != std::string::npos;
         at = log_.find(text, at + text.size())) {
      ++count;
    }
    return count;
  }

  // Makes |package_| a fresh copy of the sample package, which the test
  // may change. Each back end runs from a copy: it leaves its master
  // shortcut beside itself.
  void ResetPackage() {
    base::DeleteFile(package_, /*recursive=*/true);
    ASSERT_TRUE(base::CopyDirectory(SamplePackage(), package_));
  }

  // The same installation by the engine in this process, reading the
  // package from |package|; the run loop ends when the job ends or at the
  // observer's stop step.
  std::unique_ptr<Installer> StartInProcess(
      const base::FilePath& package,
      RecordingObserver* observer,
      std::unique_ptr<Settings>* settings) {
    const base::CommandLine command_line = BackendCommandLine(package);
    *settings = MakeBackendSettings(command_line);
    // The previous override goes first: its end removes the key's override.
    exe_override_.reset();
    exe_override_.reset(new base::ScopedPathOverride(base::DIR_EXE, package));
    std::unique_ptr<Installer> installer(new Installer);
    installer->AddObserver(observer);
    installer->Install(settings->get());
    return installer;
  }

  // The folder, registry rows and shortcuts of a complete installation of
  // the sample package in |install_folder_|, by an installer given
  // |temp_folder| (none when empty).
  void ExpectInstalled(const base::FilePath& temp_folder = base::FilePath());

  // Runs the job of |operation| in this process with the step at |failing|
  // refused: it ends with one error and no success.
  void RunFailingAt(size_t failing,
                    InstallationOperation operation,
                    const std::string& context) {
    base::RunLoop loop;
    RecordingObserver observer(&loop);
    FailingStepHook hook(failing);
    ScopedInstallerStepHookForTesting scoped_hook(&hook);
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Installer> installer =
        StartInProcess(package_, &observer, &settings);
    EXPECT_EQ(operation, settings->operation()) << context;
    loop.Run();
    EXPECT_EQ(std::vector<int>{kErrorGeneric}, observer.errors) << context;
    EXPECT_EQ(0, observer.successes) << context;
    EXPECT_EQ(std::vector<bool>{false}, observer.terminations) << context;
  }

  void ExpectRolledBack(const std::string& context) {
    EXPECT_EQ("", Differences(before_, TakePicture())) << context;
  }

  base::FilePath package_;
  base::FilePath install_folder_;
  base::FilePath desktop_;
  base::FilePath start_menu_;
  base::FilePath log_folder_;
  Picture before_;
  std::string log_;
  base::win::ScopedHandle interrupted_;

 private:
  std::vector<std::unique_ptr<test::ScopedRegistryValueForTesting>>
      shell_folder_values_;
  std::unique_ptr<base::ScopedPathOverride> desktop_override_;
  std::unique_ptr<base::ScopedPathOverride> start_menu_override_;
  std::unique_ptr<base::ScopedPathOverride> exe_override_;
  std::unique_ptr<test::ScopedEnvironmentVariable> tmp_;
  std::unique_ptr<test::ScopedEnvironmentVariable> temp_variable_;
};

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

TEST_F(BackendInstallTest, InstallsTheSamplePackage) {
  ASSERT_EQ(0, RunBackend(BackendCommandLine(package_)));
  ExpectInstalled();

  // The scheduled task cannot be made under Wine; the install goes on.
  EXPECT_TRUE(LogContains("Creating scheduled task"));
  EXPECT_TRUE(LogContains("Could not initialize task scheduler") ||
              LogContains("Could not create scheduled task"));
  EXPECT_TRUE(LogContains("Installation succeeded"));
}

TEST_F(BackendInstallTest, FindsNoFrontEndWithoutInitialProcess) {
  const struct {
    const char* switch_name;
    const wchar_t* value;
    const char* expected;
  } kCases[] = {
      {nullptr, nullptr, "Missing information about initial process"},
      // An odd number of digits.
      {"initial-proc-handle", L"123", "Failed parsing initial process handle"},
      // Fewer than the 8 bytes of a handle.
      {"initial-proc-handle", L"1234", "Failed parsing initial process handle"},
      {"initial-pid", L"12x", "Failed parsing initial pid"},
  };
  for (const auto& test_case : kCases) {
    base::CommandLine command_line =
        BackendCommandLine(package_, /*with_initial_pid=*/false);
    if (test_case.switch_name)
      command_line.AppendSwitchNative(test_case.switch_name, test_case.value);
    EXPECT_EQ(1, RunBackend(command_line)) << test_case.expected;
    EXPECT_TRUE(LogContains(test_case.expected)) << test_case.expected;
    EXPECT_FALSE(LogContains("Starting installation"));
    ExpectRolledBack(test_case.expected);
  }
}

// The front end hands its own process over as an inherited handle; with
// the handle the process id is not looked at.
TEST_F(BackendInstallTest, UsesTheInheritedFrontEndHandle) {
  base::win::ScopedHandle self(::OpenProcess(
      SYNCHRONIZE, /*bInheritHandle=*/FALSE, ::GetCurrentProcessId()));
  ASSERT_TRUE(self.IsValid());
  const std::string hex = FormatInitialProcessHandle(self.Get());
  base::CommandLine command_line = BackendCommandLine(package_);
  command_line.AppendSwitchASCII("initial-proc-handle", hex);
  base::HandlesToInheritVector handles = {self.Get()};
  base::LaunchOptions options;
  options.handles_to_inherit = &handles;
  EXPECT_EQ(0, RunBackend(command_line, options));
  EXPECT_TRUE(LogContains("Using initial process handle " + hex));
  EXPECT_FALSE(LogContains("Using initial pid"));
}

// What a failed back end leaves: nothing of what an installation undoes.
TEST_F(BackendInstallTest, FailuresRollBack) {
  enum Damage { NO_LAUNCHER, EMPTY_FILES_LIST, STATUS_FILE_UNWRITABLE };
  const struct {
    Damage damage;
    int code;
    const char* detail;
  } kCases[] = {
      {NO_LAUNCHER, kErrorCopyingFile, "Failed copying the launcher"},
      {EMPTY_FILES_LIST, kErrorGeneric, "No files in files list"},
      {STATUS_FILE_UNWRITABLE, kErrorGeneric,
       "Failed saving the installation status"},
  };
  for (const auto& test_case : kCases) {
    const base::FilePath package = package_;
    base::FilePath held_file;
    switch (test_case.damage) {
      case NO_LAUNCHER:
        ASSERT_TRUE(base::DeleteFile(package.Append(L"launcher.exe"),
                                     /*recursive=*/false));
        break;
      case EMPTY_FILES_LIST:
        ASSERT_EQ(
            5, base::WriteFile(package.Append(L"files_list"), "\r\n\n\r\n", 5));
        break;
      case STATUS_FILE_UNWRITABLE:
        // A status file held open without sharing cannot be replaced.
        held_file = install_folder_.Append(L"installation_status.xml");
        ASSERT_TRUE(base::CreateDirectory(install_folder_));
        ASSERT_EQ(4, base::WriteFile(held_file, "held", 4));
        break;
    }
    const Picture before = TakePicture();
    {
      base::win::ScopedHandle held;
      if (!held_file.empty()) {
        held.Set(::CreateFileW(held_file.value().c_str(), GENERIC_READ,
                               /*dwShareMode=*/0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.IsValid());
      }
      EXPECT_EQ(1, RunBackend(BackendCommandLine(package))) << test_case.detail;
    }
    const std::string error =
        "Sending IPC_MESSAGE_ERROR(" + base::IntToString(test_case.code);
    EXPECT_TRUE(LogContains(error)) << test_case.detail;
    // One error message, then the back end ends.
    EXPECT_EQ(1u, CountInLog("Sending IPC_MESSAGE_ERROR(")) << test_case.detail;
    EXPECT_FALSE(LogContains("Sending IPC_MESSAGE_SUCCESS"));
    EXPECT_TRUE(LogContains("Installer backend exiting"));
    EXPECT_TRUE(LogContains(test_case.detail)) << test_case.detail;
    Picture after = TakePicture();
    if (test_case.damage == STATUS_FILE_UNWRITABLE) {
      // The preference file is not undone.
      EXPECT_EQ(1u, after.files.erase(L"install\\installer_prefs.json"));
      // Wine's ReplaceFileW leaves the "rf" temporary file it made when the
      // target cannot be replaced; Windows leaves nothing.
      for (auto file = after.files.begin(); file != after.files.end();) {
        const base::FilePath name(file->first);
        if (base::StartsWith(name.BaseName().value(), L"rf",
                             base::CompareCase::SENSITIVE) &&
            name.Extension() == L".tmp" && !before.files.count(file->first)) {
          file = after.files.erase(file);
        } else {
          ++file;
        }
      }
    }
    EXPECT_EQ("", Differences(before, after)) << test_case.detail;
    ResetPackage();
    ASSERT_TRUE(base::DeleteFile(install_folder_, /*recursive=*/true));
    RemoveAddedRegistryEntries();
  }
}

TEST_F(BackendInstallTest, ReportsEveryStepInProcess) {
  base::RunLoop loop;
  RecordingObserver observer(&loop);
  std::unique_ptr<Settings> settings;
  std::unique_ptr<Installer> installer =
      StartInProcess(package_, &observer, &settings);
  loop.Run();
  const int files =
      static_cast<int>(ReadList(package_.Append(L"files_list")).size());
  const int root_files =
      static_cast<int>(ReadList(package_.Append(L"root_files_list")).size());
  const int total = kInstallSteps + (files - 1) + (root_files - 1) + 1;
  EXPECT_EQ(std::vector<int>{total}, observer.totals);
  EXPECT_EQ(total, observer.steps);
  EXPECT_EQ(1, observer.successes);
  EXPECT_TRUE(observer.errors.empty()) << observer.error_detail;
  EXPECT_TRUE(installer->succeeded());
  // Every registry value written is recorded for the uninstaller.
  EXPECT_FALSE(installer->install_log().hkcu_registry.empty());
  installer.reset();
}

// Whatever step fails, the installation is undone as a whole; only the
// preference file (written by the seventh step) stays.
TEST_F(BackendInstallTest, RollsBackAtEveryStepBoundary) {
  for (size_t failing = 0; failing < kInstallSteps; ++failing) {
    const std::string context = "failing step " + base::SizeTToString(failing);
    RunFailingAt(failing, OPERATION_INSTALL, context);
    Picture after = TakePicture();
    // The seventh step (index 6) writes the preference file and the ninth
    // the install log; neither is undone, and they keep the install folder.
    if (failing > 6) {
      EXPECT_EQ(1u, after.files.erase(L"install\\installer_prefs.json"))
          << context;
      EXPECT_EQ(1u, after.files.erase(L"install\\")) << context;
    }
    if (failing > 8) {
      EXPECT_EQ(1u, after.files.erase(L"install\\installation_status.xml"))
          << context;
    }
    EXPECT_EQ("", Differences(before_, after)) << context;
    base::DeleteFile(install_folder_, /*recursive=*/true);
    RemoveAddedRegistryEntries();
  }
}

// An upgrade over a first installation that fails at any step leaves the
// first installation as it was: its files, its install log, its registry
// values and its shortcuts.
TEST_F(BackendInstallTest, UpgradeRollsBackAtEveryStepBoundary) {
  ASSERT_EQ(0, RunBackend(BackendCommandLine(package_)));
  ResetPackage();
  const Picture installed = TakePicture();
  ASSERT_TRUE(installed.files.count(L"install\\installation_status.xml"));
  for (size_t failing = 0; failing < kUpgradeSteps; ++failing) {
    const std::string context = "failing step " + base::SizeTToString(failing);
    RunFailingAt(failing, OPERATION_UPGRADE, context);
    Picture after = TakePicture();
    // The ninth step (index 8) rewrites the preference file, which is not
    // undone (as on install): the experiments recorded are this process's.
    if (failing > 8) {
      EXPECT_EQ(1u, after.files.count(L"install\\installer_prefs.json"))
          << context;
      after.files[L"install\\installer_prefs.json"] =
          installed.files.at(L"install\\installer_prefs.json");
    }
    EXPECT_EQ("", Differences(installed, after)) << context;
  }
}

// Real failures of the back-end executable at every file: a package file
// held open without sharing cannot be copied, nor can a root file over one
// held open in the install folder.
TEST_F(BackendInstallTest, RollsBackARealFailureAtEveryFile) {
  const base::FilePath package = package_;
  std::vector<base::FilePath> held;
  // The running back end and its library cannot be held.
  for (const std::string& entry : ReadList(package.Append(L"files_list"))) {
    if (entry != "installer.exe" && entry != "zorvi.dll")
      held.push_back(package.Append(base::UTF8ToWide(entry)));
  }
  for (const std::string& entry : ReadList(package.Append(L"root_files_list")))
    held.push_back(install_folder_.Append(base::UTF8ToWide(entry)));
  held.push_back(install_folder_.Append(L"launcher.exe"));
  for (const base::FilePath& path : held) {
    const bool in_install_folder = install_folder_.IsParent(path);
    if (in_install_folder) {
      ASSERT_TRUE(base::CreateDirectory(install_folder_));
      ASSERT_EQ(4, base::WriteFile(path, "held", 4));
    }
    const Picture before = TakePicture();
    {
      base::win::ScopedHandle file(::CreateFileW(
          path.value().c_str(), GENERIC_READ, /*dwShareMode=*/0, nullptr,
          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(file.IsValid()) << path.value();
      EXPECT_EQ(1, RunBackend(BackendCommandLine(package))) << path.value();
    }
    EXPECT_TRUE(LogContains("Sending IPC_MESSAGE_ERROR(" +
                            base::IntToString(kErrorCopyingFile)))
        << path.value();
    EXPECT_EQ("", Differences(before, TakePicture())) << path.value();
    base::DeleteFile(install_folder_, /*recursive=*/true);
    RemoveAddedRegistryEntries();
  }
}

// The front end interrupts while files are copied: the engine cancels and
// undoes everything.
TEST_F(BackendInstallTest, InterruptionEventRollsBack) {
  base::RunLoop loop;
  RecordingObserver observer(&loop);
  observer.signal_at_step = 2;
  observer.event_to_signal = interrupted_.Get();
  std::unique_ptr<Settings> settings;
  std::unique_ptr<Installer> installer =
      StartInProcess(package_, &observer, &settings);
  loop.Run();
  // A cancel, not a failing step: no error was reported.
  EXPECT_TRUE(observer.errors.empty()) << observer.error_detail;
  EXPECT_EQ(0, observer.successes);
  EXPECT_EQ(std::vector<bool>{false}, observer.terminations);
  EXPECT_FALSE(installer->succeeded());
  installer.reset();
  ExpectRolledBack("interrupted");
}

// An engine destroyed in the middle of a job rolls it back and never
// commits it, wherever it stands.
TEST_F(BackendInstallTest, DestroyingARunningEngineRollsBack) {
  for (int stop_at : {1, 3, 8, 12}) {
    base::RunLoop loop;
    RecordingObserver observer(&loop);
    observer.stop_at_step = stop_at;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Installer> installer =
        StartInProcess(package_, &observer, &settings);
    loop.Run();
    ASSERT_TRUE(installer->running()) << stop_at;
    installer.reset();
    EXPECT_EQ(0, observer.successes) << stop_at;
    EXPECT_EQ("", Differences(before_, TakePicture())) << stop_at;
    base::DeleteFile(install_folder_, /*recursive=*/true);
    RemoveAddedRegistryEntries();
  }
}

// The front end is gone while the back end waits for its Settings: the
// back end ends without success.
TEST_F(BackendInstallTest, EndsWhenTheFrontEndEndsWhileWaiting) {
  // A front end that has ended already; the handle held here keeps its
  // process id valid.
  base::Process front_end =
      base::LaunchProcess(base::CommandLine(package_.Append(L"launcher.exe")),
                          base::LaunchOptions());
  int exit_code = -1;
  ASSERT_TRUE(front_end.WaitForExit(&exit_code));
  SetSwitches({{"initial-pid", base::UintToString16(front_end.Pid())}});
  std::unique_ptr<Settings> settings = MakeSettings(install_folder_);
  settings->SetInstallFolder(install_folder_.Append(L"Other"));
  ASSERT_TRUE(settings->status_pending());
  InstallerRunnerBackend runner;
  EXPECT_FALSE(runner.Run(settings.get()));
}

// The handle's 8 bytes, least significant first.
TEST(InitialProcessHandleTest, IsSixteenHexDigits) {
  EXPECT_EQ("A401000000000000",
            FormatInitialProcessHandle(reinterpret_cast<HANDLE>(0x1A4)));
}

// The front end's runner with real back ends. Whatever a test waits for
// comes within this bound unless the run hangs.
const int kRunBoundSeconds = 120;

// Runs |loop| until it quits or the bound has passed.
void RunBounded(base::RunLoop* loop) {
  base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE, loop->QuitClosure(),
      base::TimeDelta::FromSeconds(kRunBoundSeconds));
  loop->Run();
}

// The calls a front-end observer gets, in order, one text each; the loop
// ends with the back end, or at the step |stop_at_step|.
class CallRecorder : public InstallerObserver {
 public:
  explicit CallRecorder(base::RunLoop* loop) : loop_(loop) {}

  void OnInstallerRunning() override { calls.push_back("running"); }
  void OnStartingNewMainProcess(bool flag) override {
    calls.push_back(flag ? "new main process(1)" : "new main process(0)");
  }
  void OnReturnedToPreviousMainProcess() override {
    calls.push_back("returned");
  }
  void OnTotalSteps(int total) override {
    calls.push_back("total(" + base::IntToString(total) + ")");
  }
  void OnStep() override {
    calls.push_back("step");
    if (++steps == stop_at_step)
      loop_->Quit();
  }
  void OnError(int code,
               const base::string16& message,
               const std::string& detail) override {
    calls.push_back("error(" + base::IntToString(code) + "," + detail + ")");
  }
  void OnSuccess() override { calls.push_back("success"); }
  void OnInstallerTerminated(bool success) override {
    calls.push_back(success ? "terminated(1)" : "terminated(0)");
    loop_->Quit();
  }

  base::RunLoop* loop() const { return loop_; }

  std::vector<std::string> calls;
  int steps = 0;
  int stop_at_step = -1;

 private:
  base::RunLoop* loop_;
};

// Owns the folder's mutex on a thread of its own, as another front end
// would, until the object ends (the mutex is then abandoned).
class MutexHolder {
 public:
  explicit MutexHolder(const base::FilePath& folder) : thread_("mutex holder") {
    EXPECT_TRUE(thread_.Start());
    base::WaitableEvent taken(base::WaitableEvent::ResetPolicy::MANUAL,
                              base::WaitableEvent::InitialState::NOT_SIGNALED);
    thread_.task_runner()->PostTask(
        FROM_HERE,
        base::Bind(&MutexHolder::Take, base::Unretained(this),
                   GetInstallerMutexName(folder), base::Unretained(&taken)));
    taken.Wait();
  }
  ~MutexHolder() {
    thread_.Stop();
    mutex_.Close();
  }

  // Whether the mutex is free for this thread: taken and let go again.
  static bool IsFree(const base::FilePath& folder) {
    base::Thread thread("mutex probe");
    EXPECT_TRUE(thread.Start());
    bool free = false;
    thread.task_runner()->PostTask(
        FROM_HERE,
        base::Bind(&MutexHolder::Probe, GetInstallerMutexName(folder),
                   base::Unretained(&free)));
    thread.Stop();
    return free;
  }

 private:
  void Take(const base::string16& name, base::WaitableEvent* taken) {
    mutex_.Set(::CreateMutexW(nullptr, /*bInitialOwner=*/TRUE, name.c_str()));
    EXPECT_TRUE(mutex_.IsValid());
    taken->Signal();
  }

  static void Probe(const base::string16& name, bool* free) {
    base::win::ScopedHandle mutex(
        ::CreateMutexW(nullptr, /*bInitialOwner=*/FALSE, name.c_str()));
    const DWORD wait = ::WaitForSingleObject(mutex.Get(), 0);
    *free = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (*free)
      ::ReleaseMutex(mutex.Get());
  }

  base::Thread thread_;
  base::win::ScopedHandle mutex_;
};

// Jobs whose processes (a front end and every process it starts) report
// their starts and ends, in order, on one completion port: the test waits
// until all of them have ended and sees which were alive at the same time.
class ProcessJobs {
 public:
  // A start or end of one of the installer's processes; those of other
  // programs (Wine starts helpers for shortcuts) and the crash reporter are
  // left out.
  struct Event {
    size_t job;
    DWORD pid;
    bool started;
  };

  ProcessJobs()
      : port_(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {
    EXPECT_TRUE(port_.IsValid());
  }

  // Launches |command_line| in a job of its own, whose events carry the
  // job's index (0 for the first launch, and so on).
  base::Process Launch(const base::CommandLine& command_line) {
    const size_t index = jobs_.size();
    jobs_.emplace_back(
        new base::win::ScopedHandle(::CreateJobObjectW(nullptr, nullptr)));
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {
        reinterpret_cast<void*>(index), port_.Get()};
    EXPECT_TRUE(::SetInformationJobObject(
        jobs_.back()->Get(), JobObjectAssociateCompletionPortInformation,
        &association, sizeof(association)));
    base::LaunchOptions options;
    options.job_handle = jobs_.back()->Get();
    base::Process process = base::LaunchProcess(command_line, options);
    EXPECT_TRUE(process.IsValid()) << command_line.GetCommandLineString();
    return process;
  }

  // Waits until every process of every job has ended; false when they
  // have not within the bound. A job's first process is in it before the
  // launch returns, and a process starts its children before it ends, so
  // no job is empty before its last process has ended.
  [[nodiscard]] bool WaitForAll() {
    std::set<size_t> jobs_seen;
    std::set<DWORD> alive;
    while (jobs_seen.size() < jobs_.size() || !alive.empty()) {
      DWORD message = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* data = nullptr;
      if (!::GetQueuedCompletionStatus(port_.Get(), &message, &key, &data,
                                       kRunBoundSeconds * 1000)) {
        return false;
      }
      const DWORD pid = static_cast<DWORD>(reinterpret_cast<uintptr_t>(data));
      if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
        jobs_seen.insert(key);
        alive.insert(pid);
        // Held, so that the process can be named once it has run.
        processes_[pid].Set(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION,
                                          /*bInheritHandle=*/FALSE, pid));
        all_events_.push_back({key, pid, /*started=*/true});
      } else if ((message == JOB_OBJECT_MSG_EXIT_PROCESS ||
                  message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) &&
                 alive.erase(pid)) {
        all_events_.push_back({key, pid, /*started=*/false});
      }
    }
    events_.clear();
    // A job's first process starts its crash reporter before anything
    // else: the second installer process of the job, which is no part of
    // the installation and is left out too.
    std::map<size_t, std::vector<DWORD>> started;
    for (const Event& event : all_events_) {
      if (!IsInstaller(processes_[event.pid].Get()))
        continue;
      std::vector<DWORD>& pids = started[event.job];
      if (event.started)
        pids.push_back(event.pid);
      if (pids.size() >= 2 && pids[1] == event.pid)
        continue;
      events_.push_back(event);
    }
    return true;
  }

  // The processes of |job| that its first process started, directly or
  // not.
  size_t ChildrenStarted(size_t job) const {
    size_t count = 0;
    for (const Event& event : events_)
      count += event.job == job && event.started ? 1 : 0;
    return count == 0 ? 0 : count - 1;
  }

  // Whether children of two jobs were ever alive at the same time.
  bool ChildrenOverlapped() const {
    std::map<size_t, DWORD> first;
    std::map<size_t, int> children;
    for (const Event& event : events_) {
      if (!first.count(event.job)) {
        first[event.job] = event.pid;
        continue;
      }
      if (event.pid == first[event.job])
        continue;
      children[event.job] += event.started ? 1 : -1;
      if (!event.started)
        continue;
      for (const auto& other : children) {
        if (other.first != event.job && other.second > 0)
          return true;
      }
    }
    return false;
  }

 private:
  // Whether |process| ran an installer executable. A back end can always
  // be opened when its start is reported (its parent holds its handle until
  // it has ended); Wine names a process only once it has started.
  static bool IsInstaller(HANDLE process) {
    wchar_t path[MAX_PATH];
    DWORD size = arraysize(path);
    return process && ::QueryFullProcessImageNameW(process, 0, path, &size) &&
           base::EndsWith(base::string16(path, size), L"installer.exe",
                          base::CompareCase::INSENSITIVE_ASCII);
  }

  base::win::ScopedHandle port_;
  std::map<DWORD, base::win::ScopedHandle> processes_;
  std::vector<Event> all_events_;
  std::vector<std::unique_ptr<base::win::ScopedHandle>> jobs_;
  std::vector<Event> events_;
};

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

// Checks the back ends' messages against |expected| (names such as
// "STEP"): in every log file, the "Sending" lines of the back ends and the
// "received" lines of the front end come in the order of |expected|, and
// every kind of message of |expected| was sent. (The running message has
// no line on either side.) Processes started in the same second append to
// one file, and Wine appends by seeking to the end and writing, so two
// processes' lines may overwrite each other: the exact sequence is the
// runner's tests' to check, where the test is the front end.
void ExpectMessagesInOrder(const std::vector<std::vector<std::string>>& files,
                           const std::vector<std::string>& expected) {
  const std::string kSending = "Sending IPC_MESSAGE_";
  const std::string kPrefix = "IPC_MESSAGE_";
  const std::string kReceived = " received";
  std::set<std::string> kinds_sent;
  for (const std::vector<std::string>& messages : files) {
    std::vector<std::string> sent;
    std::vector<std::string> received;
    for (const std::string& message : messages) {
      if (base::StartsWith(message, kSending, base::CompareCase::SENSITIVE)) {
        sent.push_back(message.substr(kSending.size()));
      } else if (base::StartsWith(message, kPrefix,
                                  base::CompareCase::SENSITIVE) &&
                 base::EndsWith(message, kReceived,
                                base::CompareCase::SENSITIVE)) {
        received.push_back(
            message.substr(kPrefix.size(),
                           message.size() - kPrefix.size() - kReceived.size()));
      }
    }
    for (const std::vector<std::string>* names : {&sent, &received}) {
      auto next = expected.begin();
      for (const std::string& name : *names) {
        next = std::find(next, expected.end(), name);
        ASSERT_NE(expected.end(), next) << name << " out of order";
        ++next;
      }
    }
    kinds_sent.insert(sent.begin(), sent.end());
  }
  EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()),
            kinds_sent);
}

// Checks that |requests| is the one statistics report of a per-user silent
// installation: a POST without a content type, with the installer's user
// agent, holding the keys every report has, "installation_success"
// |success| and the run's start between |before| and |after| (UTC). The
// report's tree, for more checks.
// What a silent run's report says of its job.
struct ReportExpectation {
  int success = 1;
  std::string operation = "installing";
  // The installer's version: the sample package's unless said.
  std::string version = GetFullVersion();
};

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

// Tells the runner that the package is ready when the back end reports
// that it runs: the package arrives while the back end waits for it.
class PackageArrival : public InstallerObserver {
 public:
  explicit PackageArrival(InstallerRunner* runner) : runner_(runner) {}
  void OnInstallerRunning() override { runner_->OnPackageReady(); }

 private:
  InstallerRunner* runner_;
};

// The product's runner of a ready package, which kills its back end when
// that reports its second step, before its other observers hear of it.
class KillingRunner : public SilentInstallerController::Runner,
                      public InstallerObserver {
 public:
  explicit KillingRunner(const base::FilePath& package)
      : runner_(package, base::FilePath()) {
    runner_.AddObserver(this);
    runner_.OnPackageReady();
  }

  void AddObserver(InstallerObserver* observer) override {
    runner_.AddObserver(observer);
  }
  void RemoveObserver(InstallerObserver* observer) override {
    runner_.RemoveObserver(observer);
  }
  bool Start(Settings* settings) override { return runner_.Start(settings); }
  void OnPackageReady() override { runner_.OnPackageReady(); }
  void Stop() override { runner_.Stop(); }

  void OnStep() override {
    if (++steps_ == 2) {
      EXPECT_TRUE(::TerminateProcess(runner_.backend_process().Handle(),
                                     /*uExitCode=*/1));
    }
  }

 private:
  InstallerRunner runner_;
  int steps_ = 0;
};

// The controller's machine as it is, with a KillingRunner of |package|.
class KillingEnvironment : public SilentInstallerController::Environment {
 public:
  explicit KillingEnvironment(const base::FilePath& package)
      : package_(package) {}

  bool IsWindowsVersionSupported() override { return true; }
  bool HasSSE2() override { return true; }
  std::unique_ptr<SilentInstallerController::Fetcher> CreateFetcher(
      const base::FilePath& download_folder,
      StatsWriter* stats,
      SilentInstallerController* controller,
      PayloadReader* payload,
      uint32_t architecture,
      bool install_assistant) override {
    ADD_FAILURE() << "No package to fetch";
    return nullptr;
  }
  std::unique_ptr<SilentInstallerController::Runner> CreateRunner(
      const base::FilePath& package_folder,
      const base::FilePath& components_folder) override {
    return std::make_unique<KillingRunner>(package_);
  }

 private:
  const base::FilePath package_;
};

class InstallerRunnerTest : public BackendInstallTest {
 protected:
  // Per-user Settings of this folder (every process under Wine is an
  // administrator, so all-users is switched off explicitly).
  std::unique_ptr<Settings> RunnerSettings() {
    return FrontEndSettings({{"allusers", L"0"}});
  }

  // The runner of the package copy, the package already unpacked.
  std::unique_ptr<InstallerRunner> MakeRunner(CallRecorder* recorder) {
    std::unique_ptr<InstallerRunner> runner(
        new InstallerRunner(package_, base::FilePath()));
    runner->AddObserver(recorder);
    runner->OnPackageReady();
    return runner;
  }

  // A runner whose back end has reported its second step and still runs;
  // |recorder| gets the calls.
  std::unique_ptr<InstallerRunner> StartToSecondStep(Settings* settings,
                                                     CallRecorder* recorder) {
    recorder->stop_at_step = 2;
    std::unique_ptr<InstallerRunner> runner = MakeRunner(recorder);
    EXPECT_TRUE(runner->Start(settings));
    RunBounded(recorder->loop());
    EXPECT_EQ(2, recorder->steps);
    EXPECT_TRUE(runner->backend_running());
    return runner;
  }

  // The last call |runner|'s observers get until its back end's end (steps
  // already received may come before it), none of them a success.
  std::string RunToEnd(InstallerRunner* runner) {
    base::RunLoop loop;
    CallRecorder recorder(&loop);
    runner->AddObserver(&recorder);
    RunBounded(&loop);
    runner->RemoveObserver(&recorder);
    EXPECT_EQ(0, std::count(recorder.calls.begin(), recorder.calls.end(),
                            std::string("success")));
    return recorder.calls.empty() ? std::string() : recorder.calls.back();
  }

  // Runs a setup executable with |command_line| until it ends; its exit
  // code. The logs of its processes are kept for LogContains().
  int RunSetup(const base::CommandLine& command_line) {
    ClearLogs();
    // A front end that stops while its back end is still ending signals the
    // interruption event, which this fixture keeps alive between runs; a
    // new run finds it clear, as it does when nobody holds it.
    EXPECT_TRUE(::ResetEvent(interrupted_.Get()));
    base::Process process =
        base::LaunchProcess(command_line, base::LaunchOptions());
    EXPECT_TRUE(process.IsValid());
    int exit_code = -1;
    if (!process.WaitForExitWithTimeout(
            base::TimeDelta::FromSeconds(kRunBoundSeconds), &exit_code)) {
      ADD_FAILURE() << "The setup executable did not end";
      ::TerminateProcess(process.Handle(), /*uExitCode=*/1);
    }
    test::WaitForChildInstallers(process);
    // Every process of the run writes a log file of its own.
    log_.clear();
    base::FileEnumerator logs(LogFolder(), /*recursive=*/false,
                              base::FileEnumerator::FILES, L"*.log");
    for (base::FilePath log = logs.Next(); !log.empty(); log = logs.Next()) {
      std::string text;
      EXPECT_TRUE(base::ReadFileToString(log, &text));
      log_ += text;
    }
    return exit_code;
  }

  // The steps the sample package's installation announces.
  int TotalSteps() const {
    const int files =
        static_cast<int>(ReadList(package_.Append(L"files_list")).size());
    const int root_files =
        static_cast<int>(ReadList(package_.Append(L"root_files_list")).size());
    return kInstallSteps + (files - 1) + (root_files - 1) + 1;
  }

  // The setup executable with the sample package appended and its library,
  // copied into a folder of the test; empty without the fixtures.
  base::FilePath CopyEmbeddedSetup() {
    const base::FilePath fixtures =
        base::GetTestFolderFromEnvironment(L"ZORVI_PAYLOAD_FIXTURES");
    if (fixtures.empty())
      return base::FilePath();
    const base::FilePath folder = temp().Append(L"setup");
    EXPECT_TRUE(base::CreateDirectory(folder));
    const base::FilePath setup = folder.Append(L"package_installer.exe");
    EXPECT_TRUE(base::internal::CopyFileUnsafe(
        fixtures.Append(L"package_installer.exe"), setup));
    EXPECT_TRUE(base::internal::CopyFileUnsafe(
        base::GetTestBinDir().Append(L"zorvi.dll"),
        folder.Append(L"zorvi.dll")));
    return setup;
  }

  // A per-user silent run of |setup| into |install_folder_| with the
  // choices of FrontEndSettings(), its working files below |temp_folder|,
  // reporting to the collector on |stats_port| (none when 0).
  base::CommandLine SilentSetupCommandLine(const base::FilePath& setup,
                                           const base::FilePath& temp_folder,
                                           uint16_t stats_port) {
    base::CommandLine command_line(setup);
    command_line.AppendSwitch("silent");
    command_line.AppendSwitchASCII("v", "1");
    command_line.AppendSwitchASCII("allusers", "0");
    command_line.AppendSwitchPath("installfolder", install_folder_);
    command_line.AppendSwitchPath("temp-folder", temp_folder);
    const std::pair<const char*, const char*> choices[] = {
        {"desktopshortcut", "1"},     {"startmenushortcut", "1"},
        {"quicklaunchshortcut", "0"}, {"pintotaskbar", "0"},
        {"launchzorvi", "0"},         {"setdefaultbrowser", "0"},
    };
    for (const auto& choice : choices)
      command_line.AppendSwitchASCII(choice.first, choice.second);
    command_line.AppendSwitchASCII("enable-installer-stats",
                                   stats_port ? "1" : "0");
    if (stats_port) {
      command_line.AppendSwitchASCII(kLocalStatsServerSwitch,
                                     base::UintToString(stats_port));
    }
    // No preference overrides to ask the network for.
    command_line.AppendSwitchASCII(
        std::string("with-feature:") + kFeaturePrefDefaultOverridesSupport,
        "off");
    return command_line;
  }

  // Launches |command_line| in a job of |jobs| with its log files (and those
  // of the processes it starts) below |temp_folder|.
  base::Process LaunchWithTemp(ProcessJobs* jobs,
                               const base::CommandLine& command_line,
                               const base::FilePath& temp_folder) {
    EXPECT_TRUE(base::CreateDirectory(temp_folder));
    test::ScopedEnvironmentVariable tmp(L"TMP", temp_folder.value());
    test::ScopedEnvironmentVariable temp_variable(L"TEMP", temp_folder.value());
    return jobs->Launch(command_line);
  }

  // The messages of the logs of the runs whose temporary folder is
  // |temp_folder|.
  static std::vector<std::vector<std::string>> RunLogs(
      const base::FilePath& temp_folder) {
    return ReadLogMessages(temp_folder.Append(GetInstallerTempFolderName()));
  }

  // What a silent run of a setup executable did, seen from outside.
  struct SilentRun {
    int exit_code = -1;
    // The installer processes its front end started, directly or not.
    size_t children = 0;
    // Its one statistics report.
    std::unique_ptr<base::DictionaryValue> report;
  };

  // Runs |setup| silently (SilentSetupCommandLine(), its files below
  // |log_folder_|) with a statistics collector until it and every process
  // it started have ended, and checks that it sent one report saying
  // |success|.
  SilentRun RunSilentSetup(const base::FilePath& setup, int success) {
    ReportExpectation expectation;
    expectation.success = success;
    return RunSilentSetup(setup, expectation);
  }

  SilentRun RunSilentSetup(const base::FilePath& setup,
                           const ReportExpectation& expectation) {
    SilentRun run;
    LoopbackServer collector;
    EXPECT_TRUE(collector.Start(R"({"routes": {"/": [{"body": "ok"}]},)"
                                R"( "max_requests": 10, "time_limit": 300})"));
    ProcessJobs jobs;
    const std::string before = FormatStatsTime(base::Time::Now());
    base::Process process = LaunchWithTemp(
        &jobs, SilentSetupCommandLine(setup, log_folder_, collector.port()),
        log_folder_);
    EXPECT_TRUE(jobs.WaitForAll()) << "The silent installer did not end";
    const std::string after = FormatStatsTime(base::Time::Now());
    EXPECT_TRUE(process.WaitForExit(&run.exit_code));
    run.children = jobs.ChildrenStarted(0);
    run.report = ExpectOneReport(collector.Stop(), expectation, before, after);
    return run;
  }

  // The messages of a silent install of the sample package, by name: with
  // |waiting_back_end|, that of a back end started before the package,
  // which hands the job to the package's installer.
  std::vector<std::string> ExpectedMessages(bool waiting_back_end) const {
    std::vector<std::string> expected;
    if (waiting_back_end)
      expected.push_back("STARTING_NEW_MAIN_PROCESS(0)");
    expected.push_back("TOTAL_STEPS(" + base::IntToString(TotalSteps()) + ")");
    expected.insert(expected.end(), TotalSteps(), "STEP");
    expected.push_back("SUCCESS");
    if (waiting_back_end) {
      expected.push_back("RETURNED_TO_PREVIOUS_MAIN_PROCESS");
      expected.push_back("SUCCESS");
    }
    return expected;
  }

  // The sample package's installation upgraded by itself: the first log
  // archived, the new log naming a subfolder of its own that holds every
  // file of the package, and the version's uninstall entry.
  void ExpectUpgradedInPlace() {
    InstallLog log;
    ASSERT_TRUE(InstallLog::Load(
        &log, install_folder_.Append(L"installation_status.xml")));
    EXPECT_EQ(GetFullVersion(), log.version);
    EXPECT_NE(base::UTF8ToWide(GetFullVersion()), log.subfolder.value());
    for (const std::string& entry : ReadList(package_.Append(L"files_list"))) {
      EXPECT_TRUE(base::PathExists(install_folder_.Append(log.subfolder)
                                       .Append(base::UTF8ToWide(entry))))
          << entry;
    }
    EXPECT_TRUE(base::PathExists(install_folder_.Append(L"launcher.exe")));
    base::FileEnumerator archived(install_folder_.Append(L"old_status"),
                                  /*recursive=*/false,
                                  base::FileEnumerator::FILES);
    EXPECT_FALSE(archived.Next().empty());
    EXPECT_TRUE(archived.Next().empty());
    const base::string16 uninstall =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
        base::UTF8ToWide(GetProductName() + " " + GetFullVersion());
    EXPECT_EQ(install_folder_.value(),
              ReadRegistryString(uninstall, L"InstallLocation"));
  }

  // Puts the user's machine back as it was before the test, for another
  // installation.
  void RemoveInstallation() {
    base::DeleteFile(install_folder_, /*recursive=*/true);
    for (const base::FilePath& folder : {desktop_, start_menu_}) {
      base::DeleteFile(folder, /*recursive=*/true);
      EXPECT_TRUE(base::CreateDirectory(folder));
    }
    RemoveAddedRegistryEntries();
    ExpectRolledBack("installation removed");
  }
};

TEST_F(InstallerRunnerTest, InstallsTheReadyPackage) {
  ClearLogs();
  base::RunLoop loop;
  CallRecorder recorder(&loop);
  std::unique_ptr<Settings> settings = RunnerSettings();
  ASSERT_EQ(MODE_CURRENT_USER, settings->mode());
  std::unique_ptr<InstallerRunner> runner = MakeRunner(&recorder);
  ASSERT_TRUE(runner->Start(settings.get()));
  EXPECT_FALSE(settings->may_still_change());
  RunBounded(&loop);

  std::vector<std::string> expected = {
      "running", "total(" + base::IntToString(TotalSteps()) + ")"};
  expected.insert(expected.end(), TotalSteps(), "step");
  expected.push_back("success");
  expected.push_back("terminated(1)");
  EXPECT_EQ(expected, recorder.calls);
  EXPECT_FALSE(runner->backend_running());
  runner->Stop();
  EXPECT_TRUE(MutexHolder::IsFree(install_folder_));

  // The back end is told of this process by an inherited handle.
  ReadLog();
  EXPECT_TRUE(LogContains("--initial-proc-handle="));
  EXPECT_TRUE(LogContains("Installation succeeded"));
  EXPECT_TRUE(base::PathExists(install_folder_.Append(L"launcher.exe")));
}

// An earlier front end of the folder left its interruption event set, and
// a process still holds it (here the test): the next installation is not
// interrupted by that.
TEST_F(InstallerRunnerTest, AnEarlierInterruptionIsNotTheNextInstallations) {
  ASSERT_TRUE(::SetEvent(interrupted_.Get()));
  base::RunLoop loop;
  CallRecorder recorder(&loop);
  std::unique_ptr<Settings> settings = RunnerSettings();
  std::unique_ptr<InstallerRunner> runner = MakeRunner(&recorder);
  ASSERT_TRUE(runner->Start(settings.get()));
  RunBounded(&loop);
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ("terminated(1)", recorder.calls.back());
  runner->Stop();
  ExpectInstalled();
}

TEST_F(InstallerRunnerTest, RefusesAFolderClaimedByAnotherFrontEnd) {
  ClearLogs();
  base::RunLoop loop;
  CallRecorder recorder(&loop);
  std::unique_ptr<Settings> settings = RunnerSettings();
  std::unique_ptr<InstallerRunner> runner = MakeRunner(&recorder);
  {
    MutexHolder other_front_end(install_folder_);
    EXPECT_FALSE(runner->Start(settings.get()));
  }
  EXPECT_EQ(std::vector<std::string>{"error(37059,Could not acquire "
                                     "installer mutex)"},
            recorder.calls);
  EXPECT_FALSE(runner->backend_running());
  // No back end ran: it would have written a log and the install folder.
  EXPECT_FALSE(base::PathExists(LogFolder()));
  EXPECT_FALSE(base::PathExists(install_folder_));
}

// Stopped, the back end rolls back; until it has ended the folder stays
// claimed and a new start is refused, so two back ends never share it.
TEST_F(InstallerRunnerTest, StartAfterStopIsRefusedWhileTheBackEndRuns) {
  ClearLogs();
  base::RunLoop loop;
  CallRecorder recorder(&loop);
  std::unique_ptr<Settings> settings = RunnerSettings();
  std::unique_ptr<InstallerRunner> runner =
      StartToSecondStep(settings.get(), &recorder);

  // Made first: making Settings runs the message loop, which could see the
  // stopped back end end.
  std::unique_ptr<Settings> second = RunnerSettings();
  runner->Stop();
  EXPECT_FALSE(MutexHolder::IsFree(install_folder_));
  recorder.calls.clear();
  EXPECT_FALSE(runner->Start(second.get()));
  ASSERT_EQ(1u, recorder.calls.size());
  EXPECT_EQ(0u, recorder.calls[0].find("error(37059,")) << recorder.calls[0];

  // An interrupted installation did not succeed.
  EXPECT_EQ("terminated(0)", RunToEnd(runner.get()));
  EXPECT_TRUE(MutexHolder::IsFree(install_folder_));
  // Exactly one back end ran, and it undid its work.
  base::FileEnumerator logs(LogFolder(), /*recursive=*/false,
                            base::FileEnumerator::FILES, L"*.log");
  logs.Next();
  EXPECT_TRUE(logs.Next().empty());
  runner.reset();
  ExpectRolledBack("stopped");
}

// A front end that goes mid-install has its back end stop, and goes only
// once that back end has ended: until then the folder stays claimed.
TEST_F(InstallerRunnerTest, DestroyedRunnerWaitsForItsBackEnd) {
  ClearLogs();
  base::RunLoop loop;
  CallRecorder recorder(&loop);
  std::unique_ptr<Settings> settings = RunnerSettings();
  std::unique_ptr<InstallerRunner> runner =
      StartToSecondStep(settings.get(), &recorder);
  const base::Process backend =
      base::Process::Open(runner->backend_process().Pid());
  ASSERT_TRUE(backend.IsValid());
  runner.reset();
  int exit_code = -1;
  EXPECT_TRUE(backend.WaitForExitWithTimeout(base::TimeDelta(), &exit_code));
  EXPECT_EQ(1, exit_code);
  EXPECT_TRUE(MutexHolder::IsFree(install_folder_));
  ExpectRolledBack("front end gone");
}

// A back end that dies is a failed installation, whatever came before.
TEST_F(InstallerRunnerTest, KilledBackEndIsAFailure) {
  base::RunLoop loop;
  CallRecorder recorder(&loop);
  std::unique_ptr<Settings> settings = RunnerSettings();
  std::unique_ptr<InstallerRunner> runner =
      StartToSecondStep(settings.get(), &recorder);
  ASSERT_TRUE(
      ::TerminateProcess(runner->backend_process().Handle(), /*uExitCode=*/1));
  EXPECT_EQ("terminated(0)", RunToEnd(runner.get()));
  // The folder stays claimed until the front end lets go of it.
  EXPECT_FALSE(MutexHolder::IsFree(install_folder_));
  runner->Stop();
  EXPECT_TRUE(MutexHolder::IsFree(install_folder_));
  runner.reset();
  base::DeleteFile(install_folder_, /*recursive=*/true);
}

// Collects the back end's messages on the mailslot, as the runner would.
class MessageCounter : public IpcReceiverDelegate {
 public:
  MessageCounter(base::RunLoop* loop, int stop_at_step) : recorder_(loop) {
    recorder_.stop_at_step = stop_at_step;
  }
  void OnMessageReceived(const base::Pickle& message) override {
    DecodeInstallerMessage(message, &recorder_);
  }
  int steps() const { return recorder_.steps; }

 private:
  CallRecorder recorder_;
};

// The front end is killed mid-install: the back end notices, stops and
// undoes the installation.
TEST_F(InstallerRunnerTest, BackEndRollsBackWhenTheFrontEndIsKilled) {
  // A stand-in front end that lives until it is killed: a suspended
  // process.
  base::string16 program = package_.Append(L"launcher.exe").value();
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), &program[0], nullptr, nullptr,
                               /*bInheritHandles=*/FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &info));
  base::win::ScopedHandle front_end(info.hProcess);
  base::win::ScopedHandle front_end_thread(info.hThread);

  base::RunLoop loop;
  MessageCounter counter(&loop, /*stop_at_step=*/2);
  IpcReceiver receiver(&counter);
  ASSERT_TRUE(receiver.Connect(GetInstallerMailslotName(install_folder_)));
  base::CommandLine command_line =
      BackendCommandLine(package_, /*with_initial_pid=*/false);
  command_line.AppendSwitchASCII("initial-pid",
                                 base::UintToString(info.dwProcessId));
  ClearLogs();
  base::Process backend =
      base::LaunchProcess(command_line, base::LaunchOptions());
  ASSERT_TRUE(backend.IsValid());
  RunBounded(&loop);
  ASSERT_EQ(2, counter.steps());

  ASSERT_TRUE(::TerminateProcess(front_end.Get(), /*uExitCode=*/1));
  int exit_code = -1;
  ASSERT_TRUE(backend.WaitForExitWithTimeout(
      base::TimeDelta::FromSeconds(kRunBoundSeconds), &exit_code));
  EXPECT_EQ(1, exit_code);
  test::WaitForChildInstallers(backend);
  receiver.Close();
  ReadLog();
  EXPECT_TRUE(LogContains("Installer UI process ended"));
  EXPECT_FALSE(LogContains("Sending IPC_MESSAGE_SUCCESS"));
  ExpectRolledBack("front end killed");
}

// The package's own setup executable run silently for this user: its own
// front end, the back end it starts from the ready package and the
// statistics it sends to the test's collector when it is done.
TEST_F(InstallerRunnerTest, SilentSetupExecutableInstallsAndReportsOnce) {
  const base::FilePath setup = package_.Append(L"installer.exe");
  ASSERT_TRUE(base::PathExists(setup));
  const SilentRun run = RunSilentSetup(setup, /*success=*/1);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ(1u, run.children);
  ExpectMessagesInOrder(RunLogs(log_folder_),
                        ExpectedMessages(/*waiting_back_end=*/false));
  ExpectInstalled(log_folder_);
}

// The usual road of a downloaded installer: the setup executable carries
// the package, unpacks it while its back end (the same executable) waits
// for it, and the package's own installer does the job.
TEST_F(InstallerRunnerTest, SilentInstallFromTheEmbeddedPackage) {
  const base::FilePath setup = CopyEmbeddedSetup();
  if (setup.empty())
    GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set";
  const SilentRun run = RunSilentSetup(setup, /*success=*/1);
  EXPECT_EQ(0, run.exit_code);
  // The waiting back end and the package's installer.
  EXPECT_EQ(2u, run.children);

  const std::vector<std::vector<std::string>> logs = RunLogs(log_folder_);
  const std::string launch = FindMessage(logs, "launching installer backend: ");
  // The back end is the front end's own executable, waiting for the
  // package that the front end unpacks into its working folder.
  const std::string kQuote = "\"";
  for (const std::string& part :
       {kQuote + base::WideToUTF8(setup.value()) + kQuote + " --backend ",
        std::string(" --silent "), std::string(" --install "),
        "--installfolder=" + kQuote +
            base::WideToUTF8(install_folder_.value()) + kQuote,
        std::string(" --initial-pid="), std::string(" --initial-proc-handle="),
        "--wait-for-package=" + kQuote +
            base::WideToUTF8(
                LogFolder().Append(L"zorvi_installer_").value())}) {
    EXPECT_NE(std::string::npos, launch.find(part)) << part << "\n" << launch;
  }
  ExpectMessagesInOrder(logs, ExpectedMessages(/*waiting_back_end=*/true));
  ExpectInstalled(log_folder_);
}

// Another front end holds the folder: the silent run starts no back end,
// changes nothing and reports its failure.
TEST_F(InstallerRunnerTest, SilentInstallIntoAClaimedFolderFails) {
  const base::FilePath setup = CopyEmbeddedSetup();
  if (setup.empty())
    GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set";
  SilentRun run;
  {
    MutexHolder other_front_end(install_folder_);
    run = RunSilentSetup(setup, /*success=*/0);
  }
  EXPECT_NE(0, run.exit_code);
  EXPECT_EQ(0u, run.children);
  const std::vector<std::vector<std::string>> logs = RunLogs(log_folder_);
  EXPECT_EQ("Could not acquire installer mutex",
            FindMessage(logs, "Could not acquire installer mutex"));
  EXPECT_EQ("", FindMessage(logs, "launching installer backend"));
  ExpectRolledBack("folder claimed");
  std::string reason;
  EXPECT_TRUE(run.report->GetString("failure_reason", &reason));
  EXPECT_EQ("Could not acquire installer mutex", reason);
}

// Two silent installers started at once on one folder: the folder's
// mutex lets one of them in; the other is refused, or, when it comes after
// the first has ended, finds the installation there and upgrades it (the
// upgrade steps are not available in this build: the upgrade fails and is
// rolled back). Never do both work on the folder at once, and it always
// ends as one complete installation.
TEST_F(InstallerRunnerTest, TwoSilentInstallersOnOneFolder) {
  const base::FilePath setup = CopyEmbeddedSetup();
  if (setup.empty())
    GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set";
  const int kRuns = 20;
  std::map<std::string, int> outcomes;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + base::IntToString(run));
    ProcessJobs jobs;
    base::FilePath temps[2];
    base::Process processes[2];
    for (size_t i = 0; i < 2; ++i) {
      temps[i] = temp().Append(L"run" + base::IntToString16(run) + L"_" +
                               base::SizeTToString16(i));
      processes[i] = LaunchWithTemp(
          &jobs, SilentSetupCommandLine(setup, temps[i], /*stats_port=*/0),
          temps[i]);
    }
    ASSERT_TRUE(jobs.WaitForAll()) << "The silent installers did not end";
    EXPECT_FALSE(jobs.ChildrenOverlapped());
    std::string outcome;
    base::FilePath installed_by;
    for (size_t i = 0; i < 2; ++i) {
      int exit_code = -1;
      ASSERT_TRUE(processes[i].WaitForExit(&exit_code));
      const std::vector<std::vector<std::string>> logs = RunLogs(temps[i]);
      const bool refused =
          !FindMessage(logs, "Could not acquire installer mutex").empty();
      const bool started =
          !FindMessage(logs, "launching installer backend").empty();
      EXPECT_NE(refused, started);
      EXPECT_EQ(started, jobs.ChildrenStarted(i) > 0);
      if (refused) {
        EXPECT_NE(0, exit_code);
        outcome += "refused ";
        continue;
      }
      EXPECT_EQ(0, exit_code);
      EXPECT_NE("", FindMessage(logs, "Installation succeeded"));
      if (FindMessage(logs, "Operation: ") == "Operation: 2") {
        // Started after the other one had installed: an upgrade of that
        // installation.
        outcome += "upgraded ";
      } else {
        installed_by = temps[i];
        outcome += "installed ";
      }
    }
    ++outcomes[outcome];
    if (outcome == "installed refused " || outcome == "refused installed ") {
      ExpectInstalled(installed_by);
    } else {
      EXPECT_TRUE(outcome == "installed upgraded " ||
                  outcome == "upgraded installed ")
          << outcome;
      ExpectUpgradedInPlace();
    }
    RemoveInstallation();
  }
  for (const auto& outcome : outcomes)
    LOG(WARNING) << "Two installers at once: " << outcome.first << "in "
                 << outcome.second << " of " << kRuns << " runs";
}

// A second silent installer that starts after the first has ended finds
// that installation, of its own version, and upgrades it in place.
TEST_F(InstallerRunnerTest,
       SilentInstallerAfterAnotherUpgradesItsInstallation) {
  const base::FilePath setup = CopyEmbeddedSetup();
  if (setup.empty())
    GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set";
  const base::FilePath temps[] = {temp().Append(L"first"),
                                  temp().Append(L"second")};
  int exit_codes[] = {-1, -1};
  for (size_t i = 0; i < 2; ++i) {
    ProcessJobs jobs;
    base::Process process = LaunchWithTemp(
        &jobs, SilentSetupCommandLine(setup, temps[i], /*stats_port=*/0),
        temps[i]);
    ASSERT_TRUE(jobs.WaitForAll()) << "The silent installer did not end";
    ASSERT_TRUE(process.WaitForExit(&exit_codes[i]));
  }
  EXPECT_EQ(0, exit_codes[0]);
  EXPECT_EQ(0, exit_codes[1]);
  const std::vector<std::vector<std::string>> logs = RunLogs(temps[1]);
  EXPECT_EQ("Operation: 2", FindMessage(logs, "Operation: "));
  EXPECT_NE("", FindMessage(logs, "Installation succeeded"));
  ExpectUpgradedInPlace();
}

// The back end started before its package: the front end's own executable
// waits for the package, then hands the job to the package's installer,
// whose messages reach the front end between its own. The package arrives
// before the back end looks for it, or while it waits.
TEST_F(InstallerRunnerTest, BackEndWaitsForThePackageAndHandsItOver) {
  base::ScopedPathOverride own_executable(
      base::FILE_EXE, base::GetTestBinDir().Append(L"installer.exe"));
  for (bool ready_at_start : {true, false}) {
    SCOPED_TRACE(ready_at_start ? "ready at start" : "ready while waiting");
    base::RunLoop loop;
    CallRecorder recorder(&loop);
    std::unique_ptr<Settings> settings = RunnerSettings();
    InstallerRunner runner(package_, base::FilePath());
    runner.AddObserver(&recorder);
    PackageArrival arrival(&runner);
    if (!ready_at_start)
      runner.AddObserver(&arrival);
    ASSERT_TRUE(runner.Start(settings.get()));
    if (ready_at_start)
      runner.OnPackageReady();
    RunBounded(&loop);

    std::vector<std::string> expected = {
        "running", "new main process(0)", "running",
        "total(" + base::IntToString(TotalSteps()) + ")"};
    expected.insert(expected.end(), TotalSteps(), "step");
    expected.insert(expected.end(),
                    {"success", "returned", "success", "terminated(1)"});
    EXPECT_EQ(expected, recorder.calls);
    runner.Stop();
    ExpectInstalled();
    RemoveInstallation();
  }
}

// The process the front end watches dies in the middle of the install: the
// silent run ends as a failure and its statistics say so.
TEST_F(InstallerRunnerTest, SilentRunFailsWhenItsBackEndIsKilled) {
  LoopbackServer collector;
  ASSERT_TRUE(collector.Start(R"({"routes": {"/": [{"body": "ok"}]},)"
                              R"( "max_requests": 10, "time_limit": 300})"));
  ScopedLocalStatsCollectorPortForTesting port(collector.port());
  std::unique_ptr<Settings> settings =
      FrontEndSettings({{"allusers", L"0"},
                        {"silent", L""},
                        {"enable-installer-stats", L"1"},
                        {kLocalStatsServerSwitch, L""}});
  const std::string before = FormatStatsTime(base::Time::Now());
  bool success = true;
  {
    SilentInstallerController controller(
        std::make_unique<KillingEnvironment>(package_));
    success = controller.Run(settings.get(), nullptr, temp());
  }
  const std::string after = FormatStatsTime(base::Time::Now());
  EXPECT_FALSE(success);
  ReportExpectation failure;
  failure.success = 0;
  ExpectOneReport(collector.Stop(), failure, before, after);
  base::DeleteFile(install_folder_, /*recursive=*/true);
}

// The uninstall of an installation that the real back end made: the
// installed copy's own setup executable, or the engine in this process.
class UninstallTest : public InstallerRunnerTest {
 protected:
  // The sample package installed for this user by the real back end.
  void Install() {
    ASSERT_EQ(0, RunBackend(BackendCommandLine(package_)));
    installed_ = TakePicture();
  }

  base::FilePath VersionFolder() const {
    return install_folder_.Append(base::UTF8ToWide(GetVersionString()));
  }

  // Runs the installed copy's setup executable to uninstall silently for
  // this user; its exit code. The logs of all its processes are kept, the
  // statistics it sends received on the loopback.
  int RunUninstall(const std::vector<std::string>& extra_switches = {}) {
    LoopbackServer collector;
    EXPECT_TRUE(collector.Start(R"({"routes": {"/": [{"body": "ok"}]},)"
                                R"( "max_requests": 10, "time_limit": 300})"));
    base::CommandLine command_line(VersionFolder().Append(L"installer.exe"));
    command_line.AppendSwitch("uninstall");
    command_line.AppendSwitch("silent");
    command_line.AppendSwitchASCII("allusers", "0");
    command_line.AppendSwitchASCII("v", "1");
    command_line.AppendSwitchASCII(kLocalStatsServerSwitch,
                                   base::UintToString(collector.port()));
    for (const std::string& name : extra_switches)
      command_line.AppendSwitchASCII(name, "1");
    const int exit_code = RunSetup(command_line);
    collector.Stop();
    return exit_code;
  }

  // The Settings of a silent uninstall for this user by the engine in this
  // process, as the installed copy makes them.
  std::unique_ptr<Settings> InProcessUninstallSettings() {
    SetSwitches({{"uninstall", L""}, {"silent", L""}, {"allusers", L"0"}});
    base::ScopedPathOverride exe(base::DIR_EXE, VersionFolder());
    return MakeSettings(install_folder_, /*uninstall=*/true, /*silent=*/true);
  }

  // The paths of the clean-up batch file's lines starting with |command|,
  // as the back end logged the file.
  std::vector<base::FilePath> BatchPaths(const std::string& command) const {
    std::vector<base::FilePath> paths;
    const std::string prefix = command + " \"";
    for (const std::string& line : base::SplitString(
             log_, "\r\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
      if (base::StartsWith(line, prefix, base::CompareCase::SENSITIVE) &&
          line.back() == '"') {
        std::string path =
            line.substr(prefix.size(), line.size() - prefix.size() - 1);
        base::ReplaceSubstringsAfterOffset(&path, 0, "%%", "%");
        paths.push_back(base::FilePath(base::ASCIIToUTF16(path)));
      }
    }
    return paths;
  }

  // The user's registry as before the installation, but for the last
  // install path, which an uninstall keeps.
  void ExpectRegistryAsBeforeInstall() {
    Picture after = TakePicture();
    // The installation's architecture names the value.
    const base::string16 last_install_path =
        GetCompanyRegistryKey() + kValueSeparator + L"Last " +
        base::UTF8ToWide(GetStreamName()) + L" Install Path";
    EXPECT_EQ(1u, after.registry.erase(last_install_path) +
                      after.registry.erase(last_install_path + L" x64"));
    // Keys the installation made as parents of its values, or shares with
    // other programs (a record of depth 0), stay, empty.
    for (auto entry = after.registry.begin(); entry != after.registry.end();) {
      const bool empty_new_key =
          !before_.registry.count(entry->first) &&
          entry->first.find(kValueSeparator) == base::string16::npos &&
          std::none_of(after.registry.begin(), after.registry.end(),
                       [&entry](const auto& other) {
                         return other.first.find(kValueSeparator) !=
                                    base::string16::npos &&
                                base::StartsWith(other.first, entry->first,
                                                 base::CompareCase::SENSITIVE);
                       });
      entry = empty_new_key ? after.registry.erase(entry) : std::next(entry);
    }
    after.files = before_.files;
    EXPECT_EQ("", Differences(before_, after));
  }

  Picture installed_;
};

TEST_F(UninstallTest, SilentUninstallFromTheInstalledCopy) {
  Install();
  const base::string16 shortcut =
      base::UTF8ToWide(GetVisibleProductNameWithChannel()) + L".lnk";
  ASSERT_TRUE(base::PathExists(desktop_.Append(shortcut)));
  EXPECT_EQ(0, RunUninstall());

  // The six steps, announced as seven: the last reports once more.
  EXPECT_TRUE(LogContains("Sending IPC_MESSAGE_TOTAL_STEPS(7)"));
  EXPECT_EQ(7u, CountInLog("Sending IPC_MESSAGE_STEP"));
  EXPECT_EQ(1u, CountInLog("Sending IPC_MESSAGE_SUCCESS"));
  ExpectRegistryAsBeforeInstall();
  EXPECT_FALSE(base::PathExists(desktop_.Append(shortcut)));
  EXPECT_FALSE(base::PathExists(start_menu_.Append(shortcut)));

  // The running setup executable and its library are left to the batch
  // file, with the folders it empties, deepest first and never a root.
  const std::vector<base::FilePath> deleted_later = BatchPaths("del");
  const std::vector<base::FilePath> removed_later = BatchPaths("rmdir");
  const base::FilePath running = VersionFolder().Append(L"installer.exe");
  EXPECT_NE(deleted_later.end(),
            std::find(deleted_later.begin(), deleted_later.end(), running))
      << log_;
  EXPECT_EQ(std::vector<base::FilePath>({VersionFolder(), install_folder_}),
            removed_later);
  for (const base::FilePath& folder : removed_later)
    EXPECT_NE(folder, folder.DirName());
  // Nothing else of the installation is left (the batch file may have run
  // already, or not).
  base::FileEnumerator left(install_folder_, /*recursive=*/true,
                            base::FileEnumerator::FILES);
  for (base::FilePath path = left.Next(); !path.empty(); path = left.Next()) {
    const bool later = std::find(deleted_later.begin(), deleted_later.end(),
                                 path) != deleted_later.end();
    // The installer prefs stay with the profile they name.
    EXPECT_TRUE(later || path == install_folder_.Append(L"k.bat") ||
                path == install_folder_.Append(L"installer_prefs.json") ||
                path.value().find(L".old") != base::string16::npos)
        << path.value();
  }
}

// A browser that runs stops the uninstall before it changes anything.
TEST_F(UninstallTest, RunningBrowserStopsTheUninstall) {
  Install();
  base::string16 program =
      VersionFolder().Append(base::UTF8ToWide(GetExeFileName())).value();
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), &program[0], nullptr, nullptr,
                               /*bInheritHandles=*/FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &info));
  base::win::ScopedHandle browser(info.hProcess);
  base::win::ScopedHandle browser_thread(info.hThread);
  EXPECT_NE(0, RunUninstall());
  ::TerminateProcess(browser.Get(), /*uExitCode=*/0);
  ::WaitForSingleObject(browser.Get(), INFINITE);
  EXPECT_TRUE(LogContains("Sending IPC_MESSAGE_ERROR(37065"));
  EXPECT_TRUE(
      LogContains("Can't uninstall when " + GetExeFileName() + " is in use"));
  EXPECT_FALSE(LogContains("Sending IPC_MESSAGE_SUCCESS"));
  EXPECT_EQ("", Differences(installed_, TakePicture()));
}

// An install log and installer prefs edited to reach beyond the
// installation: absolute and ".." entries, a key of the hive's top, a
// profile at a drive root. Nothing outside the installation goes.
TEST_F(UninstallTest, HostileStatusAndPrefsDeleteNothingOutside) {
  Install();
  const base::FilePath outside = temp().Append(L"outside");
  const base::FilePath victim = outside.Append(L"victim.txt");
  ASSERT_TRUE(base::CreateDirectory(outside));
  ASSERT_EQ(1, base::WriteFile(victim, "x", 1));
  const base::string16 canary_key = L"Software\\ZorviUninstallCanary";
  base::win::RegKey canary;
  ASSERT_EQ(ERROR_SUCCESS,
            canary.Create(HKEY_CURRENT_USER, canary_key.c_str(), KEY_WRITE));
  ASSERT_EQ(ERROR_SUCCESS, canary.WriteValue(L"keep", L"1"));

  const base::FilePath status_file =
      install_folder_.Append(L"installation_status.xml");
  InstallLog log;
  ASSERT_TRUE(InstallLog::Load(&log, status_file));
  log.files.push_back(victim);
  log.files.push_back(base::FilePath(L"..\\..\\outside\\victim.txt"));
  log.root_files.push_back(base::FilePath(L"..\\outside\\victim.txt"));
  log.root_files.push_back(victim);
  InstallLog::RegistryKey software;
  software.path = "Software";
  software.clean = 9;
  log.hkcu_registry.push_back(software);
  InstallLog::RegistryKey canary_record;
  canary_record.path = "Software\\ZorviUninstallCanary";
  canary_record.clean = 1;
  log.hkcu_registry.push_back(canary_record);
  ASSERT_TRUE(InstallLog::Save(log, status_file));
  const std::string prefs = "{\"profile_path\": \"C:\\\\\"}";
  ASSERT_EQ(static_cast<int>(prefs.size()),
            base::WriteFile(install_folder_.Append(L"installer_prefs.json"),
                            prefs.data(), static_cast<int>(prefs.size())));

  EXPECT_EQ(0, RunUninstall({"deleteuserprofile"}));
  EXPECT_TRUE(LogContains("of the install log under"));
  EXPECT_TRUE(LogContains("not a folder of one profile"));
  EXPECT_TRUE(base::PathExists(victim));
  base::string16 value;
  EXPECT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_CURRENT_USER, canary_key.c_str(), KEY_READ)
                .ReadValue(L"keep", &value));
  base::FilePath windows;
  ASSERT_TRUE(base::PathService::Get(base::DIR_WINDOWS, &windows));
  EXPECT_TRUE(base::DirectoryExists(windows));
  ::RegDeleteTreeW(HKEY_CURRENT_USER, canary_key.c_str());
  ExpectRegistryAsBeforeInstall();
}

// The engine in this process uninstalls with the test's task service: the
// installation's autoupdate task goes.
TEST_F(UninstallTest, UninstallInProcessDeletesTheTask) {
  // A recorded subfolder that leads out of the installation names no
  // browser to look at and no files to delete.
  const base::FilePath outside = temp().Append(L"outside");
  const base::FilePath outside_files[] = {
      outside.Append(base::UTF8ToWide(GetExeFileName())),
      outside.Append(L"zorvi.dll")};
  for (bool hostile_subfolder : {false, true}) {
    SCOPED_TRACE(hostile_subfolder ? "hostile subfolder" : "as installed");
    Install();
    const base::FilePath status_file =
        install_folder_.Append(L"installation_status.xml");
    InstallLog log;
    ASSERT_TRUE(InstallLog::Load(&log, status_file));
    if (hostile_subfolder) {
      ASSERT_TRUE(base::CreateDirectory(outside));
      for (const base::FilePath& file : outside_files)
        ASSERT_EQ(1, base::WriteFile(file, "x", 1));
      log.subfolder = base::FilePath(L"..\\outside");
      ASSERT_TRUE(InstallLog::Save(log, status_file));
    }
    FakeTaskService tasks;
    ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
    const base::string16 task_name =
        GetTaskName(L"Autoupdate " + base::UTF8ToWide(log.app_id));
    tasks.AddTask(task_name, install_folder_.Append(L"launcher.exe").value());

    base::RunLoop loop;
    RecordingObserver observer(&loop);
    std::unique_ptr<Settings> settings = InProcessUninstallSettings();
    ASSERT_EQ(install_folder_, settings->install_folder());
    ASSERT_EQ(OPERATION_UNINSTALL, settings->operation());
    {
      Installer installer;
      installer.AddObserver(&observer);
      installer.Install(settings.get());
      loop.Run();
    }
    EXPECT_EQ(std::vector<int>{7}, observer.totals);
    EXPECT_EQ(7, observer.steps);
    EXPECT_EQ(1, observer.successes);
    EXPECT_TRUE(observer.errors.empty()) << observer.error_detail;
    EXPECT_EQ(nullptr, tasks.FindTask(task_name));
    for (const base::FilePath& file : outside_files)
      EXPECT_EQ(hostile_subfolder, base::PathExists(file)) << file.value();
    ExpectRegistryAsBeforeInstall();
    base::DeleteFile(install_folder_, /*recursive=*/true);
  }
}

// Whatever step of the uninstall fails, the installation stays as it was:
// its files, registry rows, shortcuts and install log.
TEST_F(UninstallTest, RollsBackAtEveryStepBoundary) {
  Install();
  const size_t kUninstallSteps = 6;
  for (size_t failing = 0; failing < kUninstallSteps; ++failing) {
    const std::string context = "failing step " + base::SizeTToString(failing);
    FakeTaskService tasks;
    ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
    FailingStepHook hook(failing);
    ScopedInstallerStepHookForTesting scoped_hook(&hook);
    base::RunLoop loop;
    RecordingObserver observer(&loop);
    std::unique_ptr<Settings> settings = InProcessUninstallSettings();
    {
      Installer installer;
      installer.AddObserver(&observer);
      installer.Install(settings.get());
      loop.Run();
    }
    EXPECT_EQ(std::vector<int>{kErrorGeneric}, observer.errors) << context;
    EXPECT_EQ(0, observer.successes) << context;
    EXPECT_EQ("", Differences(installed_, TakePicture())) << context;
  }
}

// The next sample package, of a higher version, run silently over the
// installation of the first.
TEST_F(InstallerRunnerTest, SilentUpgradeWithTheNextPackage) {
  const base::FilePath next = temp().Append(L"package next");
  ASSERT_TRUE(base::CopyDirectory(
      base::GetTestBinDir().Append(L"sample_package_next"), next));
  ASSERT_EQ(0, RunSilentSetup(package_.Append(L"installer.exe"), /*success=*/1)
                   .exit_code);
  const base::FilePath status_file =
      install_folder_.Append(L"installation_status.xml");
  std::string first_text;
  ASSERT_TRUE(base::ReadFileToString(status_file, &first_text));
  InstallLog first;
  ASSERT_TRUE(InstallLog::Load(&first, status_file));
  const base::string16 uninstall_keys =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  const base::string16 first_key =
      uninstall_keys + base::UTF8ToWide(GetProductName() + " " + first.version);
  ASSERT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, first_key.c_str(), KEY_READ)
                  .Valid());

  // The next package's version: one major version higher.
  const std::string version = GetFullVersion();
  const std::string next_version = base::IntToString(GetMajorVersion() + 1) +
                                   version.substr(version.find('.'));
  ClearLogs();
  ReportExpectation expectation;
  expectation.operation = "upgrading";
  expectation.version = next_version;
  const SilentRun upgrade =
      RunSilentSetup(next.Append(L"installer.exe"), expectation);
  EXPECT_EQ(0, upgrade.exit_code);
  const int files =
      static_cast<int>(ReadList(next.Append(L"files_list")).size());
  const int root_files =
      static_cast<int>(ReadList(next.Append(L"root_files_list")).size());
  const int total = kUpgradeSteps + (files - 1) + (root_files - 1) + 1;
  EXPECT_NE(
      "", FindMessage(RunLogs(log_folder_), "Sending IPC_MESSAGE_TOTAL_STEPS(" +
                                                base::IntToString(total) + ")"))
      << total;

  // The new install log: same application id, the new version's subfolder
  // with every file.
  InstallLog upgraded;
  ASSERT_TRUE(InstallLog::Load(&upgraded, status_file));
  EXPECT_EQ(first.app_id, upgraded.app_id);
  EXPECT_EQ(next_version, upgraded.version);
  EXPECT_EQ(base::FilePath(base::UTF8ToWide(next_version)), upgraded.subfolder);
  for (const std::string& entry : ReadList(next.Append(L"files_list"))) {
    EXPECT_TRUE(base::PathExists(install_folder_.Append(upgraded.subfolder)
                                     .Append(base::UTF8ToWide(entry))))
        << entry;
  }
  // The first log, archived: its files go with the next upgrade.
  const base::FilePath old_status = install_folder_.Append(L"old_status");
  base::FileEnumerator archived(old_status, /*recursive=*/false,
                                base::FileEnumerator::FILES);
  const base::FilePath archive = archived.Next();
  EXPECT_TRUE(archived.Next().empty());
  EXPECT_EQ(0u, archive.BaseName().value().find(L"installation_status.xml."))
      << archive.value();
  std::string archived_text;
  EXPECT_TRUE(base::ReadFileToString(archive, &archived_text));
  EXPECT_EQ(first_text, archived_text);
  EXPECT_TRUE(base::PathExists(install_folder_.Append(first.subfolder)));

  // The registry: the first version's uninstall key gone, the table
  // written again for the next version.
  EXPECT_FALSE(base::win::RegKey(HKEY_CURRENT_USER, first_key.c_str(), KEY_READ)
                   .Valid());
  const base::string16 next_key =
      uninstall_keys + base::UTF8ToWide(GetProductName() + " " + next_version);
  EXPECT_EQ(base::UTF8ToWide(next_version),
            ReadRegistryString(next_key, L"DisplayVersion"));
  EXPECT_EQ(install_folder_.value(),
            ReadRegistryString(next_key, L"InstallLocation"));
  EXPECT_EQ(L"\"" + install_folder_.value() + L"\\Launcher.exe\"",
            ReadRegistryString(L"Software\\Clients\\StartMenuInternet\\" +
                                   ProductStream() + L"\\shell\\open\\command",
                               L""));
  EXPECT_FALSE(upgraded.hkcu_registry.empty());
}

// The machine's part of the registry that an all-users installation writes
// into.
std::map<base::string16, base::string16> MachineRegistry() {
  std::map<base::string16, base::string16> registry;
  for (const base::string16& subtree : RegistrySubtrees())
    AddRegistryTree(HKEY_LOCAL_MACHINE, subtree, &registry);
  return registry;
}

// Every message on the mailslot, from any back end; the loop ends with the
// |count|th call that starts with |last|.
class AllMessages : public IpcReceiverDelegate {
 public:
  AllMessages(base::RunLoop* loop, const std::string& last, int count)
      : recorder(loop), last_(last), count_(count) {}
  void OnMessageReceived(const base::Pickle& message) override {
    DecodeInstallerMessage(message, &recorder);
    if (std::count_if(recorder.calls.begin(), recorder.calls.end(),
                      [this](const std::string& call) {
                        return base::StartsWith(call, last_,
                                                base::CompareCase::SENSITIVE);
                      }) == count_) {
      recorder.loop()->Quit();
    }
  }

  CallRecorder recorder;

 private:
  const std::string last_;
  const int count_;
};

// A standard user's all-users back end started directly: run in this
// process, where the administrator question is the test's, with a front
// end's mailslot of the test.
class NotElevatedBackEndTest : public InstallerRunnerTest {
 protected:
  void SetUp() override {
    InstallerRunnerTest::SetUp();
    machine_before_ = MachineRegistry();
    enable_lua_ = std::make_unique<test::ScopedRegistryValueForTesting>(
        HKEY_LOCAL_MACHINE,
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
        L"EnableLUA");
    ASSERT_TRUE(enable_lua_->Delete());
    privileges_.admin = false;
  }

  void TearDown() override {
    // What the elevated copy wrote for the machine goes again: the keys its
    // install log names and the parents it made for them. Nothing else of
    // the machine, which tests running beside this one may be changing.
    InstallLog log;
    if (InstallLog::Load(&log,
                         install_folder_.Append(L"installation_status.xml"))) {
      std::map<base::string16, base::string16> written;
      for (const auto& entry : MachineRegistry()) {
        for (const InstallLog::RegistryKey& key : log.hklm_registry) {
          const base::string16 path = base::UTF8ToWide(key.path) + L"\\";
          if (base::StartsWith(entry.first, path,
                               base::CompareCase::INSENSITIVE_ASCII) ||
              base::StartsWith(path, entry.first,
                               base::CompareCase::INSENSITIVE_ASCII)) {
            written.insert(entry);
            break;
          }
        }
      }
      RemoveAddedEntries(HKEY_LOCAL_MACHINE, machine_before_, written);
    }
    enable_lua_.reset();
    InstallerRunnerTest::TearDown();
  }

  // Runs the back end of an all-users job of the package copy; |messages|
  // gets what reaches the front end. The back end's result.
  bool RunBackEnd(bool silent, AllMessages* messages) {
    IpcReceiver receiver(messages);
    EXPECT_TRUE(receiver.Connect(GetInstallerMailslotName(install_folder_)));
    SetSwitches(
        {{"v", L"1"},
         {"initial-pid", base::UintToString16(::GetCurrentProcessId())}});
    std::unique_ptr<Settings> front_end =
        MakeSettings(install_folder_, /*uninstall=*/false, silent);
    EXPECT_TRUE(front_end->SetAllUsers(true));
    // Nothing outside the folder and the registry: no shortcuts in the
    // machine's folders, no browser started, no default browser.
    for (SettingsFlag flag :
         {DESKTOP_SHORTCUT, START_MENU_SHORTCUT, QUICK_LAUNCH_SHORTCUT,
          PINNED_SHORTCUT, LAUNCH_ZORVI}) {
      EXPECT_TRUE(front_end->SetFlag(flag, false));
    }
    EXPECT_TRUE(front_end->SetDefaultBrowser(false));
    const base::FilePath setup = package_.Append(L"installer.exe");
    base::CommandLine command_line(setup);
    front_end->ToCommandLine(&command_line, /*suppress_launch=*/true);
    std::unique_ptr<Settings> settings = MakeBackendSettings(command_line);
    base::ScopedPathOverride dir_exe(base::DIR_EXE, package_);
    // The elevated copy is the package's setup executable.
    base::ScopedPathOverride file_exe(base::FILE_EXE, setup);
    ClearLogs();
    bool result;
    {
      InstallerRunnerBackend backend;
      result = backend.Run(settings.get());
    }
    RunBounded(messages->recorder.loop());
    receiver.Close();
    return result;
  }

  std::map<base::string16, base::string16> machine_before_;

 private:
  std::unique_ptr<test::ScopedRegistryValueForTesting> enable_lua_;
};

// It hands the job to an elevated copy of the setup executable: the copy's
// reports reach the front end between the two hand-over messages, and the
// copy writes the machine's rows.
TEST_F(NotElevatedBackEndTest, StartsTheElevatedCopy) {
  base::RunLoop loop;
  AllMessages messages(&loop, "success", 2);
  EXPECT_TRUE(RunBackEnd(/*silent=*/false, &messages));

  const std::vector<std::string>& calls = messages.recorder.calls;
  ASSERT_LE(6u, calls.size());
  EXPECT_EQ("new main process(0)", calls.front());
  EXPECT_EQ("running", calls[1]);
  EXPECT_EQ("total(" + base::IntToString(TotalSteps()) + ")", calls[2]);
  EXPECT_EQ(std::vector<std::string>({"success", "returned", "success"}),
            std::vector<std::string>(calls.end() - 3, calls.end()));
  EXPECT_EQ(TotalSteps(),
            std::count(calls.begin(), calls.end(), std::string("step")));

  // The copy's own log: it ran elevated, for this process.
  ReadLog();
  EXPECT_TRUE(LogContains("Second installer pid: " +
                          base::UintToString(::GetCurrentProcessId())));
  EXPECT_TRUE(LogContains("is_elevated_admin: 1"));

  const base::string16 location =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
      base::UTF8ToWide(GetProductName() + " " + GetFullVersion()) +
      kValueSeparator + L"InstallLocation";
  EXPECT_EQ(0u, machine_before_.count(location));
  const std::map<base::string16, base::string16> machine = MachineRegistry();
  // The machine's rows of the table, named by the copy's install log.
  InstallLog log;
  ASSERT_TRUE(InstallLog::Load(
      &log, install_folder_.Append(L"installation_status.xml")));
  EXPECT_FALSE(log.hklm_registry.empty());
  EXPECT_TRUE(log.all_users);
  ASSERT_EQ(1u, machine.count(location));
  // REG_SZ, the folder's UTF-16 text with its terminator, in hexadecimal.
  const base::string16& folder = install_folder_.value();
  EXPECT_EQ(L"1:" + base::UTF8ToWide(base::HexEncode(
                        folder.c_str(), (folder.size() + 1) * sizeof(wchar_t))),
            machine.at(location));
}

// Silent, it cannot ask for elevation: it fails and leaves nothing.
TEST_F(NotElevatedBackEndTest, SilentFailsAndLeavesNothing) {
  base::RunLoop loop;
  AllMessages messages(&loop, "error", 1);
  EXPECT_FALSE(RunBackEnd(/*silent=*/true, &messages));
  EXPECT_EQ(std::vector<std::string>(
                {"error(37057,Installation requires elevation, but cannot "
                 "elevate when silent)"}),
            messages.recorder.calls);
  ExpectRolledBack("silent");
  EXPECT_FALSE(base::PathExists(install_folder_));
  EXPECT_EQ(
      0u,
      MachineRegistry().count(
          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
          base::UTF8ToWide(GetProductName() + " " + GetFullVersion()) + L"\\"));
}

}  // namespace
}  // namespace installer
