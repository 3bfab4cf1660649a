// The fixture of the installer's end-to-end tests: a per-user installation
// of the sample package into a folder of the test, with the user's shell
// folders, TMP and TEMP pointed at folders of the test; a picture of
// everything an installation changes, to compare before and after; the
// front end's runner and setup executables run with their process jobs,
// their logs and the statistics they send to a loopback collector.
//
//   class MyTest : public installer::test::InstallerRunnerTest {};
//   TEST_F(MyTest, Foo) {
//     const base::FilePath setup = CopyEmbeddedSetup();
//     ...                                  // run it
//     ExpectInstalled(log_folder_);
//     RemoveInstallation();
//   }

#ifndef DESKTOP_WINDOWS_INSTALLER_TEST_INSTALLATION_TEST_FIXTURE_H_
#define DESKTOP_WINDOWS_INSTALLER_TEST_INSTALLATION_TEST_FIXTURE_H_

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/run_loop.h"
#include "base/strings/string16.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_path_override.h"
#include "base/test/test_source_root.h"
#include "base/time/time.h"
#include "base/values.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_modes.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/installer_step_hook.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace installer {
namespace test {

constexpr wchar_t kUserShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
    L"Folders";
constexpr wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The steps of an install and the files of the sample package: the
// announced total is the list, plus the files and the root files beyond the
// first of each, plus one.
constexpr int kInstallSteps = 10;

// Message ids of the engine's failures.
constexpr int kErrorGeneric = 37057;

base::FilePath SamplePackage();

base::string16 ProductStream();

// The lines of a package list, as the engine splits them.
std::vector<std::string> ReadList(const base::FilePath& path);

// Everything of the user's machine that an installation may change and a
// rollback must put back: the files and folders under the install folder
// and the shortcut folders (with their contents), and the registry keys
// and values of the subtrees the registry table writes under HKCU.
struct Picture {
  std::map<base::string16, std::string> files;
  std::map<base::string16, base::string16> registry;
};

// The registry subtrees (under HKCU) that the table's rows write into.
std::vector<base::string16> RegistrySubtrees();

// Between a key's path and a value's name in a picture: value names may
// hold backslashes, key names never do.
constexpr wchar_t kValueSeparator[] = L"\\::";

// Adds |key| of |root| (as "path\") and each of its values (as
// "path\::name") with type and data, then its subkeys, to |registry|.
void AddRegistryTree(HKEY root,
                     const base::string16& path,
                     std::map<base::string16, base::string16>* registry);

// Deletes from |root| every key and value of the picture |now| that the
// picture |before| does not have, deepest first.
void RemoveAddedEntries(HKEY root,
                        const std::map<base::string16, base::string16>& before,
                        const std::map<base::string16, base::string16>& now);

// Adds every file and folder under |folder|, named |tag| + relative path,
// to |files|; folders end in a separator and have no contents.
void AddFileTree(const base::string16& tag,
                 const base::FilePath& folder,
                 std::map<base::string16, std::string>* files);

// Lists what is in one picture and not in the other, or differs.
std::string Differences(const Picture& before, const Picture& after);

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
                                  const base::string16& name);

// The install log as a golden file holds it: the parts of one run (the
// install and shortcut folders, the version, the application id) replaced
// by names.
std::string NormalizedInstallLog(const base::FilePath& install_folder,
                                 const base::FilePath& desktop,
                                 const base::FilePath& start_menu);

// The front end's runner with real back ends. Whatever a test waits for
// comes within this bound unless the run hangs.
constexpr int kRunBoundSeconds = 120;

// Runs |loop| until it quits or the bound has passed.
void RunBounded(base::RunLoop* loop);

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

  // How one process of the jobs ended.
  struct Exit {
    DWORD pid;
    // The path of its program; empty when it never ran one.
    base::string16 program;
    DWORD exit_code;
  };

  // Launches |command_line| with |options| in a job of its own, whose
  // events carry the job's index (0 for the first launch, and so on).
  base::Process Launch(const base::CommandLine& command_line,
                       base::LaunchOptions options = base::LaunchOptions()) {
    return Launch(command_line.GetCommandLineString(), options);
  }
  // The same with the command line as text, for what a CommandLine would
  // write otherwise ("--switch=" with no value).
  base::Process Launch(const base::string16& command_line,
                       base::LaunchOptions options = base::LaunchOptions()) {
    const size_t index = jobs_.size();
    jobs_.emplace_back(
        new base::win::ScopedHandle(::CreateJobObjectW(nullptr, nullptr)));
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {
        reinterpret_cast<void*>(index), port_.Get()};
    EXPECT_TRUE(::SetInformationJobObject(
        jobs_.back()->Get(), JobObjectAssociateCompletionPortInformation,
        &association, sizeof(association)));
    options.job_handle = jobs_.back()->Get();
    base::Process process = base::LaunchProcess(command_line, options);
    EXPECT_TRUE(process.IsValid()) << command_line;
    return process;
  }

  // Waits until every process of every job has ended; false when |quiet|
  // passes without a process starting or ending (by default the bound of
  // every run). A job's first process is in it before the launch returns,
  // and a process starts its children before it ends, so no job is empty
  // before its last process has ended.
  [[nodiscard]] bool WaitForAll(
      base::TimeDelta quiet = base::TimeDelta::FromSeconds(kRunBoundSeconds)) {
    std::set<size_t> jobs_seen;
    std::set<DWORD> alive;
    while (jobs_seen.size() < jobs_.size() || !alive.empty()) {
      DWORD message = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* data = nullptr;
      if (!::GetQueuedCompletionStatus(
              port_.Get(), &message, &key, &data,
              static_cast<DWORD>(quiet.InMilliseconds()))) {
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
      const HANDLE process = processes_[event.pid].Get();
      if (!IsInstaller(process) ||
          left_out_.count(base::ToLowerASCII(ProgramOf(process)))) {
        continue;
      }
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

  // Leaves the processes of |program| out of the events, as the crash
  // reporter is: an installer's helper that is no part of the installation.
  // Call before WaitForAll().
  void LeaveOut(const base::FilePath& program) {
    left_out_.insert(base::ToLowerASCII(program.value()));
  }

  // Every process of the jobs that could be opened when its start was seen
  // (left out or not, other programs included), in the order they started,
  // with its exit code, once WaitForAll() has seen them end. One that
  // never ran a program has none.
  std::vector<Exit> Exits() const {
    std::vector<Exit> exits;
    for (const Event& event : all_events_) {
      const HANDLE process = processes_.at(event.pid).Get();
      if (!event.started || !process)
        continue;
      Exit exit = {event.pid, ProgramOf(process), STILL_ACTIVE};
      EXPECT_TRUE(::GetExitCodeProcess(process, &exit.exit_code));
      exits.push_back(exit);
    }
    return exits;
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
    return base::EndsWith(ProgramOf(process), L"installer.exe",
                          base::CompareCase::INSENSITIVE_ASCII);
  }

  // The path of the program |process| runs; empty when it cannot be told.
  static base::string16 ProgramOf(HANDLE process) {
    wchar_t path[MAX_PATH];
    DWORD size = arraysize(path);
    if (!process || !::QueryFullProcessImageNameW(process, 0, path, &size))
      return base::string16();
    return base::string16(path, size);
  }

  base::win::ScopedHandle port_;
  std::map<DWORD, base::win::ScopedHandle> processes_;
  // Programs whose processes are left out, in lower case.
  std::set<base::string16> left_out_;
  std::vector<Event> all_events_;
  std::vector<std::unique_ptr<base::win::ScopedHandle>> jobs_;
  std::vector<Event> events_;
};

// The messages of the log files in |folder|, file by file, without their
// prefixes ("[MMDD/HHMMSS:SEVERITY:file(line)] "). The log files are named
// by the second their process started in: processes started in the same
// second share one file, their lines in the order they were written.
std::vector<std::vector<std::string>> ReadLogMessages(
    const base::FilePath& folder);

// The first message of |files| that starts with |text|; empty when none.
std::string FindMessage(const std::vector<std::vector<std::string>>& files,
                        const std::string& text);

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
    const std::string& after);

// The system clock now, written as a report writes its times: the bounds
// for a time that another process reports. Time::Now() carries the system
// time on the tick clock for up to a minute, so a step of the system clock
// (a virtual machine's clock set after a pause) reaches a new process at
// once and this one up to a minute later.
std::string SystemTimeAsReported();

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
  // choices of FrontEndSettings(), its working files below |temp_folder|
  // (when empty, the front end chooses its working folder itself),
  // reporting to the collector on |stats_port| (none when 0).
  base::CommandLine SilentSetupCommandLine(const base::FilePath& setup,
                                           const base::FilePath& temp_folder,
                                           uint16_t stats_port) {
    return SilentSetupCommandLine(setup, temp_folder, stats_port,
                                  install_folder_);
  }
  // The same, into |install_folder_| spelled as |folder|; with an empty
  // |folder|, into the folder the installer takes from the last install
  // path of the registry.
  base::CommandLine SilentSetupCommandLine(const base::FilePath& setup,
                                           const base::FilePath& temp_folder,
                                           uint16_t stats_port,
                                           const base::FilePath& folder) {
    base::CommandLine command_line(setup);
    command_line.AppendSwitch("silent");
    command_line.AppendSwitchASCII("v", "1");
    command_line.AppendSwitchASCII("allusers", "0");
    if (!folder.empty())
      command_line.AppendSwitchPath("installfolder", folder);
    if (!temp_folder.empty())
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

  // Launches |command_line| with |options| in a job of |jobs| with its log
  // files (and those of the processes it starts) below |temp_folder|.
  base::Process LaunchWithTemp(
      ProcessJobs* jobs,
      const base::CommandLine& command_line,
      const base::FilePath& temp_folder,
      const base::LaunchOptions& options = base::LaunchOptions()) {
    return LaunchWithTemp(jobs, command_line.GetCommandLineString(),
                          temp_folder, options);
  }
  base::Process LaunchWithTemp(
      ProcessJobs* jobs,
      const base::string16& command_line,
      const base::FilePath& temp_folder,
      const base::LaunchOptions& options = base::LaunchOptions()) {
    EXPECT_TRUE(base::CreateDirectory(temp_folder));
    test::ScopedEnvironmentVariable tmp(L"TMP", temp_folder.value());
    test::ScopedEnvironmentVariable temp_variable(L"TEMP", temp_folder.value());
    return jobs->Launch(command_line, options);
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
    // What its processes wrote to their standard output and error, which
    // every process started from the front end shares with it.
    std::string output;
    std::string errors;
    // How each of its processes ended.
    std::vector<ProcessJobs::Exit> exits;
  };

  // Where a silent run's front end works: in the working folder that its
  // command line names, or in one it chooses and tries itself, as a
  // downloaded installer does. Either way it is the installer's folder in
  // |log_folder_|.
  enum class WorkFolder { kNamed, kChosen };

  // Runs |setup| silently (SilentSetupCommandLine(), its files below
  // |log_folder_|) with a statistics collector until it and every process
  // it started have ended, and checks that it sent one report saying
  // |success|.
  SilentRun RunSilentSetup(const base::FilePath& setup,
                           int success,
                           WorkFolder work_folder = WorkFolder::kNamed) {
    ReportExpectation expectation;
    expectation.success = success;
    return RunSilentSetup(setup, expectation, work_folder);
  }

  // The same with the report's |expectation|; without |name_the_folder| the
  // command line names no install folder.
  SilentRun RunSilentSetup(const base::FilePath& setup,
                           const ReportExpectation& expectation,
                           WorkFolder work_folder = WorkFolder::kNamed,
                           bool name_the_folder = true) {
    SilentRun run;
    LoopbackServer collector;
    EXPECT_TRUE(collector.Start(R"({"routes": {"/": [{"body": "ok"}]},)"
                                R"( "max_requests": 10, "time_limit": 300})"));
    // The standard output and error of the run: files that the front end
    // inherits and hands on to every process it starts.
    const base::FilePath output_path = temp().Append(L"standard_output.txt");
    const base::FilePath errors_path = temp().Append(L"standard_error.txt");
    base::win::ScopedHandle output = CreateStandardFile(output_path);
    base::win::ScopedHandle errors = CreateStandardFile(errors_path);
    base::HandlesToInheritVector inherited = {output.Get(), errors.Get()};
    base::LaunchOptions options;
    options.handles_to_inherit = &inherited;
    options.stdout_handle = output.Get();
    options.stderr_handle = errors.Get();
    ProcessJobs jobs;
    // The front end tries the folder it chooses with a copy of itself.
    if (work_folder == WorkFolder::kChosen) {
      jobs.LeaveOut(log_folder_.Append(GetInstallerTempFolderName())
                        .Append(setup.BaseName()));
    }
    const std::string before = SystemTimeAsReported();
    base::Process process = LaunchWithTemp(
        &jobs,
        SilentSetupCommandLine(
            setup,
            work_folder == WorkFolder::kNamed ? log_folder_ : base::FilePath(),
            collector.port(),
            name_the_folder ? install_folder_ : base::FilePath()),
        log_folder_, options);
    output.Close();
    errors.Close();
    EXPECT_TRUE(jobs.WaitForAll()) << "The silent installer did not end";
    const std::string after = SystemTimeAsReported();
    EXPECT_TRUE(process.WaitForExit(&run.exit_code));
    run.children = jobs.ChildrenStarted(0);
    run.exits = jobs.Exits();
    EXPECT_TRUE(base::ReadFileToString(output_path, &run.output));
    EXPECT_TRUE(base::ReadFileToString(errors_path, &run.errors));
    run.report = ExpectOneReport(collector.Stop(), expectation, before, after);
    return run;
  }

  // Checks that every process of |run| that ran a program ended with exit
  // code 0 and that none wrote to standard output, nor to standard error
  // anything but what ExpectOnlyUnavoidableErrors() allows. Processes that
  // never ran a
  // program are Wine's menu helper, which Wine starts for each shortcut and
  // the tests' prefixes disable: they end with STATUS_DLL_NOT_FOUND.
  static void ExpectCleanProcesses(const SilentRun& run) {
    size_t programs = 0;
    for (const ProcessJobs::Exit& exit : run.exits) {
      if (exit.program.empty())
        continue;
      ++programs;
      EXPECT_EQ(0u, exit.exit_code) << exit.program << " (" << exit.pid << ")";
    }
    // The front end, its crash reporter, the back end it starts and the
    // package's installer at least.
    EXPECT_LE(4u, programs);
    EXPECT_EQ("", run.output);
    ExpectOnlyUnavoidableErrors(run);
  }

  // Checks that the processes of |run| wrote nothing to standard error but
  // the ERROR log lines (which logging also sends there) that a run in
  // these prefixes cannot avoid: a successful run has no other failure to
  // report.
  static void ExpectOnlyUnavoidableErrors(const SilentRun& run) {
    static const char* const kUnavoidableErrors[] = {
        // Wine's task scheduler registers no task.
        "Could not create scheduled task",
    };
    for (const std::string& line :
         base::SplitString(run.errors, "\n", base::TRIM_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY)) {
      const size_t message = line.find("] ");
      const bool known =
          base::StartsWith(line, "[", base::CompareCase::SENSITIVE) &&
          message != std::string::npos && line.find(":ERROR:") < message &&
          std::find(std::begin(kUnavoidableErrors),
                    std::end(kUnavoidableErrors),
                    line.substr(message + 2)) != std::end(kUnavoidableErrors);
      EXPECT_TRUE(known) << line;
    }
  }

  // An empty file at |path|, opened for a child's standard output or error.
  static base::win::ScopedHandle CreateStandardFile(
      const base::FilePath& path) {
    base::win::ScopedHandle file(
        ::CreateFileW(path.value().c_str(), FILE_APPEND_DATA,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file.IsValid()) << path.value();
    return file;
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

  // How the statistics collector of RunUninstall() takes the report.
  enum class Collector {
    kAnswers,
    // Nothing listens on its port: every try is refused, and the front end
    // retries its report.
    kRefuses,
  };

  // Runs the installed copy's setup executable to uninstall silently for
  // this user; its exit code. The logs of all its processes are kept, the
  // statistics it sends received on the loopback.
  int RunUninstall(const std::vector<std::string>& extra_switches = {},
                   Collector collector_kind = Collector::kAnswers) {
    return RunUninstallFrom(VersionFolder(), extra_switches, collector_kind);
  }

  // The same with the setup executable in |version_folder|.
  int RunUninstallFrom(const base::FilePath& version_folder,
                       const std::vector<std::string>& extra_switches = {},
                       Collector collector_kind = Collector::kAnswers) {
    LoopbackServer collector;
    EXPECT_TRUE(collector.Start(R"({"routes": {"/": [{"body": "ok"}]},)"
                                R"( "max_requests": 10, "time_limit": 300})"));
    const uint16_t port = collector.port();
    if (collector_kind == Collector::kRefuses) {
      EXPECT_TRUE(collector.Stop().empty());
    }
    base::CommandLine command_line(version_folder.Append(L"installer.exe"));
    command_line.AppendSwitch("uninstall");
    command_line.AppendSwitch("silent");
    command_line.AppendSwitchASCII("allusers", "0");
    command_line.AppendSwitchASCII("v", "1");
    command_line.AppendSwitchASCII(kLocalStatsServerSwitch,
                                   base::UintToString(port));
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

  // Checks that of the installation's files only those an uninstall left
  // to its clean-up batch file may still be in the install folder (the
  // batch file may have run already, or not): the running setup executable
  // and its library, the batch file itself.
  void ExpectOnlyTheBatchFilesLeft() {
    const std::vector<base::FilePath> deleted_later = BatchPaths("del");
    base::FileEnumerator left(install_folder_, /*recursive=*/true,
                              base::FileEnumerator::FILES);
    for (base::FilePath path = left.Next(); !path.empty(); path = left.Next()) {
      const bool later = std::find(deleted_later.begin(), deleted_later.end(),
                                   path) != deleted_later.end();
      EXPECT_TRUE(later || path == install_folder_.Append(L"k.bat") ||
                  path.value().find(L".old") != base::string16::npos)
          << path.value();
    }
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

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_TEST_INSTALLATION_TEST_FIXTURE_H_
