// The hand-overs of a job that this process cannot do itself: to an
// elevated copy of the installer and to the elevated folder-permission
// process. The children are real processes started through the shell's
// "runas" verb (which, where the user is already an administrator, simply
// starts them): stand-ins that record their command line and end with a
// chosen code, or the setup executable itself. The questions that decide
// elevation are answered as for a standard user.

#include "desktop/windows/installer/installer.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_path_override.h"
#include "base/test/test_source_root.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_modes.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/service/security_store.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/test/stand_in_steps.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const wchar_t kPolicies[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Copies the program |from| to |to|, replacing what is there.
bool CopyProgram(const base::FilePath& from, const base::FilePath& to) {
  return ::CopyFileW(from.value().c_str(), to.value().c_str(),
                     /*bFailIfExists=*/FALSE) != FALSE;
}

// A stand-in that records its command line and ends with 0.
base::FilePath RecordingProgram() {
  return base::GetTestBinDir().Append(L"sample_package\\launcher.exe");
}

// The engine's calls, one line each; the run loop given ends with the job.
class HandOverObserver : public InstallerObserver {
 public:
  void OnInstallerRunning() override {
    calls.push_back("running");
    if (on_running)
      on_running();
  }
  void OnStartingNewMainProcess(bool) override { calls.push_back("starting"); }
  void OnReturnedToPreviousMainProcess() override {
    calls.push_back("returned");
  }
  void OnError(int code,
               const base::string16&,
               const std::string& detail) override {
    calls.push_back("error " + base::IntToString(code) + " " + detail);
  }
  void OnSuccess() override {
    calls.push_back("success");
    Quit();
  }
  void OnInstallerTerminated(bool success) override {
    calls.push_back(success ? "terminated true" : "terminated false");
    Quit();
  }
  void Quit() {
    if (run_loop)
      run_loop->Quit();
  }

  std::vector<std::string> calls;
  std::function<void()> on_running;
  base::RunLoop* run_loop = nullptr;
};

// Refuses to write the access list of one object, as a folder of another
// user's does: the engine's own grant fails there.
class RefusingSecurityStore : public SecurityStore {
 public:
  explicit RefusingSecurityStore(const base::FilePath& refused)
      : refused_(refused.value()), scoped_(this) {}

  DWORD ReadSecurity(const base::string16& object_name,
                     SE_OBJECT_TYPE object_type,
                     SECURITY_INFORMATION information,
                     PSECURITY_DESCRIPTOR* descriptor) override {
    return GetSystemSecurityStore()->ReadSecurity(object_name, object_type,
                                                  information, descriptor);
  }
  DWORD WriteSecurity(const base::string16& object_name,
                      SE_OBJECT_TYPE object_type,
                      SECURITY_INFORMATION information,
                      PSID owner,
                      PACL dacl) override {
    if (base::EqualsCaseInsensitiveASCII(object_name, refused_))
      return ERROR_ACCESS_DENIED;
    return GetSystemSecurityStore()->WriteSecurity(object_name, object_type,
                                                   information, owner, dacl);
  }

 private:
  const base::string16 refused_;
  ScopedSecurityStoreForTesting scoped_;
};

class ElevationTest : public test::SettingsTest {
 protected:
  void SetUp() override {
    test::SettingsTest::SetUp();
    package_ = temp().Append(L"package");
    install_folder_ = temp().Append(L"install");
    run_log_ = temp().Append(L"runs.txt");
    ASSERT_TRUE(base::CreateDirectory(package_));
    CompanyValue(L"Last " + base::ASCIIToUTF16(GetStreamName()) +
                 L" Install Path x64");
    dir_exe_ =
        std::make_unique<base::ScopedPathOverride>(base::DIR_EXE, package_);
    for (const char* name : {"a.dll", "launcher.exe"})
      WriteFile(package_.AppendASCII(name), name);
    WriteFile(package_.Append(L"files_list"), "a.dll\n");
    // The stand-ins record their command lines there.
    run_log_variable_ = std::make_unique<test::ScopedEnvironmentVariable>(
        L"ZORVI_SAMPLE_RUN_LOG", run_log_.value());
    // Elevation is possible unless a test switches user account control
    // off.
    enable_lua_ = std::make_unique<test::ScopedRegistryValueForTesting>(
        HKEY_LOCAL_MACHINE, kPolicies, L"EnableLUA");
    ASSERT_TRUE(enable_lua_->Delete());
    interrupted_.Set(::CreateEventW(
        nullptr, TRUE, FALSE,
        GetInstallationInterruptedEventName(install_folder_).c_str()));
    ASSERT_TRUE(interrupted_.IsValid());
  }

  void TearDown() override {
    child_.reset();
    enable_lua_.reset();
    run_log_variable_.reset();
    dir_exe_.reset();
    test::SettingsTest::TearDown();
  }

  static void WriteFile(const base::FilePath& path, const std::string& text) {
    ASSERT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(path, text.data(), static_cast<int>(text.size())));
  }

  // Makes |program| (copied to the test's folder as |name|) the executable
  // that this process runs as.
  void SetChild(const base::FilePath& program, const wchar_t* name) {
    const base::FilePath copy = temp().Append(name);
    ASSERT_TRUE(CopyProgram(program, copy));
    SetChildPath(copy);
  }
  void SetChildPath(const base::FilePath& path) {
    child_.reset();
    child_ = std::make_unique<base::ScopedPathOverride>(base::FILE_EXE, path);
  }

  // A child that ends with |exit_code|.
  void SetFailingChild(int exit_code) {
    const base::FilePath copy = temp().Append(L"child_sfx.exe");
    ASSERT_TRUE(
        CopyProgram(base::GetTestBinDir().Append(L"fake_package.exe"), copy));
    const std::string config = "ZORVI-FAKE-PACKAGE{version=1.0;stream=x;exit=" +
                               base::IntToString(exit_code) + ";}";
    ASSERT_TRUE(base::AppendToFile(copy, config.data(),
                                   static_cast<int>(config.size())));
    SetChildPath(copy);
  }

  void DisableUac() {
    base::win::RegKey key(HKEY_LOCAL_MACHINE, kPolicies, KEY_SET_VALUE);
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"EnableLUA", DWORD{0}));
  }

  // The command lines the stand-ins recorded, one a run.
  std::vector<std::string> Runs() const {
    std::string text;
    base::ReadFileToString(run_log_, &text);
    return base::SplitString(text, "\n", base::TRIM_WHITESPACE,
                             base::SPLIT_WANT_NONEMPTY);
  }

  // An all-users job of a standard user: the whole job must elevate.
  std::unique_ptr<Settings> AllUsersSettings() {
    std::unique_ptr<Settings> settings = MakeSettings(install_folder_);
    EXPECT_TRUE(settings->SetAllUsers(true));
    EXPECT_TRUE(settings->SetFlag(COPY_ONLY, true));
    EXPECT_TRUE(settings->SetFlag(LAUNCH_ZORVI, false));
    return settings;
  }

  // A per-user job of a standard user who cannot write to the folder and
  // cannot widen its access list: an elevated helper must.
  std::unique_ptr<Settings> NoWriteAccessSettings() {
    std::unique_ptr<Settings> settings = MakeSettings(install_folder_);
    EXPECT_TRUE(settings->SetAllUsers(false));
    EXPECT_TRUE(settings->SetFlag(LAUNCH_ZORVI, false));
    privileges_.refused_access_checks = 1;
    return settings;
  }

  void RunJob(Installer* installer, Settings* settings) {
    base::RunLoop run_loop;
    observer_.run_loop = &run_loop;
    installer->AddObserver(&observer_);
    installer->Install(settings);
    run_loop.Run();
    observer_.run_loop = nullptr;
    installer->RemoveObserver(&observer_);
  }

  base::FilePath package_;
  base::FilePath install_folder_;
  base::FilePath run_log_;
  base::win::ScopedHandle interrupted_;
  HandOverObserver observer_;

 private:
  std::unique_ptr<base::ScopedPathOverride> dir_exe_;
  std::unique_ptr<base::ScopedPathOverride> child_;
  std::unique_ptr<test::ScopedEnvironmentVariable> run_log_variable_;
  std::unique_ptr<test::ScopedRegistryValueForTesting> enable_lua_;
};

// The elevated copy gets the back end's switches with the launch
// suppressed and this process's id; the job ends with the copy's outcome.
TEST_F(ElevationTest, ElevatedCopyDecidesTheJob) {
  enum Child { RECORDING, FAILING, MISSING, UAC_DISABLED };
  const struct {
    const char* name;
    Child child;
    std::vector<std::string> calls;
  } kCases[] = {
      {"exit code 0", RECORDING, {"starting", "returned", "success"}},
      {"exit code 3",
       FAILING,
       {"starting", "returned",
        "error 37057 Installer process did not complete successfully.",
        "terminated false"}},
      // What a declined consent prompt does too: the shell starts nothing.
      {"no executable",
       MISSING,
       {"starting", "error 37063 Elevated installation failed.",
        "terminated false"}},
      {"user account control off",
       UAC_DISABLED,
       {"error 37063 Elevated installation failed.", "terminated false"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    observer_ = HandOverObserver();
    base::DeleteFile(run_log_, false);
    switch (test.child) {
      case RECORDING:
        SetChild(RecordingProgram(), L"elevated.exe");
        break;
      case FAILING:
        SetFailingChild(3);
        break;
      case MISSING:
        SetChildPath(temp().Append(L"missing.exe"));
        break;
      case UAC_DISABLED:
        SetChild(RecordingProgram(), L"elevated.exe");
        DisableUac();
        break;
    }
    std::unique_ptr<Settings> settings = AllUsersSettings();
    test::ScopedStandInSteps stand_in;
    Installer installer;
    RunJob(&installer, settings.get());

    EXPECT_EQ(test.calls, observer_.calls);
    const std::vector<std::string> runs = Runs();
    if (test.child != RECORDING) {
      EXPECT_TRUE(runs.empty());
      continue;
    }
    ASSERT_EQ(1u, runs.size());
    for (const std::string& expected :
         {std::string(" --backend"), std::string(" --launchzorvi=0"),
          " --parent-pid=" + base::UintToString(::GetCurrentProcessId())}) {
      EXPECT_NE(std::string::npos, runs[0].find(expected))
          << expected << " in " << runs[0];
    }
  }
}

// After an elevated copy that waited for the package, this process hands
// the job to the package's installer; the job ends once, with what that
// installer reports, whether the package is ready, not yet ready or its
// event missing.
TEST_F(ElevationTest, PackageHandOverAfterElevationEndsTheJobOnce) {
  const base::FilePath downloaded = temp().Append(L"downloaded");
  ASSERT_TRUE(base::CreateDirectory(downloaded));
  ASSERT_TRUE(
      CopyProgram(RecordingProgram(), downloaded.Append(L"installer.exe")));
  SetSwitches({{"wait-for-package", downloaded.value()}});
  SetChild(RecordingProgram(), L"elevated.exe");
  const std::vector<std::string> handed_over = {
      "starting", "returned", "starting", "returned", "success"};
  enum PackageEvent { MISSING, SIGNALLED, SIGNALLED_LATER };
  for (PackageEvent package_event : {MISSING, SIGNALLED, SIGNALLED_LATER}) {
    SCOPED_TRACE(package_event);
    observer_ = HandOverObserver();
    base::DeleteFile(run_log_, false);
    base::win::ScopedHandle package_ready;
    if (package_event != MISSING) {
      package_ready.Set(
          ::CreateEventW(nullptr, TRUE, package_event == SIGNALLED,
                         GetPackageReadyEventName(install_folder_).c_str()));
      ASSERT_TRUE(package_ready.IsValid());
    }
    std::unique_ptr<Settings> settings = AllUsersSettings();
    Installer installer;
    installer.AddObserver(&observer_);
    installer.Install(settings.get());
    base::RunLoop().RunUntilIdle();

    if (package_event == MISSING) {
      EXPECT_EQ((std::vector<std::string>{
                    "starting", "returned",
                    "error 37057 Failed to open a handle to the package ready "
                    "event",
                    "terminated false"}),
                observer_.calls);
      continue;
    }
    if (package_event == SIGNALLED_LATER) {
      // The watcher waits: the job is not over.
      ASSERT_EQ((std::vector<std::string>{"starting", "returned"}),
                observer_.calls);
      ASSERT_TRUE(installer.running());
      base::RunLoop run_loop;
      observer_.run_loop = &run_loop;
      ASSERT_TRUE(::SetEvent(package_ready.Get()));
      run_loop.Run();
      observer_.run_loop = nullptr;
    }
    EXPECT_EQ(handed_over, observer_.calls);
    const std::vector<std::string> runs = Runs();
    ASSERT_EQ(2u, runs.size());
    EXPECT_NE(std::string::npos, runs[0].find(" --parent-pid="));
    EXPECT_NE(std::string::npos, runs[0].find(" --wait-for-package="));
    EXPECT_NE(std::string::npos, runs[1].find("installer.exe"));
    EXPECT_NE(std::string::npos,
              runs[1].find(" --post-elevated-install-tasks"));
    installer.RemoveObserver(&observer_);
  }
}

// The helper gets the folder, the user, the crash reporter, this process
// (as the one whose end takes the grant back) and "initial-pid" even
// without a value; one that ends without signalling the grant fails the
// job.
TEST_F(ElevationTest, PermissionHelperThatEndsWithoutGrantFailsTheJob) {
  RefusingSecurityStore store(install_folder_);
  SetChild(RecordingProgram(), L"helper.exe");
  std::unique_ptr<Settings> settings = NoWriteAccessSettings();
  test::ScopedStandInSteps stand_in;
  Installer installer;
  RunJob(&installer, settings.get());

  EXPECT_EQ((std::vector<std::string>{
                "error 37057 The process for giving us write permission to the "
                "installer folder didn't complete successfully",
                "terminated false"}),
            observer_.calls);
  const std::vector<std::string> runs = Runs();
  ASSERT_EQ(1u, runs.size());
  wchar_t user[257];
  DWORD size = arraysize(user);
  ASSERT_TRUE(::GetUserNameW(user, &size));
  const std::string folder = base::WideToUTF8(install_folder_.value());
  for (const std::string& expected :
       {" --set-folder-permission=\"" + folder + "\"",
        " --permissions-for-user=" + base::WideToUTF8(user),
        std::string(" --crash-reporter-pid="), std::string(" --initial-pid "),
        " --permission-requester-pid=" +
            base::UintToString(::GetCurrentProcessId())}) {
    EXPECT_NE(std::string::npos, (runs[0] + " ").find(expected))
        << expected << " in " << runs[0];
  }
  EXPECT_EQ(std::string::npos, runs[0].find("permanent-permissions"));
  EXPECT_EQ(std::string::npos, runs[0].find("run-uninstall-bat"));
  EXPECT_EQ(0u, installer.second_installer_pid());
}

TEST_F(ElevationTest, PermissionHelperThatCannotStartFailsTheJob) {
  RefusingSecurityStore store(install_folder_);
  const char kFailure[] =
      "error 37063 Failed to elevate the process to give us write permissions "
      "to installation folder";
  for (bool uac_disabled : {false, true}) {
    SCOPED_TRACE(uac_disabled);
    observer_ = HandOverObserver();
    SetChildPath(temp().Append(L"missing.exe"));
    if (uac_disabled)
      DisableUac();
    std::unique_ptr<Settings> settings = NoWriteAccessSettings();
    test::ScopedStandInSteps stand_in;
    Installer installer;
    RunJob(&installer, settings.get());
    EXPECT_EQ((std::vector<std::string>{kFailure, "terminated false"}),
              observer_.calls);
  }
}

// The setup executable as the helper: it grants, signals, and holds the
// grant while the job runs; the end of the job makes it take the grant
// back and end.
TEST_F(ElevationTest, PermissionHelperHoldsTheGrantUntilTheJobEnds) {
  RefusingSecurityStore store(install_folder_);
  SetChildPath(base::GetTestBinDir().Append(L"installer.exe"));
  std::unique_ptr<Settings> settings = NoWriteAccessSettings();
  test::ScopedStandInSteps stand_in;
  Installer installer;
  base::Process helper;
  observer_.on_running = [&installer, &helper] {
    helper = base::Process::Open(installer.second_installer_pid());
  };
  RunJob(&installer, settings.get());

  EXPECT_EQ((std::vector<std::string>{"running", "success"}), observer_.calls);
  ASSERT_TRUE(helper.IsValid()) << installer.second_installer_pid();
  int exit_code = -1;
  EXPECT_TRUE(helper.WaitForExit(&exit_code));
  EXPECT_EQ(0, exit_code);
}

// A permanent grant ends the helper right after its signal: the end seen
// first still counts as the grant when the signal is there.
TEST(PermissionGrantWaitTest, SignalDecidesOverTheProcessEnd) {
  // A process that runs until the test ends: this one.
  base::win::ScopedHandle running(
      ::OpenProcess(SYNCHRONIZE, FALSE, ::GetCurrentProcessId()));
  ASSERT_TRUE(running.IsValid());
  base::Process child = base::LaunchProcess(
      base::CommandLine(RecordingProgram()), base::LaunchOptions());
  ASSERT_TRUE(child.IsValid());
  ASSERT_TRUE(child.WaitForExit(nullptr));

  const struct {
    const char* name;
    bool process_ended;
    bool signalled;
    ElevationResult expected;
  } kCases[] = {
      {"ended after signalling", true, true, ELEVATION_SUCCEEDED},
      {"ended without signalling", true, false, ELEVATION_CHILD_FAILED},
      {"signalled, still running", false, true, ELEVATION_SUCCEEDED},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    base::win::ScopedHandle granted(
        ::CreateEventW(nullptr, FALSE, test.signalled, nullptr));
    ASSERT_TRUE(granted.IsValid());
    EXPECT_EQ(test.expected,
              internal::WaitForPermissionGrant(
                  test.process_ended ? child.Handle() : running.Get(),
                  granted.Get()));
  }
}

// The Administrators group gets every right on the event.
TEST(FixEventAclTest, GrantsTheAdministrators) {
  base::win::ScopedHandle event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ASSERT_TRUE(event.IsValid());
  ASSERT_TRUE(FixEventACL(event.Get()));

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetSecurityInfo(event.Get(), SE_KERNEL_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &raw_descriptor));
  ScopedLocalMemory descriptor(raw_descriptor);
  wchar_t* raw_text = nullptr;
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
      raw_descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &raw_text,
      nullptr));
  ScopedLocalMemory text_memory(raw_text);
  const base::string16 text(raw_text);
  // Generic rights are kept as they are or mapped to the event's.
  EXPECT_TRUE(text.find(L"(A;;GA;;;BA)") != base::string16::npos ||
              text.find(L"(A;;0x1f0003;;;BA)") != base::string16::npos)
      << text;
}

}  // namespace
}  // namespace installer
