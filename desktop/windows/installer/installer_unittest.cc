#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installer_job.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/base_paths_win.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/process/process_handle.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/file_links.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_path_override.h"
#include "base/time/time.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/product_names.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/test/stand_in_steps.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Every call of the engine, in order, as one line each; the run loop given
// ends with the job.
class RecordingObserver : public InstallerObserver {
 public:
  void OnInstallerRunning() override { calls.push_back("running"); }
  void OnTotalSteps(int total) override {
    calls.push_back("total " + base::IntToString(total));
    this->total = total;
  }
  void OnStep() override {
    ++steps;
    if (on_step)
      on_step(steps);
  }
  void OnError(int code,
               const base::string16& argument,
               const std::string& detail) override {
    calls.push_back("error " + base::IntToString(code) + " " + detail);
    error_argument = argument;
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
  int total = -1;
  int steps = 0;
  base::string16 error_argument;
  // Called with the number of steps so far.
  std::function<void(int)> on_step;
  base::RunLoop* run_loop = nullptr;
};

class InstallerTest : public test::SettingsTest {
 protected:
  void SetUp() override {
    test::SettingsTest::SetUp();
    package_ = temp().Append(L"package");
    install_folder_ = temp().Append(L"install");
    ASSERT_TRUE(base::CreateDirectory(package_));
    // Put back whatever the jobs write as the last install path.
    CompanyValue(last_install_path_name());
    exe_override_ =
        std::make_unique<base::ScopedPathOverride>(base::DIR_EXE, package_);
    // An elevated copy would be this test program: none can be started.
    exe_file_override_ = std::make_unique<base::ScopedPathOverride>(
        base::FILE_EXE, package_.Append(L"missing.exe"));
    for (const char* name : {"a.dll", "b.txt", "res\\c.pak", "res\\d.pak",
                             "launcher.exe", "root.txt"}) {
      WritePackageFile(name, name);
    }
    WritePackageFile("files_list", "a.dll\r\nb.txt\nres\\c.pak\rres\\d.pak\n");
    WritePackageFile("root_files_list", "root.txt\n");
  }

  void WritePackageFile(const std::string& name, const std::string& text) {
    const base::FilePath path = package_.AppendASCII(name);
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    ASSERT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(path, text.data(), static_cast<int>(text.size())));
  }

  // The event a front end makes for the job in |folder|.
  void MakeInterruptedEvent(const base::FilePath& folder) {
    const base::string16 name = MakeKernelObjectName(
        folder, L"ZorviInstaller/InstallationInterrupted", /*global=*/true);
    // Auto-reset, so that the test can tell when the engine's wait took the
    // signal.
    interrupted_.Set(::CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
    ASSERT_TRUE(interrupted_.IsValid());
  }

  // Starts a job of |settings| on |installer| and runs the loop until it
  // ends.
  void RunJob(Installer* installer, Settings* settings) {
    base::RunLoop run_loop;
    observer_.run_loop = &run_loop;
    installer->AddObserver(&observer_);
    installer->Install(settings);
    run_loop.Run();
    observer_.run_loop = nullptr;
    installer->RemoveObserver(&observer_);
  }

  std::unique_ptr<Settings> MakeJobSettings(const base::FilePath& folder) {
    MakeInterruptedEvent(folder);
    return MakeSettings(folder);
  }

  static base::string16 last_install_path_name() {
    return L"Last " + base::ASCIIToUTF16(GetStreamName()) +
           L" Install Path x64";
  }

  base::FilePath versioned_folder() const {
    return install_folder_.AppendASCII(GetFullVersion());
  }

  // Signals the interrupted event and returns once the engine's wait has
  // taken the signal (the event is auto-reset), so that the cancel is on
  // its way to the loop.
  void InterruptAndWaitForTheEngine() {
    ASSERT_TRUE(::SetEvent(interrupted_.Get()));
    for (;;) {
      ::SwitchToThread();
      if (::WaitForSingleObject(interrupted_.Get(), 0) == WAIT_TIMEOUT)
        return;
      // This thread took the signal itself: give it back.
      ASSERT_TRUE(::SetEvent(interrupted_.Get()));
    }
  }

  // The number of steps of a successful install of the test package.
  static int InstallTotal() { return 10 + (4 - 1) + (1 - 1) + 1; }

  base::FilePath package_;
  base::FilePath install_folder_;
  std::unique_ptr<base::ScopedPathOverride> exe_override_;
  std::unique_ptr<base::ScopedPathOverride> exe_file_override_;
  base::win::ScopedHandle interrupted_;
  RecordingObserver observer_;
};

TEST_F(InstallerTest, InstallReportsTheAnnouncedSteps) {
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  Installer installer;
  const time_t before = base::Time::Now().ToTimeT();
  RunJob(&installer, settings.get());

  EXPECT_EQ(
      (std::vector<std::string>{
          "running", "total " + base::IntToString(InstallTotal()), "success"}),
      observer_.calls);
  EXPECT_EQ(InstallTotal(), observer_.steps);
  EXPECT_TRUE(installer.succeeded());
  EXPECT_FALSE(installer.running());
  EXPECT_EQ(nullptr, installer.settings());

  for (const char* name : {"a.dll", "b.txt", "res\\c.pak", "res\\d.pak"})
    EXPECT_TRUE(base::PathExists(versioned_folder().AppendASCII(name))) << name;
  EXPECT_TRUE(base::PathExists(install_folder_.Append(L"root.txt")));
  const InstallLog& log = installer.install_log();
  EXPECT_EQ(4u, log.files.size());
  ASSERT_EQ(1u, log.root_files.size());
  EXPECT_EQ(L"root.txt", log.root_files[0].value());
  EXPECT_EQ(install_folder_, log.path);
  EXPECT_EQ(GetFullVersion(), log.version);
  EXPECT_EQ(base::ASCIIToUTF16(GetFullVersion()), log.subfolder.value());

  // A new installation's id: the seconds since 1970, about ten digits.
  int64_t app_id = 0;
  ASSERT_TRUE(base::StringToInt64(log.app_id, &app_id)) << log.app_id;
  EXPECT_EQ(10u, log.app_id.size());
  EXPECT_LE(before, app_id);
  EXPECT_GE(base::Time::Now().ToTimeT(), app_id);
}

TEST_F(InstallerTest, MissingRootFilesListSkipsTheRootStep) {
  ASSERT_TRUE(base::DeleteFile(package_.Append(L"root_files_list"), false));
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  Installer installer;
  RunJob(&installer, settings.get());

  ASSERT_TRUE(installer.succeeded()) << observer_.calls.front();
  // The empty list's term is -1 while its step still reports one.
  EXPECT_EQ(InstallTotal() - 1, observer_.total);
  EXPECT_EQ(InstallTotal(), observer_.steps);
  EXPECT_TRUE(installer.install_log().root_files.empty());
  EXPECT_FALSE(base::PathExists(install_folder_.Append(L"root.txt")));
}

TEST_F(InstallerTest, VersionedSubfolderAvoidsTakenNames) {
  const base::string16 version = base::ASCIIToUTF16(GetFullVersion());
  ASSERT_TRUE(base::CreateDirectory(install_folder_.Append(version)));
  ASSERT_EQ(0, base::WriteFile(install_folder_.Append(version + L"_0"), "", 0));
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  Installer installer;
  RunJob(&installer, settings.get());

  ASSERT_TRUE(installer.succeeded());
  EXPECT_EQ(version + L"_1", installer.install_log().subfolder.value());
  EXPECT_TRUE(base::PathExists(
      install_folder_.Append(version + L"_1").Append(L"a.dll")));
}

// Jobs that fail before the steps: the error comes before the end, and the
// install folder made on the way is gone again.
TEST_F(InstallerTest, FailuresBeforeTheSteps) {
  const struct {
    const char* name;
    const char* files_list;  // null: none
    bool autoupdate;
    bool all_users;
    bool silent;
    const char* expected_error;
  } kCases[] = {
      {"autoupdate of a new installation", "a.dll\n", true, false, false,
       "error 37057 Settings operation invalid for autoupdate"},
      {"line breaks only", "\r\n\n\r\r\n", false, false, false,
       "error 37057 No files in files list"},
      {"no files list", nullptr, false, false, false,
       "error 37057 Could not read files list"},
      {"all users, silent, not elevated", "a.dll\n", false, true, true,
       "error 37057 Installation requires elevation, but cannot elevate "
       "when silent"},
      // Whether user account control is off or the copy cannot start.
      {"all users, not elevated", "a.dll\n", false, true, false,
       "error 37063 Elevated installation failed."},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    observer_ = RecordingObserver();
    if (test.files_list) {
      WritePackageFile("files_list", test.files_list);
    } else {
      ASSERT_TRUE(base::DeleteFile(package_.Append(L"files_list"), false));
    }
    MakeInterruptedEvent(install_folder_);
    std::unique_ptr<Settings> settings = MakeSettings(
        install_folder_, /*uninstall=*/false, /*silent=*/test.silent,
        /*autoupdate=*/test.autoupdate);
    if (test.all_users) {
      ASSERT_TRUE(settings->SetAllUsers(true));
    }
    test::ScopedStandInSteps stand_in;
    Installer installer;
    RunJob(&installer, settings.get());

    ASSERT_LE(2u, observer_.calls.size());
    EXPECT_EQ(test.expected_error, observer_.calls[observer_.calls.size() - 2]);
    EXPECT_EQ("terminated false", observer_.calls.back());
    EXPECT_EQ(0, observer_.steps);
    EXPECT_FALSE(base::PathExists(install_folder_));
  }
}

// A file of the list that cannot be copied fails the job with the
// destination named, and the files copied before are taken away again.
TEST_F(InstallerTest, FailedCopyRollsBack) {
  WritePackageFile("files_list", "a.dll\nb.txt\nmissing.dll\nres\\c.pak\n");
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  Installer installer;
  RunJob(&installer, settings.get());

  ASSERT_LE(2u, observer_.calls.size());
  EXPECT_EQ("error 37064 Failed copying missing.dll",
            observer_.calls[observer_.calls.size() - 2]);
  EXPECT_EQ(versioned_folder().Append(L"missing.dll").value(),
            observer_.error_argument);
  EXPECT_EQ("terminated false", observer_.calls.back());
  EXPECT_FALSE(base::PathExists(install_folder_));
}

// Files are copied several at a time, a batch a task: a file that cannot be
// copied, at any place of a batch or of the list, fails the job with that
// file named after exactly the files before it were reported, and every
// copy (also those made ahead of it) and folder is taken away again. With
// every file there, all of them arrive.
TEST_F(InstallerTest, FailedCopyAnywhereInTheBatchesRollsBack) {
  const int kFiles = 150;
  std::string files_list;
  std::vector<std::string> entries;
  for (int i = 0; i < kFiles; ++i) {
    // Folders of 7 files, so that batches begin and end inside them.
    const std::string entry = base::StringPrintf("d%02d\\f%03d.dat", i / 7, i);
    entries.push_back(entry);
    files_list += entry + "\n";
  }
  WritePackageFile("files_list", files_list);
  int steps_before_the_files = -1;
  for (int missing : {-1, 0, 1, 63, 64, 65, 100, kFiles - 1}) {
    SCOPED_TRACE(missing);
    for (int i = 0; i < kFiles; ++i) {
      if (i != missing)
        WritePackageFile(entries[i], entries[i]);
    }
    if (missing >= 0) {
      ASSERT_TRUE(base::DeleteFile(
          package_.Append(base::UTF8ToUTF16(entries[missing])), false));
    }
    observer_ = RecordingObserver();
    std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
    test::ScopedStandInSteps stand_in;
    Installer installer;
    RunJob(&installer, settings.get());

    if (missing < 0) {
      EXPECT_EQ("success", observer_.calls.back());
      for (const std::string& entry : entries) {
        std::string content;
        EXPECT_TRUE(base::ReadFileToString(
            versioned_folder().Append(base::UTF8ToUTF16(entry)), &content));
        EXPECT_EQ(entry, content);
      }
      ASSERT_TRUE(base::DeleteFile(install_folder_, /*recursive=*/true));
      continue;
    }
    ASSERT_LE(2u, observer_.calls.size());
    EXPECT_EQ("error 37064 Failed copying " + entries[missing],
              observer_.calls[observer_.calls.size() - 2]);
    EXPECT_EQ(
        versioned_folder().Append(base::UTF8ToUTF16(entries[missing])).value(),
        observer_.error_argument);
    EXPECT_EQ("terminated false", observer_.calls.back());
    if (missing == 0)
      steps_before_the_files = observer_.steps;
    ASSERT_LE(0, steps_before_the_files);
    EXPECT_EQ(steps_before_the_files + missing, observer_.steps);
    EXPECT_FALSE(base::PathExists(install_folder_));
  }
}

// The package two folders below the test's folder, beside the install
// folder, with files where entries of its lists that climb out of it find
// them: an entry that got through would be copied out of the package and
// out of the install folder.
class HostileFileListTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    package_ = temp().Append(L"src\\deep\\package");
    exe_override_.reset();
    exe_override_ =
        std::make_unique<base::ScopedPathOverride>(base::DIR_EXE, package_);
    for (const char* name : {"a.dll", "x.dll", "root.txt"})
      WritePackageFile(name, name);
    for (const wchar_t* outside :
         {L"src\\x.dll", L"src\\deep\\x", L"src\\deep\\x.dll"}) {
      ASSERT_EQ(7, base::WriteFile(temp().Append(outside), "outside", 7));
    }
  }

  // Every file and folder below the test's folder with its content
  // ("<folder>" for a folder).
  std::map<base::FilePath::StringType, std::string> Picture() {
    std::map<base::FilePath::StringType, std::string> picture;
    base::FileEnumerator entries(
        temp(), /*recursive=*/true,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = entries.Next(); !path.empty();
         path = entries.Next()) {
      std::string content = "<folder>";
      if (!entries.GetInfo().IsDirectory()) {
        EXPECT_TRUE(base::ReadFileToString(path, &content));
      }
      picture[path.value()] = content;
    }
    return picture;
  }
};

// An entry of either list that is rooted, has a drive or a stream, climbs
// out or names a device fails the job with the copy error before anything
// is copied, and the job leaves nothing behind.
TEST_F(HostileFileListTest, EntriesOutsideTheFoldersFailTheJob) {
  const struct {
    bool root;
    const char* entry;
    const char* reason;
  } kCases[] = {
      {false, "..\\..\\x.dll", "it names a parent folder"},
      {false, "a\\..\\..\\x", "it names a parent folder"},
      {false, "a/../../x", "it names a parent folder"},
      {false, "..", "it names a parent folder"},
      {false, "\\x.dll", "it is rooted"},
      {false, "/x.dll", "it is rooted"},
      {false, "C:\\x.dll", "it is rooted"},
      {false, "\\\\server\\share\\x.dll", "it is rooted"},
      {false, "C:x.dll", "it holds a colon"},
      {false, "x.dll:stream", "it holds a colon"},
      {false, "nul", "it names a device"},
      {false, "sub\\CON.txt", "it names a device"},
      {false, "Com7 .log", "it names a device"},
      {false, ".", "it does not lie inside the folder"},
      {true, "..\\x.dll", "it names a parent folder"},
      {true, "NUL.txt", "it names a device"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.entry);
    observer_ = RecordingObserver();
    WritePackageFile("files_list",
                     std::string("a.dll\n") + (test.root ? "" : test.entry));
    WritePackageFile("root_files_list",
                     std::string("root.txt\n") + (test.root ? test.entry : ""));
    std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
    test::ScopedStandInSteps stand_in;
    Installer installer;
    const auto before = Picture();
    base::ScopedLogCapture log(logging::LOG_ERROR);
    RunJob(&installer, settings.get());

    const std::string message =
        std::string("Failed copying ") + test.entry + ": " + test.reason;
    ASSERT_LE(2u, observer_.calls.size());
    EXPECT_EQ("error 37064 " + message,
              observer_.calls[observer_.calls.size() - 2]);
    EXPECT_EQ((test.root ? install_folder_ : versioned_folder())
                  .Append(base::UTF8ToUTF16(test.entry))
                  .value(),
              observer_.error_argument);
    EXPECT_EQ("terminated false", observer_.calls.back());
    EXPECT_TRUE(log.Contains(message));
    EXPECT_EQ(0, observer_.steps);
    EXPECT_EQ(before, Picture());
    EXPECT_FALSE(base::PathExists(install_folder_));
    EXPECT_FALSE(base::win::RegKey(HKEY_CURRENT_USER,
                                   GetCompanyRegistryKey().c_str(), KEY_READ)
                     .HasValue(last_install_path_name().c_str()));
  }
}

// A root file of the package whose folder in the install folder the user
// made a link to a folder of their own: the copy would replace the user's
// file of that name there, so the job fails with the copy error before
// anything is copied.
TEST_F(HostileFileListTest, ARootFileThroughALinkFailsTheJob) {
  const base::FilePath users = temp().Append(L"users own");
  ASSERT_TRUE(base::CreateDirectory(users));
  ASSERT_EQ(4, base::WriteFile(users.Append(L"root.txt"), "mine", 4));
  ASSERT_TRUE(base::CreateDirectory(install_folder_));
  const base::FilePath link = install_folder_.Append(L"linkdir");
  if (!base::CreateFolderLink(link, users))
    GTEST_SKIP() << "no way to make a folder link here";
  WritePackageFile("files_list", "a.dll\n");
  WritePackageFile("root_files_list", "linkdir\\root.txt\n");
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  Installer installer;
  RunJob(&installer, settings.get());

  ASSERT_LE(2u, observer_.calls.size());
  EXPECT_EQ(
      "error 37064 Failed copying linkdir\\root.txt: a folder on its way is "
      "a link",
      observer_.calls[observer_.calls.size() - 2]);
  EXPECT_EQ(0, observer_.steps);
  std::string text;
  EXPECT_TRUE(base::ReadFileToString(users.Append(L"root.txt"), &text));
  EXPECT_EQ("mine", text);
  EXPECT_TRUE(base::RemoveLink(link));
}

TEST_F(InstallerTest, CopyStepRefusesAnIndexOutsideItsList) {
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  Installer installer;
  installer.AddObserver(&observer_);
  installer.Install(settings.get());
  installer.RunStepForTesting(InstallerStep::kCopyFiles, -1);
  EXPECT_EQ((std::vector<std::string>{
                "error 37057 Invalid index -1 passed to StepCopyFile (max: 0)",
                "terminated false"}),
            observer_.calls);
  installer.RemoveObserver(&observer_);
}

// An uninstallation reads no file lists; it cannot start while the
// browser's executable is in use.
TEST_F(InstallerTest, UninstallOfABrowserInUse) {
  InstallLog log;
  log.all_users = false;
  log.path = install_folder_;
  log.version = "1.0.0.0";
  log.subfolder = base::FilePath(L"1.0.0.0");
  MakeInstallation(install_folder_, log);
  const base::FilePath executable =
      install_folder_.Append(L"1.0.0.0").AppendASCII(GetExeFileName());
  ASSERT_TRUE(base::CreateDirectory(executable.DirName()));
  ASSERT_EQ(0, base::WriteFile(executable, "", 0));
  // The uninstaller runs from the installation it removes.
  exe_override_.reset();
  exe_override_ = std::make_unique<base::ScopedPathOverride>(
      base::DIR_EXE, executable.DirName());
  MakeInterruptedEvent(install_folder_);
  // Silent: the uninstall survey would open the system's browser.
  SetSwitches({{"silent", L""}});
  std::unique_ptr<Settings> settings =
      MakeSettings(install_folder_, /*uninstall=*/true);
  ASSERT_EQ(OPERATION_UNINSTALL, settings->operation());

  {
    // Running: opened without leave to delete or rename it.
    base::win::ScopedHandle running(
        ::CreateFileW(executable.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(running.IsValid());
    Installer installer;
    RunJob(&installer, settings.get());
    EXPECT_EQ(
        "error 37065 Can't uninstall when " + GetExeFileName() + " is in use",
        observer_.calls[observer_.calls.size() - 2]);
    EXPECT_EQ("terminated false", observer_.calls.back());
  }
  EXPECT_TRUE(base::PathExists(executable));

  // Not running: the steps of an uninstallation are announced.
  observer_ = RecordingObserver();
  Installer installer;
  RunJob(&installer, settings.get());
  EXPECT_EQ("total 8", observer_.calls[1]) << observer_.calls[1];
}

// The front end's cancel arrives through the real event while files are
// copied: everything done so far is rolled back.
TEST_F(InstallerTest, InterruptedEventMidCopyRollsBack) {
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  Installer installer;
  // Step 3 is the first file's own report.
  observer_.on_step = [this](int step) {
    if (step == 3)
      InterruptAndWaitForTheEngine();
  };
  RunJob(&installer, settings.get());

  EXPECT_EQ("terminated false", observer_.calls.back());
  EXPECT_LT(observer_.steps, InstallTotal());
  EXPECT_FALSE(installer.running());
  EXPECT_FALSE(base::PathExists(install_folder_));
}

// A cancel from any step report leaves no step of the job to run: what
// was posted before does nothing.
TEST_F(InstallerTest, StepsPostedBeforeACancelDoNothing) {
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  Installer installer;
  for (int cancel_at = 1; cancel_at <= InstallTotal(); ++cancel_at) {
    SCOPED_TRACE(cancel_at);
    observer_ = RecordingObserver();
    observer_.on_step = [&installer, cancel_at](int step) {
      if (step == cancel_at)
        installer.Cancel();
    };
    RunJob(&installer, settings.get());
    base::RunLoop().RunUntilIdle();

    EXPECT_EQ(cancel_at, observer_.steps);
    EXPECT_EQ("terminated false", observer_.calls.back());
    EXPECT_EQ(1, std::count(observer_.calls.begin(), observer_.calls.end(),
                            "terminated false"));
    EXPECT_FALSE(base::PathExists(install_folder_));
  }
}

// A step that schedules past the end of its list fails the job instead of
// reading beyond the list.
TEST_F(InstallerTest, SchedulingPastTheLastStepFailsTheJob) {
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  Installer installer;
  observer_.on_step = [&installer](int step) {
    if (step == InstallTotal())
      installer.ScheduleNextStep();
  };
  RunJob(&installer, settings.get());
  base::RunLoop().RunUntilIdle();

  ASSERT_LE(2u, observer_.calls.size());
  EXPECT_EQ("error 37057 No step left to schedule",
            observer_.calls[observer_.calls.size() - 2]);
  EXPECT_EQ("terminated false", observer_.calls.back());
  EXPECT_FALSE(installer.succeeded());
  EXPECT_FALSE(base::PathExists(install_folder_));
}

TEST_F(InstallerTest, DestroyingARunningEngineRollsBack) {
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  test::ScopedStandInSteps stand_in;
  auto installer = std::make_unique<Installer>();
  base::RunLoop run_loop;
  // Stop the loop in the middle of the copy, with the next file posted.
  observer_.on_step = [&run_loop](int step) {
    if (step == 4)
      run_loop.Quit();
  };
  installer->AddObserver(&observer_);
  installer->Install(settings.get());
  run_loop.Run();
  ASSERT_TRUE(installer->running());
  ASSERT_TRUE(base::PathExists(versioned_folder().Append(L"a.dll")));

  installer.reset();
  base::RunLoop().RunUntilIdle();

  EXPECT_EQ("terminated false", observer_.calls.back());
  EXPECT_FALSE(base::PathExists(install_folder_));
}

// The last install path is written as the folder is spelt, even when the
// folder's name looks like a placeholder.
TEST_F(InstallerTest, LastInstallPathKeepsBracesOfTheFolder) {
  const base::string16 name = last_install_path_name();
  for (const wchar_t* folder_name : {L"a{InstallFolder}", L"a{b}c"}) {
    SCOPED_TRACE(folder_name);
    observer_ = RecordingObserver();
    const base::FilePath folder = temp().Append(folder_name);
    std::unique_ptr<Settings> settings = MakeJobSettings(folder);
    test::ScopedStandInSteps stand_in;
    Installer installer;
    RunJob(&installer, settings.get());
    ASSERT_TRUE(installer.succeeded());

    base::win::RegKey key(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(),
                          KEY_READ);
    base::string16 value;
    ASSERT_EQ(ERROR_SUCCESS, key.ReadValue(name.c_str(), &value));
    EXPECT_EQ(folder.value() + L"\\", value);
  }
}

TEST_F(InstallerTest, ExpandVariable) {
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  Installer installer;
  installer.Install(settings.get());
  EXPECT_EQ(install_folder_.value(),
            installer.ExpandVariable(L"InstallFolder"));
  EXPECT_EQ(base::ASCIIToUTF16(GetFullVersion()),
            installer.ExpandVariable(L"Version"));
  EXPECT_EQ(base::ASCIIToUTF16(GetExeFileName()),
            installer.ExpandVariable(L"Executable"));
  EXPECT_EQ(GetCompanyRegistryKey(),
            installer.ExpandVariable(L"CompanyRegistryKey"));
  EXPECT_EQ(L" x64", installer.ExpandVariable(L"PackageArchitecture"));
  EXPECT_EQ(L"Unknown", installer.ExpandVariable(L"Unknown"));
  EXPECT_EQ(nullptr, installer.GetRegistryLog(HKEY_CURRENT_USER));
  installer.set_record_registry(true);
  EXPECT_EQ(&installer.mutable_install_log()->hkcu_registry,
            installer.GetRegistryLog(HKEY_CURRENT_USER));
  EXPECT_EQ(&installer.mutable_install_log()->hklm_registry,
            installer.GetRegistryLog(HKEY_LOCAL_MACHINE));
  installer.Cancel();
}

TEST_F(InstallerTest, MasterShortcutSwitchesToTheVersionedName) {
  const base::FilePath desktop = temp().Append(L"desktop");
  const base::FilePath start_menu = temp().Append(L"start menu");
  ASSERT_TRUE(base::CreateDirectory(desktop));
  ASSERT_TRUE(base::CreateDirectory(start_menu));
  std::unique_ptr<Settings> settings = MakeJobSettings(install_folder_);
  ASSERT_TRUE(base::CreateDirectory(install_folder_));
  Installer installer;
  // A step of a job under way makes it, which records what it makes.
  installer.PrepareStepForTesting(settings.get(), package_);
  const base::string16 plain = ShortcutPath(/*with_version=*/false);
  const base::string16 versioned = ShortcutPath(/*with_version=*/true);
  EXPECT_TRUE(base::EndsWith(plain, L".lnk", base::CompareCase::SENSITIVE));
  EXPECT_NE(base::string16::npos,
            versioned.find(L" " + base::IntToString16(GetMajorVersion())));
  ASSERT_EQ(0, base::WriteFile(start_menu.Append(plain), "", 0));

  base::FilePath desktop_shortcut;
  base::FilePath start_menu_shortcut;
  bool use_version = false;
  ASSERT_TRUE(CreateMasterShortcut(
      installer.JobForTesting(),
      {{desktop, &desktop_shortcut}, {start_menu, &start_menu_shortcut}},
      /*pin=*/false, &use_version, package_.Append(L"launcher.exe")));
  EXPECT_TRUE(use_version);
  EXPECT_TRUE(base::PathExists(package_.Append(versioned)));
  EXPECT_EQ(desktop.Append(versioned), desktop_shortcut);
  EXPECT_EQ(start_menu.Append(versioned), start_menu_shortcut);
  EXPECT_TRUE(base::PathExists(desktop_shortcut));
  EXPECT_TRUE(base::PathExists(start_menu_shortcut));
  // Recorded for a later job, should this one be killed.
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(
      install_folder_.Append(kUnfinishedJobFileName), &text));
  UnfinishedJobEntries recorded;
  ASSERT_TRUE(ParseUnfinishedJob(text, &recorded));
  EXPECT_EQ(
      (std::vector<base::FilePath>{desktop_shortcut, start_menu_shortcut}),
      recorded.shortcuts);
}

TEST_F(InstallerTest, RemoveMessageCenterShortcuts) {
  const base::FilePath start_menu = temp().Append(L"programs");
  ASSERT_TRUE(base::CreateDirectory(start_menu.Append(L"Zorvi Folder")));
  base::ScopedPathOverride start_menu_override(base::DIR_START_MENU,
                                               start_menu);
  for (const wchar_t* name :
       {L"Zorvi Message Center.lnk", L"Zorvi Next Message Center.lnk",
        L"Zorvi.lnk", L"Other Message Center.lnk"}) {
    ASSERT_EQ(0, base::WriteFile(start_menu.Append(name), "", 0));
  }
  RemoveMessageCenterShortcuts();
  EXPECT_FALSE(
      base::PathExists(start_menu.Append(L"Zorvi Message Center.lnk")));
  EXPECT_FALSE(
      base::PathExists(start_menu.Append(L"Zorvi Next Message Center.lnk")));
  EXPECT_TRUE(base::PathExists(start_menu.Append(L"Zorvi.lnk")));
  EXPECT_TRUE(base::PathExists(start_menu.Append(L"Other Message Center.lnk")));
  EXPECT_TRUE(base::PathExists(start_menu.Append(L"Zorvi Folder")));
}

// Elevation is possible unless a standard user meets a system whose user
// account control is off.
TEST_F(InstallerTest, UacEnabled) {
  const wchar_t kPolicies[] =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
  base::win::RegKey policies;
  ASSERT_EQ(ERROR_SUCCESS, policies.Create(HKEY_LOCAL_MACHINE, kPolicies,
                                           KEY_QUERY_VALUE | KEY_SET_VALUE));
  DWORD previous = 0;
  const bool had_value =
      policies.ReadValueDW(L"EnableLUA", &previous) == ERROR_SUCCESS;
  ASSERT_EQ(ERROR_SUCCESS, policies.WriteValue(L"EnableLUA", DWORD{0}));

  privileges_.admin = false;
  EXPECT_FALSE(IsUacEnabled());
  EXPECT_TRUE(privileges_.last_check_linked_token);
  privileges_.admin = true;
  EXPECT_TRUE(IsUacEnabled());
  privileges_.admin = false;
  ASSERT_EQ(ERROR_SUCCESS, policies.WriteValue(L"EnableLUA", DWORD{1}));
  EXPECT_TRUE(IsUacEnabled());

  if (had_value)
    EXPECT_EQ(ERROR_SUCCESS, policies.WriteValue(L"EnableLUA", previous));
  else
    EXPECT_EQ(ERROR_SUCCESS, policies.DeleteValue(L"EnableLUA"));
}

TEST(InstallerNamesTest, StreamNamesAndExperimentEntries) {
  EXPECT_EQ(L"", StreamName(0));
  EXPECT_EQ(L"Next", StreamName(1));
  EXPECT_EQ(L"Labs", StreamName(2));
  EXPECT_EQ(L"Invalid", StreamName(5));
  EXPECT_EQ(L"Invalid", StreamName(-1));
  EXPECT_EQ("installer-experiment-test@1",
            MakeExperimentEntry("installer-experiment-test", true));
  EXPECT_EQ("x@2", MakeExperimentEntry("x", false));
  EXPECT_EQ(GetProcessLaunchLock(), GetProcessLaunchLock());
}

// The registry clean-up of an uninstallation reads its records from the
// install log, which may be damaged or edited: no record may reach beyond
// the keys the installation writes.
TEST_F(InstallerTest, RegistryCleanupStaysBelowTheTableKeys) {
  const base::string16 id = base::UintToString16(base::GetCurrentProcId());
  const base::string16 classes = L"Software\\Classes\\";
  // The installation's program class, as the registry table names it.
  const base::string16 product =
      classes + base::ASCIIToUTF16(GetProductName() + GetStreamName());
  const base::string16 sentinel = classes + L"ZvSentinel" + id;
  const base::string16 values = classes + L"ZvValues" + id;
  for (const base::string16& key : {product + L"\\shell\\open\\command",
                                    product + L"\\a\\b\\c", sentinel, values}) {
    base::win::RegKey created;
    ASSERT_EQ(ERROR_SUCCESS,
              created.Create(HKEY_CURRENT_USER, key.c_str(), KEY_ALL_ACCESS));
  }
  ASSERT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_CURRENT_USER, values.c_str(), KEY_SET_VALUE)
                .WriteValue(L"v", L"data"));

  auto record = [](const base::string16& path, int clean) {
    InstallLog::RegistryKey key;
    key.path = base::UTF16ToUTF8(path);
    key.clean = clean;
    return key;
  };
  InstallLog log;
  log.path = install_folder_;
  log.version = "1.0.0.0";
  log.hkcu_registry = {
      // Its parent: "...\shell\open".
      record(product + L"\\shell\\open\\command", 2),
      // A depth that reaches above the row's key is refused, and one that
      // stays below it is followed.
      record(product + L"\\a\\b\\c", 9),
      record(product + L"\\a\\b\\c", 3),
      // Keys that other programs share, another program's, or nothing at
      // all.
      record(L"Software\\Classes", 1),
      record(L"Software", 1),
      record(L"Software\\Classes\\\\", 1),
      record(sentinel, 1),
      record(sentinel, 3),
      record(sentinel + L"\\x", 5),
  };
  // A value that no row writes.
  InstallLog::RegistryKey value_record = record(values, 0);
  value_record.values.emplace_back("REG_SZ", "v", "data");
  log.hkcu_registry.push_back(value_record);
  MakeInstallation(install_folder_, log);
  MakeInterruptedEvent(install_folder_);
  std::unique_ptr<Settings> settings = MakeSettings(install_folder_);
  ASSERT_EQ(10u, settings->status().log().hkcu_registry.size());

  {
    Installer installer;
    installer.Install(settings.get());
    installer.RunStepForTesting(InstallerStep::kCleanupRegistry);

    auto exists = [](const base::string16& key) {
      base::win::RegKey opened;
      return opened.Open(HKEY_CURRENT_USER, key.c_str(), KEY_READ) ==
             ERROR_SUCCESS;
    };
    EXPECT_TRUE(exists(product + L"\\shell"));
    EXPECT_FALSE(exists(product + L"\\shell\\open"));
    EXPECT_FALSE(exists(product + L"\\a"));
    EXPECT_TRUE(exists(sentinel));
    EXPECT_TRUE(exists(values));
    EXPECT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, values.c_str(), KEY_READ)
                    .HasValue(L"v"));
    // The job never ran: destroying the engine takes the clean-up back.
  }
  for (const base::string16& key : {product, sentinel, values})
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace
}  // namespace installer
