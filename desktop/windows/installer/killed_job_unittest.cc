// Back ends killed at a point of an install, an upgrade or an uninstall, as
// a kill from outside ends them (nothing rolled back, nothing committed),
// and the jobs that come after them on the same folder: they finish or
// remove what the killed one left, and the last leaves nothing.

#include <windows.h>

#include <stddef.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/file_links.h"
#include "base/test/scoped_path_override.h"
#include "base/test/test_child_process_runner.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/prefs_task_pool.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/installer_step_hook.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/set_aside_copies.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/test/installation_test_fixture.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/test/uninstall_helpers.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

using test::kRunBoundSeconds;
using test::ReadList;
using test::RecordingObserver;
using test::UninstallTest;
using test::UninstallWithTheEngineHere;
using test::WaitWhileTheCleanupBatchMayRun;

// Set in the child process of KilledJobTest, which runs the engine until it
// ends itself.
const char kKilledEngineVariable[] = "ZORVI_TEST_KILLED_ENGINE";
// The back end's command line that the parent hands the child, and the
// point at which the child ends, as its number.
const wchar_t kKilledCommandLineVariable[] = L"ZORVI_TEST_KILLED_COMMAND_LINE";
const wchar_t kKillPointVariable[] = L"ZORVI_TEST_KILL_POINT";
// The child's exit code when it ended itself where it was told to.
const UINT kKilledExitCode = 77;

// Where the child ends, in the list of the job it runs.
enum class KillPoint {
  // An install's. While its first record is written: the text is in the
  // writer's temporary file, there is no record yet.
  kFirstRecordWritten,
  // Before the first step: the versioned subfolder is made.
  kSubfolderMade,
  // At a file of the copy past the first task's files, before the last.
  kCopyHalfDone,
  // Before the launcher's step: every file copied.
  kCopyDone,
  // Before the shortcuts' step.
  kRegistryWritten,
  // Before the installer prefs' step.
  kShortcutsMade,
  // An upgrade's, over an installation of the same package. Before the
  // root files' copy: the old ones are set aside.
  kOldRootFilesSetAside,
  // Before the registry's clean-up: the files, the root files and the
  // launcher copied, the old root files and launcher set aside.
  kUpgradeCopied,
  // Before the components' step: the install log archived, the new one not
  // saved yet.
  kStatusArchived,
  // In the final save, once the install log is set aside for the new one.
  kStatusSetAsideForTheSave,
  // When the job reports its success: an upgrade that takes the shortcuts
  // away.
  kSucceeded,
  // While the installer prefs are written, once their text is in the
  // writer's temporary file.
  kUpgradePrefsWritten,
  // An uninstall's. Before the archived logs' files: the executable, the
  // shortcuts and the status file set aside, the registry cleaned up.
  kStatusFileSetAside,
  // In the files' clean-up, half of the versioned subfolder's files set
  // aside.
  kCleanupHalfDone,
};

InstallationOperation OperationOf(KillPoint point) {
  switch (point) {
    case KillPoint::kOldRootFilesSetAside:
    case KillPoint::kUpgradeCopied:
    case KillPoint::kStatusArchived:
    case KillPoint::kStatusSetAsideForTheSave:
    case KillPoint::kSucceeded:
    case KillPoint::kUpgradePrefsWritten:
      return OPERATION_UPGRADE;
    case KillPoint::kStatusFileSetAside:
    case KillPoint::kCleanupHalfDone:
      return OPERATION_UNINSTALL;
    default:
      return OPERATION_INSTALL;
  }
}

// The index of |step| in the list of |operation|.
size_t IndexOf(InstallationOperation operation, InstallerStep step) {
  const std::vector<InstallerStep> steps = StepsOf(operation);
  return std::find(steps.begin(), steps.end(), step) - steps.begin();
}

// The file whose write ends the process at |point|, once the text is in
// the writer's temporary file; null for the other points.
const wchar_t* WrittenAt(KillPoint point) {
  switch (point) {
    case KillPoint::kFirstRecordWritten:
      return L"unfinished_job.json";
    case KillPoint::kUpgradePrefsWritten:
      return L"installer_prefs.json";
    default:
      return nullptr;
  }
}

// Ends this process at a kill point, with TerminateProcess as a kill from
// outside would: nothing rolled back, nothing committed.
class KillingHook : public InstallerStepHook,
                    public InstallerObserver,
                    public base::internal::FileMoveCalls {
 public:
  // |files|: the files of the versioned subfolder the job copies or
  // deletes; |install_folder|: the job's.
  KillingHook(KillPoint point,
              size_t files,
              const base::FilePath& install_folder)
      : point_(point),
        files_(files),
        install_folder_(install_folder),
        calls_(base::internal::GetFileMoveCalls()) {
    // A write's temporary file goes over its target by a move.
    if (WrittenAt(point_)) {
      scoped_calls_.reset(
          new base::internal::ScopedFileMoveCallsForTesting(this));
    }
  }

  // InstallerStepHook:
  bool ShouldRunStep(size_t index) override { return true; }
  bool RunInstead(const InstallerStepInfo& step,
                  InstallerStepControl* control) override {
    const struct {
      KillPoint point;
      InstallerStep before;
    } kBefore[] = {
        {KillPoint::kSubfolderMade, InstallerStep::kUninstall32BitBrowser},
        {KillPoint::kCopyDone, InstallerStep::kInstallLauncher},
        {KillPoint::kRegistryWritten, InstallerStep::kInstallShortcuts},
        {KillPoint::kShortcutsMade, InstallerStep::kWriteInstallerPrefs},
        {KillPoint::kOldRootFilesSetAside, InstallerStep::kCopyRootFiles},
        {KillPoint::kUpgradeCopied, InstallerStep::kCleanupRegistry},
        {KillPoint::kStatusArchived, InstallerStep::kInstallComponents},
        {KillPoint::kStatusFileSetAside, InstallerStep::kRemoveInstalledFiles},
    };
    for (const auto& before : kBefore) {
      if (before.point == point_ &&
          IndexOf(OperationOf(point_), before.before) == step.index) {
        Kill();
      }
    }
    // The clean-up's deletions are counted from its start on; the final
    // save's are watched from the start of its step.
    if ((point_ == KillPoint::kCleanupHalfDone && step.last) ||
        (point_ == KillPoint::kStatusSetAsideForTheSave &&
         IndexOf(OPERATION_UPGRADE, InstallerStep::kFinalizeInstallation) ==
             step.index)) {
      scoped_calls_.reset(
          new base::internal::ScopedFileMoveCallsForTesting(this));
    }
    // The installer prefs are written on their file's sequence once the
    // store of their step is gone: the step after waits for that write,
    // which ends the process.
    if (point_ == KillPoint::kUpgradePrefsWritten &&
        step.index ==
            IndexOf(OPERATION_UPGRADE, InstallerStep::kWriteInstallerPrefs) +
                1) {
      WaitForThePrefsWrite();
    }
    return false;
  }

  // InstallerObserver:
  void OnStep() override {
    // Two steps are posted before the copy's first task; each file but the
    // last then reports one, once its task has copied all of its files.
    if (point_ == KillPoint::kCopyHalfDone && ++steps_ == 2 + files_ / 2)
      Kill();
  }
  void OnSuccess() override {
    if (point_ == KillPoint::kSucceeded)
      Kill();
  }

  // base::internal::FileMoveCalls: the system's calls; ends the process
  // once a deletion has set half of the files aside, or the status file,
  // or before the written file of the point would take its new text.
  DWORD Rename(const base::FilePath& from, const base::FilePath& to) override {
    KillBeforeWriting(to);
    return calls_->Rename(from, to);
  }
  DWORD RenameWithFlags(const base::FilePath& from,
                        const base::FilePath& to,
                        DWORD flags) override {
    KillBeforeWriting(to);
    const DWORD result = calls_->RenameWithFlags(from, to, flags);
    if (result != ERROR_SUCCESS ||
        !DeleteFileOperation::IsSetAsideName(to.BaseName().value(),
                                             from.BaseName().value())) {
      return result;
    }
    if ((point_ == KillPoint::kStatusSetAsideForTheSave &&
         from.BaseName().value() == kInstallationStatusFileName) ||
        (point_ == KillPoint::kCleanupHalfDone && ++set_aside_ == files_ / 2)) {
      Kill();
    }
    return result;
  }
  DWORD Replace(const base::FilePath& replaced,
                const base::FilePath& replacement) override {
    KillBeforeWriting(replaced);
    return calls_->Replace(replaced, replacement);
  }

 private:
  static void Kill() {
    ::TerminateProcess(::GetCurrentProcess(), kKilledExitCode);
  }

  void WaitForThePrefsWrite() const {
    base::WaitableEvent written(
        base::WaitableEvent::ResetPolicy::MANUAL,
        base::WaitableEvent::InitialState::NOT_SIGNALED);
    JsonPrefStore::GetTaskRunnerForFile(
        install_folder_.Append(L"installer_prefs.json"),
        PrefsTaskPool::GetInstance()->pool())
        ->PostTask(FROM_HERE, base::Bind(&base::WaitableEvent::Signal,
                                         base::Unretained(&written)));
    // The wait ends only when nothing was written: the job then fails the
    // test by going on to its end.
    ignore_result(written.TimedWait(
        base::TimeDelta::FromSeconds(test::kRunBoundSeconds)));
  }

  void KillBeforeWriting(const base::FilePath& target) const {
    const wchar_t* written = WrittenAt(point_);
    if (written && base::FilePath::CompareEqualIgnoreCase(
                       target.BaseName().value(), written)) {
      Kill();
    }
  }

  const KillPoint point_;
  const size_t files_;
  const base::FilePath install_folder_;
  base::internal::FileMoveCalls* const calls_;
  std::unique_ptr<base::internal::ScopedFileMoveCallsForTesting> scoped_calls_;
  size_t steps_ = 0;
  size_t set_aside_ = 0;
};

// Back ends killed in the middle, each followed by an install and an
// uninstall of the same folder, which must leave nothing.
class KilledBackEndTest : public UninstallTest {
 protected:
  // Adds |count| data files, "data\NNNNN.dat", to the package and its files
  // list.
  void AddDataFiles(int count) {
    std::string lines;
    ASSERT_TRUE(base::CreateDirectory(package_.Append(L"data")));
    for (int i = 0; i < count; ++i) {
      const std::string name = DataFileName(i);
      ASSERT_EQ(static_cast<int>(name.size()),
                base::WriteFile(package_.Append(base::UTF8ToWide(name)),
                                name.data(), static_cast<int>(name.size())));
      lines += name + "\r\n";
    }
    ASSERT_TRUE(base::AppendToFile(package_.Append(L"files_list"), lines.data(),
                                   static_cast<int>(lines.size())));
  }

  static std::string DataFileName(int index) {
    const std::string number = base::IntToString(index);
    return "data\\" + std::string(5 - number.size(), '0') + number + ".dat";
  }

  // The uninstall entries of this product under the user's key.
  static std::vector<base::string16> ProductUninstallEntries() {
    return ListProductUninstallEntries(HKEY_CURRENT_USER,
                                       base::UTF8ToWide(GetProductName()));
  }

  // The files and folders in |folder|, by name, sorted.
  static std::vector<base::string16> Names(const base::FilePath& folder) {
    std::vector<base::string16> names;
    base::FileEnumerator entries(
        folder, /*recursive=*/false,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = entries.Next(); !path.empty();
         path = entries.Next()) {
      names.push_back(path.BaseName().value());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  base::FilePath RecordPath() const {
    return install_folder_.Append(L"unfinished_job.json");
  }

  // The installation that the run after a killed one made is the only
  // one: in the version's own subfolder, under the version's own uninstall
  // entry, with the shortcuts of the plain name.
  void ExpectTheOnlyInstallation() {
    InstallLog log;
    ASSERT_TRUE(InstallLog::Load(
        &log, install_folder_.Append(L"installation_status.xml")));
    const base::string16 version = base::UTF8ToWide(GetFullVersion());
    EXPECT_EQ(version, log.subfolder.value());
    for (const base::string16& name : Names(install_folder_)) {
      EXPECT_TRUE(name == version ||
                  !base::DirectoryExists(install_folder_.Append(name)))
          << name;
    }
    ExpectOneEntryAndThePlainShortcuts();
  }

  // The upgrade of the first installation that the run after a killed one
  // made, as an upgrade leaves it: in a subfolder of its own, beside the
  // first one's, whose files stay until the next upgrade and are named by
  // the one archived log, the first installation's; under the version's
  // own uninstall entry, with the shortcuts of the plain name.
  void ExpectTheUpgradeOfTheFirst() {
    InstallLog log;
    ASSERT_TRUE(InstallLog::Load(
        &log, install_folder_.Append(L"installation_status.xml")));
    const base::string16 version = base::UTF8ToWide(GetFullVersion());
    EXPECT_EQ(version + L"_0", log.subfolder.value());
    for (const base::FilePath& file : log.files) {
      EXPECT_TRUE(
          base::PathExists(install_folder_.Append(log.subfolder).Append(file)))
          << file.value();
    }
    const std::vector<base::FilePath> archived =
        ListArchivedInstallLogs(install_folder_);
    ASSERT_EQ(1u, archived.size());
    InstallLog first;
    ASSERT_TRUE(InstallLog::Load(&first, archived[0]));
    EXPECT_EQ(version, first.subfolder.value());
    EXPECT_FALSE(first.files.empty());
    for (const base::FilePath& file : first.files) {
      EXPECT_TRUE(
          base::PathExists(install_folder_.Append(version).Append(file)))
          << file.value();
    }
    ExpectOneEntryAndThePlainShortcuts();
  }

  // The version's own uninstall entry alone, the shortcuts of the plain
  // name and no record of an unfinished job.
  void ExpectOneEntryAndThePlainShortcuts() {
    EXPECT_EQ(std::vector<base::string16>{base::UTF8ToWide(
                  GetProductName() + " " + GetFullVersion())},
              ProductUninstallEntries());
    const std::vector<base::string16> shortcut = {
        base::UTF8ToWide(GetVisibleProductNameWithChannel()) + L".lnk"};
    EXPECT_EQ(shortcut, Names(desktop_));
    EXPECT_EQ(shortcut, Names(start_menu_));
    EXPECT_FALSE(base::PathExists(RecordPath()));
  }

  // The install of the package by the engine in this process.
  void InstallInProcess() {
    base::RunLoop loop;
    RecordingObserver observer(&loop);
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Installer> installer =
        StartInProcess(package_, &observer, &settings);
    loop.Run();
    EXPECT_EQ(1, observer.successes) << observer.error_detail;
  }

  // The uninstall by the engine in this process, which deletes everything
  // (nothing of the installation runs) but the clean-up batch file; that
  // removes itself and the folder. Nothing else may be left: no versioned
  // subfolder, no uninstall entry, no shortcut and no copy of one set
  // aside; the registry as before the first install.
  void UninstallInProcessAndExpectNothingLeft() {
    EXPECT_TRUE(UninstallWithTheEngineHere(InProcessUninstallSettings().get()));
    for (const base::string16& name : Names(install_folder_))
      EXPECT_EQ(L"k.bat", name);
    EXPECT_TRUE(ProductUninstallEntries().empty());
    EXPECT_TRUE(Names(desktop_).empty());
    EXPECT_TRUE(Names(start_menu_).empty());
    ExpectRegistryAsBeforeInstall();
  }

  // Uninstalls with the installed copy of the installation's version and
  // checks that nothing is left: no versioned subfolder, no file and no
  // folder but those the clean-up batch file removes once the uninstall's
  // processes have ended (the running setup executable and its library,
  // the batch file itself), no uninstall entry, no shortcut and no copy of
  // one set aside; the registry as before the first install.
  void UninstallAndExpectNothingLeft() {
    InstallLog log;
    ASSERT_TRUE(InstallLog::Load(
        &log, install_folder_.Append(L"installation_status.xml")));
    EXPECT_EQ(0, RunUninstallFrom(install_folder_.Append(log.subfolder)));
    const std::vector<base::FilePath> deleted_later = BatchPaths("del");
    const std::vector<base::FilePath> removed_later = BatchPaths("rmdir");
    base::FileEnumerator left(
        install_folder_, /*recursive=*/true,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = left.Next(); !path.empty(); path = left.Next()) {
      const std::vector<base::FilePath>& later =
          left.GetInfo().IsDirectory() ? removed_later : deleted_later;
      EXPECT_TRUE(std::find(later.begin(), later.end(), path) != later.end() ||
                  path == install_folder_.Append(L"k.bat"))
          << path.value();
    }
    EXPECT_TRUE(ProductUninstallEntries().empty());
    EXPECT_TRUE(Names(desktop_).empty());
    EXPECT_TRUE(Names(start_menu_).empty());
    ExpectRegistryAsBeforeInstall();
  }
};

// The engine of a back end runs in a child process of the test (the test
// executable again), which kills itself at a point of its job. The child
// works on the parent's machine (its folders and registry), which it
// neither sets up nor puts back, and takes no lock the parent holds.
class KilledJobTest : public KilledBackEndTest {
 protected:
  static bool IsChild() {
    return base::IsTestChildProcess(kKilledEngineVariable);
  }

  void SetUp() override {
    if (!IsChild())
      KilledBackEndTest::SetUp();
  }

  void TearDown() override {
    if (!IsChild())
      KilledBackEndTest::TearDown();
  }

  // The command line of the killed job at |point|: an install, an upgrade
  // of the installation that the test made first, or its uninstall.
  base::CommandLine KilledCommandLine(KillPoint point) {
    const InstallationOperation operation = OperationOf(point);
    if (operation == OPERATION_INSTALL)
      return BackendCommandLine(package_);
    InstallInProcess();
    if (operation == OPERATION_UNINSTALL)
      return UninstallCommandLine(VersionFolder());
    std::unique_ptr<Settings> settings = FrontEndSettings({{"v", L"1"}});
    EXPECT_EQ(OPERATION_UPGRADE, settings->operation());
    if (point == KillPoint::kSucceeded) {
      // Until the job commits, copies of the shortcuts it takes away lie
      // beside them, set aside for a rollback.
      EXPECT_TRUE(settings->SetFlag(DESKTOP_SHORTCUT, false));
      EXPECT_TRUE(settings->SetFlag(START_MENU_SHORTCUT, false));
    }
    if (point == KillPoint::kUpgradePrefsWritten) {
      // A change that the installer prefs record: an equal value is never
      // written.
      EXPECT_TRUE(settings->SetFlag(ENABLE_ZORVI_STATS,
                                    !settings->GetFlag(ENABLE_ZORVI_STATS)));
    }
    base::CommandLine command_line(package_.Append(L"installer.exe"));
    settings->ToCommandLine(&command_line, /*suppress_launch=*/true);
    return command_line;
  }

  // In the child: the engine of the back end that the parent's command
  // line names, run until it kills itself.
  void RunEngineUntilKilled() {
    wchar_t text[32768];
    const DWORD length = ::GetEnvironmentVariableW(kKilledCommandLineVariable,
                                                   text, arraysize(text));
    ASSERT_TRUE(length > 0 && length < arraysize(text));
    const base::CommandLine command_line =
        base::CommandLine::FromString(base::string16(text, length));
    wchar_t point_text[16];
    const DWORD point_length = ::GetEnvironmentVariableW(
        kKillPointVariable, point_text, arraysize(point_text));
    int point_number = -1;
    ASSERT_TRUE(point_length > 0 && point_length < arraysize(point_text) &&
                base::StringToInt(base::string16(point_text, point_length),
                                  &point_number));
    const KillPoint point = static_cast<KillPoint>(point_number);
    const base::FilePath program_folder = command_line.GetProgram().DirName();
    // An uninstall runs from the installation's subfolder, whose setup
    // executable and library are in use while it runs: they stay.
    std::vector<base::win::ScopedHandle> in_use;
    if (OperationOf(point) == OPERATION_UNINSTALL) {
      for (const wchar_t* name : {L"installer.exe", L"zorvi.dll"}) {
        in_use.emplace_back(
            ::CreateFileW(program_folder.Append(name).value().c_str(),
                          GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(in_use.back().IsValid()) << name;
      }
    }
    // The uninstall's folder is the one of its executable.
    base::ScopedPathOverride exe(base::DIR_EXE, program_folder);
    std::unique_ptr<Settings> settings = MakeBackendSettings(command_line);
    ASSERT_EQ(OperationOf(point), settings->operation());
    size_t files = 0;
    if (OperationOf(point) == OPERATION_UNINSTALL) {
      files = settings->status().log().files.size();
    } else {
      files = ReadList(program_folder.Append(L"files_list")).size();
    }
    KillingHook hook(point, files, settings->install_folder());
    ScopedInstallerStepHookForTesting scoped_hook(&hook);
    base::RunLoop loop;
    RecordingObserver observer(&loop);
    Installer installer;
    installer.AddObserver(&hook);
    installer.AddObserver(&observer);
    installer.Install(settings.get());
    loop.Run();
    ADD_FAILURE() << "The job ended before its kill point: "
                  << observer.successes << " successes, "
                  << observer.terminations.size() << " terminations, "
                  << observer.error_detail;
  }

  // Runs the back end of |command_line| in a child until |point|; whether
  // it ended there.
  bool RunChildUntilKilled(const base::CommandLine& command_line,
                           KillPoint point) {
    test::ScopedEnvironmentVariable command_line_variable(
        kKilledCommandLineVariable, command_line.GetCommandLineString());
    test::ScopedEnvironmentVariable point_variable(
        kKillPointVariable, base::IntToString16(static_cast<int>(point)));
    const testing::TestInfo* info =
        testing::UnitTest::GetInstance()->current_test_info();
    return base::RunTestInChildProcess(
               std::string(info->test_suite_name()) + "." + info->name(),
               kKilledEngineVariable) == kKilledExitCode;
  }

  // That the kill at |point| came where it was meant to.
  void ExpectKilledAt(KillPoint point, size_t data_files) {
    const base::FilePath subfolder = VersionFolder();
    const base::FilePath last_file =
        data_files > 0 ? subfolder.Append(base::UTF8ToWide(
                             DataFileName(static_cast<int>(data_files) - 1)))
                       : base::FilePath();
    const base::string16 shortcut =
        base::UTF8ToWide(GetVisibleProductNameWithChannel()) + L".lnk";
    auto set_aside = [](const base::FilePath& path) {
      return !ListSetAsideCopies(path.DirName(), path.BaseName().value())
                  .empty();
    };
    const base::FilePath root_file = install_folder_.Append(L"root_notice.txt");
    const base::FilePath launcher = install_folder_.Append(L"launcher.exe");
    const base::FilePath status_file =
        install_folder_.Append(L"installation_status.xml");
    // A temporary file of a write is left.
    auto holds_temporary_file = [](const std::vector<base::string16>& names) {
      return std::any_of(names.begin(), names.end(),
                         [](const base::string16& name) {
                           return base::FilePath(name).Extension() == L".tmp";
                         });
    };
    switch (point) {
      case KillPoint::kFirstRecordWritten:
        // Nothing else yet.
        EXPECT_EQ(1u, Names(install_folder_).size());
        EXPECT_TRUE(holds_temporary_file(Names(install_folder_)));
        break;
      case KillPoint::kSubfolderMade:
        EXPECT_TRUE(Names(subfolder).empty());
        break;
      case KillPoint::kCopyHalfDone:
        EXPECT_TRUE(base::PathExists(subfolder.Append(L"zorvi.dll")));
        EXPECT_FALSE(base::PathExists(last_file));
        break;
      case KillPoint::kCopyDone:
        EXPECT_TRUE(base::PathExists(last_file));
        EXPECT_FALSE(base::PathExists(launcher));
        break;
      case KillPoint::kRegistryWritten:
        EXPECT_FALSE(ProductUninstallEntries().empty());
        EXPECT_TRUE(Names(desktop_).empty());
        break;
      case KillPoint::kShortcutsMade:
        EXPECT_TRUE(base::PathExists(desktop_.Append(shortcut)));
        break;
      case KillPoint::kOldRootFilesSetAside:
        EXPECT_FALSE(base::PathExists(root_file));
        EXPECT_TRUE(set_aside(root_file));
        break;
      case KillPoint::kUpgradeCopied:
        EXPECT_TRUE(base::PathExists(root_file));
        EXPECT_TRUE(set_aside(root_file));
        EXPECT_TRUE(set_aside(launcher));
        break;
      case KillPoint::kStatusArchived:
        // The install log is still the first installation's, and the
        // archived one a copy of it.
        ExpectTheFirstLogAndACopyArchived(status_file);
        break;
      case KillPoint::kStatusSetAsideForTheSave:
        EXPECT_FALSE(base::PathExists(status_file));
        ASSERT_EQ(1u, ListSetAsideCopies(install_folder_,
                                         status_file.BaseName().value())
                          .size());
        ExpectTheFirstLogAndACopyArchived(ListSetAsideCopies(
            install_folder_, status_file.BaseName().value())[0]);
        break;
      case KillPoint::kSucceeded:
        // The shortcuts are gone, and the copies set aside with them.
        EXPECT_TRUE(Names(desktop_).empty());
        EXPECT_TRUE(Names(start_menu_).empty());
        break;
      case KillPoint::kUpgradePrefsWritten:
        EXPECT_TRUE(base::PathExists(desktop_.Append(shortcut)));
        EXPECT_TRUE(holds_temporary_file(Names(install_folder_)));
        break;
      case KillPoint::kStatusFileSetAside:
        EXPECT_FALSE(base::PathExists(status_file));
        EXPECT_TRUE(set_aside(status_file));
        EXPECT_TRUE(set_aside(subfolder.Append(L"zorvi.exe")));
        EXPECT_TRUE(ProductUninstallEntries().empty());
        break;
      case KillPoint::kCleanupHalfDone:
        EXPECT_TRUE(set_aside(status_file));
        EXPECT_TRUE(set_aside(subfolder.Append(L"resources\\en-US.pak")));
        EXPECT_TRUE(base::PathExists(last_file));
        EXPECT_TRUE(base::PathExists(subfolder.Append(L"installer.exe")));
        break;
    }
    // What a killed install or upgrade made is in its record.
    EXPECT_EQ(OperationOf(point) != OPERATION_UNINSTALL &&
                  point != KillPoint::kSucceeded &&
                  point != KillPoint::kFirstRecordWritten,
              base::PathExists(RecordPath()));
  }

  // That |log_file| holds the first installation's log, and the one
  // archived log the same bytes.
  void ExpectTheFirstLogAndACopyArchived(const base::FilePath& log_file) {
    InstallLog log;
    EXPECT_TRUE(InstallLog::Load(&log, log_file));
    EXPECT_EQ(VersionFolder().BaseName(), log.subfolder);
    const std::vector<base::FilePath> archived =
        ListArchivedInstallLogs(install_folder_);
    ASSERT_EQ(1u, archived.size());
    std::string log_text;
    std::string archived_text;
    EXPECT_TRUE(base::ReadFileToString(log_file, &log_text));
    EXPECT_TRUE(base::ReadFileToString(archived[0], &archived_text));
    EXPECT_EQ(log_text, archived_text);
  }

  // The uninstall's command line, silent, for this user, with the setup
  // executable in |version_folder|.
  static base::CommandLine UninstallCommandLine(
      const base::FilePath& version_folder) {
    base::CommandLine command_line(version_folder.Append(L"installer.exe"));
    command_line.AppendSwitch("uninstall");
    command_line.AppendSwitch("silent");
    command_line.AppendSwitchASCII("allusers", "0");
    return command_line;
  }
};

struct KillCase {
  KillPoint point;
  // The case's name in the test's.
  const char* name;
  // Where the same command was killed first, when it was: run again, it is
  // killed at |point|.
  std::optional<KillPoint> killed_before = std::nullopt;
};

// What runs after the killed job.
enum class NextJob {
  // An install of the package (for a killed install or upgrade the same
  // command again), then the uninstall.
  kInstallThenUninstall,
  // The uninstall at once (for a killed uninstall the same command again).
  kUninstall,
};

class KilledAtAPointTest
    : public KilledJobTest,
      public testing::WithParamInterface<std::tuple<KillCase, NextJob>> {};

// A back end killed at a point of an install, an upgrade or an uninstall
// (perhaps run again after a kill at another point), then the next jobs on
// the folder, by the engine in this process (as the real back end's are in
// BackEndKilledDuringTheCopy and
// UninstallOfTheSubfolderFinishesTheKilledJob): an install and an
// uninstall, or an uninstall alone. What the killed job made is in no
// install log, what it set aside is named by none, what it archived is the
// log still in use: the first next job removes or puts it back before it
// plans its steps, and the last leaves nothing.
TEST_P(KilledAtAPointTest, LeavesNothingAfterTheNextJobs) {
  if (IsChild()) {
    RunEngineUntilKilled();
    return;
  }
  const KillCase& kill = std::get<0>(GetParam());
  const KillPoint point = kill.point;
  const NextJob next = std::get<1>(GetParam());
  // More files than one task of the copy takes.
  const int kDataFiles = 200;
  AddDataFiles(kDataFiles);
  const base::CommandLine command_line = KilledCommandLine(point);
  if (kill.killed_before) {
    ASSERT_EQ(OperationOf(*kill.killed_before), OperationOf(point));
    ASSERT_TRUE(RunChildUntilKilled(command_line, *kill.killed_before));
    ExpectKilledAt(*kill.killed_before, kDataFiles);
  }
  ASSERT_TRUE(RunChildUntilKilled(command_line, point));
  ExpectKilledAt(point, kDataFiles);

  if (next == NextJob::kInstallThenUninstall) {
    InstallInProcess();
    // An upgrade makes a subfolder of its own beside the one it replaces,
    // and keeps that one's files until the next.
    if (OperationOf(point) == OPERATION_INSTALL)
      ExpectTheOnlyInstallation();
    else if (point != KillPoint::kSucceeded)
      ExpectTheUpgradeOfTheFirst();
  }
  UninstallInProcessAndExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints,
    KilledAtAPointTest,
    testing::Combine(
        testing::Values(
            KillCase{KillPoint::kFirstRecordWritten, "FirstRecordWritten"},
            KillCase{KillPoint::kSubfolderMade, "SubfolderMade"},
            KillCase{KillPoint::kCopyHalfDone, "CopyHalfDone"},
            KillCase{KillPoint::kCopyDone, "CopyDone"},
            KillCase{KillPoint::kRegistryWritten, "RegistryWritten"},
            KillCase{KillPoint::kShortcutsMade, "ShortcutsMade"},
            KillCase{KillPoint::kOldRootFilesSetAside,
                     "UpgradeOldRootFilesSetAside"},
            KillCase{KillPoint::kUpgradeCopied, "UpgradeCopied"},
            KillCase{KillPoint::kStatusArchived, "UpgradeStatusArchived"},
            KillCase{KillPoint::kStatusArchived,
                     "UpgradeStatusArchivedAfterAKill",
                     KillPoint::kOldRootFilesSetAside},
            KillCase{KillPoint::kStatusSetAsideForTheSave,
                     "UpgradeStatusSetAsideForTheSave"},
            KillCase{KillPoint::kSucceeded, "UpgradeSucceeded"},
            KillCase{KillPoint::kUpgradePrefsWritten, "UpgradePrefsWritten"},
            KillCase{KillPoint::kStatusFileSetAside,
                     "UninstallStatusFileSetAside"},
            KillCase{KillPoint::kCleanupHalfDone, "UninstallCleanupHalfDone"}),
        testing::Values(NextJob::kInstallThenUninstall, NextJob::kUninstall)),
    [](const testing::TestParamInfo<std::tuple<KillCase, NextJob>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == NextJob::kInstallThenUninstall
                  ? "_ThenInstallAndUninstall"
                  : "_ThenUninstall");
    });

// The uninstall that a killed job's folder still offers, end to end: its
// setup executable in the versioned subfolder, which the uninstall entry
// starts through the launcher. After a killed uninstall its executable and
// status file are set aside; after a killed first install there is no
// installation, only the record of what the install made. Either way the
// uninstall finishes the job, and the install folder goes with its
// clean-up batch file.
TEST_F(KilledJobTest, UninstallOfTheSubfolderFinishesTheKilledJob) {
  if (IsChild()) {
    RunEngineUntilKilled();
    return;
  }
  const struct {
    const char* what;
    KillPoint point;
  } kCases[] = {
      {"a killed uninstall", KillPoint::kStatusFileSetAside},
      {"a killed first install", KillPoint::kRegistryWritten},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The front end of the row before may have signalled the folder's
    // interruption event as it stopped; this test keeps the event.
    ASSERT_TRUE(::ResetEvent(interrupted_.Get()));
    ASSERT_TRUE(RunChildUntilKilled(KilledCommandLine(c.point), c.point));
    ExpectKilledAt(c.point, /*data_files=*/0);
    EXPECT_EQ(0, RunUninstallFrom(VersionFolder())) << log_;

    // Every process of the run has ended; the batch file may still run.
    WaitWhileTheCleanupBatchMayRun(install_folder_);
    EXPECT_FALSE(base::PathExists(install_folder_));
    EXPECT_TRUE(ProductUninstallEntries().empty());
    EXPECT_TRUE(Names(desktop_).empty());
    EXPECT_TRUE(Names(start_menu_).empty());
    ExpectRegistryAsBeforeInstall();
    RemoveInstallation();
  }
}

// The files below |folder|, each with what it holds, by path relative to
// it.
std::map<base::string16, std::string> FilesBelow(const base::FilePath& folder) {
  std::map<base::string16, std::string> files;
  base::FileEnumerator entries(folder, /*recursive=*/true,
                               base::FileEnumerator::FILES);
  for (base::FilePath path = entries.Next(); !path.empty();
       path = entries.Next()) {
    std::string text;
    EXPECT_TRUE(base::ReadFileToString(path, &text)) << path.value();
    files[path.value().substr(folder.value().size())] = text;
  }
  return files;
}

// A link that the user made in the install folder to a folder of their
// own, and the job that comes next.
struct LinkCase {
  const char* name;
  // The link's name in the install folder; null for the installation's
  // versioned subfolder, which the user moved away.
  const wchar_t* link;
  // The record written beside the installation; null for none.
  const char* record;
  NextJob next;
};

class LinkInTheFolderTest : public KilledBackEndTest,
                            public testing::WithParamInterface<LinkCase> {};

// Links named by the record of a killed job as its subfolder or as the
// folders of its root files, or made of the installation's own versioned
// subfolder: the next install and the uninstall delete nothing through
// them, and never the link itself.
TEST_P(LinkInTheFolderTest, NothingGoesThroughIt) {
  const LinkCase& c = GetParam();
  const base::FilePath users = temp().Append(L"Users own");
  InstallInProcess();
  const base::FilePath link =
      c.link ? install_folder_.Append(c.link) : VersionFolder();
  if (c.link) {
    ASSERT_TRUE(base::CreateDirectory(users.Append(L"sub")));
    for (const wchar_t* file : {L"f1.txt", L"sub\\f2.txt"})
      ASSERT_EQ(4, base::WriteFile(users.Append(file), "mine", 4));
  } else {
    ASSERT_TRUE(base::Move(VersionFolder(), users));
  }
  if (!base::CreateFolderLink(link, users))
    GTEST_SKIP() << "no way to make a folder link here";
  if (c.record) {
    const std::string record = c.record;
    ASSERT_EQ(static_cast<int>(record.size()),
              base::WriteFile(RecordPath(), record.data(),
                              static_cast<int>(record.size())));
  }
  const std::map<base::string16, std::string> before = FilesBelow(users);
  ASSERT_FALSE(before.empty());

  if (c.next == NextJob::kInstallThenUninstall)
    InstallInProcess();
  EXPECT_TRUE(UninstallWithTheEngineHere(InProcessUninstallSettings().get()));
  EXPECT_EQ(before, FilesBelow(users));
  EXPECT_TRUE(base::IsReparsePoint(link));
  // No record names the link any more: no later job tries again.
  EXPECT_FALSE(base::PathExists(RecordPath()));
  EXPECT_TRUE(base::RemoveLink(link));
}

INSTANTIATE_TEST_SUITE_P(
    Links,
    LinkInTheFolderTest,
    testing::Values(LinkCase{"RecordedSubfolder_ThenInstallAndUninstall",
                             L"43.0.0.1", R"({"subfolders": ["43.0.0.1"]})",
                             NextJob::kInstallThenUninstall},
                    LinkCase{"RecordedSubfolder_ThenUninstall", L"43.0.0.1",
                             R"({"subfolders": ["43.0.0.1"]})",
                             NextJob::kUninstall},
                    LinkCase{"RecordedRootFiles_ThenInstallAndUninstall",
                             L"linkdir",
                             R"({"root_files": ["linkdir\\f1.txt",)"
                             R"( "linkdir\\sub\\f2.txt"]})",
                             NextJob::kInstallThenUninstall},
                    LinkCase{"RecordedRootFiles_ThenUninstall", L"linkdir",
                             R"({"root_files": ["linkdir\\f1.txt",)"
                             R"( "linkdir\\sub\\f2.txt"]})",
                             NextJob::kUninstall},
                    LinkCase{"InstallationSubfolder_ThenUninstall", nullptr,
                             nullptr, NextJob::kUninstall}),
    [](const testing::TestParamInfo<LinkCase>& info) {
      return std::string(info.param.name);
    });

// The real back end, ended from outside with TerminateProcess while it
// copies a package of some thousand files; then the install of the same
// package and the uninstall by its installed copy leave nothing.
TEST_F(KilledBackEndTest, BackEndKilledDuringTheCopy) {
  const int kDataFiles = 3000;
  AddDataFiles(kDataFiles);
  const base::FilePath subfolder =
      install_folder_.Append(base::UTF8ToWide(GetFullVersion()));
  // A third of the way: the copy goes on for some thousand files more.
  const base::FilePath reached =
      subfolder.Append(base::UTF8ToWide(DataFileName(kDataFiles / 3)));
  const base::FilePath last =
      subfolder.Append(base::UTF8ToWide(DataFileName(kDataFiles - 1)));
  base::Process backend =
      base::LaunchProcess(BackendCommandLine(package_), base::LaunchOptions());
  ASSERT_TRUE(backend.IsValid());
  const base::TimeTicks deadline =
      base::TimeTicks::Now() + base::TimeDelta::FromSeconds(kRunBoundSeconds);
  int exit_code = -1;
  while (!base::PathExists(reached)) {
    ASSERT_FALSE(backend.WaitForExitWithTimeout(
        base::TimeDelta::FromMilliseconds(10), &exit_code))
        << "The back end ended before it copied its files: " << exit_code;
    ASSERT_LT(base::TimeTicks::Now(), deadline);
  }
  ASSERT_TRUE(::TerminateProcess(backend.Handle(), /*uExitCode=*/1));
  ASSERT_TRUE(backend.WaitForExit(&exit_code));
  test::WaitForChildInstallers(backend);
  EXPECT_FALSE(base::PathExists(last)) << "killed after the copy";
  EXPECT_TRUE(base::PathExists(RecordPath()));

  ASSERT_EQ(0, RunBackend(BackendCommandLine(package_)));
  ExpectTheOnlyInstallation();
  EXPECT_TRUE(base::PathExists(last));
  UninstallAndExpectNothingLeft();
}

}  // namespace
}  // namespace installer
