// The machine as the Settings see it, made repeatable for their tests: the
// process command line, the administrator question, the drives, the program
// files folders and the last install paths in the registry are the test's,
// and each is put back when the test ends.
//
//   class MyTest : public installer::test::SettingsTest {};
//   TEST_F(MyTest, Foo) {
//     SetSwitches({{"copyonly", L"1"}});
//     std::unique_ptr<Settings> settings = MakeSettings(folder);
//     ...                               // its first Status is applied
//   }

#ifndef DESKTOP_WINDOWS_INSTALLER_TEST_SETTINGS_TEST_ENVIRONMENT_H_
#define DESKTOP_WINDOWS_INSTALLER_TEST_SETTINGS_TEST_ENVIRONMENT_H_

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/message_loop/message_loop.h"
#include "base/process/process.h"
#include "base/strings/string16.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/known_folders.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/settings.h"
#include "gtest/gtest.h"

namespace installer {
namespace test {

// Replaces the process command line for the life of the object, then puts
// the previous one back (creating the process's instance when there was
// none).
class ScopedCommandLineForTesting {
 public:
  explicit ScopedCommandLineForTesting(const base::CommandLine& command_line);
  ~ScopedCommandLineForTesting();

 private:
  base::CommandLine previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedCommandLineForTesting);
};

// Waits until the installer processes that the ended process |ended|
// started, and that are still running, have ended too. Its crash reporter
// ends only after it, and until then holds the executable, its library and
// their folder.
void WaitForChildInstallers(const base::Process& ended);

// A drive that this machine lacks, as its root folder ("Y:\"): the highest
// free letter from D to Z. Empty when every one of them names a drive.
base::FilePath MissingDriveRoot();

// Sets an environment variable of this process, which the children it
// starts inherit, for the life of the object.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const wchar_t* name, const base::string16& value);
  ~ScopedEnvironmentVariable();

 private:
  const wchar_t* name_;
  bool had_value_;
  base::string16 old_value_;
  DISALLOW_COPY_AND_ASSIGN(ScopedEnvironmentVariable);
};

// One registry value that a test may write or delete; whatever stood there
// before (value, type and data, or nothing) is put back when the object
// ends, and a key that did not exist is removed again when left empty.
class ScopedRegistryValueForTesting {
 public:
  ScopedRegistryValueForTesting(HKEY root,
                                const base::string16& key,
                                const base::string16& name);
  ~ScopedRegistryValueForTesting();

  [[nodiscard]] bool Set(const base::string16& value);
  [[nodiscard]] bool Delete();

 private:
  HKEY root_;
  base::string16 key_;
  base::string16 name_;
  bool key_existed_ = false;
  bool value_existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<uint8_t> data_;

  DISALLOW_COPY_AND_ASSIGN(ScopedRegistryValueForTesting);
};

// A user who is an administrator or not, as the test says; access checks
// stay the system's, but for as many of the next ones as the test refuses.
class FakePrivilegeQueries : public PrivilegeQueries {
 public:
  FakePrivilegeQueries();
  ~FakePrivilegeQueries() override;

  bool IsUserAdmin(bool check_linked_token) override;
  bool HasAccess(const base::string16& object_name,
                 SE_OBJECT_TYPE object_type,
                 ACCESS_MASK desired_access) override;

  bool admin = false;
  // How many of the next HasAccess() calls answer false.
  int refused_access_checks = 0;
  // Whether the last IsUserAdmin() asked about the linked token.
  bool last_check_linked_token = false;

 private:
  PrivilegeQueries* system_;
};

// Drives as the test lists them, in any letter order.
class FakeDrives : public DriveEnumerator {
 public:
  struct Drive {
    wchar_t letter;
    UINT type;
    bool ready;
  };

  FakeDrives();
  ~FakeDrives() override;

  DWORD GetLogicalDriveMask() override;
  bool IsDriveReady(wchar_t letter) override;
  UINT GetDriveType(wchar_t letter) override;

  std::vector<Drive> drives;

 private:
  const Drive* Find(wchar_t letter) const;
};

// A minimal PE image whose header names |machine|; enough for the
// executable-bitness check.
std::string MakeImageForMachine(uint16_t machine);

// The default-program services of one Windows release, as the test sets
// it; every call is recorded ("query ", "set ", "activate " or "open with "
// and the name) and refused, so that nothing of the system's changes.
class RecordingDefaultProgramsShell : public DefaultProgramsShell {
 public:
  base::win::Version GetVersion() override { return version; }
  HRESULT QueryAppIsDefault(const base::string16& query,
                            ASSOCIATIONTYPE,
                            const base::string16&,
                            bool* is_default) override {
    *is_default = false;
    return Record(L"query " + query);
  }
  HRESULT SetAppAsDefault(const base::string16& app_name,
                          const base::string16& query,
                          ASSOCIATIONTYPE) override {
    app_names.push_back(app_name);
    return Record(L"set " + query);
  }
  HRESULT ActivateApplication(const base::string16&,
                              const base::string16& arguments) override {
    return Record(L"activate " + arguments);
  }
  HRESULT OpenWithDialog(const base::string16& name, int flags) override {
    open_with_flags.push_back(flags);
    return Record(L"open with " + name);
  }
  HRESULT Record(const base::string16& call) {
    calls.push_back(call);
    return E_NOTIMPL;
  }

  base::win::Version version = base::win::VERSION_WIN10;
  std::vector<base::string16> calls;
  // The applications SetAppAsDefault() was asked for, and the flags of the
  // "open with" dialogs, in order.
  std::vector<base::string16> app_names;
  std::vector<int> open_with_flags;
};

// Held by every test that reads or writes the user's registry where the
// installer writes (the table's subtrees, the last install paths): tests of
// every process of the run share that registry, and a test that takes a
// picture of it must not see another test's keys come and go. Waits as long
// as the test that holds it runs; an abandoned one (a crashed test process)
// is taken all the same.
class ScopedUserRegistryLock {
 public:
  ScopedUserRegistryLock();
  ~ScopedUserRegistryLock();

 private:
  base::win::ScopedHandle mutex_;

  DISALLOW_COPY_AND_ASSIGN(ScopedUserRegistryLock);
};

class SettingsTest : public testing::Test {
 protected:
  SettingsTest();
  ~SettingsTest() override;

  void SetUp() override;
  void TearDown() override;

  // Replaces the process command line by "installer.exe" with |switches|.
  void SetSwitches(
      const std::vector<std::pair<std::string, base::string16>>& switches);
  void SetCommandLine(const base::CommandLine& command_line);

  // Settings made as the entry makes them, from the current process command
  // line, once their first Status has been applied.
  std::unique_ptr<Settings> MakeSettings(const base::FilePath& install_folder,
                                         bool uninstall = false,
                                         bool silent = false,
                                         bool autoupdate = false,
                                         bool replace_old_engine = false,
                                         bool x64_allowed = true);

  // Settings made as the back end makes them from |command_line|, which
  // first becomes the process command line the way the back end's process
  // gets it (its text split again).
  std::unique_ptr<Settings> MakeBackendSettings(
      const base::CommandLine& command_line,
      bool x64_allowed = true);

  // Runs the message loop until |settings| has applied the Status it is
  // waiting for; how many OnPathChanged() calls came meanwhile.
  int WaitForStatus(Settings* settings);

  // Makes |folder| hold an installation with |log| and a "launcher.exe"
  // built for |machine|.
  void MakeInstallation(const base::FilePath& folder,
                        const InstallLog& log,
                        uint16_t machine = IMAGE_FILE_MACHINE_AMD64);

  // The value |name| under the company's key, which the test may write;
  // every last install path is deleted when the test starts.
  ScopedRegistryValueForTesting* CompanyValue(const base::string16& name);

  const base::FilePath& temp() const { return temp_dir_.GetPath(); }
  // The standard folders of this test's machine.
  base::FilePath program_files_x86() const;
  base::FilePath program_files_x64() const;
  base::FilePath user_program_files() const;

  FakePrivilegeQueries privileges_;
  FakeDrives drives_;

 private:
  base::AtExitManager exit_manager_;
  // The entry's thread is an apartment thread; the install logs need COM.
  base::win::ScopedCOMInitializer com_;
  base::MessageLoop loop_;
  base::ScopedTempDir temp_dir_;
  // One test at a time may read or write the user's registry.
  std::unique_ptr<ScopedUserRegistryLock> registry_lock_;
  // The process's features as the test found them: an engine run in the
  // test process applies an installation's experiments to them, which the
  // next test's back ends would be handed as switches.
  base::FeatureRegistry saved_features_;
  std::unique_ptr<ScopedPrivilegeQueriesForTesting> privilege_override_;
  std::unique_ptr<ScopedDriveEnumeratorForTesting> drive_override_;
  std::unique_ptr<ScopedKnownFolderPathForTesting> known_folder_override_;
  std::unique_ptr<ScopedCommandLineForTesting> command_line_override_;
  std::vector<int> path_overrides_;
  std::vector<
      std::pair<base::string16, std::unique_ptr<ScopedRegistryValueForTesting>>>
      company_values_;

  DISALLOW_COPY_AND_ASSIGN(SettingsTest);
};

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_TEST_SETTINGS_TEST_ENVIRONMENT_H_
