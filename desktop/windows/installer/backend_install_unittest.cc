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
#include <tuple>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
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
#include "base/test/test_child_process_runner.h"
#include "base/test/test_source_root.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/folder_claim.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_modes.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/installer_runner_backend.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/installer_step_hook.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/installer_uninstall_steps.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_receiver.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"
#include "desktop/windows/installer/service/test/fake_task_service.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/set_aside_copies.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/silent_installer_controller.h"
#include "desktop/windows/installer/test/fake_front_end.h"
#include "desktop/windows/installer/test/installation_test_fixture.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/test/uninstall_helpers.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

using test::AddRegistryTree;
using test::BackendInstallTest;
using test::CallRecorder;
using test::Differences;
using test::ExpectOneReport;
using test::FailingStepHook;
using test::FindMessage;
using test::InstallerRunnerTest;
using test::kErrorGeneric;
using test::kInstallSteps;
using test::kRunBoundSeconds;
using test::kValueSeparator;
using test::Picture;
using test::ProcessJobs;
using test::ProductStream;
using test::ReadList;
using test::ReadRegistryString;
using test::RecordingObserver;
using test::RegistrySubtrees;
using test::RemoveAddedEntries;
using test::ReportExpectation;
using test::RunBounded;
using test::UninstallTest;
using test::UninstallWithTheEngineHere;
using test::WaitWhileTheCleanupBatchMayRun;

// The steps of an upgrade of the sample package, as kInstallSteps counts.
const int kUpgradeSteps = 13;

// Message id of the engine's failure to copy a file.
const int kErrorCopyingFile = 37064;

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

// Holds the locks a front end of this version takes on |folder|, on a
// thread of its own, until the object ends (they are then abandoned).
class FrontEndLocksHolder {
 public:
  explicit FrontEndLocksHolder(const base::FilePath& folder)
      : thread_("front end locks holder") {
    EXPECT_TRUE(thread_.Start());
    base::WaitableEvent taken(base::WaitableEvent::ResetPolicy::MANUAL,
                              base::WaitableEvent::InitialState::NOT_SIGNALED);
    thread_.task_runner()->PostTask(
        FROM_HERE,
        base::Bind(&FrontEndLocksHolder::Take, base::Unretained(this), folder,
                   base::Unretained(&taken)));
    taken.Wait();
  }
  ~FrontEndLocksHolder() { thread_.Stop(); }

 private:
  void Take(const base::FilePath& folder, base::WaitableEvent* taken) {
    EXPECT_EQ(FolderLockResult::kTaken, locks_.Take(folder));
    taken->Signal();
  }

  base::Thread thread_;
  FrontEndFolderLocks locks_;
};

// The spellings of |folder| that name it as well: its case changed, a
// trailing separator, slashes, and its parent's 8.3 name where the system
// gives the parent one. With their names, for the test's messages.
std::vector<std::pair<std::string, base::FilePath>> OtherSpellings(
    const base::FilePath& folder) {
  base::string16 slashes;
  base::ReplaceChars(folder.value(), L"\\", L"/", &slashes);
  std::vector<std::pair<std::string, base::FilePath>> spellings = {
      {"case", base::FilePath(base::ToUpperASCII(folder.value()))},
      {"trailing separator", base::FilePath(folder.value() + L"\\")},
      {"slashes", base::FilePath(slashes)},
  };
  wchar_t short_parent[MAX_PATH];
  const DWORD size = ::GetShortPathNameW(folder.DirName().value().c_str(),
                                         short_parent, MAX_PATH);
  const base::FilePath short_folder =
      base::FilePath(base::string16(short_parent, size))
          .Append(folder.BaseName());
  if (size > 0 && size < MAX_PATH && short_folder != folder)
    spellings.push_back({"8.3 name", short_folder});
  return spellings;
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
class KillingRunner : public FrontEndRunner, public InstallerObserver {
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

// A machine the controller runs on, with a KillingRunner of |package| and
// the statistics sent at once.
class KillingEnvironment : public test::FakeFrontEndEnvironment {
 public:
  KillingEnvironment(const base::FilePath& package,
                     std::vector<std::string>* calls)
      : FakeFrontEndEnvironment(calls), package_(package) {}

 protected:
  std::unique_ptr<FrontEndRunner> MakeRunner(
      const base::FilePath& package_folder) override {
    return std::make_unique<KillingRunner>(package_);
  }

 private:
  const base::FilePath package_;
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

// A front end of this version holds the folder under another spelling:
// the start is refused as for the same spelling, and nothing is started.
TEST_F(InstallerRunnerTest, RefusesTheFolderUnderAnySpelling) {
  ClearLogs();
  const auto spellings = OtherSpellings(install_folder_);
  ASSERT_GE(spellings.size(), 3u);
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.first + ": " +
                 base::WideToUTF8(spelling.second.value()));
    base::RunLoop loop;
    CallRecorder recorder(&loop);
    std::unique_ptr<Settings> settings = RunnerSettings();
    std::unique_ptr<InstallerRunner> runner = MakeRunner(&recorder);
    {
      FrontEndLocksHolder other_front_end(spelling.second);
      EXPECT_FALSE(runner->Start(settings.get()));
    }
    EXPECT_EQ(std::vector<std::string>{"error(37059,Could not acquire "
                                       "installer mutex)"},
              recorder.calls);
    EXPECT_FALSE(runner->backend_running());
  }
  EXPECT_FALSE(base::PathExists(LogFolder()));
  EXPECT_FALSE(base::PathExists(install_folder_));
}

// Another receiver has the mailslot under the same name in other case
// (mailslot names ignore case): a back end started now would report to it,
// so nothing starts, and the folder is let go of again.
TEST_F(InstallerRunnerTest, StartFailsWhenTheMailslotIsTaken) {
  ClearLogs();
  const base::string16 slot =
      L"\\\\.\\mailslot\\" +
      base::ToUpperASCII(GetInstallerMailslotName(install_folder_));
  base::win::ScopedHandle stranger(
      ::CreateMailslotW(slot.c_str(), 0, MAILSLOT_WAIT_FOREVER, nullptr));
  ASSERT_TRUE(stranger.IsValid());
  base::RunLoop loop;
  CallRecorder recorder(&loop);
  std::unique_ptr<Settings> settings = RunnerSettings();
  std::unique_ptr<InstallerRunner> runner = MakeRunner(&recorder);
  EXPECT_FALSE(runner->Start(settings.get()));
  EXPECT_EQ(std::vector<std::string>{"error(37057,Could not connect to "
                                     "mailslot)"},
            recorder.calls);
  EXPECT_FALSE(runner->backend_running());
  EXPECT_FALSE(runner->backend_process().IsValid());
  EXPECT_TRUE(MutexHolder::IsFree(install_folder_));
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

// A stand-in front end that lives until it is killed: a suspended process
// of the package's launcher, which a back end is told is its front end.
class StandInFrontEnd {
 public:
  explicit StandInFrontEnd(const base::FilePath& package) {
    base::string16 program = package.Append(L"launcher.exe").value();
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(program.c_str(), &program[0], nullptr, nullptr,
                          /*bInheritHandles=*/FALSE, CREATE_SUSPENDED, nullptr,
                          nullptr, &startup, &info)) {
      return;
    }
    process_.Set(info.hProcess);
    thread_.Set(info.hThread);
    pid_ = info.dwProcessId;
  }

  bool IsValid() const { return process_.IsValid(); }

  // Launches the back end of |command_line| (which names no front end) for
  // this front end.
  base::Process LaunchBackEnd(base::CommandLine command_line) const {
    command_line.AppendSwitchASCII("initial-pid", base::UintToString(pid_));
    return base::LaunchProcess(command_line, base::LaunchOptions());
  }

  [[nodiscard]] bool Kill() {
    return ::TerminateProcess(process_.Get(), /*uExitCode=*/1) != FALSE;
  }

 private:
  base::win::ScopedHandle process_;
  base::win::ScopedHandle thread_;
  DWORD pid_ = 0;
};

// The front end is killed mid-install: the back end notices, stops and
// undoes the installation.
TEST_F(InstallerRunnerTest, BackEndRollsBackWhenTheFrontEndIsKilled) {
  StandInFrontEnd front_end(package_);
  ASSERT_TRUE(front_end.IsValid());

  base::RunLoop loop;
  MessageCounter counter(&loop, /*stop_at_step=*/2);
  IpcReceiver receiver(&counter);
  ASSERT_TRUE(receiver.Connect(GetInstallerMailslotName(install_folder_)));
  ClearLogs();
  base::Process backend = front_end.LaunchBackEnd(
      BackendCommandLine(package_, /*with_initial_pid=*/false));
  ASSERT_TRUE(backend.IsValid());
  RunBounded(&loop);
  ASSERT_EQ(2, counter.steps());

  ASSERT_TRUE(front_end.Kill());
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

// A front end killed during the copy step leaves its locks abandoned while
// its back end undoes the installation; a new front end started at once
// starts its back end only once that one has ended, and installs.
TEST_F(InstallerRunnerTest, NewFrontEndWaitsForTheBackEndOfAKilledOne) {
  // The stand-in holds the folder's locks as a front end does.
  StandInFrontEnd front_end(package_);
  ASSERT_TRUE(front_end.IsValid());
  std::unique_ptr<FrontEndLocksHolder> front_end_locks(
      new FrontEndLocksHolder(install_folder_));

  base::Process old_backend;
  {
    base::RunLoop loop;
    MessageCounter counter(&loop, /*stop_at_step=*/2);
    IpcReceiver receiver(&counter);
    ASSERT_TRUE(receiver.Connect(GetInstallerMailslotName(install_folder_)));
    ClearLogs();
    old_backend = front_end.LaunchBackEnd(
        BackendCommandLine(package_, /*with_initial_pid=*/false));
    ASSERT_TRUE(old_backend.IsValid());
    RunBounded(&loop);
    ASSERT_EQ(2, counter.steps());
  }
  ASSERT_TRUE(front_end.Kill());
  front_end_locks.reset();

  base::RunLoop loop;
  CallRecorder recorder(&loop);
  std::unique_ptr<Settings> settings = RunnerSettings();
  std::unique_ptr<InstallerRunner> runner = MakeRunner(&recorder);
  ASSERT_TRUE(runner->Start(settings.get()));
  // The old back end had ended before the new one was started.
  int exit_code = -1;
  EXPECT_TRUE(
      old_backend.WaitForExitWithTimeout(base::TimeDelta(), &exit_code));
  EXPECT_EQ(1, exit_code);
  RunBounded(&loop);
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ("terminated(1)", recorder.calls.back());
  runner->Stop();
  test::WaitForChildInstallers(old_backend);
  ReadLog();
  EXPECT_TRUE(LogContains("Installer UI process ended"));
  ExpectInstalled();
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
  const std::vector<std::vector<std::string>> logs = RunLogs(log_folder_);
  ExpectMessagesInOrder(logs, ExpectedMessages(/*waiting_back_end=*/false));
  ExpectInstalled(log_folder_);
  // Nothing failed, to the end of each process; and the back end knows
  // every switch its front end gave it.
  ExpectOnlyUnavoidableErrors(run);
  for (const std::vector<std::string>& messages : logs) {
    for (const std::string& message : messages) {
      EXPECT_FALSE(base::StartsWith(message, "Ignoring switches",
                                    base::CompareCase::SENSITIVE))
          << message;
    }
  }
}

// The usual road of a downloaded installer: the setup executable carries
// the package, chooses its working folder (the temporary folder, once a
// copy of itself has started there), unpacks the package there while its
// back end (the same executable) waits for it, and the package's own
// installer does the job.
TEST_F(InstallerRunnerTest, SilentInstallFromTheEmbeddedPackage) {
  const base::FilePath setup = CopyEmbeddedSetup();
  if (setup.empty())
    GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set";
  const SilentRun run =
      RunSilentSetup(setup, /*success=*/1, WorkFolder::kChosen);
  EXPECT_EQ(0, run.exit_code);
  // The waiting back end and the package's installer.
  EXPECT_EQ(2u, run.children);
  // Each process, the copy of the setup executable that tries the working
  // folder included, starts and ends cleanly.
  ExpectCleanProcesses(run);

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
  // Each installer process writes a log of its own, though the front end
  // starts its back end within the same second.
  size_t starts = 0;
  for (const std::vector<std::string>& messages : logs) {
    const size_t in_file = std::count_if(
        messages.begin(), messages.end(), [](const std::string& message) {
          return base::StartsWith(message, "Zorvi installer starting",
                                  base::CompareCase::SENSITIVE);
        });
    EXPECT_EQ(1u, in_file);
    starts += in_file;
  }
  EXPECT_EQ(1u + run.children, starts);
  ExpectMessagesInOrder(logs, ExpectedMessages(/*waiting_back_end=*/true));
  // No working folder was named to the back ends.
  ExpectInstalled();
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

// A silent run that cannot take the folder it is given, or has none, ends
// with 1 and a line at the log's default level that names the folder, the
// switch that gave it and what to do; it starts no back end and writes
// nothing: no package, no preference overrides (they are not even asked
// for), nothing in the folder it refuses. Its report keeps its own tries,
// and nothing else holds the run: with a server that accepts and never
// answers, it ends once the report has given up.
TEST_F(InstallerRunnerTest, SilentRefusalsNameTheirCause) {
  const std::string kStart = "Cannot start the installation: ";
  const std::string kSwitch =
      "--installfolder names the folder to install into, as in "
      "--installfolder=\"D:\\Apps\\Zorvi\"";
  const std::string kEmptySwitch =
      kStart +
      "The install folder \"\" of --installfolder is empty: " + kSwitch;
  const std::string kInstallFolder = base::WideToUTF8(install_folder_.value());
  // What the run asks of a server that accepts and never answers.
  enum class Unanswered {
    kNothing,
    // Only the preference overrides, were they asked for.
    kOverrides,
    // The overrides and the report.
    kOverridesAndReport,
  };
  const struct {
    const char* name;
    base::string16 arguments;
    // Whether another installer holds the folder meanwhile.
    bool held;
    // Whether the run is the setup executable in the version subfolder
    // that a killed first install left, without its record; else the
    // package's own.
    bool from_leftover_subfolder;
    Unanswered unanswered;
    int exit_code;
    // In this order, others between them.
    std::vector<std::string> lines;
  } kCases[] = {
      // Under Wine no drive passes the check for a medium: a stand-alone
      // installation has no default folder, as the first line shows.
      {"stand-alone without a ready drive",
       L"--copyonly=2",
       false,
       false,
       Unanswered::kNothing,
       1,
       {"Found 0 paths for standalone install mode.",
        kStart +
            "The install folder \"\" is empty: no drive is ready for a "
            "stand-alone installation; " +
            kSwitch}},
      {"switch without a value",
       L"--installfolder",
       false,
       false,
       Unanswered::kNothing,
       1,
       {kEmptySwitch}},
      {"switch with an empty value",
       L"--installfolder=",
       false,
       false,
       Unanswered::kNothing,
       1,
       {kEmptySwitch}},
      {"folder held by another installer",
       L"--installfolder=\"" + install_folder_.value() + L"\"",
       true,
       false,
       Unanswered::kNothing,
       1,
       {kStart + "The install folder \"" + kInstallFolder +
            "\" is held by another installer: Another instance of the Zorvi "
            "installer is already working on this folder. You can either "
            "cancel the installation, try again in a few minutes, or install "
            "in a different folder.",
        // The failure's own text stays.
        "Could not acquire installer mutex"}},
      {"relative folder, a server that never answers",
       L"--installfolder=Zorvi",
       false,
       false,
       Unanswered::kOverridesAndReport,
       1,
       {kStart +
        "The install folder \"Zorvi\" of --installfolder is relative: a "
        "folder begins with a drive (\"C:\\\") or a network share "
        "(\"\\\\server\\share\\\")"}},
      // The remembered folder holds nothing for it to update; an older
      // version's folder would come last on the command line.
      {"autoupdate with an empty folder",
       L"--autoupdate --installfolder=",
       false,
       false,
       Unanswered::kNothing,
       1,
       {kStart + "The install folder \"" + kInstallFolder +
        "\" holds no installation for --autoupdate to update"}},
      {"uninstall from the subfolder a killed first install left",
       L"--uninstall",
       false,
       true,
       Unanswered::kOverrides,
       1,
       {kStart + "The install folder \"" + kInstallFolder +
        "\" holds no installation to uninstall"}},
  };
  // A killed first install's leftovers: the version subfolder with the
  // package's files, and the launcher beside it.
  const base::FilePath leftover_subfolder =
      install_folder_.Append(base::UTF8ToWide(GetVersionString()));
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    // The remembered folder, which a run without a folder of its own takes,
    // is the test's: whatever such a run installs shows in the picture.
    for (const wchar_t* suffix : {L"", L" x64"}) {
      ASSERT_TRUE(CompanyValue(L"Last " + base::UTF8ToWide(GetStreamName()) +
                               L" Install Path" + suffix)
                      ->Set(install_folder_.value()));
    }
    base::FilePath setup = package_.Append(L"installer.exe");
    if (test_case.from_leftover_subfolder) {
      ASSERT_TRUE(base::CreateDirectory(install_folder_));
      ASSERT_TRUE(base::CopyDirectory(package_, leftover_subfolder));
      ASSERT_TRUE(base::Move(leftover_subfolder.Append(L"launcher.exe"),
                             install_folder_.Append(L"launcher.exe")));
      setup = leftover_subfolder.Append(L"installer.exe");
    }
    // At the log's default level: without the verbose switch.
    base::string16 command_line =
        SilentSetupCommandLine(setup, log_folder_, /*stats_port=*/0,
                               base::FilePath())
            .GetCommandLineString();
    const base::string16 kVerbose = L" --v=1";
    ASSERT_NE(base::string16::npos, command_line.find(kVerbose));
    base::ReplaceFirstSubstringAfterOffset(&command_line, 0, kVerbose, L"");
    // The server answers nothing for longer than the run may take. A server
    // that sends nothing at all ends each of the report's tries at the
    // receive time-out, before the head's own limit.
    DownloadTimeouts silent_server = GetDownloadTimeouts();
    silent_server.head = silent_server.receive;
    const base::TimeDelta kReportTries = GetLongestStatsUpload(
        silent_server, InstallerStats::kMaxRetriesWithoutNetwork,
        WinInetDownloader::kRetryDelay);
    // The run's own work: starting, examining the folder, refusing.
    const base::TimeDelta kStartAndRefusal = base::TimeDelta::FromSeconds(30);
    const base::TimeDelta bound =
        kStartAndRefusal +
        (test_case.unanswered == Unanswered::kOverridesAndReport
             ? kReportTries
             : base::TimeDelta());
    LoopbackServer server;
    if (test_case.unanswered != Unanswered::kNothing) {
      ASSERT_TRUE(
          server.Start(R"({"routes": {"/": [{"silent": true}],)"
                       R"( "/overrides": [{"silent": true}]}, "time_limit": )" +
                       base::Int64ToString(2 * bound.InSeconds()) + "}"));
      command_line += L" --with-feature:" +
                      base::UTF8ToWide(kFeaturePrefDefaultOverridesSupport) +
                      L"=on --" +
                      base::UTF8ToWide(kLocalPrefDefaultOverridesServerSwitch) +
                      L"=" + server.Url("/overrides");
    }
    if (test_case.unanswered == Unanswered::kOverridesAndReport) {
      command_line += L" --enable-installer-stats=1 --" +
                      base::UTF8ToWide(kLocalStatsServerSwitch) + L"=" +
                      base::UintToString16(server.port());
    }
    before_ = TakePicture();
    ClearLogs();
    int exit_code = -1;
    ProcessJobs jobs;
    base::TimeDelta run_time;
    {
      std::unique_ptr<FrontEndLocksHolder> other_installer;
      if (test_case.held)
        other_installer.reset(new FrontEndLocksHolder(install_folder_));
      const base::TimeTicks start = base::TimeTicks::Now();
      base::Process process = LaunchWithTemp(
          &jobs, command_line + L" " + test_case.arguments, log_folder_);
      ASSERT_TRUE(jobs.WaitForAll(2 * bound))
          << "The silent installer did not end";
      ASSERT_TRUE(process.WaitForExit(&exit_code));
      run_time = base::TimeTicks::Now() - start;
    }
    EXPECT_EQ(test_case.exit_code, exit_code);
    EXPECT_EQ(0u, jobs.ChildrenStarted(0));
    EXPECT_LT(run_time, bound);
    std::vector<std::string> messages;
    for (const std::vector<std::string>& file : RunLogs(log_folder_))
      messages.insert(messages.end(), file.begin(), file.end());
    auto next = messages.begin();
    for (const std::string& line : test_case.lines) {
      auto found = std::find(next, messages.end(), line);
      EXPECT_NE(messages.end(), found) << "missing or out of order: " << line;
      if (found != messages.end())
        next = found + 1;
    }
    if (test_case.unanswered != Unanswered::kNothing) {
      size_t reports = 0;
      for (const LoopbackRequest& request : server.Stop()) {
        EXPECT_NE("/overrides", request.target) << "overrides asked for";
        reports += request.target == "/" ? 1 : 0;
      }
      // Every try of the report.
      EXPECT_EQ(test_case.unanswered == Unanswered::kOverridesAndReport
                    ? InstallerStats::kMaxRetriesWithoutNetwork + 2u
                    : 0u,
                reports);
    }
    ExpectRolledBack(test_case.name);
    // What a refused run wrote all the same goes, for the next row.
    base::DeleteFile(install_folder_, /*recursive=*/true);
    for (const base::FilePath& folder : {desktop_, start_menu_}) {
      base::DeleteFile(folder, /*recursive=*/true);
      ASSERT_TRUE(base::CreateDirectory(folder));
    }
    RemoveAddedRegistryEntries();
  }
}

// The folder holds one complete installation of the sample package, made
// by one installer, or made and then upgraded in place by a second
// (|upgraded|); whatever spelling of the folder they were given, one
// uninstall entry names it.
void ExpectOneInstallation(const base::FilePath& folder,
                           const base::FilePath& package,
                           bool upgraded) {
  InstallLog log;
  ASSERT_TRUE(
      InstallLog::Load(&log, folder.Append(L"installation_status.xml")));
  EXPECT_EQ(GetFullVersion(), log.version);
  const base::string16 version = base::UTF8ToWide(GetVersionString());
  EXPECT_EQ(upgraded, log.subfolder.value() != version)
      << log.subfolder.value();
  for (const std::string& entry : ReadList(package.Append(L"files_list"))) {
    EXPECT_TRUE(base::PathExists(
        folder.Append(log.subfolder).Append(base::UTF8ToWide(entry))))
        << entry;
  }
  for (const std::string& entry :
       ReadList(package.Append(L"root_files_list"))) {
    EXPECT_TRUE(base::PathExists(folder.Append(base::UTF8ToWide(entry))))
        << entry;
  }
  // No copy of the version beside the one the log names, but the one an
  // upgrade replaced.
  size_t copies = 0;
  base::FileEnumerator subfolders(folder, /*recursive=*/false,
                                  base::FileEnumerator::DIRECTORIES,
                                  version + L"*");
  for (base::FilePath path = subfolders.Next(); !path.empty();
       path = subfolders.Next()) {
    ++copies;
  }
  EXPECT_EQ(upgraded ? 2u : 1u, copies);

  const base::string16 uninstall_root =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  const base::string16 entry =
      uninstall_root +
      base::UTF8ToWide(GetProductName() + " " + GetFullVersion());
  EXPECT_EQ(CanonicalFolderName(folder),
            CanonicalFolderName(
                base::FilePath(ReadRegistryString(entry, L"InstallLocation"))));
  base::win::RegKey second(HKEY_CURRENT_USER, (entry + L"1").c_str(), KEY_READ);
  EXPECT_FALSE(second.Valid()) << "a second uninstall entry";
}

// Two silent installers started at once on one folder, spelled the same
// way or another way (case, a trailing separator, slashes, an 8.3 name):
// the folder's locks let one of them in; the other is refused, or, when it
// comes after the first has ended, finds the installation there and
// upgrades it. Never do both work on the folder at once, and it always
// ends as one complete installation.
TEST_F(InstallerRunnerTest, TwoSilentInstallersOnOneFolder) {
  const base::FilePath setup = CopyEmbeddedSetup();
  if (setup.empty())
    GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set";
  std::vector<std::pair<std::string, base::FilePath>> spellings = {
      {"same", install_folder_}};
  for (const auto& spelling : OtherSpellings(install_folder_))
    spellings.push_back(spelling);
  // Each spelling a few times: the order in which the two get in varies
  // from run to run.
  const int kRunsPerSpelling = 4;
  std::map<std::string, int> outcomes;
  int run = 0;
  for (const auto& spelling : spellings) {
    for (int repeat = 0; repeat < kRunsPerSpelling; ++repeat, ++run) {
      SCOPED_TRACE(spelling.first + ", run " + base::IntToString(run));
      const base::FilePath folders[] = {install_folder_, spelling.second};
      ProcessJobs jobs;
      base::FilePath temps[2];
      base::Process processes[2];
      for (size_t i = 0; i < 2; ++i) {
        temps[i] = temp().Append(L"run" + base::IntToString16(run) + L"_" +
                                 base::SizeTToString16(i));
        processes[i] =
            LaunchWithTemp(&jobs,
                           SilentSetupCommandLine(setup, temps[i],
                                                  /*stats_port=*/0, folders[i]),
                           temps[i]);
      }
      ASSERT_TRUE(jobs.WaitForAll()) << "The silent installers did not end";
      EXPECT_FALSE(jobs.ChildrenOverlapped());
      std::string outcome;
      bool upgraded = false;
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
          EXPECT_EQ(1, exit_code);
          outcome += "refused ";
          continue;
        }
        EXPECT_EQ(0, exit_code);
        EXPECT_NE("", FindMessage(logs, "Installation succeeded"));
        if (FindMessage(logs, "Operation: ") == "Operation: 2") {
          // Started after the other one had installed: an upgrade of that
          // installation.
          outcome += "upgraded ";
          upgraded = true;
        } else {
          installed_by = temps[i];
          outcome += "installed ";
        }
      }
      ++outcomes[spelling.first + ": " + outcome];
      EXPECT_TRUE(
          outcome == "installed refused " || outcome == "refused installed " ||
          outcome == "installed upgraded " || outcome == "upgraded installed ")
          << outcome;
      ExpectOneInstallation(install_folder_, package_, upgraded);
      // Spelled the same way, every record of the installation is exactly
      // that of one installer.
      if (spelling.second == install_folder_) {
        if (upgraded)
          ExpectUpgradedInPlace();
        else
          ExpectInstalled(installed_by);
      }
      RemoveInstallation();
    }
  }
  for (const auto& outcome : outcomes)
    LOG(WARNING) << "Two installers at once, " << outcome.first << "in "
                 << outcome.second << " of " << kRunsPerSpelling << " runs";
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
    std::vector<std::string> calls;
    SilentInstallerController controller(
        std::make_unique<KillingEnvironment>(package_, &calls));
    success = controller.Run(settings.get(), nullptr, temp());
  }
  const std::string after = FormatStatsTime(base::Time::Now());
  EXPECT_FALSE(success);
  ReportExpectation failure;
  failure.success = 0;
  ExpectOneReport(collector.Stop(), failure, before, after);
  base::DeleteFile(install_folder_, /*recursive=*/true);
}

TEST_F(UninstallTest, SilentUninstallFromTheInstalledCopy) {
  Install();
  const base::string16 shortcut =
      base::UTF8ToWide(GetVisibleProductNameWithChannel()) + L".lnk";
  ASSERT_TRUE(base::PathExists(desktop_.Append(shortcut)));
  EXPECT_EQ(0, RunUninstall());

  // The seven steps, announced as eight: the last reports once more.
  EXPECT_TRUE(LogContains("Sending IPC_MESSAGE_TOTAL_STEPS(8)"));
  EXPECT_EQ(8u, CountInLog("Sending IPC_MESSAGE_STEP"));
  EXPECT_EQ(1u, CountInLog("Sending IPC_MESSAGE_SUCCESS"));
  ExpectRegistryAsBeforeInstall();
  // The file types' keys that held nothing but the installation's values go
  // with them.
  const Picture after = TakePicture();
  for (const wchar_t* type : {L".zvdownload", L".htm", L".html", L".pdf",
                              L".shtml", L".xht", L".xhtml"}) {
    const base::string16 key = base::string16(L"Software\\Classes\\") + type;
    for (const base::string16& entry :
         {key + L"\\", key + L"\\OpenWithProgIDs\\"}) {
      EXPECT_EQ(before_.registry.count(entry), after.registry.count(entry))
          << entry;
    }
  }
  EXPECT_FALSE(base::PathExists(desktop_.Append(shortcut)));
  EXPECT_FALSE(base::PathExists(start_menu_.Append(shortcut)));

  // The running setup executable and its library are left to the batch
  // file, with the folders it empties, deepest first and never a root; the
  // install folder, where the batch file lies, goes after it. The folder
  // above, the test's own, holds the shell folders of the test's user and
  // stays.
  const std::vector<base::FilePath> deleted_later = BatchPaths("del");
  const std::vector<base::FilePath> removed_later = BatchPaths("rmdir");
  const base::FilePath running = VersionFolder().Append(L"installer.exe");
  EXPECT_NE(deleted_later.end(),
            std::find(deleted_later.begin(), deleted_later.end(), running))
      << log_;
  EXPECT_EQ(std::vector<base::FilePath>({VersionFolder()}), removed_later);
  for (const base::FilePath& folder : removed_later)
    EXPECT_NE(folder, folder.DirName());
  EXPECT_TRUE(LogContains(base::WideToUTF8(L"k.bat\" & rmdir \"" +
                                           install_folder_.value() + L"\"\"")))
      << log_;
  // Nothing else of the installation is left, the installer prefs neither.
  ExpectOnlyTheBatchFilesLeft();
  EXPECT_FALSE(
      base::PathExists(install_folder_.Append(L"installer_prefs.json")));
}

// A statistics server that does not answer keeps the front end running
// after its back end has started the clean-up batch file: the front end
// retries its report, three tries six seconds apart, and holds the setup
// executable and its library, as its crash reporter does. The batch file
// deletes them once they are let go, and the install folder goes.
TEST_F(UninstallTest, UnansweredStatisticsLeaveNoInstallFolder) {
  Install();
  EXPECT_EQ(0, RunUninstall({}, Collector::kRefuses));
  EXPECT_TRUE(LogContains("Retrying 2 of 2")) << log_;
  // The batch file as the back end wrote it: it waits for the crash
  // reporter too, the one the back end was handed (a loaded machine may
  // start none in time), and runs at most the product's bounds.
  const std::string reporter_switch = "--crash-reporter-pid=";
  const size_t reporter = log_.find(reporter_switch);
  if (reporter != std::string::npos) {
    const size_t digits = reporter + reporter_switch.size();
    const std::string reporter_pid = log_.substr(
        digits, log_.find_first_not_of("0123456789", digits) - digits);
    EXPECT_TRUE(LogContains("SET PID4_RUNNING=TRUE")) << log_;
    EXPECT_TRUE(LogContains("TASKLIST /FI \"PID eq " + reporter_pid + "\""))
        << reporter_pid;
  }
  // The wait's and the retries' bound, as the product's bounds make them.
  int bounds = 0;
  for (const std::string& line : base::SplitString(
           MakeCleanupBatch({}, {}, {}, kCleanupBatchBounds), "\n",
           base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    if (base::StartsWith(line, "IF %CLEANUP_WAITED% GEQ ",
                         base::CompareCase::SENSITIVE)) {
      ++bounds;
      EXPECT_TRUE(LogContains(line)) << line;
    }
  }
  EXPECT_EQ(2, bounds);

  // Every process of the run has ended; the batch file may still run.
  WaitWhileTheCleanupBatchMayRun(install_folder_);
  std::string left;
  base::FileEnumerator files(install_folder_, /*recursive=*/true,
                             base::FileEnumerator::FILES);
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
    left += base::WideToUTF8(path.value()) + "\n";
  EXPECT_FALSE(base::PathExists(install_folder_)) << left;
}

const wchar_t kPersistedKey[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
    L"Compatibility Assistant\\Persisted";

// What the user's registry and the install log hold that names |folder|,
// by where it is: the last install paths, the uninstall entry's values,
// whether a second entry for the version is there, the install log's path
// and the compatibility assistant's values named after the folder.
std::map<base::string16, base::string16> StoredFolderValues(
    const base::FilePath& folder) {
  std::map<base::string16, base::string16> values;
  const base::win::RegKey company(HKEY_CURRENT_USER,
                                  GetCompanyRegistryKey().c_str(), KEY_READ);
  const base::string16 last_install_path =
      L"Last " + base::UTF8ToWide(GetStreamName()) + L" Install Path";
  for (const base::string16& name :
       {last_install_path, last_install_path + L" x64"}) {
    base::string16 value;
    if (company.ReadValue(name.c_str(), &value) == ERROR_SUCCESS)
      values[name] = value;
  }
  const base::string16 entry =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
      base::UTF8ToWide(GetProductName() + " " + GetFullVersion());
  for (const wchar_t* name :
       {L"InstallLocation", L"DisplayIcon", L"UninstallString"}) {
    values[name] = ReadRegistryString(entry, name);
  }
  values[L"second uninstall entry"] =
      base::win::RegKey(HKEY_CURRENT_USER, (entry + L"1").c_str(), KEY_READ)
              .Valid()
          ? L"there"
          : L"none";
  InstallLog log;
  EXPECT_TRUE(
      InstallLog::Load(&log, folder.Append(L"installation_status.xml")));
  values[L"install log path"] = log.path.value();
  std::map<base::string16, base::string16> persisted;
  AddRegistryTree(HKEY_CURRENT_USER, kPersistedKey, &persisted);
  for (const auto& value : persisted) {
    if (value.first.find(folder.value()) != base::string16::npos)
      values[L"compatibility value " + value.first] = value.second;
  }
  return values;
}

// Three silent installs into one folder, the first naming it on its
// command line, the next two taking it from the last install path that
// the one before wrote ("X\"): each stores the folder exactly as the
// first did, and the uninstall after them leaves nothing but the last
// install path.
TEST_F(UninstallTest, InstallsFromTheLastInstallPathStoreTheFolderAsIs) {
  const base::FilePath setup = package_.Append(L"installer.exe");
  ASSERT_EQ(0, RunSilentSetup(setup, /*success=*/1).exit_code);
  const base::string16 folder = install_folder_.value();
  const std::map<base::string16, base::string16> first =
      StoredFolderValues(install_folder_);
  const base::string16 launcher = L"\"" + folder + L"\\Launcher.exe\"";
  const std::map<base::string16, base::string16> expected = {
      {L"Last " + base::UTF8ToWide(GetStreamName()) + L" Install Path x64",
       folder + L"\\"},
      {L"InstallLocation", folder},
      {L"DisplayIcon", launcher + L",0"},
      {L"UninstallString", launcher + L" /uninstall"},
      {L"second uninstall entry", L"none"},
      {L"install log path", folder},
      {L"compatibility value " + base::string16(kPersistedKey) +
           kValueSeparator + folder + L"\\Launcher.exe",
       L"4:20000000"},
  };
  ASSERT_EQ(expected, first);

  for (int run = 2; run <= 3; ++run) {
    SCOPED_TRACE(testing::Message() << "install " << run);
    ClearLogs();
    ReportExpectation upgrade;
    upgrade.operation = "upgrading";
    EXPECT_EQ(0, RunSilentSetup(setup, upgrade, WorkFolder::kNamed,
                                /*name_the_folder=*/false)
                     .exit_code);
    EXPECT_NE("",
              FindMessage(RunLogs(log_folder_),
                          "Install folder set: " + base::WideToUTF8(folder)));
    EXPECT_EQ(first, StoredFolderValues(install_folder_));
  }

  InstallLog log;
  ASSERT_TRUE(InstallLog::Load(
      &log, install_folder_.Append(L"installation_status.xml")));
  EXPECT_EQ(0, RunUninstallFrom(install_folder_.Append(log.subfolder)));
  ExpectRegistryAsBeforeInstall();
  ExpectOnlyTheBatchFilesLeft();
}

// Writes the user's registry and the install log as an older version did
// for the folder |install_folder| that it held as |held| (with separators
// after it): every value name and string naming the folder names it as
// |held|.
void WriteAsHeldBy(const base::FilePath& install_folder,
                   const base::string16& held) {
  const base::string16 folder = install_folder.value();
  auto respell = [&folder, &held](base::string16 text) {
    base::ReplaceSubstringsAfterOffset(&text, 0, folder, held);
    return text;
  };
  std::map<base::string16, base::string16> registry;
  for (const base::string16& subtree : RegistrySubtrees())
    AddRegistryTree(HKEY_CURRENT_USER, subtree, &registry);
  for (const auto& entry : registry) {
    const size_t separator = entry.first.find(kValueSeparator);
    if (separator == base::string16::npos)
      continue;
    const base::string16 key = entry.first.substr(0, separator);
    const base::string16 name =
        entry.first.substr(separator + wcslen(kValueSeparator));
    base::win::RegKey opened(HKEY_CURRENT_USER, key.c_str(),
                             KEY_QUERY_VALUE | KEY_SET_VALUE);
    // The picture holds the type before the data.
    const bool string =
        base::StartsWith(entry.second, base::UintToString16(REG_SZ) + L":",
                         base::CompareCase::SENSITIVE);
    base::string16 text;
    if (string) {
      ASSERT_EQ(ERROR_SUCCESS, opened.ReadValue(name.c_str(), &text));
    }
    if (name.find(folder) == base::string16::npos &&
        (!string || text.find(folder) == base::string16::npos)) {
      continue;
    }
    if (string) {
      ASSERT_EQ(ERROR_SUCCESS, opened.DeleteValue(name.c_str()));
      ASSERT_EQ(ERROR_SUCCESS, opened.WriteValue(respell(name).c_str(),
                                                 respell(text).c_str()));
      continue;
    }
    DWORD number = 0;
    ASSERT_EQ(ERROR_SUCCESS, opened.ReadValueDW(name.c_str(), &number))
        << key << " " << name;
    ASSERT_EQ(ERROR_SUCCESS, opened.DeleteValue(name.c_str()));
    ASSERT_EQ(ERROR_SUCCESS, opened.WriteValue(respell(name).c_str(), number));
  }

  const base::FilePath status_file =
      install_folder.Append(L"installation_status.xml");
  InstallLog log;
  ASSERT_TRUE(InstallLog::Load(&log, status_file));
  log.path = base::FilePath(held);
  const std::string folder_text = base::WideToUTF8(folder);
  const std::string held_text = base::WideToUTF8(held);
  for (InstallLog::RegistryKey& key : log.hkcu_registry) {
    for (InstallLog::RegistryValue& value : key.values) {
      base::ReplaceSubstringsAfterOffset(&value.name, 0, folder_text,
                                         held_text);
      base::ReplaceSubstringsAfterOffset(&value.data, 0, folder_text,
                                         held_text);
    }
  }
  ASSERT_TRUE(InstallLog::Save(log, status_file));
}

// An installation that an older version made in the folder it held as
// "X\\" (the last install path read as it stood: "X\\\Launcher.exe" in the
// compatibility assistant's value name, "X\\" as the uninstall entry's
// location and the install log's path), after installs that held it as "X"
// and "X\" and left their own compatibility values, which its log does not
// record, comes off completely; a neighbour's value stays.
TEST_F(UninstallTest, InstallationStoredWithSeparatorsAfterTheFolder) {
  Install();
  const base::string16 held = install_folder_.value() + L"\\\\";
  WriteAsHeldBy(install_folder_, held);
  ASSERT_FALSE(HasFatalFailure());
  base::win::RegKey persisted(HKEY_CURRENT_USER, kPersistedKey,
                              KEY_SET_VALUE | KEY_QUERY_VALUE);
  const base::string16 neighbour = install_folder_.value() + L"2\\Launcher.exe";
  for (const base::string16& name :
       {install_folder_.value() + L"\\Launcher.exe",
        install_folder_.value() + L"\\\\Launcher.exe", neighbour}) {
    ASSERT_EQ(ERROR_SUCCESS, persisted.WriteValue(name.c_str(), DWORD{32}));
  }
  const std::map<base::string16, base::string16> stored =
      StoredFolderValues(install_folder_);
  ASSERT_EQ(held, stored.at(L"InstallLocation"));
  ASSERT_EQ(held, stored.at(L"install log path"));
  ASSERT_EQ(
      1u, stored.count(L"compatibility value " + base::string16(kPersistedKey) +
                       kValueSeparator + held + L"\\Launcher.exe"));

  EXPECT_EQ(0, RunUninstall());
  EXPECT_TRUE(persisted.HasValue(neighbour.c_str()));
  ASSERT_EQ(ERROR_SUCCESS, persisted.DeleteValue(neighbour.c_str()));
  ExpectRegistryAsBeforeInstall();
  ExpectOnlyTheBatchFilesLeft();
  const base::string16 shortcut =
      base::UTF8ToWide(GetVisibleProductNameWithChannel()) + L".lnk";
  EXPECT_FALSE(base::PathExists(desktop_.Append(shortcut)));
  EXPECT_FALSE(base::PathExists(start_menu_.Append(shortcut)));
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
    EXPECT_EQ(std::vector<int>{8}, observer.totals);
    EXPECT_EQ(8, observer.steps);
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
// its files (the installer prefs, which the step before the last deletes,
// too), registry rows, shortcuts and install log.
TEST_F(UninstallTest, RollsBackAtEveryStepBoundary) {
  Install();
  const size_t kUninstallSteps = 7;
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

// An uninstall takes every uninstall entry of this product that names its
// folder (with separators more or not, in any case), also those no install
// log lists; never one of another folder, nor another program's.
TEST_F(UninstallTest, RemovesEveryEntryOfItsFolderAndNoOther) {
  Install();
  const base::string16 entries =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  const base::string16 own =
      base::UTF8ToWide(GetProductName() + " " + GetFullVersion());
  const struct {
    base::string16 name;
    base::string16 location;
    bool removed;
  } kCases[] = {
      {own + L"1", install_folder_.value() + L"\\\\", true},
      {own + L"2", base::ToUpperASCII(install_folder_.value()), true},
      {own + L"3", install_folder_.value() + L" Other", false},
      {base::UTF8ToWide(GetProductName()) + L" Helper", install_folder_.value(),
       false},
      {L"Other Program 1.0", install_folder_.value(), false},
  };
  for (const auto& test_case : kCases) {
    base::win::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              key.Create(HKEY_CURRENT_USER, (entries + test_case.name).c_str(),
                         KEY_WRITE));
    ASSERT_EQ(ERROR_SUCCESS,
              key.WriteValue(L"InstallLocation", test_case.location.c_str()));
  }
  EXPECT_TRUE(UninstallWithTheEngineHere(InProcessUninstallSettings().get()));
  for (const auto& test_case : kCases) {
    const base::string16 key = entries + test_case.name;
    base::win::RegKey opened;
    EXPECT_EQ(!test_case.removed, opened.Open(HKEY_CURRENT_USER, key.c_str(),
                                              KEY_QUERY_VALUE) == ERROR_SUCCESS)
        << test_case.name;
    opened.Close();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  }
  ExpectRegistryAsBeforeInstall();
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
