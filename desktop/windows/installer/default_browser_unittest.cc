#include <windows.h>

#include <shobjidl.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The default-program services of a chosen Windows release, recording what
// they were asked and answering as the test says.
class FakeDefaultProgramsShell : public DefaultProgramsShell {
 public:
  base::win::Version GetVersion() override { return version; }
  HRESULT QueryAppIsDefault(const base::string16& query,
                            ASSOCIATIONTYPE type,
                            const base::string16& app_name,
                            bool* is_default) override {
    calls.push_back(L"query " + query + L" " + app_name);
    *is_default = app_is_default;
    return S_OK;
  }
  HRESULT SetAppAsDefault(const base::string16& app_name,
                          const base::string16& query,
                          ASSOCIATIONTYPE type) override {
    calls.push_back(L"set " + app_name + L" " + query + L" " +
                    std::to_wstring(type));
    return set_result;
  }
  HRESULT ActivateApplication(const base::string16& app_id,
                              const base::string16& arguments) override {
    calls.push_back(L"activate " + app_id + L" " + arguments);
    return activate_result;
  }
  HRESULT OpenWithDialog(const base::string16& name, int flags) override {
    calls.push_back(L"open with " + name + L" " + std::to_wstring(flags));
    return open_with_result;
  }

  base::win::Version version = base::win::VERSION_WIN7;
  bool app_is_default = false;
  HRESULT set_result = S_OK;
  HRESULT activate_result = S_OK;
  HRESULT open_with_result = S_OK;
  std::vector<base::string16> calls;
};

const wchar_t kClasses[] = L"Software\\Classes\\";
const wchar_t kUrlAssociations[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\";
const wchar_t kFileExts[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// Registrations of a protocol and a file type that only this test uses, in
// the shared registry of the run, removed before and after. Wine shows no
// per-user classes under HKEY_CLASSES_ROOT, so the rows are read where they
// were written. The product's own keys are shared with the install steps'
// tests: the Settings' environment lets one such test run at a time.
class DefaultBrowserTest : public test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    folder_ = temp().Append(L"Zorvi");
    ASSERT_TRUE(base::CreateDirectory(folder_));
    const base::string16 test = base::UTF8ToWide(
        testing::UnitTest::GetInstance()->current_test_info()->name());
    protocol_ = L"zorvi-test-" + test;
    extension_ = L".zorvitest-" + test;
    DeleteKeys();
  }
  void TearDown() override {
    DeleteKeys();
    SettingsTest::TearDown();
  }

  void DeleteKeys() {
    const base::string16 keys[] = {
        kClasses + protocol_,
        kClasses + extension_,
        kUrlAssociations + protocol_,
        kFileExts + extension_,
    };
    for (const base::string16& key : keys) {
      ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
      ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    }
  }

  // The string value, or "<none>" when it cannot be read.
  static base::string16 Read(HKEY root,
                             const base::string16& key_path,
                             const wchar_t* name) {
    base::win::RegKey key;
    base::string16 value;
    if (key.Open(root, key_path.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        key.ReadValue(name, &value) != ERROR_SUCCESS) {
      return L"<none>";
    }
    return value;
  }

  static void Write(HKEY root,
                    const base::string16& key_path,
                    const wchar_t* name,
                    const base::string16& value) {
    base::win::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(root, key_path.c_str(), KEY_SET_VALUE));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(name, value.c_str()));
  }

  static bool KeyExists(HKEY root, const base::string16& key_path) {
    base::win::RegKey key;
    return key.Open(root, key_path.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS;
  }

  base::string16 Command() const {
    return L"\"" + folder_.Append(L"launcher.exe").value() +
           L"\" -noautoupdate -- \"%1\"";
  }

  static base::string16 ProgId() {
    return base::UTF8ToWide(GetProductName()) +
           base::UTF8ToWide(GetStreamName());
  }

  static InstallLog Log(bool all_users) {
    InstallLog log;
    log.all_users = all_users;
    return log;
  }

  base::FilePath folder_;
  base::string16 protocol_;
  base::string16 extension_;
  FakeDefaultProgramsShell shell_;
};

TEST_F(DefaultBrowserTest, RegisterProtocolPerWindowsRelease) {
  struct Case {
    const char* name;
    base::win::Version version;
    bool all_users;
    bool all_users_installation;
    // What the system's services answer.
    HRESULT service_result;
    bool expected_result;
    // The one service call expected, with "<name>" for the protocol.
    const wchar_t* expected_call;
    // Rows written under the root of |all_users|.
    bool rows_written;
    // The user's earlier choice is cleared.
    bool choice_cleared;
  };
  const std::wstring kSettingsCall =
      L"activate windows.immersivecontrolpanel_cw5n1h2txyewy"
      L"!microsoft.windows.immersivecontrolpanel page=SettingsPageAppsDefaults";
  const Case kCases[] = {
      {"win7 user", base::win::VERSION_WIN7, false, false, S_OK, true, nullptr,
       true, true},
      {"win7 machine", base::win::VERSION_WIN7, true, false, S_OK, true,
       nullptr, true, false},
      {"win7 user of all-users installation", base::win::VERSION_WIN7, false,
       true, S_OK, true, L"set <app> <name> 1", true, false},
      {"win7 refused association", base::win::VERSION_WIN7, false, true, E_FAIL,
       false, L"set <app> <name> 1", false, false},
      {"win8 user", base::win::VERSION_WIN8, false, false, S_OK, true,
       L"open with <name> 74", true, false},
      {"win8 dialog fails", base::win::VERSION_WIN8, false, false, E_NOTIMPL,
       false, L"open with <name> 74", false, false},
      {"win8 machine", base::win::VERSION_WIN8, true, false, S_OK, false,
       nullptr, false, false},
      {"win10 user", base::win::VERSION_WIN10, false, false, S_OK, true,
       kSettingsCall.c_str(), false, false},
      {"win10 settings fail", base::win::VERSION_WIN10, false, false,
       REGDB_E_CLASSNOTREG, false, kSettingsCall.c_str(), false, false},
      {"win10 machine", base::win::VERSION_WIN10, true, false, S_OK, false,
       nullptr, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DeleteKeys();
    FakeDefaultProgramsShell shell;
    shell.version = c.version;
    shell.set_result = c.service_result;
    shell.open_with_result = c.service_result;
    shell.activate_result = c.service_result;
    ScopedDefaultProgramsShellForTesting shell_override(&shell);
    // A machine-wide DDE server and a choice the user made earlier.
    Write(HKEY_LOCAL_MACHINE, kClasses + protocol_ + L"\\shell\\open\\ddeexec",
          nullptr, L"dde");
    const base::string16 choice =
        kUrlAssociations + protocol_ + L"\\UserChoice";
    Write(HKEY_CURRENT_USER, choice, L"Progid", L"Other");

    InstallationImpl installation(folder_.value(),
                                  Log(c.all_users_installation));
    EXPECT_EQ(c.expected_result,
              installation.RegisterHandler(protocol_, c.all_users));

    std::vector<base::string16> expected_calls;
    if (c.expected_call) {
      base::string16 call = c.expected_call;
      base::ReplaceSubstringsAfterOffset(&call, 0, L"<name>", protocol_);
      base::ReplaceSubstringsAfterOffset(&call, 0, L"<app>",
                                         installation.app_name());
      expected_calls.push_back(call);
    }
    EXPECT_EQ(expected_calls, shell.calls);

    const HKEY root = c.all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const base::string16 key = kClasses + protocol_;
    EXPECT_EQ(c.rows_written ? Command() : L"<none>",
              Read(root, key + L"\\shell\\open\\command", nullptr));
    EXPECT_EQ(c.rows_written ? L"" : L"<none>",
              Read(root, key, L"URL Protocol"));
    if (c.rows_written) {
      EXPECT_EQ(folder_.value() + L"\\Launcher.exe,0",
                Read(root, key + L"\\DefaultIcon", nullptr));
      DWORD edit_flags = 0;
      base::win::RegKey protocol_key(root, key.c_str(), KEY_QUERY_VALUE);
      EXPECT_EQ(ERROR_SUCCESS,
                protocol_key.ReadValueDW(L"EditFlags", &edit_flags));
      EXPECT_EQ(2u, edit_flags);
    }
    // The machine's DDE registration goes with an all-users registration;
    // the user's gets empty DDE values instead.
    EXPECT_EQ(!(c.rows_written && c.all_users),
              KeyExists(HKEY_LOCAL_MACHINE, key + L"\\shell\\open\\ddeexec"));
    EXPECT_EQ(c.rows_written && !c.all_users ? L"" : L"<none>",
              Read(HKEY_CURRENT_USER, key + L"\\shell\\open\\ddeexec\\Topic",
                   nullptr));
    EXPECT_EQ(c.choice_cleared ? L"<none>" : L"Other",
              Read(HKEY_CURRENT_USER, choice, L"Progid"));
  }
}

TEST_F(DefaultBrowserTest, RegisterFileType) {
  shell_.version = base::win::VERSION_WIN7;
  ScopedDefaultProgramsShellForTesting shell_override(&shell_);
  const base::string16 choice = kFileExts + extension_ + L"\\UserChoice";
  Write(HKEY_CURRENT_USER, choice, L"Progid", L"Other");
  InstallationImpl installation(folder_.value(), Log(false));
  EXPECT_TRUE(installation.RegisterHandler(extension_, /*all_users=*/false));
  EXPECT_EQ(ProgId(), Read(HKEY_CURRENT_USER, kClasses + extension_, nullptr));
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, choice, L"Progid"));
  EXPECT_TRUE(shell_.calls.empty());
}

TEST_F(DefaultBrowserTest, Windows8HandlerAlreadyOursShowsNoDialog) {
  shell_.version = base::win::VERSION_WIN8;
  ScopedDefaultProgramsShellForTesting shell_override(&shell_);
  // The user's choice names a class whose command is ours; Wine's
  // HKEY_CLASSES_ROOT shows the machine's classes only.
  const base::string16 prog_id = L"ZorviTestClass-" + protocol_;
  Write(HKEY_LOCAL_MACHINE, kClasses + prog_id + L"\\shell\\open\\command",
        nullptr, Command());
  Write(HKEY_CURRENT_USER, kUrlAssociations + protocol_ + L"\\UserChoice",
        L"ProgId", prog_id);
  InstallationImpl installation(folder_.value(), Log(false));
  EXPECT_TRUE(installation.RegisterHandler(protocol_, /*all_users=*/false));
  EXPECT_TRUE(shell_.calls.empty());
  EXPECT_EQ(Command(),
            Read(HKEY_CURRENT_USER,
                 kClasses + protocol_ + L"\\shell\\open\\command", nullptr));
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClasses + prog_id).c_str());
}

TEST_F(DefaultBrowserTest, SetAsDefaultBrowser) {
  // The program class that every registration names.
  const base::string16 class_key = kClasses + ProgId();
  test::ScopedRegistryValueForTesting friendly_name(
      HKEY_CURRENT_USER, class_key, L"FriendlyTypeName");
  ASSERT_TRUE(friendly_name.Delete());

  // Windows 10: the settings page opens once, for "http", and no handler
  // row is written.
  shell_.version = base::win::VERSION_WIN10;
  ScopedDefaultProgramsShellForTesting shell_override(&shell_);
  InstallationImpl installation(folder_.value(), Log(false));
  (void)installation.SetAsDefaultBrowser(/*all_users=*/false);
  ASSERT_EQ(1u, shell_.calls.size());
  EXPECT_EQ(0u, shell_.calls[0].find(L"activate "));
  EXPECT_EQ(base::UTF8ToWide(GetProductName()) + L" Web Document",
            Read(HKEY_CURRENT_USER, class_key, L"FriendlyTypeName"));

  // A single-profile installation never registers itself.
  ASSERT_TRUE(friendly_name.Delete());
  shell_.calls.clear();
  ASSERT_TRUE(base::WriteFile(folder_.Append(kInstallerPrefsFileName),
                              "{\"single_profile\": true}", 24) == 24);
  InstallationImpl single(folder_.value(), Log(false));
  EXPECT_FALSE(single.SetAsDefaultBrowser(/*all_users=*/false));
  EXPECT_TRUE(shell_.calls.empty());
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, class_key, L"FriendlyTypeName"));
}

// The names that making the browser the default registers, in order, per
// Windows release. The current user of an all-users installation goes
// through the system's services, one call a name, which the fake refuses:
// the calls record the names while no handler of the shared registry
// changes.
TEST_F(DefaultBrowserTest, SetAsDefaultBrowserRegistersNamesPerRelease) {
  const base::string16 class_key = kClasses + ProgId();
  test::ScopedRegistryValueForTesting friendly_name(
      HKEY_CURRENT_USER, class_key, L"FriendlyTypeName");
  // Before Windows 8 the start menu's browser follows the names.
  const std::vector<base::string16> kBeforeWindows8 = {
      L"http", L"https",       L"ftp",    L".crx", L".htm",  L".html",
      L".nex", L".zvdownload", L".shtml", L".xht", L".xhtml"};
  const base::string16 kSettings =
      L"windows.immersivecontrolpanel_cw5n1h2txyewy"
      L"!microsoft.windows.immersivecontrolpanel page=SettingsPageAppsDefaults";
  const struct {
    base::win::Version version;
    // "set" calls of the association service, one a name in this order.
    const std::vector<base::string16>* set_names;
    // Otherwise the one call made, for "http" alone.
    base::string16 other_call;
  } kCases[] = {
      {base::win::VERSION_VISTA, &kBeforeWindows8, L""},
      {base::win::VERSION_WIN7, &kBeforeWindows8, L""},
      {base::win::VERSION_WIN8, nullptr, L"open with http 74"},
      {base::win::VERSION_WIN8_1, nullptr, L"open with http 74"},
      {base::win::VERSION_WIN10, nullptr, L"activate " + kSettings},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    FakeDefaultProgramsShell shell;
    shell.version = c.version;
    shell.set_result = E_FAIL;
    shell.open_with_result = E_FAIL;
    shell.activate_result = E_FAIL;
    ScopedDefaultProgramsShellForTesting shell_override(&shell);
    InstallationImpl installation(folder_.value(), Log(true));
    EXPECT_FALSE(installation.SetAsDefaultBrowser(/*all_users=*/false));

    std::vector<base::string16> expected;
    if (c.set_names) {
      for (const base::string16& name : *c.set_names) {
        const ASSOCIATIONTYPE type =
            name[0] == L'.' ? AT_FILEEXTENSION : AT_URLPROTOCOL;
        expected.push_back(L"set " + installation.app_name() + L" " + name +
                           L" " + std::to_wstring(type));
      }
      expected.push_back(L"set " + installation.app_name() +
                         L" StartmenuInternet " +
                         std::to_wstring(AT_STARTMENUCLIENT));
    } else {
      expected.push_back(c.other_call);
    }
    EXPECT_EQ(expected, shell.calls);
  }
}

TEST_F(DefaultBrowserTest, StartMenuInternet) {
  ScopedDefaultProgramsShellForTesting shell_override(&shell_);
  const wchar_t kClients[] = L"Software\\Clients\\StartMenuInternet";
  test::ScopedRegistryValueForTesting user_client(HKEY_CURRENT_USER, kClients,
                                                  L"");
  shell_.version = base::win::VERSION_WIN7;

  // Per-user installation: the user's client value decides, exactly.
  InstallationImpl per_user(folder_.value(), Log(false));
  ASSERT_TRUE(user_client.Set(ProgId() + L"x"));
  EXPECT_FALSE(per_user.IsStartMenuInternetOurs());
  EXPECT_TRUE(per_user.RegisterStartMenuInternet(/*all_users=*/false));
  EXPECT_EQ(ProgId(), Read(HKEY_CURRENT_USER, kClients, nullptr));
  EXPECT_TRUE(per_user.IsStartMenuInternetOurs());

  // All-users installation: Windows is asked, for the registered name.
  InstallationImpl all_users(folder_.value(), Log(true));
  shell_.app_is_default = true;
  EXPECT_TRUE(all_users.IsStartMenuInternetOurs());
  shell_.app_is_default = false;
  EXPECT_FALSE(all_users.IsStartMenuInternetOurs());
  ASSERT_EQ(2u, shell_.calls.size());
  EXPECT_EQ(L"query StartmenuInternet " + all_users.app_name(),
            shell_.calls[0]);
  // Its current user is made default through the association service.
  ASSERT_TRUE(user_client.Delete());
  EXPECT_TRUE(all_users.RegisterStartMenuInternet(/*all_users=*/false));
  EXPECT_EQ(L"set " + all_users.app_name() + L" StartmenuInternet " +
                std::to_wstring(AT_STARTMENUCLIENT),
            shell_.calls.back());
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, kClients, nullptr));

  // From Windows 8 on nothing is written for all users.
  shell_.version = base::win::VERSION_WIN8;
  EXPECT_FALSE(per_user.RegisterStartMenuInternet(/*all_users=*/true));
}

TEST_F(DefaultBrowserTest, SavePreviousDefaultBrowser) {
  ScopedDefaultProgramsShellForTesting shell_override(&shell_);
  test::ScopedRegistryValueForTesting previous(
      HKEY_CURRENT_USER, GetCompanyRegistryKey(), L"Previous Default Browser");
  ASSERT_TRUE(previous.Delete());
  // The user's own choice of a handler that is not ours.
  const base::string16 prog_id = L"ZorviTestClass-" + protocol_;
  test::ScopedRegistryValueForTesting choice(
      HKEY_CURRENT_USER, base::string16(kUrlAssociations) + L"http\\UserChoice",
      L"ProgId");
  Write(HKEY_LOCAL_MACHINE, kClasses + prog_id + L"\\shell\\open\\command",
        nullptr, L"other.exe \"%1\"");
  ASSERT_TRUE(choice.Set(prog_id));

  InstallationImpl installation(folder_.value(), Log(false));
  installation.SavePreviousDefaultBrowser(/*all_users=*/false);
  EXPECT_EQ(L"other.exe \"%1\"",
            Read(HKEY_CURRENT_USER, GetCompanyRegistryKey(),
                 L"Previous Default Browser"));

  // Our own handler is never kept as the previous one.
  ASSERT_TRUE(previous.Delete());
  Write(HKEY_LOCAL_MACHINE, kClasses + prog_id + L"\\shell\\open\\command",
        nullptr, Command());
  installation.SavePreviousDefaultBrowser(/*all_users=*/false);
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, GetCompanyRegistryKey(),
                            L"Previous Default Browser"));
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClasses + prog_id).c_str());
}

}  // namespace
}  // namespace installer
