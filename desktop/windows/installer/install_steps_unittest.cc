/*
 * Runs single installer steps against a temporary package and install folder, then checks what
 * they left on disk, in the registry, in the install log and with the fake task service and shell.
 * A test calls Prepare() to build the Settings and bind the installer to them, sets flags or
 * switches, and calls RunStep(), which judges success by the progress that a shared observer
 * counted. Preference files are written on a pool, so a test waits for that pool before it reads
 * their contents. Destroying the installer ends the job, so results that a rollback could take
 * away are read before that.
 */
#include <windows.h>

#include <shobjidl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/json/json_file_value_serializer.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_path_override.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/prefs_task_pool.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/product_names.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"
#include "desktop/windows/installer/service/test/fake_task_service.h"
#include "desktop/windows/installer/service/transactions/registry_entry_template.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Keeps what the installer reports so that a test can compare it afterwards. RunStep() reads
// |steps| to decide whether a step finished; the counters and |errors| add up across steps until a
// test clears them.
class RecordingObserver : public InstallerObserver {
 public:
  void OnInstallerRunning() override {}
  void OnStartingNewMainProcess(bool) override {}
  void OnReturnedToPreviousMainProcess() override {}
  void OnTotalSteps(int) override {}
  void OnStep() override { ++steps; }
  void OnError(int code,
               const base::string16& argument,
               const std::string& detail) override {
    // Joined with single spaces, so an empty |argument| shows as two spaces in a row: code 37057
    // with no argument gives "37057  Failed saving the installation status". Expected strings have
    // to keep that gap.
    errors.push_back(std::to_string(code) + " " + base::WideToUTF8(argument) +
                     " " + detail);
  }
  void OnSuccess() override { ++successes; }
  void OnInstallerTerminated(bool) override {}

  int steps = 0;
  int successes = 0;
  std::vector<std::string> errors;
};

using test::RecordingDefaultProgramsShell;

// Every key of the JSON dictionary file |path|, sorted; empty when the file
// is no dictionary.
std::vector<std::string> ReadKeys(const base::FilePath& path,
                                  std::unique_ptr<base::DictionaryValue>* out) {
  // Lists top-level keys, so {"statistics": {"collection_enabled": true}, "kept": 1} gives "kept"
  // and "statistics" and nothing of what is nested. On failure |out| is left as it was, which is
  // why callers assert that their pointer is set.
  base::JSONFileValueDeserializer deserializer(path);
  std::unique_ptr<base::Value> value =
      deserializer.Deserialize(nullptr, nullptr);
  std::vector<std::string> keys;
  // Points into |value| and owns nothing; it is valid as long as |value| holds the object.
  base::DictionaryValue* dictionary = nullptr;
  if (!value || !value->GetAsDictionary(&dictionary))
    return keys;
  for (base::DictionaryValue::Iterator it(*dictionary); !it.IsAtEnd();
       it.Advance()) {
    keys.push_back(it.key());
  }
  // Lets the result be compared with an expected vector that is sorted the same way.
  std::sort(keys.begin(), keys.end());
  // Hands the parsed tree to the caller. The cast is valid because GetAsDictionary() has
  // succeeded, and the release comes after the loop, which still reads through |dictionary|.
  if (out)
    out->reset(static_cast<base::DictionaryValue*>(value.release()));
  return keys;
}

// Creates missing parent folders and replaces an existing file, so callers can name a path in a
// folder that is not there yet. A failed ASSERT here returns from this helper, not from the test
// that called it.
void WriteText(const base::FilePath& path, const std::string& text) {
  ASSERT_TRUE(base::CreateDirectory(path.DirName()));
  // WriteFile() returns the number of bytes written, or -1 on failure, so a short write fails the
  // check as well.
  ASSERT_EQ(static_cast<int>(text.size()),
            base::WriteFile(path, text.data(), static_cast<int>(text.size())));
}

// Returns once the preference files' writes handed to the pool so far for
// |path| are done: the pool runs them in order for each file.
void WaitForPrefsWrites(const base::FilePath& path) {
  // Lives on this stack frame and is passed unretained. That works because the function does not
  // return before Wait() has seen the signal.
  base::WaitableEvent done(base::WaitableEvent::ResetPolicy::MANUAL,
                           base::WaitableEvent::InitialState::NOT_SIGNALED);
  // The runner has to be the one for |path|: a task posted to another file's runner would say
  // nothing about this file's writes.
  JsonPrefStore::GetTaskRunnerForFile(path,
                                      PrefsTaskPool::GetInstance()->pool())
      ->PostTask(FROM_HERE, base::Bind(&base::WaitableEvent::Signal,
                                       base::Unretained(&done)));
  done.Wait();
}

std::string ReadText(const base::FilePath& path) {
  std::string text;
  if (!base::ReadFileToString(path, &text))
    return "<none>";
  return text;
}

// A program of the system that ignores the installer's switches and exits
// with |exit_code| (0 or 1), copied to |path|.
void CopyProgramExiting(int exit_code, const base::FilePath& path) {
  base::FilePath system;
  ASSERT_TRUE(base::PathService::Get(base::DIR_SYSTEM, &system));
  ASSERT_TRUE(base::CreateDirectory(path.DirName()));
  // |exit_code| chooses between two programs and is not handed on: 0 picks whoami.exe, and any
  // other value picks hostname.exe.
  const base::FilePath program =
      system.Append(exit_code == 0 ? L"whoami.exe" : L"hostname.exe");
  ASSERT_TRUE(::CopyFileW(program.value().c_str(), path.value().c_str(),
                          /*bFailIfExists=*/FALSE));
}

// One step of an install run on its own: a package folder with its
// launcher, an install folder, the Settings of the folder, and an Installer
// whose job is under way.
class InstallStepsTest : public test::SettingsTest {
 protected:
  // Creates the package with its launcher but not |folder_|, which is just a path at this point.
  // Tests that need the install folder create it themselves, and one relies on its absence to make
  // saving the status fail.
  void SetUp() override {
    SettingsTest::SetUp();
    package_ = temp().Append(L"package");
    folder_ = temp().Append(L"Zorvi");
    WriteText(package_.Append(L"launcher.exe"), "launcher");
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
  }

  void TearDown() override {
    // Rolls back whatever the steps did.
    installer_.reset();
    // Goes after the installer, which was given a bare pointer to these Settings and may still use
    // them while it rolls back.
    settings_.reset();
    SettingsTest::TearDown();
  }

  // Makes the Settings of the install folder and starts a job with them.
  Settings* Prepare() {
    // Replaces the Settings of an earlier call, so a pointer returned before is no longer valid
    // and flags set on it are gone. Flags therefore have to be set after this call, and an
    // existing installation has to be on disk before it to be seen as an upgrade.
    settings_ = MakeSettings(folder_);
    installer_->PrepareStepForTesting(settings_.get(), package_);
    return settings_.get();
  }

  // Runs |step| as the engine would; whether it scheduled the next step.
  bool RunStep(InstallerStep step) {
    // Binds the installer again to the current Settings, so Prepare() must have run first. Changes
    // made to the install log in between survive: the finalize test sets an app_id before this
    // call and finds it in the saved status.
    installer_->PrepareStepForTesting(settings_.get(), package_);
    const int before = observer_.steps;
    installer_->RunStepForTesting(step);
    // True for exactly one more OnStep() than before. A step that failed and so scheduled nothing
    // leaves the count unchanged and gives false.
    return observer_.steps == before + 1;
  }

  // Source of the files to install. It lies beside |folder_| under the test's temporary folder.
  base::FilePath package_;
  base::FilePath folder_;
  RecordingObserver observer_;
  // Declared before |installer_|, so it is also destroyed after it if TearDown() does not get to
  // reset them.
  std::unique_ptr<Settings> settings_;
  // Replaced between the cases of several tests; the new object then needs |observer_| added
  // again.
  std::unique_ptr<Installer> installer_;
};

// Asks for a desktop shortcut and the default browser together with copy-only, then runs four
// steps on one install log. The steps still have to report completion while leaving the registry,
// shortcuts, shell and task service alone.
TEST_F(InstallStepsTest, CopyOnlyWritesOnlyPrefsAndStatus) {
  FakeTaskService tasks;
  ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
  RecordingDefaultProgramsShell shell;
  ScopedDefaultProgramsShellForTesting shell_override(&shell);
  Settings* settings = Prepare();
  // Without these two flags the checks for no shortcut and no shell calls could pass simply
  // because nothing had been requested.
  ASSERT_TRUE(settings->SetFlag(DESKTOP_SHORTCUT, true));
  ASSERT_TRUE(settings->SetFlag(DEFAULT_BROWSER, true));
  ASSERT_TRUE(settings->SetCopyOnly(true));
  ASSERT_TRUE(base::CreateDirectory(folder_));
  // The log has a copy-only mark of its own beside the one in the Settings. This is the one that
  // the saved status is checked for at the end.
  installer_->mutable_install_log()->copy_only = true;

  EXPECT_TRUE(RunStep(InstallerStep::kSetupRegistry));
  EXPECT_TRUE(RunStep(InstallerStep::kInstallShortcuts));
  EXPECT_TRUE(RunStep(InstallerStep::kWriteInstallerPrefs));
  EXPECT_TRUE(RunStep(InstallerStep::kFinalizeInstallation));
  EXPECT_TRUE(observer_.errors.empty());

  EXPECT_TRUE(installer_->install_log().hkcu_registry.empty());
  EXPECT_TRUE(installer_->install_log().hklm_registry.empty());
  // An empty expansion means that no uninstall key was chosen, in contrast to the registry test
  // below, where the variable names the key that was written.
  EXPECT_TRUE(installer_->ExpandVariable(L"Uninstall").empty());
  EXPECT_TRUE(installer_->install_log().desktop_shortcut.empty());
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_TRUE(tasks.calls().empty());
  EXPECT_TRUE(base::PathExists(folder_.Append(kInstallerPrefsFileName)));
  // Loaded from the file instead of read from the installer, which shows that the mark reached the
  // disk.
  InstallLog saved;
  ASSERT_TRUE(
      InstallLog::Load(&saved, folder_.Append(kInstallationStatusFileName)));
  EXPECT_TRUE(saved.copy_only);
}

// The uninstall key, and the registry rows written in its name.
class SetupRegistryTest : public InstallStepsTest {
 protected:
  // Starts the job before each test and gives the test a registry key of its own, named after it,
  // such as Software\ZorviTest\OnlyAFailingUninstallRowAborts. Deleting that key at the start
  // clears what an interrupted earlier run left.
  void SetUp() override {
    InstallStepsTest::SetUp();
    Prepare();
    // The job's folder, where it records the entry it writes.
    ASSERT_TRUE(base::CreateDirectory(folder_));
    test_key_ =
        L"Software\\ZorviTest\\" +
        base::UTF8ToWide(
            testing::UnitTest::GetInstance()->current_test_info()->name());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, test_key_.c_str());
  }
  // The base class goes first because it destroys the installer, whose rollback may touch the
  // registry. Deleting the tree afterwards removes whatever remains.
  void TearDown() override {
    InstallStepsTest::TearDown();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, test_key_.c_str());
  }

  base::string16 ReadTestValue(const wchar_t* name) {
    base::win::RegKey key;
    base::string16 value;
    if (key.Open(HKEY_CURRENT_USER, test_key_.c_str(), KEY_QUERY_VALUE) !=
            ERROR_SUCCESS ||
        key.ReadValue(name, &value) != ERROR_SUCCESS) {
      return L"<none>";
    }
    return value;
  }

  // Relative to HKEY_CURRENT_USER. It is set in SetUp() because it is built from the name of the
  // running test.
  base::string16 test_key_;
};

// With the plain key and the one for suffix 1 occupied, the search has to move on from "" and "1"
// to "2". The row then shows that the key found is the one that {Uninstall} stands for in the
// templates.
TEST_F(SetupRegistryTest, UninstallKeyTakesTheFirstFreeSuffix) {
  // Two earlier installations of the same version hold the plain key and
  // the key with the suffix 1.
  test::ScopedRegistryValueForTesting first(
      HKEY_CURRENT_USER, UninstallKeyPath(L""), L"ZorviTest");
  test::ScopedRegistryValueForTesting second(
      HKEY_CURRENT_USER, UninstallKeyPath(L"1"), L"ZorviTest");
  // Setting the values is what makes both keys exist, and so makes their suffixes count as taken.
  ASSERT_TRUE(first.Set(L"a"));
  ASSERT_TRUE(second.Set(L"b"));
  const base::string16 expected = UninstallKeyPath(L"2");
  ::RegDeleteTreeW(HKEY_CURRENT_USER, expected.c_str());
  // Both braced names are expanded when the row is applied: the key becomes UninstallKeyPath(L"2")
  // and the value becomes the product name, as the checks below read them back.
  const RegistryEntryTemplate kRows[] = {
      {L"{Uninstall}", L"ZorviTest", REG_SZ, L"{Product}",
       base::win::VERSION_XP, nullptr, 0, 1},
  };
  // Replaces the rows of the registry step for as long as |rows| lives, so the step writes this
  // one row and the install log holds exactly one entry.
  ScopedSetupRegistryRowsForTesting rows(kRows, arraysize(kRows));

  EXPECT_TRUE(RunStep(InstallerStep::kSetupRegistry));
  EXPECT_EQ(expected, installer_->ExpandVariable(L"Uninstall"));
  base::win::RegKey key(HKEY_CURRENT_USER, expected.c_str(), KEY_QUERY_VALUE);
  base::string16 value;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValue(L"ZorviTest", &value));
  EXPECT_EQ(base::UTF8ToWide(GetProductName()), value);
  // Recorded for the uninstallation.
  ASSERT_EQ(1u, installer_->install_log().hkcu_registry.size());
  // The log keeps paths as UTF-8, hence the conversion of the expected wide string.
  EXPECT_EQ(base::WideToUTF8(expected),
            installer_->install_log().hkcu_registry[0].path);
  // Windows keeps a deleted key until its last handle is closed, so the handle has to go before
  // the tree is deleted.
  key.Close();
  // Ends the job here instead of in TearDown(), so that the deletion below comes after the
  // rollback and has the last word on the key.
  installer_.reset();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, expected.c_str());
}

// Places a row that cannot be applied between two good ones. Under an ordinary key it is passed
// over and both neighbours are written; under {Uninstall} it stops the step, and the row written
// before it is undone.
TEST_F(SetupRegistryTest, OnlyAFailingUninstallRowAborts) {
  // The rows below hold c_str() pointers into this string, so it has to outlive them.
  const base::string16 key = test_key_;
  // A type that no registry value has makes a row fail to apply.
  const DWORD kBadType = 0x1234;
  struct Case {
    const char* name;
    const wchar_t* failing_key;
    bool aborts;
  };
  const Case kCases[] = {
      {"other row", L"Software\\ZorviTest\\Other", false},
      {"uninstall row", L"{Uninstall}", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    observer_.errors.clear();
    Prepare();
    // Built anew in each round because the failing key differs. The order matters: "First" shows
    // what becomes of rows already applied, and "Last" whether the step went on after the failure.
    const RegistryEntryTemplate kRows[] = {
        {key.c_str(), L"First", REG_SZ, L"1", base::win::VERSION_XP, nullptr, 0,
         0},
        {c.failing_key, L"Bad", kBadType, L"x", base::win::VERSION_XP, nullptr,
         0, 0},
        {key.c_str(), L"Last", REG_SZ, L"2", base::win::VERSION_XP, nullptr, 0,
         0},
    };
    ScopedSetupRegistryRowsForTesting rows(kRows, arraysize(kRows));
    // An aborted step does not schedule the next one, so RunStep() has to give the opposite of
    // |aborts|.
    EXPECT_EQ(!c.aborts, RunStep(InstallerStep::kSetupRegistry));
    if (c.aborts) {
      EXPECT_EQ(std::vector<std::string>{"37057  Failed writing uninstallation "
                                         "information"},
                observer_.errors);
      // Rolled back at once: the job has ended.
      EXPECT_FALSE(installer_->running());
      // The row for "First" came before the bad one, so its absence shows the rollback. "Last"
      // must be absent too, since the step did not carry on past the failure.
      EXPECT_EQ(L"<none>", ReadTestValue(L"First"));
      EXPECT_EQ(L"<none>", ReadTestValue(L"Last"));
    } else {
      EXPECT_TRUE(observer_.errors.empty());
      EXPECT_EQ(L"1", ReadTestValue(L"First"));
      EXPECT_EQ(L"2", ReadTestValue(L"Last"));
    }
    installer_.reset(new Installer);
    // Observers are registered with one Installer. Without this, RunStep() would see no progress
    // from the new one and report failure.
    installer_->AddObserver(&observer_);
  }
}

// The folders of the shortcut steps, each one of the test's own below
// |temp| (Wine knows no quick launch folder).
const std::pair<int, const wchar_t*> kShortcutFolders[] = {
    {base::DIR_USER_DESKTOP, L"user desktop"},
    {base::DIR_START_MENU, L"user start menu"},
    {base::DIR_COMMON_DESKTOP, L"common desktop"},
    {base::DIR_COMMON_START_MENU, L"common start menu"},
    {base::DIR_USER_QUICK_LAUNCH, L"quick launch"},
};

// Redirects the shortcut folders below |temp| for as long as the caller keeps the returned vector.
// Dropping the result would end the overrides at once and let the steps work on the real desktop
// and start menu.
std::vector<std::unique_ptr<base::ScopedPathOverride>> OverrideShortcutFolders(
    const base::FilePath& temp) {
  std::vector<std::unique_ptr<base::ScopedPathOverride>> overrides;
  for (const auto& folder : kShortcutFolders) {
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(base::CreateDirectory(temp.Append(folder.second)));
    // Held by pointer so that the vector can grow without moving the override objects, whose
    // lifetime is what keeps the redirection in place.
    overrides.emplace_back(
        new base::ScopedPathOverride(folder.first, temp.Append(folder.second)));
  }
  return overrides;
}

// Compares the folders recorded in the install log for one user and for all users. Desktop and
// start menu switch between the user and common folders, while quick launch stays the same in both
// cases.
TEST_F(InstallStepsTest, ShortcutsInTheChosenFolders) {
  struct Case {
    bool all_users;
    const wchar_t* desktop;
    const wchar_t* start_menu;
  };
  const Case kCases[] = {
      {false, L"user desktop", L"user start menu"},
      {true, L"common desktop", L"common start menu"},
  };
  std::vector<std::unique_ptr<base::ScopedPathOverride>> overrides =
      OverrideShortcutFolders(temp());
  ASSERT_TRUE(base::CreateDirectory(folder_));
  // The shortcuts point at the launcher in the install folder, which the launcher step would have
  // put there; here that step does not run.
  WriteText(folder_.Append(L"launcher.exe"), "launcher");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.all_users);
    Settings* settings = Prepare();
    // Set on the Settings that Prepare() just made, as those of the case before have been replaced
    // along with their flags.
    ASSERT_TRUE(settings->SetFlag(ALL_USERS_FLAG, c.all_users));
    ASSERT_TRUE(settings->SetFlag(DESKTOP_SHORTCUT, true));
    ASSERT_TRUE(settings->SetFlag(START_MENU_SHORTCUT, true));
    ASSERT_TRUE(settings->SetFlag(QUICK_LAUNCH_SHORTCUT, true));
    ASSERT_TRUE(settings->SetFlag(PINNED_SHORTCUT, false));
    *installer_->mutable_install_log() = InstallLog();
    EXPECT_TRUE(RunStep(InstallerStep::kInstallShortcuts));
    const InstallLog& log = installer_->install_log();
    // DirName() leaves the shortcut's file name out of the comparison, so the check depends on the
    // folder alone.
    EXPECT_EQ(temp().Append(c.desktop), log.desktop_shortcut.DirName());
    EXPECT_EQ(temp().Append(c.start_menu), log.start_menu_shortcut.DirName());
    EXPECT_EQ(temp().Append(L"quick launch"),
              log.quick_launch_shortcut.DirName());
    EXPECT_TRUE(base::PathExists(log.desktop_shortcut));
  }
}

// A run killed in the shortcut step leaves the copies that its deletions
// set aside. Either shortcut step of the next run removes this product's
// from the folders it manages, and nothing else: not another product's,
// not a look-alike name, not a folder, not in the other users' folders.
TEST_F(InstallStepsTest, ShortcutStepsRemoveSetAsideCopies) {
  std::vector<std::unique_ptr<base::ScopedPathOverride>> overrides =
      OverrideShortcutFolders(temp());
  ASSERT_TRUE(base::CreateDirectory(folder_));
  WriteText(folder_.Append(L"launcher.exe"), "launcher");
  // Copies are named after the shortcut, then a dot, digits and ".old". Both forms of the name,
  // with and without the version, have to be recognized.
  const base::string16 name = ShortcutPath(/*with_version=*/false);
  const base::string16 versioned = ShortcutPath(/*with_version=*/true);
  const std::vector<base::string16> set_aside = {
      name + L".1480000000.old", name + L".7.old",
      versioned + L".1480000001.old"};
  // Each name breaks the pattern in one place: another shortcut's name, no number, a letter within
  // the number, text after ".old", or a character before the name. A looser match would delete one
  // of them.
  const std::vector<base::string16> look_alikes = {
      L"Other.lnk.123.old", name + L".old", name + L".12x.old",
      name + L".12.old.txt", L"x" + name + L".12.old"};
  // Fits the pattern in full but is used for a directory, so it is the file type and not the name
  // that has to spare it.
  const base::string16 folder_name = name + L".99.old";
  // |managed| names the folders that the step may clean for the chosen scope. The remaining
  // entries of kShortcutFolders must keep even the copies that fit the pattern; for all users
  // these are the user's desktop and start menu.
  const struct {
    const char* name;
    InstallerStep step;
    bool all_users;
    std::vector<const wchar_t*> managed;
  } kCases[] = {
      {"install",
       InstallerStep::kInstallShortcuts,
       false,
       {L"user desktop", L"user start menu", L"quick launch"}},
      {"install for all users",
       InstallerStep::kInstallShortcuts,
       true,
       {L"common desktop", L"common start menu", L"quick launch"}},
      {"upgrade",
       InstallerStep::kUpdateShortcuts,
       false,
       {L"user desktop", L"user start menu", L"quick launch"}},
      {"upgrade for all users",
       InstallerStep::kUpdateShortcuts,
       true,
       {L"common desktop", L"common start menu", L"quick launch"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& folder : kShortcutFolders) {
      const base::FilePath path = temp().Append(folder.second);
      // Empties the folder so that a shortcut or a deletion from the case before cannot decide
      // this one. Creating the look-alike directory next brings the parent folder back as well.
      ASSERT_TRUE(base::DeleteFile(path, /*recursive=*/true));
      ASSERT_TRUE(base::CreateDirectory(path.Append(folder_name)));
      // Iterates over pointers to the two lists, which avoids copying them and puts the same eight
      // files into each of the folders.
      for (const auto* names : {&set_aside, &look_alikes}) {
        for (const base::string16& file : *names)
          WriteText(path.Append(file), "link");
      }
    }
    Settings* settings = Prepare();
    ASSERT_TRUE(settings->SetFlag(ALL_USERS_FLAG, c.all_users));
    ASSERT_TRUE(settings->SetFlag(DESKTOP_SHORTCUT, true));
    ASSERT_TRUE(settings->SetFlag(START_MENU_SHORTCUT, true));
    ASSERT_TRUE(settings->SetFlag(QUICK_LAUNCH_SHORTCUT, true));
    ASSERT_TRUE(settings->SetFlag(PINNED_SHORTCUT, false));
    *installer_->mutable_install_log() = InstallLog();
    EXPECT_TRUE(RunStep(c.step));

    for (const auto& folder : kShortcutFolders) {
      const base::FilePath path = temp().Append(folder.second);
      // One side is wrapped in a string because comparing two wchar_t pointers would compare
      // addresses instead of text.
      const bool managed =
          std::find_if(c.managed.begin(), c.managed.end(),
                       [&folder](const wchar_t* managed_name) {
                         return base::string16(managed_name) == folder.second;
                       }) != c.managed.end();
      for (const base::string16& file : set_aside) {
        // In a managed folder the copy must be gone, elsewhere it must still exist; one comparison
        // covers both.
        EXPECT_EQ(!managed, base::PathExists(path.Append(file)))
            << path.Append(file).value();
      }
      for (const base::string16& file : look_alikes)
        EXPECT_TRUE(base::PathExists(path.Append(file))) << file;
      EXPECT_TRUE(base::DirectoryExists(path.Append(folder_name)));
      // The step's own shortcut is there beside the look-alikes.
      if (managed) {
        // Checked under the name without the version, and for the upgrade step too, even though
        // its install log was emptied before the run.
        EXPECT_TRUE(base::PathExists(path.Append(name))) << path.value();
      }
    }
    // Ends the old job before the next round empties the folders, so that whatever it does on its
    // way out happens to the files it knows.
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
  }
}

// The launcher is installed as launcher.exe in each case. It also takes the place of the older
// executable name when both that file and its .old copy exist, and the file it displaces then
// becomes the new .old copy.
TEST_F(InstallStepsTest, LauncherAndLegacyExecutable) {
  const base::FilePath exe = folder_.Append(base::UTF8ToWide(GetExeFileName()));
  const base::FilePath old = exe.ReplaceExtension(L".old");
  // In the last case the executable holds "previous" and the old copy "older". After the step they
  // hold "launcher" and "previous", and "older" is gone. With the executable alone, it keeps
  // "previous" and no old copy appears.
  struct Case {
    const char* name;
    bool exe_exists;
    bool old_exists;
    bool copied_as_exe;
  };
  const Case kCases[] = {
      {"empty folder", false, false, false},
      {"executable only", true, false, false},
      {"executable and old copy", true, true, true},
  };
  if (Branding::GetInstance()->IsWhiteLabeled())
    GTEST_SKIP() << "A white-labeled build makes no legacy copy";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Files from the case before would change which of the two names exist, and so the outcome.
    ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
    ASSERT_TRUE(base::CreateDirectory(folder_));
    if (c.exe_exists)
      WriteText(exe, "previous");
    if (c.old_exists)
      WriteText(old, "older");
    Prepare();
    EXPECT_TRUE(RunStep(InstallerStep::kInstallLauncher));
    EXPECT_EQ("launcher", ReadText(folder_.Append(L"launcher.exe")));
    EXPECT_EQ(c.copied_as_exe ? "launcher"
              : c.exe_exists  ? "previous"
                              : "<none>",
              ReadText(exe));
    EXPECT_EQ(c.copied_as_exe ? "previous"
              : c.old_exists  ? "older"
                              : "<none>",
              ReadText(old));
    // Commits the copies before the folder is emptied.
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
  }
}

// Takes away the launcher that SetUp() wrote. The step must then report one error and schedule
// nothing; the path in the message is the target in the install folder, not the missing source.
TEST_F(InstallStepsTest, MissingLauncherFails) {
  ASSERT_TRUE(base::DeleteFile(package_.Append(L"launcher.exe"), false));
  ASSERT_TRUE(base::CreateDirectory(folder_));
  Prepare();
  EXPECT_FALSE(RunStep(InstallerStep::kInstallLauncher));
  EXPECT_EQ(
      std::vector<std::string>{
          "37064 " + base::WideToUTF8(folder_.Append(L"launcher.exe").value()) +
          " Failed copying the launcher"},
      observer_.errors);
}

// Feeds the step a list in which most entries cannot be installed. It has to finish nevertheless
// and record the two that worked, in the order of the list.
TEST_F(InstallStepsTest, Components) {
  // Component installers beside the package: "suite" has only the
  // assistant's installer, "bad" fails.
  const base::FilePath components = temp().Append(L"comp");
  // There is no suite_installer.exe, so the entry "suite:comp" can succeed only through this one.
  CopyProgramExiting(0, components.Append(L"assistant_installer.exe"));
  CopyProgramExiting(0, components.Append(L"good_installer.exe"));
  CopyProgramExiting(1, components.Append(L"bad_installer.exe"));
  // Installers that entries reaching outside their folders would run.
  CopyProgramExiting(0, temp().Append(L"evil_installer.exe"));
  // An entry without a colon, like "comp" in the list, names no folder. Looked up beside the
  // package it would hit this file, so the entry has to be dropped before anything is run.
  CopyProgramExiting(0, temp().Append(L"comp_installer.exe"));
  CopyProgramExiting(0, components.Append(L"sub").Append(L"x_installer.exe"));
  ASSERT_TRUE(base::CreateDirectory(folder_));
  Prepare();
  // Entries are separated by "|" and have the form name:folder. The blanks around the first one
  // are trimmed, and the empty entries at the end are ignored. "bad" exits with 1, "missing" has
  // no installer, and names holding path separators, such as "..\evil", are refused, which leaves
  // "suite" and "good".
  SetSwitches({{"components",
                L" suite:comp | bad:comp|missing:comp|..\\evil:comp|comp|"
                L"comp\\sub/x:comp|good:comp||"}});

  EXPECT_TRUE(RunStep(InstallerStep::kInstallComponents));
  const std::vector<InstallLog::Component>& recorded =
      installer_->install_log().components;
  ASSERT_EQ(2u, recorded.size());
  EXPECT_EQ("suite", recorded[0].name);
  // The recorded path is the component's place in the install folder, not the folder its installer
  // came from.
  EXPECT_EQ(folder_.Append(L"suite"), recorded[0].path);
  EXPECT_EQ("good", recorded[1].name);
  EXPECT_EQ(folder_.Append(L"good"), recorded[1].path);
}

// The installation already lists "good", and the upgrade runs its installer again. The new result
// has to merge with the existing entry instead of adding a second one.
TEST_F(InstallStepsTest, UpgradeListsAComponentOnce) {
  InstallLog existing;
  existing.app_id = "1000000000";
  existing.components.push_back(
      InstallLog::Component("good", folder_.Append(L"good")));
  // Has to come before Prepare(): the Settings take the operation from what they find in the
  // folder, and the assertion below would otherwise see an install.
  MakeInstallation(folder_, existing);
  CopyProgramExiting(0, temp().Append(L"comp").Append(L"good_installer.exe"));
  Settings* settings = Prepare();
  ASSERT_EQ(OPERATION_UPGRADE, settings->operation());
  SetSwitches({{"components", L"good:comp"}});
  EXPECT_TRUE(RunStep(InstallerStep::kInstallComponents));
  ASSERT_EQ(1u, installer_->install_log().components.size());
  EXPECT_EQ("good", installer_->install_log().components[0].name);
}

// Compares the complete key set, so a key that is added or lost fails the test as surely as a
// wrong value. The keys of the include file in the package are expected among the installer's own.
TEST_F(InstallStepsTest, InstallerPrefsKeys) {
  WriteText(package_.Append(L"installer_prefs_include.json"),
            "{\"welcome-url\": \"https://example.com/welcome\"}");
  struct Case {
    bool autoupdate;
    // Keys written for an ordinary install and left out for an autoupdate, even though the
    // statistics flag is set in both cases.
    std::vector<std::string> extra_keys;
  };
  const Case kCases[] = {
      {false, {"enable_stats", "import_browser_data"}},
      {true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.autoupdate);
    SetSwitches({{"temp-folder", L"C:\\Temp\\zorvi"}});
    Settings* settings = Prepare();
    ASSERT_TRUE(settings->SetFlag(AUTOUPDATE, c.autoupdate));
    ASSERT_TRUE(settings->SetFlag(ENABLE_ZORVI_STATS, true));
    ASSERT_TRUE(base::CreateDirectory(folder_));
    // Keys left by the case before could otherwise show up in this one; the autoupdate case, for
    // example, would find "enable_stats".
    ASSERT_TRUE(
        base::DeleteFile(folder_.Append(kInstallerPrefsFileName), false));
    EXPECT_TRUE(RunStep(InstallerStep::kWriteInstallerPrefs));
    // The step hands the file to the pool, so reading without this wait could find it missing or
    // outdated.
    WaitForPrefsWrites(folder_.Append(kInstallerPrefsFileName));

    std::vector<std::string> expected = {"all-installer-experiments",
                                         "autoupdate",
                                         "installer-experiments",
                                         "single_profile",
                                         "temp_folder",
                                         "welcome-url"};
    expected.insert(expected.end(), c.extra_keys.begin(), c.extra_keys.end());
    // Language and profile folder depend on the Settings the environment yields, so their keys are
    // expected just when the values are set.
    if (!settings->install_language().empty())
      expected.push_back("language");
    if (!settings->profile_folder().empty())
      expected.push_back("profile_path");
    // Sorted after the additions above, because ReadKeys() returns its keys in sorted order.
    std::sort(expected.begin(), expected.end());
    std::unique_ptr<base::DictionaryValue> prefs;
    EXPECT_EQ(expected,
              ReadKeys(folder_.Append(kInstallerPrefsFileName), &prefs));
    ASSERT_TRUE(prefs);
    // Starts as the opposite of the expected value, so a read that leaves it untouched cannot
    // pass.
    bool autoupdate = !c.autoupdate;
    EXPECT_TRUE(prefs->GetBoolean("autoupdate", &autoupdate));
    EXPECT_EQ(c.autoupdate, autoupdate);
    std::string welcome_url;
    EXPECT_TRUE(prefs->GetString("welcome-url", &welcome_url));
    EXPECT_EQ("https://example.com/welcome", welcome_url);
    const base::ListValue* all = nullptr;
    ASSERT_TRUE(prefs->GetList("all-installer-experiments", &all));
    EXPECT_EQ(4u, all->GetSize());
    if (!c.autoupdate) {
      bool stats = false;
      EXPECT_TRUE(prefs->GetBoolean("enable_stats", &stats));
      EXPECT_TRUE(stats);
    }
  }
}

// Finalizing has to save the status, register one task for the launcher and lower the error count
// in the preferences. A count of 3 becomes 2, 0 stays 0 instead of turning negative, and a missing
// count is not created.
TEST_F(InstallStepsTest, FinalizeCreatesTheAutoupdateTask) {
  struct Case {
    const char* prefs;
    const char* expected_count;  // "" when absent.
  };
  const Case kCases[] = {
      {"{\"au_task_error_count\": 3}", "2"},
      {"{\"au_task_error_count\": 0}", "0"},
      {"{}", ""},
  };
  RecordingDefaultProgramsShell shell;
  ScopedDefaultProgramsShellForTesting shell_override(&shell);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.prefs);
    // A new service for each case, so that the single registration expected below is the one made
    // by this case.
    FakeTaskService tasks;
    ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
    // Also creates the install folder, without which the status could not be saved.
    WriteText(folder_.Append(kInstallerPrefsFileName), c.prefs);
    // Each case finalizes an install, which the status file saved by the
    // case before would make an upgrade.
    ASSERT_TRUE(base::DeleteFile(folder_.Append(kInstallationStatusFileName),
                                 /*recursive=*/false));
    Prepare();
    // Becomes part of the task's name, "Autoupdate 1234567890", by which the task is looked up
    // below.
    installer_->mutable_install_log()->app_id = "1234567890";

    EXPECT_TRUE(RunStep(InstallerStep::kFinalizeInstallation));
    WaitForPrefsWrites(folder_.Append(kInstallerPrefsFileName));

    InstallLog saved;
    ASSERT_TRUE(
        InstallLog::Load(&saved, folder_.Append(kInstallationStatusFileName)));
    EXPECT_EQ("1234567890", saved.app_id);

    EXPECT_EQ(1, tasks.CallCount("ITaskFolder::RegisterTaskDefinition"));
    FakeRegisteredTask* task =
        tasks.FindTask(GetTaskName(L"Autoupdate 1234567890"));
    ASSERT_TRUE(task);
    ASSERT_EQ(1u, task->definition->actions.size());
    EXPECT_EQ(folder_.Append(L"launcher.exe").value(),
              task->definition->actions[0]->path);
    // $(Arg0) is a Task Scheduler placeholder, filled with the parameter passed when the task is
    // started on demand.
    EXPECT_EQ(L"--scheduledautoupdate $(Arg0)",
              task->definition->actions[0]->arguments);
    bool daily = false;
    bool at_start = false;
    for (const auto& trigger : task->definition->triggers) {
      daily |= trigger->type == TASK_TRIGGER_DAILY;
      // The user's logon, or the system's start for an all-users task.
      at_start |= trigger->type == TASK_TRIGGER_LOGON ||
                  trigger->type == TASK_TRIGGER_BOOT;
    }
    // The branding decides on both triggers together. Without a schedule the task is still
    // registered, as the checks above require, but it has neither of them.
    const bool scheduled = Branding::GetInstance()->ScheduleAutoupdateTask();
    EXPECT_EQ(scheduled, daily);
    EXPECT_EQ(scheduled, at_start);
    // A duration in ISO 8601 form, here 3600 seconds or one hour. A limit that was not set reads
    // as an empty string and fails.
    EXPECT_EQ(L"PT3600S", task->definition->execution_time_limit.value_or(L""));

    std::unique_ptr<base::DictionaryValue> prefs;
    ReadKeys(folder_.Append(kInstallerPrefsFileName), &prefs);
    ASSERT_TRUE(prefs);
    int count = -1;
    // GetInteger() returns false for an absent key, so the empty |expected_count| of the last case
    // asks for exactly that.
    EXPECT_EQ(*c.expected_count != '\0',
              prefs->GetInteger("au_task_error_count", &count));
    if (*c.expected_count) {
      EXPECT_EQ(std::stoi(c.expected_count), count);
    }
  }
}

// |folder_| is not created, so there is no place for the status file. The step has to report the
// error and stop before it turns to the task service.
TEST_F(InstallStepsTest, FinalizeStatusThatCannotBeSavedFails) {
  FakeTaskService tasks;
  ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
  // The install folder has gone.
  Prepare();
  ASSERT_FALSE(base::PathExists(folder_));
  EXPECT_FALSE(RunStep(InstallerStep::kFinalizeInstallation));
  EXPECT_EQ(
      std::vector<std::string>{"37057  Failed saving the installation status"},
      observer_.errors);
  EXPECT_TRUE(tasks.calls().empty());
}

// Checks which user interface, if any, the shell is asked to show after the browser has been
// registered. On Windows 10 the settings page opens for an interactive run but not for a silent
// one or one with a parent process; on Windows 8 the "open with" prompt comes even when silent.
TEST_F(InstallStepsTest, FinalizeDefaultBrowserPerWindowsRelease) {
  FakeTaskService tasks;
  ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
  // What the registration writes outside the handler rows.
  const base::string16 prog_id_key = L"Software\\Classes\\" +
                                     base::UTF8ToWide(GetProductName()) +
                                     base::UTF8ToWide(GetStreamName());
  // These scoped objects restore the values when the test ends. Both hives are covered because the
  // all-users case registers for the machine and the others for the user.
  test::ScopedRegistryValueForTesting user_class(HKEY_CURRENT_USER, prog_id_key,
                                                 L"FriendlyTypeName");
  test::ScopedRegistryValueForTesting machine_class(
      HKEY_LOCAL_MACHINE, prog_id_key, L"FriendlyTypeName");
  // Puts the user's previous default browser value back.
  CompanyValue(L"Previous Default Browser");
  test::ScopedRegistryValueForTesting machine_previous(
      HKEY_LOCAL_MACHINE, GetCompanyRegistryKey(), L"Previous Default Browser");

  struct Case {
    const char* name;
    base::win::Version version;
    bool silent;
    bool parent_pid;
    bool all_users;
    // The exact calls expected, in order. An empty list requires that the shell was not called at
    // all.
    std::vector<base::string16> calls;
  };
  const Case kCases[] = {
      {"win10",
       base::win::VERSION_WIN10,
       false,
       false,
       false,
       {L"activate page=SettingsPageAppsDefaults"}},
      {"win10 silent", base::win::VERSION_WIN10, true, false, false, {}},
      {"win10 elevated copy", base::win::VERSION_WIN10, false, true, false, {}},
      {"win8 silent",
       base::win::VERSION_WIN8,
       true,
       false,
       false,
       {L"open with http"}},
      {"win8 all users",
       base::win::VERSION_WIN8,
       false,
       false,
       true,
       {L"open with http"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingDefaultProgramsShell shell;
    // The step takes the Windows release from this fake, so the outcome does not depend on the
    // system running the test.
    shell.version = c.version;
    ScopedDefaultProgramsShellForTesting shell_override(&shell);
    // The switches are set in both branches, because "parent-pid" from the case before would
    // otherwise stay in effect.
    if (c.parent_pid)
      SetSwitches({{"parent-pid", L"1234"}});
    else
      SetSwitches({});
    // Each case finalizes an install, which the status file saved by the
    // case before would make an upgrade.
    ASSERT_TRUE(base::DeleteFile(folder_.Append(kInstallationStatusFileName),
                                 /*recursive=*/false));
    Settings* settings = Prepare();
    ASSERT_TRUE(base::CreateDirectory(folder_));
    ASSERT_TRUE(settings->SetFlag(DEFAULT_BROWSER, true));
    ASSERT_TRUE(settings->SetFlag(SILENT, c.silent));
    ASSERT_TRUE(settings->SetFlag(ALL_USERS_FLAG, c.all_users));
    EXPECT_TRUE(RunStep(InstallerStep::kFinalizeInstallation));
    EXPECT_EQ(c.calls, shell.calls);
  }
}

// Records the settings broadcasts that reach a window of this thread.
class BroadcastWindow {
 public:
  // Makes a top-level window that is not shown. Broadcast messages reach top-level windows but not
  // message-only ones, so a message-only window would record nothing.
  BroadcastWindow() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = &BroadcastWindow::WindowProc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ZorviTestBroadcast";
    ::RegisterClassW(&window_class);
    window_ =
        ::CreateWindowW(L"ZorviTestBroadcast", L"", WS_OVERLAPPED, 0, 0, 1, 1,
                        nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // The window procedure is static and has no object to work with, so it finds the list through
    // this pointer. Just one instance can record at a time; a second would take over the pointer.
    received_ = &texts_;
  }
  ~BroadcastWindow() {
    ::DestroyWindow(window_);
    // Cleared so that the static pointer does not outlive |texts_|; WindowProc() checks it before
    // use.
    received_ = nullptr;
  }
  bool valid() const { return window_ != nullptr; }
  const std::vector<base::string16>& texts() const { return texts_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window,
                                     UINT message,
                                     WPARAM wparam,
                                     LPARAM lparam) {
    // |lparam| of WM_SETTINGCHANGE points to the name of the changed area and may be null, in
    // which case there is no text to record. The text is copied, as the pointer is valid just
    // during the call.
    if (message == WM_SETTINGCHANGE && received_ && lparam)
      received_->push_back(reinterpret_cast<const wchar_t*>(lparam));
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  static std::vector<base::string16>* received_;
  HWND window_;
  std::vector<base::string16> texts_;
};

std::vector<base::string16>* BroadcastWindow::received_ = nullptr;

// The test runs no message loop, so the broadcast has to be delivered to the window before
// RunStep() returns. Comparing the whole list also rules out a second one.
TEST_F(InstallStepsTest, FinalizeBroadcastsTheStartMenuChange) {
  FakeTaskService tasks;
  ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
  BroadcastWindow window;
  ASSERT_TRUE(window.valid());
  Prepare();
  ASSERT_TRUE(base::CreateDirectory(folder_));
  EXPECT_TRUE(RunStep(InstallerStep::kFinalizeInstallation));
  EXPECT_EQ(
      std::vector<base::string16>{L"Software\\Clients\\StartMenuInternet"},
      window.texts());
}

// The last step has to start the installed launcher, report success once and pass on the switches
// meant for the browser. A new install starts maximized, an upgrade does not.
TEST_F(InstallStepsTest, PostInstallationLaunchesTheBrowser) {
  struct Case {
    bool upgrade;
    bool maximized;
  };
  const Case kCases[] = {{false, true}, {true, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.upgrade);
    // The folder's contents decide between install and upgrade, so each case begins without one.
    ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
    if (c.upgrade)
      MakeInstallation(folder_, InstallLog());
    // A program that exits at once stands for the launcher, which the step
    // waits for.
    CopyProgramExiting(0, folder_.Append(L"launcher.exe"));
    // One switch of each kind: "import-bookmarks" has to reach the browser's command line, while
    // "temp-folder" is for the installer and must not.
    SetSwitches({{"import-bookmarks", L"1"}, {"temp-folder", L"C:\\Temp"}});
    Settings* settings = Prepare();
    ASSERT_EQ(c.upgrade ? OPERATION_UPGRADE : OPERATION_INSTALL,
              settings->operation());
    ASSERT_TRUE(settings->SetFlag(LAUNCH_ZORVI, true));
    // The observer is shared by both cases, so its count starts again here.
    observer_.successes = 0;
    // The command line is checked through the line that the step logs, since the started program
    // does not report its arguments.
    base::ScopedLogCapture capture(logging::LOG_INFO);
    EXPECT_TRUE(RunStep(InstallerStep::kPostInstallationTask));
    std::vector<std::string> lines = capture.lines();
    // Drops the lines that are not about the launch, so that the size check below counts launches.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) {
                                 return line.find("Launching zorvi") ==
                                        std::string::npos;
                               }),
                lines.end());

    EXPECT_EQ(1, observer_.successes);
    EXPECT_TRUE(installer_->succeeded());
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(base::WideToUTF8(
                                     folder_.Append(L"launcher.exe").value())));
    EXPECT_NE(std::string::npos, lines[0].find("--import-bookmarks=1"));
    EXPECT_EQ(c.maximized,
              lines[0].find("--start-maximized") != std::string::npos);
    EXPECT_EQ(std::string::npos, lines[0].find("temp-folder"));
  }
}

// The profile of an installation: its "Local State" and "Preferences" and
// the custom content files, as the user's browser left them.
class ProfileTest : public InstallStepsTest {
 protected:
  // Sets up an existing installation whose preferences lead to |profile_|, so that Settings made
  // by a later Prepare() find that profile. The language "de", the statistics setting and the
  // unrelated "kept" give the tests values that should change, vanish or stay.
  void SetUp() override {
    InstallStepsTest::SetUp();
    profile_ = temp().Append(L"profile");
    ASSERT_TRUE(base::CreateDirectory(profile_));
    // The installation being upgraded names the profile.
    InstallLog existing;
    existing.subfolder = base::FilePath(L"1.0");
    MakeInstallation(folder_, existing);
    std::string profile_json = profile_.AsUTF8Unsafe();
    // A backslash starts an escape in JSON, so each one in the path is doubled: C:\a is written as
    // C:\\a. The file would not parse to the right path otherwise.
    base::ReplaceSubstringsAfterOffset(&profile_json, 0, "\\", "\\\\");
    WriteText(folder_.Append(kInstallerPrefsFileName),
              "{\"profile_path\": \"" + profile_json + "\"}");
    WriteText(profile_.Append(L"Local State"),
              "{\"intl\": {\"app_locale\": \"de\"}}");
    WriteText(profile_.Append(L"Preferences"),
              "{\"statistics\": {\"collection_enabled\": true}, \"kept\": 1}");
  }

  // The new version's resources folder.
  base::FilePath Resources() const {
    // Has to match the subfolder "1.0" that the tests put into the install log, from which the new
    // content is located.
    return folder_.Append(L"1.0").Append(L"resources");
  }

  base::FilePath profile_;
};

// Covers how the new version's custom content meets what the profile has. With nothing new, the
// old files are removed; with new content and an empty profile, it is copied; with both, the
// profile's files stay and nothing is marked as updated.
TEST_F(ProfileTest, CustomContentFiles) {
  struct Case {
    const char* name;
    bool new_content;
    bool profile_content;
    const char* expected_profile_content;
    bool expected_updated;
  };
  const Case kCases[] = {
      {"no new content removes the old", false, true, "<none>", true},
      {"new content for a profile without", true, false, "new", true},
      {"profile content is kept", true, true, "old", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::DeleteFile(Resources(), /*recursive=*/true));
    ASSERT_TRUE(base::DeleteFile(
        profile_.Append(L"custom_partner_content.json"), false));
    ASSERT_TRUE(
        base::DeleteFile(profile_.Append(L"tracking_user_agent.json"), false));
    // The case before has changed the language and perhaps set the updated mark, so the file is
    // put back to its initial state.
    WriteText(profile_.Append(L"Local State"),
              "{\"intl\": {\"app_locale\": \"de\"}}");
    if (c.new_content)
      WriteText(Resources().Append(L"custom_partner_content.json"), "new");
    if (c.profile_content) {
      WriteText(profile_.Append(L"custom_partner_content.json"), "old");
      WriteText(profile_.Append(L"tracking_user_agent.json"), "ua");
    }
    Settings* settings = Prepare();
    // Finalizing works on the profile named by the status. If that were another folder, the file
    // checks below would say nothing.
    ASSERT_EQ(profile_, settings->status().profile_path());
    installer_->mutable_install_log()->subfolder = base::FilePath(L"1.0");
    settings->SetInstallLanguage(L"nb");

    FinalizeSuccessfulInstallation(installer_->JobForTesting());
    // The two files have separate write queues, so each needs its own wait.
    WaitForPrefsWrites(profile_.Append(L"Local State"));
    WaitForPrefsWrites(profile_.Append(L"Preferences"));

    EXPECT_EQ(c.expected_profile_content,
              ReadText(profile_.Append(L"custom_partner_content.json")));
    // Without new content the file is deleted with the rest, and without profile content it was
    // not there to begin with. So it exists just in the last case.
    EXPECT_EQ(c.new_content && c.profile_content,
              base::PathExists(profile_.Append(L"tracking_user_agent.json")));
    std::unique_ptr<base::DictionaryValue> local_state;
    ReadKeys(profile_.Append(L"Local State"), &local_state);
    ASSERT_TRUE(local_state);
    std::string locale;
    EXPECT_TRUE(local_state->GetString("intl.app_locale", &locale));
    EXPECT_EQ("nb", locale);
    bool updated = false;
    // A missing key makes GetBoolean() return false, so a missing mark and a mark set to false
    // both count as not updated.
    EXPECT_EQ(
        c.expected_updated,
        local_state->GetBoolean("custom_partner_content.updated", &updated) &&
            updated);
    std::unique_ptr<base::DictionaryValue> preferences;
    // The emptied "statistics" goes with its last member.
    EXPECT_EQ(std::vector<std::string>{"kept"},
              ReadKeys(profile_.Append(L"Preferences"), &preferences));
  }
}

// No new content is provided, which in an ordinary run removes the profile's files. With the
// autoupdate flag they have to stay, along with the statistics setting, while the language still
// changes from "de" to "nb".
TEST_F(ProfileTest, AutoupdateOnlyUpdatesTheLanguage) {
  WriteText(profile_.Append(L"custom_partner_content.json"), "old");
  WriteText(profile_.Append(L"tracking_user_agent.json"), "ua");
  Settings* settings = Prepare();
  ASSERT_TRUE(settings->SetFlag(AUTOUPDATE, true));
  settings->SetInstallLanguage(L"nb");
  FinalizeSuccessfulInstallation(installer_->JobForTesting());
  WaitForPrefsWrites(profile_.Append(L"Local State"));

  EXPECT_EQ("old", ReadText(profile_.Append(L"custom_partner_content.json")));
  EXPECT_EQ("ua", ReadText(profile_.Append(L"tracking_user_agent.json")));
  std::string preferences = ReadText(profile_.Append(L"Preferences"));
  EXPECT_NE(std::string::npos, preferences.find("collection_enabled"));
  EXPECT_NE(std::string::npos,
            ReadText(profile_.Append(L"Local State")).find("\"nb\""));
}

// What the post-elevation tasks touch beyond the profile, the test's own
// for its life: the default-programs shell and the user's program class.
struct PostElevationSurroundings {
  // The shell override takes the address of |shell|, so |shell| is declared first: members are
  // constructed in order of declaration and destroyed in reverse, which keeps it alive for as long
  // as the override uses it.
  PostElevationSurroundings()
      : shell_override(&shell),
        user_class(HKEY_CURRENT_USER,
                   L"Software\\Classes\\" + base::UTF8ToWide(GetProductName()) +
                       base::UTF8ToWide(GetStreamName()),
                   L"FriendlyTypeName") {}

  RecordingDefaultProgramsShell shell;
  ScopedDefaultProgramsShellForTesting shell_override;
  test::ScopedRegistryValueForTesting user_class;
};

// The profile has custom content and so does version 1.0, so the profile's files are to be kept.
// The tasks can tell this only if they take the version from the status file that the elevated
// copy saved.
TEST_F(ProfileTest, PostElevationTasksUseTheElevatedInstallLog) {
  PostElevationSurroundings surroundings;
  // The elevated copy installed version 1.0 with its own custom content.
  WriteText(Resources().Append(L"custom_partner_content.json"), "new");
  WriteText(profile_.Append(L"custom_partner_content.json"), "old");
  WriteText(profile_.Append(L"tracking_user_agent.json"), "ua");
  Settings* settings = Prepare();
  ASSERT_EQ(OPERATION_UPGRADE, settings->operation());
  InstallLog elevated;
  // Leads to the resources folder with the new content. Without it the version would seem to bring
  // none, which is the case in which the profile's files are deleted.
  elevated.subfolder = base::FilePath(L"1.0");
  elevated.components.push_back(
      InstallLog::Component("suite", folder_.Append(L"suite")));
  // Written after Prepare(), so it replaces the status from which the Settings were made, much as
  // another process would while this one waits.
  ASSERT_TRUE(
      InstallLog::Save(elevated, folder_.Append(kInstallationStatusFileName)));

  RunPostElevationTasks(installer_->JobForTesting());
  // The installation set up by the fixture lists no component, so this one can have come only from
  // the file saved above.
  EXPECT_EQ(1u, installer_->install_log().components.size());
  // Ends the job first, so that the checks below see the profile as it is left for good.
  installer_.reset();
  EXPECT_EQ("old", ReadText(profile_.Append(L"custom_partner_content.json")));
  EXPECT_EQ("ua", ReadText(profile_.Append(L"tracking_user_agent.json")));
}

// The elevated copy's status does not load: which version it installed,
// and so which content that version brings, is unknown. The profile's files
// are no reason to be deleted for it.
TEST_F(ProfileTest, PostElevationTasksWithoutTheElevatedStatusKeepTheProfile) {
  PostElevationSurroundings surroundings;
  WriteText(profile_.Append(L"custom_partner_content.json"), "old");
  WriteText(profile_.Append(L"tracking_user_agent.json"), "ua");
  Settings* settings = Prepare();
  ASSERT_EQ(OPERATION_UPGRADE, settings->operation());
  // Cut off in the middle of a tag, so it cannot be loaded. It is written after Prepare() because
  // the Settings need the valid status to recognize an upgrade.
  WriteText(folder_.Append(kInstallationStatusFileName), "<install_log");

  RunPostElevationTasks(installer_->JobForTesting());
  installer_.reset();
  // A failed load has to be told apart from a version without custom content, for which these
  // files would be deleted.
  EXPECT_EQ("old", ReadText(profile_.Append(L"custom_partner_content.json")));
  EXPECT_EQ("ua", ReadText(profile_.Append(L"tracking_user_agent.json")));
}

}  // namespace
}  // namespace installer
