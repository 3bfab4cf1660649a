#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/file_links.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_path_override.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/product_names.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"
#include "desktop/windows/installer/service/test/fake_task_service.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class StepCounter : public InstallerObserver {
 public:
  void OnInstallerRunning() override {}
  void OnStartingNewMainProcess(bool) override {}
  void OnReturnedToPreviousMainProcess() override {}
  void OnTotalSteps(int) override {}
  void OnStep() override { ++steps; }
  void OnError(int, const base::string16&, const std::string&) override {
    ++errors;
  }
  void OnSuccess() override {}
  void OnInstallerTerminated(bool) override {}

  int steps = 0;
  int errors = 0;
};

void WriteText(const base::FilePath& path, const std::string& text) {
  ASSERT_TRUE(base::CreateDirectory(path.DirName()));
  ASSERT_EQ(static_cast<int>(text.size()),
            base::WriteFile(path, text.data(), static_cast<int>(text.size())));
}

std::string ReadText(const base::FilePath& path) {
  std::string text;
  if (!base::ReadFileToString(path, &text))
    return "<none>";
  return text;
}

// The names of the files in |folder|, in the enumeration's order.
std::vector<base::string16> FileNames(const base::FilePath& folder) {
  std::vector<base::string16> names;
  base::FileEnumerator files(folder, /*recursive=*/false,
                             base::FileEnumerator::FILES);
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
    names.push_back(path.BaseName().value());
  return names;
}

// Makes VLOG(1) lines written (and so seen by a log capture) while it
// exists.
class ScopedVerboseLogging {
 public:
  ScopedVerboseLogging() : previous_(logging::GetMinLogLevel()) {
    logging::SetMinLogLevel(-1);
  }
  ~ScopedVerboseLogging() { logging::SetMinLogLevel(previous_); }

 private:
  const int previous_;
};

// A file held open without sharing: it can be neither renamed nor deleted.
base::win::ScopedHandle Hold(const base::FilePath& path) {
  return base::win::ScopedHandle(
      ::CreateFileW(path.value().c_str(), GENERIC_READ, /*dwShareMode=*/0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// One upgrade or uninstall step run on its own over an installation in
// |folder_|; the master shortcut goes into the package folder.
class UpgradeStepsTest : public test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    package_ = temp().Append(L"package");
    folder_ = temp().Append(L"Zorvi");
    ASSERT_TRUE(base::CreateDirectory(package_));
    exe_override_.reset(new base::ScopedPathOverride(base::DIR_EXE, package_));
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
  }

  void TearDown() override {
    installer_.reset();
    settings_.reset();
    exe_override_.reset();
    SettingsTest::TearDown();
  }

  // Makes |folder_| an installation with |log| and the Settings of it.
  // The uninstaller runs from a version folder of the installation it
  // removes; the first Settings of a test fix the installation it sees.
  Settings* Prepare(const InstallLog& log, bool uninstall = false) {
    MakeInstallation(folder_, log);
    if (uninstall) {
      const base::FilePath version_folder = folder_.Append(L"current");
      EXPECT_TRUE(base::CreateDirectory(version_folder));
      exe_override_.reset();
      exe_override_.reset(
          new base::ScopedPathOverride(base::DIR_EXE, version_folder));
    }
    settings_ = MakeSettings(folder_, uninstall);
    return settings_.get();
  }

  // Runs |step| as the engine would; whether it scheduled the next step.
  bool RunStep(InstallerStep step) {
    installer_->PrepareStepForTesting(settings_.get(), package_);
    const int before = observer_.steps;
    installer_->RunStepForTesting(step);
    return observer_.steps == before + 1 && observer_.errors == 0;
  }

  // Ends the job as a success: what the steps did becomes final.
  void Commit() {
    installer_->OnInstallationSucceeded();
    installer_.reset();
  }

  base::FilePath package_;
  base::FilePath folder_;
  StepCounter observer_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<Installer> installer_;

 private:
  std::unique_ptr<base::ScopedPathOverride> exe_override_;
};

TEST(ConfineToInstallFolderTest, RefusesWhatCouldLeaveTheFolder) {
  const base::FilePath folder(L"C:\\Program Files\\Zorvi");
  const struct {
    const wchar_t* recorded;
    bool accepted;
  } kCases[] = {
      {L"zorvi.exe", true},
      {L"resources\\locales\\en-US.pak", true},
      {L"resources/en-US.pak", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"..\\other.dll", false},
      {L"resources\\..\\..\\other.dll", false},
      {L"resources\\..", false},
      {L"... ", false},
      {L"C:\\Windows\\system32\\kernel32.dll", false},
      {L"C:other.dll", false},
      {L"\\Windows\\other.dll", false},
      {L"\\\\server\\share\\other.dll", false},
      {L"\\\\?\\C:\\other.dll", false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.recorded);
    base::ScopedLogCapture log(logging::LOG_ERROR);
    base::FilePath path;
    EXPECT_EQ(test_case.accepted,
              ConfineToInstallFolder(folder, base::FilePath(test_case.recorded),
                                     &path));
    EXPECT_EQ(!test_case.accepted, log.Contains("Skipping"));
    if (test_case.accepted) {
      EXPECT_EQ(folder.Append(test_case.recorded), path);
    }
  }
}

// The log of the installation being upgraded is archived by copy: it stays
// where it is until the final save replaces it, so that a job that ends
// before (killed, failed) leaves the installation its log. A rollback takes
// the copy away.
TEST_F(UpgradeStepsTest, PreserveStatusArchivesTheLog) {
  enum Present { CURRENT, OLD_ENGINE, BOTH, NONE };
  for (const Present present : {CURRENT, OLD_ENGINE, BOTH, NONE}) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << present << (commit ? " committed" : " rolled back"));
      ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
      Prepare(InstallLog());
      const base::FilePath current =
          folder_.Append(kInstallationStatusFileName);
      const base::FilePath old_engine = folder_.Append(kOldEngineLogFileName);
      std::string text = ReadText(current);
      if (present == OLD_ENGINE || present == BOTH)
        WriteText(old_engine, "old engine");
      if (present == OLD_ENGINE || present == NONE) {
        ASSERT_TRUE(base::DeleteFile(current, /*recursive=*/false));
        text = "<none>";
      }
      const std::string old_engine_text = ReadText(old_engine);

      installer_.reset(new Installer);
      installer_->AddObserver(&observer_);
      EXPECT_TRUE(RunStep(InstallerStep::kPreserveStatus));
      if (commit)
        Commit();
      else
        installer_->Cancel();

      // Both logs stay as they were.
      EXPECT_EQ(text, ReadText(current));
      EXPECT_EQ(old_engine_text, ReadText(old_engine));
      const base::FilePath old_status = folder_.Append(L"old_status");
      if (present == NONE || !commit) {
        EXPECT_FALSE(base::PathExists(old_status));
        continue;
      }
      // An older version's log is archived under the current name.
      const std::vector<base::string16> archived = FileNames(old_status);
      ASSERT_EQ(1u, archived.size());
      EXPECT_EQ(0u, archived[0].find(
                        base::string16(kInstallationStatusFileName) + L"."));
      EXPECT_EQ(present == OLD_ENGINE ? "old engine" : text,
                ReadText(old_status.Append(archived[0])));
    }
  }
}

// The final save of an upgrade replaces the log that was archived: the
// status file, or the older engine's log, which then goes from the install
// folder (the archive names its files for the next upgrade to remove). A
// failure after the save gives the installation its log back whole.
TEST_F(UpgradeStepsTest, TheFinalSaveReplacesTheArchivedLog) {
  FakeTaskService tasks;
  ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
  test::RecordingDefaultProgramsShell shell;
  ScopedDefaultProgramsShellForTesting shell_override(&shell);
  enum Present { CURRENT, OLD_ENGINE, BOTH };
  for (const Present present : {CURRENT, OLD_ENGINE, BOTH}) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << present << (commit ? " committed" : " rolled back"));
      ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
      InstallLog first;
      first.subfolder = base::FilePath(L"1.0");
      ASSERT_EQ(OPERATION_UPGRADE, Prepare(first)->operation());
      const base::FilePath current =
          folder_.Append(kInstallationStatusFileName);
      const base::FilePath old_engine = folder_.Append(kOldEngineLogFileName);
      std::string text = ReadText(current);
      if (present == OLD_ENGINE || present == BOTH)
        WriteText(old_engine, "old engine");
      if (present == OLD_ENGINE) {
        ASSERT_TRUE(base::DeleteFile(current, /*recursive=*/false));
        text = "<none>";
      }
      const std::string old_engine_text = ReadText(old_engine);

      installer_.reset(new Installer);
      installer_->AddObserver(&observer_);
      EXPECT_TRUE(RunStep(InstallerStep::kPreserveStatus));
      installer_->mutable_install_log()->subfolder = base::FilePath(L"2.0");
      EXPECT_TRUE(RunStep(InstallerStep::kFinalizeInstallation));
      InstallLog saved;
      EXPECT_TRUE(InstallLog::Load(&saved, current));
      EXPECT_EQ(L"2.0", saved.subfolder.value());
      if (commit)
        Commit();
      else
        installer_->Cancel();

      const base::FilePath old_status = folder_.Append(L"old_status");
      if (commit) {
        EXPECT_TRUE(InstallLog::Load(&saved, current));
        EXPECT_EQ(L"2.0", saved.subfolder.value());
        // The older engine's log goes only where it was the one archived.
        EXPECT_EQ(present == BOTH ? old_engine_text : "<none>",
                  ReadText(old_engine));
        const std::vector<base::string16> archived = FileNames(old_status);
        ASSERT_EQ(1u, archived.size());
        EXPECT_EQ(present == OLD_ENGINE ? old_engine_text : text,
                  ReadText(old_status.Append(archived[0])));
      } else {
        EXPECT_EQ(text, ReadText(current));
        EXPECT_EQ(old_engine_text, ReadText(old_engine));
        EXPECT_FALSE(base::PathExists(old_status));
      }
      // Nothing is left set aside.
      for (const base::string16& name : FileNames(folder_)) {
        EXPECT_FALSE(
            base::EndsWith(name, L".old", base::CompareCase::INSENSITIVE_ASCII))
            << name;
      }
    }
  }
}

// An archive folder that the user made a link to a folder of their own
// takes no log: it would be out of every later job's reach.
TEST_F(UpgradeStepsTest, PreserveStatusArchivesNothingThroughALink) {
  Prepare(InstallLog());
  const base::FilePath users = temp().Append(L"users own");
  ASSERT_TRUE(base::CreateDirectory(users));
  const base::FilePath link = folder_.Append(L"old_status");
  ASSERT_TRUE(base::CreateFolderLink(link, users));
  const std::string text =
      ReadText(folder_.Append(kInstallationStatusFileName));
  EXPECT_TRUE(RunStep(InstallerStep::kPreserveStatus));
  Commit();
  EXPECT_TRUE(FileNames(users).empty());
  EXPECT_EQ(text, ReadText(folder_.Append(kInstallationStatusFileName)));
  EXPECT_TRUE(base::RemoveLink(link));
}

// Two upgrades within one second: the second archive takes the next free
// name, and the log kept by the first is not replaced.
TEST_F(UpgradeStepsTest, PreserveStatusNeverReplacesAnArchive) {
  Prepare(InstallLog());
  const base::FilePath old_status = folder_.Append(L"old_status");
  const int64_t now = base::Time::Now().ToTimeT();
  for (int64_t second = now - 1; second <= now + 2; ++second) {
    WriteText(old_status.Append(base::string16(kInstallationStatusFileName) +
                                L"." + base::Int64ToString16(second)),
              "kept");
  }
  EXPECT_TRUE(RunStep(InstallerStep::kPreserveStatus));
  Commit();
  const std::vector<base::string16> archived = FileNames(old_status);
  EXPECT_EQ(5u, archived.size());
  int kept = 0;
  for (const base::string16& name : archived)
    kept += ReadText(old_status.Append(name)) == "kept";
  EXPECT_EQ(4, kept);
}

// Archived logs of earlier versions in "old_status", and what removing
// their files leaves.
class RemoveInstalledFilesTest : public UpgradeStepsTest {
 protected:
  // Archives a log of the files |files| in |subfolder| as |name|, and makes
  // the files.
  void Archive(const base::string16& name,
               const base::string16& subfolder,
               const std::vector<base::string16>& files) {
    InstallLog log;
    log.subfolder = base::FilePath(subfolder);
    for (const base::string16& file : files) {
      log.files.push_back(base::FilePath(file));
      if (!base::FilePath(file).IsAbsolute() &&
          !base::FilePath(file).ReferencesParent()) {
        WriteText(folder_.Append(subfolder).Append(file), "old");
      }
    }
    ASSERT_TRUE(base::CreateDirectory(OldStatus()));
    ASSERT_TRUE(InstallLog::Save(log, OldStatus().Append(name)));
  }

  base::FilePath OldStatus() const { return folder_.Append(L"old_status"); }
};

TEST_F(RemoveInstalledFilesTest, RemovesTheFilesOfEveryParsableLog) {
  Prepare(InstallLog());
  Archive(L"installation_status.xml.100", L"1.0",
          {L"zorvi.exe", L"resources\\en-US.pak"});
  Archive(L"installation_status.xml.200", L"2.0", {L"zorvi.dll"});
  // Logs that cannot be read stay; so does their folder.
  WriteText(OldStatus().Append(L"installation_status.xml.300"), "<broken");
  EXPECT_TRUE(RunStep(InstallerStep::kRemoveInstalledFiles));
  Commit();
  EXPECT_FALSE(base::PathExists(folder_.Append(L"1.0")));
  EXPECT_FALSE(base::PathExists(folder_.Append(L"2.0")));
  EXPECT_EQ(std::vector<base::string16>{L"installation_status.xml.300"},
            FileNames(OldStatus()));
  // The installation itself is untouched.
  EXPECT_TRUE(base::PathExists(folder_.Append(L"launcher.exe")));
}

// Copies of the installation's own log among the archived ones, as an
// upgrade that ended before its final save leaves them (whole, or cut short
// by the kill): a job removes them before its steps, and the removal of the
// archived logs' files then keeps the installation's. The logs of other
// installations stay, that of an older one in the subfolder the
// installation now uses among them; without a log of the installation
// nothing is a copy.
TEST_F(RemoveInstalledFilesTest, CopiesOfTheInstallLogAreNoArchive) {
  for (const bool old_engine : {false, true}) {
    SCOPED_TRACE(old_engine ? "the older engine's log" : "the status file");
    ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    InstallLog installed;
    installed.subfolder = base::FilePath(L"2.0");
    installed.files = {base::FilePath(L"zorvi.exe"),
                       base::FilePath(L"zorvi.dll")};
    Prepare(installed);
    for (const base::FilePath& file : installed.files)
      WriteText(folder_.Append(L"2.0").Append(file), "installed");
    base::FilePath log_file = folder_.Append(kInstallationStatusFileName);
    if (old_engine) {
      const base::FilePath moved = folder_.Append(kOldEngineLogFileName);
      ASSERT_TRUE(base::Move(log_file, moved));
      log_file = moved;
    }
    const std::string log_text = ReadText(log_file);
    WriteText(OldStatus().Append(L"installation_status.xml.100"), log_text);
    WriteText(OldStatus().Append(L"installation_status.xml.101"),
              log_text.substr(0, log_text.size() / 2));
    WriteText(OldStatus().Append(L"installation_status.xml.102"), "");
    Archive(L"installation_status.xml.200", L"1.0", {L"zorvi.exe"});
    Archive(L"installation_status.xml.300", L"2.0", {L"old.dat"});

    EXPECT_EQ(3, RemoveArchivedCopiesOfTheInstallLog(folder_));
    EXPECT_EQ((std::vector<base::string16>{L"installation_status.xml.200",
                                           L"installation_status.xml.300"}),
              FileNames(OldStatus()));
    EXPECT_TRUE(RunStep(InstallerStep::kRemoveInstalledFiles));
    Commit();
    for (const base::FilePath& file : installed.files)
      EXPECT_EQ("installed", ReadText(folder_.Append(L"2.0").Append(file)));
    EXPECT_FALSE(base::PathExists(folder_.Append(L"1.0")));
    EXPECT_FALSE(base::PathExists(folder_.Append(L"2.0\\old.dat")));
    EXPECT_FALSE(base::PathExists(OldStatus()));

    ASSERT_TRUE(base::DeleteFile(log_file, /*recursive=*/false));
    WriteText(OldStatus().Append(L"installation_status.xml.400"), "");
    EXPECT_EQ(0, RemoveArchivedCopiesOfTheInstallLog(folder_));
    EXPECT_EQ(std::vector<base::string16>{L"installation_status.xml.400"},
              FileNames(OldStatus()));
  }
}

TEST_F(RemoveInstalledFilesTest, RemovesTheFolderOnceEmpty) {
  Prepare(InstallLog());
  Archive(L"installation_status.xml.100", L"1.0", {L"zorvi.exe"});
  EXPECT_TRUE(RunStep(InstallerStep::kRemoveInstalledFiles));
  Commit();
  EXPECT_FALSE(base::PathExists(OldStatus()));
  EXPECT_TRUE(base::PathExists(folder_));
}

// One file that cannot be deleted: an upgrade keeps every file of that
// log and the log; an uninstall deletes the others and the log.
TEST_F(RemoveInstalledFilesTest, AFileThatStays) {
  for (const bool uninstall : {true, false}) {
    SCOPED_TRACE(uninstall);
    ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    Settings* settings = Prepare(InstallLog(), uninstall);
    ASSERT_EQ(uninstall ? OPERATION_UNINSTALL : OPERATION_UPGRADE,
              settings->operation());
    Archive(L"installation_status.xml.100", L"1.0",
            {L"zorvi.exe", L"held.dat", L"zorvi.dll"});
    const base::FilePath held = folder_.Append(L"1.0").Append(L"held.dat");
    {
      base::win::ScopedHandle handle = Hold(held);
      ASSERT_TRUE(handle.IsValid());
      EXPECT_TRUE(RunStep(InstallerStep::kRemoveInstalledFiles));
      Commit();
    }
    EXPECT_TRUE(base::PathExists(held));
    EXPECT_EQ(!uninstall,
              base::PathExists(folder_.Append(L"1.0").Append(L"zorvi.exe")));
    EXPECT_EQ(!uninstall,
              base::PathExists(folder_.Append(L"1.0").Append(L"zorvi.dll")));
    EXPECT_EQ(
        !uninstall,
        base::PathExists(OldStatus().Append(L"installation_status.xml.100")));
  }
}

// A log that names files outside the install folder, or a subfolder that
// is the install folder or above it, deletes nothing there; nor does one
// whose subfolder, or a folder below it, the user made a link to a folder
// of their own.
TEST_F(RemoveInstalledFilesTest, NothingOutsideTheInstallFolder) {
  Prepare(InstallLog());
  const base::FilePath outside = temp().Append(L"outside.dat");
  WriteText(outside, "outside");
  WriteText(folder_.Append(L"root.dat"), "root");
  const base::FilePath users = temp().Append(L"users own");
  WriteText(users.Append(L"zorvi.exe"), "mine");
  WriteText(users.Append(L"sub\\zorvi.dll"), "mine");
  Archive(L"installation_status.xml.100", L"1.0",
          {outside.value(), L"..\\..\\outside.dat", L"zorvi.exe",
           L"linked\\zorvi.exe", L"linked\\sub\\zorvi.dll"});
  InstallLog linked;
  linked.subfolder = base::FilePath(L"3.0");
  linked.files = {base::FilePath(L"zorvi.exe"),
                  base::FilePath(L"sub\\zorvi.dll")};
  ASSERT_TRUE(InstallLog::Save(
      linked, OldStatus().Append(L"installation_status.xml.3")));
  const base::FilePath links[] = {folder_.Append(L"1.0\\linked"),
                                  folder_.Append(L"3.0")};
  // Where the archived log made its files, the user made the link.
  ASSERT_TRUE(base::DeleteFile(links[0], /*recursive=*/true));
  for (const base::FilePath& link : links)
    ASSERT_TRUE(base::CreateFolderLink(link, users)) << link.value();
  for (const wchar_t* subfolder : {L"", L".", L".."}) {
    InstallLog log;
    log.subfolder = base::FilePath(subfolder);
    log.files = {base::FilePath(L"outside.dat"), base::FilePath(L"root.dat")};
    ASSERT_TRUE(InstallLog::Save(
        log, OldStatus().Append(L"installation_status.xml.1" +
                                base::string16(subfolder) + L"1")));
  }
  base::ScopedLogCapture log(logging::LOG_ERROR);
  EXPECT_TRUE(RunStep(InstallerStep::kRemoveInstalledFiles));
  Commit();
  EXPECT_EQ("outside", ReadText(outside));
  EXPECT_EQ("root", ReadText(folder_.Append(L"root.dat")));
  EXPECT_EQ("mine", ReadText(users.Append(L"zorvi.exe")));
  EXPECT_EQ("mine", ReadText(users.Append(L"sub\\zorvi.dll")));
  // The files the log may name are gone all the same; their folder, which
  // held the link, stays.
  EXPECT_FALSE(base::PathExists(folder_.Append(L"1.0\\zorvi.exe")));
  for (const base::FilePath& link : links)
    EXPECT_TRUE(base::RemoveLink(link)) << link.value();
  EXPECT_TRUE(log.Contains("Skipping \"" + base::WideToUTF8(outside.value())));
  EXPECT_TRUE(log.Contains("Skipping \"..\\..\\outside.dat\""));
  EXPECT_TRUE(log.Contains("Skipping \"\""));
  EXPECT_TRUE(log.Contains("Skipping \".\""));
  EXPECT_TRUE(log.Contains("Skipping \"..\""));
}

TEST_F(UpgradeStepsTest, RemoveOldRootFiles) {
  InstallLog log;
  const base::FilePath outside = temp().Append(L"outside.dat");
  log.root_files = {base::FilePath(L"root_notice.txt"),
                    base::FilePath(L"notes\\read me.txt"),
                    base::FilePath(L"..\\outside.dat"), outside,
                    base::FilePath(L"linkdir\\sub\\mine.txt")};
  Prepare(log);
  WriteText(folder_.Append(L"root_notice.txt"), "root");
  WriteText(folder_.Append(L"notes\\read me.txt"), "notes");
  WriteText(outside, "outside");
  // A folder of the user's that a link in the install folder leads to.
  const base::FilePath users = temp().Append(L"users own");
  WriteText(users.Append(L"sub\\mine.txt"), "mine");
  const base::FilePath link = folder_.Append(L"linkdir");
  ASSERT_TRUE(base::CreateFolderLink(link, users));

  // Undone with the job.
  EXPECT_TRUE(RunStep(InstallerStep::kRemoveOldRootFiles));
  EXPECT_FALSE(base::PathExists(folder_.Append(L"root_notice.txt")));
  installer_->Cancel();
  EXPECT_EQ("root", ReadText(folder_.Append(L"root_notice.txt")));
  EXPECT_EQ("notes", ReadText(folder_.Append(L"notes\\read me.txt")));

  base::ScopedLogCapture errors(logging::LOG_ERROR);
  EXPECT_TRUE(RunStep(InstallerStep::kRemoveOldRootFiles));
  Commit();
  EXPECT_FALSE(base::PathExists(folder_.Append(L"root_notice.txt")));
  // The emptied folder goes with its file.
  EXPECT_FALSE(base::PathExists(folder_.Append(L"notes")));
  EXPECT_EQ("outside", ReadText(outside));
  EXPECT_TRUE(errors.Contains("Skipping \"..\\outside.dat\""));
  EXPECT_TRUE(
      errors.Contains("Skipping \"" + base::WideToUTF8(outside.value())));
  EXPECT_EQ("mine", ReadText(users.Append(L"sub\\mine.txt")));
  EXPECT_TRUE(base::RemoveLink(link));
}

// The desktop shortcut of an installation through every road of the
// step; the other kinds take the same roads.
TEST_F(UpgradeStepsTest, UpdateShortcuts) {
  const base::FilePath desktop = temp().Append(L"desktop");
  const base::FilePath start_menu = temp().Append(L"start menu");
  base::ScopedPathOverride desktop_override(base::DIR_USER_DESKTOP, desktop);
  base::ScopedPathOverride start_menu_override(base::DIR_START_MENU,
                                               start_menu);
  const base::string16 standard = ShortcutPath(/*with_version=*/false);
  const base::FilePath launcher = folder_.Append(kLauncherFileName);
  const base::FilePath executable =
      folder_.Append(L"1.0").AppendASCII(GetExeFileName());
  // What the existing shortcut starts; NONE for no shortcut.
  enum Target { LAUNCHER, EXECUTABLE, NONE };
  const struct {
    const char* name;
    Target target;
    base::string16 existing_name;
    bool wanted;
    // The shortcut's name afterwards, empty when there is none.
    base::string16 result;
  } kCases[] = {
      {"removed", LAUNCHER, standard, false, L""},
      // A shortcut to the versioned executable is made anew for the
      // launcher.
      {"recreated", EXECUTABLE, standard, true, standard},
      {"renamed", LAUNCHER, L"Old Zorvi.lnk", true, standard},
      {"kept with version", LAUNCHER, L"Zorvi 12.lnk", true, L"Zorvi 12.lnk"},
      {"kept", LAUNCHER, standard, true, standard},
      {"added", NONE, standard, true, standard},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    for (const base::FilePath& folder : {folder_, desktop, start_menu}) {
      ASSERT_TRUE(base::DeleteFile(folder, /*recursive=*/true));
      ASSERT_TRUE(base::CreateDirectory(folder));
    }
    WriteText(executable, "exe");
    InstallLog log;
    log.subfolder = base::FilePath(L"1.0");
    log.app_id = "1234";
    const base::FilePath existing = desktop.Append(test_case.existing_name);
    if (test_case.target != NONE) {
      log.desktop_shortcut = existing;
      base::win::ShortcutProperties properties;
      properties.set_target(test_case.target == LAUNCHER ? launcher
                                                         : executable);
      ASSERT_TRUE(base::win::CreateOrUpdateShortcutLink(
          existing, properties, base::win::SHORTCUT_CREATE_ALWAYS));
    }
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    Settings* settings = Prepare(log);
    ASSERT_EQ(OPERATION_UPGRADE, settings->operation());
    ASSERT_EQ(test_case.target != NONE,
              settings->status().desktop_shortcut_exists());
    ASSERT_TRUE(settings->SetFlag(ALL_USERS_FLAG, false));
    ASSERT_TRUE(settings->SetFlag(DESKTOP_SHORTCUT, test_case.wanted));
    ASSERT_TRUE(settings->SetFlag(START_MENU_SHORTCUT, false));
    ASSERT_TRUE(settings->SetFlag(QUICK_LAUNCH_SHORTCUT, false));
    ASSERT_TRUE(settings->SetFlag(PINNED_SHORTCUT, false));

    EXPECT_TRUE(RunStep(InstallerStep::kUpdateShortcuts));
    const base::FilePath recorded = installer_->install_log().desktop_shortcut;
    Commit();

    if (test_case.result.empty()) {
      EXPECT_TRUE(recorded.empty()) << recorded.value();
    } else {
      EXPECT_EQ(desktop.Append(test_case.result), recorded);
      base::FilePath target;
      EXPECT_TRUE(base::win::ResolveShortcut(recorded, &target));
      EXPECT_TRUE(base::FilePath::CompareEqualIgnoreCase(launcher.value(),
                                                         target.value()))
          << target.value();
    }
    // The folder holds the recorded shortcut and nothing else.
    EXPECT_EQ(test_case.result.empty()
                  ? std::vector<base::string16>()
                  : std::vector<base::string16>{test_case.result},
              FileNames(desktop));
  }
}

// The taskbar pin of an installation: taken off when it is no longer
// wanted or the shortcuts are renamed (and then pinned anew), kept
// otherwise.
TEST_F(UpgradeStepsTest, UpdatePinnedShortcut) {
  const base::FilePath desktop = temp().Append(L"desktop");
  const base::FilePath pins = temp().Append(L"pins");
  base::ScopedPathOverride desktop_override(base::DIR_USER_DESKTOP, desktop);
  base::ScopedPathOverride start_menu_override(base::DIR_START_MENU,
                                               temp().Append(L"start menu"));
  base::ScopedPathOverride pins_override(base::DIR_TASKBAR_PINS, pins);
  const base::string16 standard = ShortcutPath(/*with_version=*/false);
  const base::FilePath launcher = folder_.Append(kLauncherFileName);
  const struct {
    const char* name;
    base::string16 desktop_name;
    bool wanted;
    bool unpinned;
    bool pin_requested;
  } kCases[] = {
      {"kept", standard, true, false, false},
      {"no longer wanted", standard, false, true, false},
      {"renamed", L"Old Zorvi.lnk", true, true, true},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    for (const base::FilePath& folder : {folder_, desktop, pins}) {
      ASSERT_TRUE(base::DeleteFile(folder, /*recursive=*/true));
      ASSERT_TRUE(base::CreateDirectory(folder));
    }
    InstallLog log;
    log.subfolder = base::FilePath(L"1.0");
    log.desktop_shortcut = desktop.Append(test_case.desktop_name);
    base::win::ShortcutProperties properties;
    properties.set_target(launcher);
    for (const base::FilePath& shortcut :
         {log.desktop_shortcut, pins.Append(standard)}) {
      ASSERT_TRUE(base::win::CreateOrUpdateShortcutLink(
          shortcut, properties, base::win::SHORTCUT_CREATE_ALWAYS));
    }
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    Settings* settings = Prepare(log);
    ASSERT_EQ(pins.Append(standard), settings->status().pinned_shortcut_path());
    ASSERT_TRUE(settings->SetFlag(ALL_USERS_FLAG, false));
    ASSERT_TRUE(settings->SetFlag(START_MENU_SHORTCUT, false));
    ASSERT_TRUE(settings->SetFlag(QUICK_LAUNCH_SHORTCUT, false));
    ASSERT_TRUE(settings->SetFlag(PINNED_SHORTCUT, test_case.wanted));

    ScopedVerboseLogging verbose;
    base::ScopedLogCapture lines(logging::LOG_VERBOSE);
    EXPECT_TRUE(RunStep(InstallerStep::kUpdateShortcuts));
    EXPECT_EQ(test_case.unpinned,
              lines.Contains("Unpinning existing shortcut"));
    EXPECT_EQ(test_case.pin_requested,
              lines.Contains("New pinned shortcut needed."));
    // A pin that stays is recorded as this installation's.
    if (!test_case.unpinned) {
      EXPECT_EQ(test_case.wanted, installer_->install_log().pinned);
    }
    Commit();
  }
}

}  // namespace
}  // namespace installer
