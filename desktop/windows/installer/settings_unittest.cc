/*
 * Tests how Settings turns command-line switches, the user's privileges, the machine's drives and
 * the content of an install folder into flags, a mode and an operation. The tests prepare that
 * surrounding state through the fixture first and create Settings afterwards, because the defaults
 * are chosen from it. A change of folder is examined in the background, so a test calls
 * WaitForStatus before it reads the operation or the folder that results. Later tests cover the
 * statistics and the hand-over, where one Settings writes its switches and a second one, built
 * from them, must come out with the same values.
 */
#include "desktop/windows/installer/settings.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_registry.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/values.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

using Switches = std::vector<std::pair<std::string, base::string16>>;

// Beside "yes" and "true" in either case, a whole number other than zero counts as true: "2" and
// "-1" are true, "0" is false. The number has to fill the whole value, so "1x" and " 1" are false,
// and "yes " fails for its trailing blank. A word outside the list, such as "on", is false and
// raises no error.
TEST(ParseBoolSwitchValueTest, Values) {
  const struct {
    const wchar_t* value;
    bool expected;
  } cases[] = {
      {L"yes", true}, {L"YES", true},    {L"True", true}, {L"1", true},
      {L"2", true},   {L"-1", true},     {L"0", false},   {L"", false},
      {L"no", false}, {L"false", false}, {L"on", false},  {L"1x", false},
      {L" 1", false}, {L"yes ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, ParseBoolSwitchValue(c.value)) << c.value;
}

// The names are compared as text with EXPECT_STREQ because the function returns a C string, and
// EXPECT_EQ would compare the two pointers. The tests below print these names when a flag differs.
TEST(SettingsFlagToStringTest, LoggedNames) {
  EXPECT_STREQ("COPY_ONLY", SettingsFlagToString(COPY_ONLY));
  EXPECT_STREQ("ENABLE_INSTALLER_STATS",
               SettingsFlagToString(ENABLE_INSTALLER_STATS));
  EXPECT_STREQ("REPLACE_32_BIT_WITH_64_BIT",
               SettingsFlagToString(REPLACE_32_BIT_WITH_64_BIT));
}

// Counts the observer calls.
class CountingObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override { ++settings_changed; }
  void OnLanguageChanged() override { ++language_changed; }
  void OnPathChanged() override { ++path_changed; }

  // The counters are not reset between steps, so a test that checks one in several places expects
  // running totals.
  int settings_changed = 0;
  int language_changed = 0;
  int path_changed = 0;
};

class SettingsTest : public test::SettingsTest {
 protected:
  // Names the folder without creating it. Tests that install here rely on it holding no
  // installation, which gives OPERATION_INSTALL.
  base::FilePath target() const { return temp().Append(L"target"); }

  // With x64_allowed left at false, REPLACE_32_BIT_WITH_64_BIT starts as false even if its switch
  // says "1". A test about that flag has to pass true.
  std::unique_ptr<Settings> MakeTargetSettings(bool x64_allowed = false) {
    return MakeSettings(target(), /*uninstall=*/false, /*silent=*/false,
                        /*autoupdate=*/false, /*replace_old_engine=*/false,
                        x64_allowed);
  }

  // An installation of this browser in |folder|, for the current user.
  void MakeExistingInstallation(const base::FilePath& folder,
                                bool all_users = false,
                                bool copy_only = false) {
    InstallLog log;
    log.all_users = all_users;
    log.copy_only = copy_only;
    log.path = folder;
    log.version = "1.0.0.0";
    // The all-users flag of an installation shows in its machine-wide rows.
    if (all_users) {
      InstallLog::RegistryKey key;
      key.clean = 1;
      key.path = "Software\\Example";
      log.hklm_registry.push_back(key);
    }
    MakeInstallation(folder, log);
  }
};

// Most switches count by their parsed value, but install-assistant counts by its presence: "0"
// still turns INSTALL_ASSISTANT on, while an empty pintotaskbar turns PINNED_SHORTCUT off. Where
// two switches touch the same flag, the more specific one decides. With enable-stats "0" and
// enable-installer-stats "1", the browser's statistics are off and the installer's are on.
TEST_F(SettingsTest, FlagsFromSwitches) {
  const struct {
    const char* name;
    Switches switches;
    bool admin;
    // Holds just the flags that a case is about. A flag missing from the map is not checked, so a
    // changed default shows up in the first case and not in the others.
    std::map<SettingsFlag, bool> expected;
  } cases[] = {
      {"defaults of a standard user",
       {},
       false,
       {{COPY_ONLY, false},
        {ALL_USERS_FLAG, false},
        {LAUNCH_ZORVI, true},
        // Only the Stable channel makes the browser the default.
        {DEFAULT_BROWSER, false},
        {IMPORT_BROWSER_DATA, true},
        {ENABLE_ZORVI_STATS, true},
        {ENABLE_INSTALLER_STATS, true},
        {SINGLE_PROFILE, false},
        {DESKTOP_SHORTCUT, true},
        {START_MENU_SHORTCUT, true},
        // The copy-only rule replaces the version-based defaults.
        {QUICK_LAUNCH_SHORTCUT, true},
        {PINNED_SHORTCUT, true},
        {INSTALL_ASSISTANT, false},
        {REPLACE_32_BIT_WITH_64_BIT, false}}},
      {"an administrator installs for all users",
       {},
       true,
       {{ALL_USERS_FLAG, true}}},
      {"allusers overrides the default",
       {{"allusers", L"0"}},
       true,
       {{ALL_USERS_FLAG, false}}},
      {"copyonly wins over the shortcut switches, which are not read",
       {{"copyonly", L"1"},
        {"desktopshortcut", L"1"},
        {"allusers", L"1"},
        {"setdefaultbrowser", L"1"},
        {"install-assistant", L""}},
       true,
       {{COPY_ONLY, true},
        {DESKTOP_SHORTCUT, false},
        {START_MENU_SHORTCUT, false},
        {QUICK_LAUNCH_SHORTCUT, false},
        {PINNED_SHORTCUT, false},
        {ALL_USERS_FLAG, false},
        {DEFAULT_BROWSER, false},
        {INSTALL_ASSISTANT, false},
        {SINGLE_PROFILE, true}}},
      {"a stand-alone copy may still share the profile",
       {{"copyonly", L"yes"}, {"singleprofile", L"0"}},
       false,
       {{COPY_ONLY, true}, {SINGLE_PROFILE, false}}},
      {"a lone enable-stats decides both",
       {{"enable-stats", L"no"}},
       false,
       {{ENABLE_ZORVI_STATS, false}, {ENABLE_INSTALLER_STATS, false}}},
      {"enable-installer-stats decides its own",
       {{"enable-stats", L"0"}, {"enable-installer-stats", L"1"}},
       false,
       {{ENABLE_ZORVI_STATS, false}, {ENABLE_INSTALLER_STATS, true}}},
      {"enable-installer-stats alone",
       {{"enable-installer-stats", L"false"}},
       false,
       {{ENABLE_ZORVI_STATS, true}, {ENABLE_INSTALLER_STATS, false}}},
      {"launchzorvi wins over launchbrowser",
       {{"launchzorvi", L"0"}, {"launchbrowser", L"1"}},
       false,
       {{LAUNCH_ZORVI, false}}},
      {"launchbrowser alone",
       {{"launchbrowser", L"0"}},
       false,
       {{LAUNCH_ZORVI, false}}},
      {"flag values: 2 is true, on is false",
       {{"desktopshortcut", L"2"},
        {"startmenushortcut", L"on"},
        {"quicklaunchshortcut", L"TRUE"},
        {"pintotaskbar", L""},
        {"setdefaultbrowser", L"yes"},
        {"import-browser-data", L"0"}},
       false,
       {{DESKTOP_SHORTCUT, true},
        {START_MENU_SHORTCUT, false},
        {QUICK_LAUNCH_SHORTCUT, true},
        {PINNED_SHORTCUT, false},
        {DEFAULT_BROWSER, true},
        {IMPORT_BROWSER_DATA, false}}},
      {"the assistant without copyonly",
       {{"install-assistant", L"0"}},
       false,
       {{INSTALL_ASSISTANT, true}}},
      {"no 32-bit installation to replace",
       {{"replace32bitwith64bit", L"1"}},
       false,
       {{REPLACE_32_BIT_WITH_64_BIT, false}}},
      {"deleteuserprofile outside an uninstallation",
       {{"deleteuserprofile", L"1"}},
       false,
       {{DELETE_PROFILE, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases count on this call replacing the switches of the case before.
    // "enable-installer-stats alone" expects ENABLE_ZORVI_STATS to be true although the preceding
    // case passed enable-stats "0".
    SetSwitches(c.switches);
    // Set before Settings is created, because ALL_USERS_FLAG takes its default from it: without
    // switches an administrator gets true and a standard user false. Assigning it in each round
    // also keeps one case's privileges out of the next.
    privileges_.admin = c.admin;
    std::unique_ptr<Settings> settings = MakeTargetSettings();
    for (const auto& flag : c.expected) {
      EXPECT_EQ(flag.second, settings->GetFlag(flag.first))
          << SettingsFlagToString(flag.first);
    }
    // Holds for the copyonly and deleteuserprofile cases too: neither switch changes the
    // operation, which follows from the empty target folder.
    EXPECT_EQ(OPERATION_INSTALL, settings->operation());
  }
}

// The 32-bit installation sits in the x86 program folder under the product's visible name, and its
// I386 machine type marks it as 32-bit. Finding it turns the flag on by default. The switch can
// turn the flag off, but cannot turn it on where x64 is not allowed, as the third case shows.
TEST_F(SettingsTest, ReplacingA32BitInstallationFollowsItsSwitch) {
  InstallLog log;
  log.all_users = true;
  MakeInstallation(program_files_x86().Append(
                       base::UTF8ToWide(GetVisibleProductNameWithChannel())),
                   log, IMAGE_FILE_MACHINE_I386);
  // Makes the new installation one for all users by default, the same kind as the 32-bit one set
  // up above.
  privileges_.admin = true;
  const struct {
    Switches switches;
    bool x64_allowed;
    bool expected;
  } cases[] = {
      {{}, true, true},
      {{{"replace32bitwith64bit", L"0"}}, true, false},
      {{{"replace32bitwith64bit", L"1"}}, false, false},
  };
  for (const auto& c : cases) {
    SetSwitches(c.switches);
    std::unique_ptr<Settings> settings = MakeTargetSettings(c.x64_allowed);
    EXPECT_EQ(c.expected, settings->GetFlag(REPLACE_32_BIT_WITH_64_BIT))
        << c.x64_allowed;
  }
}

TEST_F(SettingsTest, AllUsersDefaultAsksAboutTheLinkedTokenUnlessSilent) {
  for (bool silent : {false, true}) {
    // Preset to the opposite of what the check should leave behind, so the test also fails if no
    // privilege check happens. For silent == false it starts as false and must become true; for
    // silent == true it starts as true and must become false.
    privileges_.last_check_linked_token = silent;
    std::unique_ptr<Settings> settings = MakeSettings(target(), false, silent);
    EXPECT_EQ(!silent, privileges_.last_check_linked_token);
    EXPECT_EQ(silent, settings->GetFlag(SILENT));
  }
}

// The folder contains a letter outside ASCII, so a conversion to a narrow string on the way would
// show up as a changed path.
TEST_F(SettingsTest, ProfileFolderAndLanguageFromSwitches) {
  SetSwitches(
      {{"profile-folder", L"D:\\Profiles\\\u0416"}, {"language", L"de"}});
  std::unique_ptr<Settings> settings = MakeTargetSettings();
  EXPECT_EQ(L"D:\\Profiles\\\u0416", settings->profile_folder().value());
  EXPECT_EQ(L"de", settings->install_language());

  // A language the installer lacks falls back to the system's preferred
  // languages, and to English after them.
  for (const auto& c :
       std::vector<std::pair<std::vector<base::string16>, const wchar_t*>>{
           {{L"xx", L"nb-NO"}, L"nb"}, {{}, L"en"}}) {
    // Has to be in place while Settings is created, because the language is chosen then. "xx" is
    // skipped as unsupported and "nb-NO" is matched by its base language "nb". With an empty list,
    // English remains.
    ScopedPreferredUiLanguagesForTesting preferred(c.first);
    SetSwitches({{"language", L"xx-YY"}});
    settings = MakeTargetSettings();
    EXPECT_EQ(c.second, settings->install_language());
    // Creating Settings also switches the UI language of the process, so the language that
    // Settings reports and the one used for texts have to agree.
    EXPECT_EQ(LookupLcid(c.second), *GetCurrentUiLanguage());
  }
}

// The precedence depends on the operation. For an upgrade the switch beats the language stored
// with the installation; for an uninstallation the stored language beats the switch.
TEST_F(SettingsTest, AnInstallationsLanguageUnlessTheSwitchNamesOne) {
  const base::FilePath folder = temp().Append(L"installed");
  MakeExistingInstallation(folder);
  const std::string prefs = "{\"language\": \"nb\"}";
  // WriteFile does not create folders, so this comes after MakeExistingInstallation. It also has
  // to come before a Settings examines the folder, because the language is read during that
  // examination.
  ASSERT_EQ(static_cast<int>(prefs.size()),
            base::WriteFile(folder.Append(L"installer_prefs.json"),
                            prefs.data(), static_cast<int>(prefs.size())));
  const struct {
    Switches switches;
    bool uninstall;
    const wchar_t* expected;
  } cases[] = {
      {{}, false, L"nb"},
      {{{"language", L"de"}}, false, L"de"},
      // An uninstallation speaks the installation's language.
      {{{"language", L"de"}}, true, L"nb"},
  };
  for (const auto& c : cases) {
    SetSwitches(c.switches);
    std::unique_ptr<Settings> settings =
        MakeSettings(c.uninstall ? base::FilePath() : folder, c.uninstall);
    // An uninstallation takes the folder of the running program, which here is the test's own. The
    // folder under test is therefore set afterwards, and its status has to arrive before the
    // language can be read from it.
    if (c.uninstall) {
      settings->SetInstallFolder(folder);
      WaitForStatus(settings.get());
    }
    // Confirms that the stored language was found. Without this, the "de" case could pass just
    // because the preferences were not read.
    ASSERT_EQ(L"nb", settings->status().language());
    EXPECT_EQ(c.expected, settings->install_language());
  }
}

// The mode follows from two flags. All-users gives MODE_ALL_USERS, neither flag gives
// MODE_CURRENT_USER, and copy-only gives MODE_STANDALONE. The setters change the flags, and mode()
// has to reflect that at once.
TEST_F(SettingsTest, ModeIsDerivedFromTheFlags) {
  std::unique_ptr<Settings> settings = MakeTargetSettings();
  ASSERT_TRUE(settings->SetAllUsers(true));
  EXPECT_EQ(MODE_ALL_USERS, settings->mode());
  ASSERT_TRUE(settings->SetAllUsers(false));
  EXPECT_EQ(MODE_CURRENT_USER, settings->mode());
  ASSERT_TRUE(settings->SetCopyOnly(true));
  EXPECT_EQ(MODE_STANDALONE, settings->mode());
  EXPECT_FALSE(settings->GetFlag(ALL_USERS_FLAG));
}

TEST_F(SettingsTest, SettersAndTheirRules) {
  std::unique_ptr<Settings> settings = MakeTargetSettings();
  CountingObserver observer;
  settings->AddObserver(&observer);

  EXPECT_TRUE(settings->SetImportBrowserData(false));
  EXPECT_FALSE(settings->GetFlag(IMPORT_BROWSER_DATA));
  EXPECT_TRUE(settings->SetEnableZorviStats(false));
  EXPECT_TRUE(settings->SetEnableInstallerStats(false));
  EXPECT_TRUE(settings->SetReplace32BitWith64Bit(true));
  EXPECT_TRUE(settings->SetDefaultBrowser(true));
  // Five accepted setters, five notifications. A setter that returns false must not notify, which
  // the later total of 6 confirms.
  EXPECT_EQ(5, observer.settings_changed);
  // Only an uninstallation deletes the profile.
  EXPECT_FALSE(settings->SetDeleteProfile(true));
  EXPECT_FALSE(settings->GetFlag(DELETE_PROFILE));

  // A stand-alone copy is for nobody else and becomes no default browser.
  EXPECT_TRUE(settings->SetCopyOnly(true));
  EXPECT_FALSE(settings->GetFlag(DEFAULT_BROWSER));
  EXPECT_FALSE(settings->SetAllUsers(true));
  EXPECT_FALSE(settings->SetDefaultBrowser(true));
  EXPECT_FALSE(settings->GetFlag(ALL_USERS_FLAG));
  // The total grows from 5 to 6 through SetCopyOnly alone. The refused SetDeleteProfile,
  // SetAllUsers and SetDefaultBrowser add nothing.
  EXPECT_EQ(6, observer.settings_changed);

  settings->SetInstallLanguage(L"nb");
  // Setting the language that is already in use is no change, so observers hear of "nb" once.
  settings->SetInstallLanguage(L"nb");
  EXPECT_EQ(1, observer.language_changed);
  EXPECT_EQ(L"nb", settings->install_language());

  // Once the installation starts, nothing changes.
  settings->DisallowChanges();
  EXPECT_FALSE(settings->SetFlag(DESKTOP_SHORTCUT, false));
  EXPECT_FALSE(settings->SetCopyOnly(false));
  EXPECT_FALSE(settings->SetImportBrowserData(true));
  EXPECT_FALSE(settings->SetMode(MODE_CURRENT_USER));
  settings->SetInstallLanguage(L"de");
  // Reading the switches again must have no effect either. It returns nothing, so the values
  // checked below are the proof: with no switches given, a fresh read would turn COPY_ONLY off and
  // IMPORT_BROWSER_DATA on.
  settings->FromCommandLine();
  // This false comes from SetCopyOnly, which drops the shortcuts, and not from the SetFlag call
  // that was refused above.
  EXPECT_FALSE(settings->GetFlag(DESKTOP_SHORTCUT));
  EXPECT_TRUE(settings->GetFlag(COPY_ONLY));
  EXPECT_FALSE(settings->GetFlag(IMPORT_BROWSER_DATA));
  EXPECT_EQ(L"nb", settings->install_language());
  EXPECT_EQ(6, observer.settings_changed);
  EXPECT_EQ(1, observer.language_changed);
  // The observer is declared after settings and so is destroyed first. Removing it keeps Settings
  // from holding a pointer to a dead object.
  settings->RemoveObserver(&observer);
}

// Two kinds of choice are treated differently in an upgrade. The kind of installation, such as
// all-users, is taken from the installation and cannot be changed by switch or setter. Options
// such as shortcuts start from what the installation has, and a switch may override them.
TEST_F(SettingsTest, UpgradeTakesTheInstallationsChoices) {
  const base::FilePath folder = temp().Append(L"installed");
  MakeExistingInstallation(folder, /*all_users=*/true);
  SetSwitches({{"desktopshortcut", L"1"}, {"allusers", L"0"}});
  std::unique_ptr<Settings> settings = MakeSettings(folder);
  ASSERT_TRUE(settings->status().existing_installation());
  EXPECT_EQ(OPERATION_UPGRADE, settings->operation());
  // The installation's own mode wins over the switch.
  EXPECT_TRUE(settings->GetFlag(ALL_USERS_FLAG));
  EXPECT_EQ(MODE_ALL_USERS, settings->mode());
  // A shortcut switch wins over what the installation has.
  EXPECT_TRUE(settings->GetFlag(DESKTOP_SHORTCUT));
  // No switch names this shortcut, so the flag has to mirror what was found. The comparison is
  // with the status and not with a constant, because the result depends on what the examination
  // finds.
  EXPECT_EQ(settings->status().start_menu_shortcut_exists(),
            settings->GetFlag(START_MENU_SHORTCUT));
  // An upgrade keeps the installation's kind.
  EXPECT_FALSE(settings->SetCopyOnly(true));
  EXPECT_FALSE(settings->SetAllUsers(false));
  EXPECT_FALSE(settings->SetMode(MODE_STANDALONE));
  EXPECT_EQ(MODE_ALL_USERS, settings->mode());

  // Leaving the installation for an empty folder: an installation again,
  // with the switches' choices.
  settings->SetInstallFolder(target());
  WaitForStatus(settings.get());
  EXPECT_EQ(OPERATION_INSTALL, settings->operation());
  // The "0" of the allusers switch, ignored during the upgrade, counts again. The value taken from
  // the former installation must not linger.
  EXPECT_FALSE(settings->GetFlag(ALL_USERS_FLAG));
}

// The same object goes from undecided to OPERATION_UNINSTALL once it is pointed at a folder with
// an installation. The flags read from the switches are there from the start and do not wait for
// the operation.
TEST_F(SettingsTest, UninstallNeedsAnInstallation) {
  SetSwitches({{"deleteuserprofile", L"yes"}});
  // The running program's folder holds no installation.
  std::unique_ptr<Settings> settings =
      MakeSettings(base::FilePath(), /*uninstall=*/true);
  EXPECT_TRUE(settings->GetFlag(UNINSTALL_FLAG));
  EXPECT_TRUE(settings->GetFlag(DELETE_PROFILE));
  EXPECT_EQ(OPERATION_UNDECIDED, settings->operation());
  EXPECT_EQ("The install folder \"" +
                base::WideToUTF8(settings->install_folder().value()) +
                "\" holds no installation to uninstall",
            settings->DescribeUndecidedOperation());

  const base::FilePath folder = temp().Append(L"installed");
  MakeExistingInstallation(folder);
  settings->SetInstallFolder(folder);
  EXPECT_EQ(1, WaitForStatus(settings.get()));
  EXPECT_EQ(OPERATION_UNINSTALL, settings->operation());
  // Accepted because this is an uninstallation. An installation refuses the same setter when asked
  // to delete the profile.
  EXPECT_TRUE(settings->SetDeleteProfile(false));
  EXPECT_FALSE(settings->GetFlag(DELETE_PROFILE));
}

// A folder that holds no installation but what a killed job left is the
// uninstall's to finish: the record of what an install was making, or the
// status file an uninstall had set aside. Names that only look like them
// are no such thing; an install takes the folder as an empty one.
TEST_F(SettingsTest, UninstallFinishesAKilledJob) {
  // The file name alone makes the difference. A status file that was set aside carries a number
  // between ".xml" and ".old", so "installation_status.xml.old" without the number is an ordinary
  // backup, and a name with ".xm" belongs to another file.
  const struct {
    const char* what;
    const wchar_t* file;
    InstallationOperation uninstall;
  } kCases[] = {
      {"the record of a killed install", L"unfinished_job.json",
       OPERATION_UNINSTALL},
      {"the status file a killed uninstall set aside",
       L"installation_status.xml.1480000000.old", OPERATION_UNINSTALL},
      {"a backup of a status file", L"installation_status.xml.old",
       OPERATION_UNDECIDED},
      {"another file's copy", L"installation_status.xm.1480000000.old",
       OPERATION_UNDECIDED},
      {"the launcher alone", L"launcher.exe", OPERATION_UNDECIDED},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const base::FilePath folder = temp().Append(L"killed");
    // The cases share one path, so the former marker file has to go first. DeleteFile also
    // succeeds for a path that does not exist, which the first round relies on.
    ASSERT_TRUE(base::DeleteFile(folder, /*recursive=*/true));
    ASSERT_TRUE(base::CreateDirectory(folder));
    // The content is the same two bytes for each case, so a decision based on the content could
    // not tell the cases apart. WriteFile returns the number of bytes written.
    ASSERT_EQ(2, base::WriteFile(folder.Append(c.file), "{}", 2));
    for (bool uninstall : {true, false}) {
      std::unique_ptr<Settings> settings =
          MakeSettings(folder, uninstall, /*silent=*/true);
      if (uninstall) {
        // The uninstall's folder is its own executable's; this test's
        // is not an installation.
        settings->SetInstallFolder(folder);
        WaitForStatus(settings.get());
      }
      EXPECT_FALSE(settings->status().existing_installation());
      EXPECT_EQ(uninstall ? c.uninstall : OPERATION_INSTALL,
                settings->operation())
          << uninstall;
      // The leftover is reported for an install as well, although the install then treats the
      // folder as empty. Just the operation differs between the two.
      EXPECT_EQ(c.uninstall == OPERATION_UNINSTALL,
                settings->status().unfinished_job());
    }
  }
}

TEST_F(SettingsTest, FoldersThatCannotBeUsed) {
  // A drive letter that this machine lacks.
  const base::FilePath missing_drive = test::MissingDriveRoot();
  ASSERT_FALSE(missing_drive.empty());
  const base::string16 on_missing_drive =
      missing_drive.Append(L"Zorvi").value();
  // Four ways to fail: characters that a path cannot contain, no drive or share at the start, a
  // drive that does not exist, and a path that leads through a regular file.
  const base::string16 cases[] = {
      L"::not<a>path|",
      L"relative\\folder",
      on_missing_drive,
      temp().Append(L"file.txt").Append(L"below").value(),
  };
  // Turns the parent of the last case into a file, so no folder can be created below it. It has to
  // exist before the loop examines that path.
  ASSERT_EQ(1, base::WriteFile(temp().Append(L"file.txt"), "x", 1));
  for (const base::string16& folder : cases) {
    SCOPED_TRACE(folder);
    base::CommandLine backend(base::FilePath(L"installer.exe"));
    backend.AppendSwitch("backend");
    // The native form passes the wide string through as it is, so the comparison with
    // install_folder() below sees exactly what was given.
    backend.AppendSwitchNative("installfolder", folder);
    std::unique_ptr<Settings> settings = MakeBackendSettings(backend);
    EXPECT_FALSE(settings->status().valid_install_path());
    EXPECT_EQ(OPERATION_UNDECIDED, settings->operation());
    // Kept as given, so that the UI can tell why.
    EXPECT_EQ(folder, settings->install_folder().value());
    // Still nothing is written for the back end but its role.
    base::CommandLine written(base::CommandLine::NO_PROGRAM);
    settings->ToCommandLine(&written, /*suppress_launch=*/false);
    EXPECT_FALSE(written.HasSwitch("installfolder"));
    EXPECT_FALSE(written.HasSwitch("install"));
  }
}

// The log line of a run that cannot start names the switch only for the
// folder that the command line gave.
TEST_F(SettingsTest, SaysWhyNoOperationWasDecided) {
  // The shared end of both messages. What comes before it differs: the first names --installfolder
  // as the source, while the folder set later by a call must not be blamed on the switch.
  const std::string kRelative =
      " is relative: a folder begins with a drive (\"C:\\\") or a network "
      "share (\"\\\\server\\share\\\")";
  base::CommandLine backend(base::FilePath(L"installer.exe"));
  backend.AppendSwitch("backend");
  backend.AppendSwitchNative("installfolder", L"relative\\folder");
  std::unique_ptr<Settings> settings = MakeBackendSettings(backend);
  EXPECT_EQ(
      "The install folder \"relative\\folder\" of --installfolder" + kRelative,
      settings->DescribeUndecidedOperation());

  settings->SetInstallFolder(base::FilePath(L"other"));
  // Read between the request and WaitForStatus, while the result is still on its way. At this
  // point the message must describe neither the old folder nor the new one.
  EXPECT_EQ("The install folder is still being examined",
            settings->DescribeUndecidedOperation());
  EXPECT_EQ(1, WaitForStatus(settings.get()));
  EXPECT_EQ("The install folder \"other\"" + kRelative,
            settings->DescribeUndecidedOperation());
}

// A stand-alone installation on a machine without a ready drive has no
// folder to go to: the line says why, and how to name one. A folder that
// was emptied where a default exists is only empty.
TEST_F(SettingsTest, SaysWhyTheFolderIsEmpty) {
  SetSwitches({{"copyonly", L"2"}});
  // An empty path asks Settings for its default folder. For a stand-alone copy that depends on a
  // ready drive, and the fixture offers none yet.
  std::unique_ptr<Settings> settings = MakeSettings(base::FilePath());
  ASSERT_TRUE(settings->GetFlag(COPY_ONLY));
  ASSERT_TRUE(settings->install_folder().empty());
  EXPECT_EQ(OPERATION_UNDECIDED, settings->operation());
  EXPECT_EQ(
      "The install folder \"\" is empty: no drive is ready for a stand-alone "
      "installation; --installfolder names the folder to install into, as in "
      "--installfolder=\"D:\\Apps\\Zorvi\"",
      settings->DescribeUndecidedOperation());

  // With a ready drive a default exists: the drive's root plus the visible product name. Settings
  // is created anew because the default was looked up when the first one was made.
  drives_.drives.push_back({L'E', DRIVE_REMOVABLE, /*ready=*/true});
  settings = MakeSettings(base::FilePath());
  ASSERT_EQ(base::FilePath(L"E:\\").Append(
                base::UTF8ToWide(GetVisibleProductNameWithChannel())),
            settings->install_folder());
  // Here the folder is emptied by a call although a default was available. The message therefore
  // drops the explanation about drives and the advice on the switch.
  settings->SetInstallFolder(base::FilePath());
  EXPECT_EQ(1, WaitForStatus(settings.get()));
  EXPECT_EQ("The install folder \"\" is empty",
            settings->DescribeUndecidedOperation());
}

TEST_F(SettingsTest, AnotherSpellingOfTheFolderIsTheSameFolder) {
  std::unique_ptr<Settings> settings = MakeTargetSettings();
  ASSERT_EQ(target(), settings->install_folder());
  // Differs from the current folder in letter case and by a trailing separator, neither of which
  // makes it another folder on Windows. A plain string comparison would start a needless
  // examination and replace the spelling that was given first.
  const base::string16 other_spelling =
      base::ToUpperASCII(target().value()) + L"\\";
  settings->SetInstallFolder(base::FilePath(other_spelling));
  // Nothing to wait for, and the folder stays as it was given.
  EXPECT_FALSE(settings->status_pending());
  EXPECT_EQ(target(), settings->install_folder());
}

TEST_F(SettingsTest, OnlyTheNewestFolderRequestIsApplied) {
  std::unique_ptr<Settings> settings = MakeTargetSettings();
  const base::FilePath first = temp().Append(L"first");
  const base::FilePath second = temp().Append(L"second");
  CountingObserver observer;
  settings->AddObserver(&observer);
  settings->SetInstallFolder(first);
  settings->SetInstallFolder(second);
  // Two requests, one result: the examination of the first folder is superseded and must not be
  // reported, or the folder would jump back to it.
  EXPECT_EQ(1, WaitForStatus(settings.get()));
  EXPECT_EQ(second, settings->install_folder());

  // Back to the current folder while another is being examined: the
  // current one wins.
  settings->SetInstallFolder(first);
  settings->SetInstallFolder(second);
  EXPECT_EQ(1, WaitForStatus(settings.get()));
  EXPECT_EQ(second, settings->install_folder());
  // One notification for each of the two rounds. The second round counts as well, although it ends
  // on the folder it started from.
  EXPECT_EQ(2, observer.path_changed);
  settings->RemoveObserver(&observer);
}

TEST_F(SettingsTest, SetModeMovesOnlyADefaultFolder) {
  // The ready drives that a stand-alone copy can go to. The candidates checked below keep this
  // order, E: and then C:, and the first one becomes the default.
  drives_.drives = {{L'E', DRIVE_REMOVABLE, true}, {L'C', DRIVE_FIXED, true}};
  const base::FilePath standalone = base::FilePath(L"E:\\").Append(
      base::UTF8ToWide(GetVisibleProductNameWithChannel()));

  // A folder the user typed stays.
  std::unique_ptr<Settings> typed = MakeTargetSettings();
  // Changing the mode is accepted, but since target() is not the default folder it stays and no
  // new examination starts. SINGLE_PROFILE comes on with the stand-alone mode.
  EXPECT_TRUE(typed->SetMode(MODE_STANDALONE));
  EXPECT_FALSE(typed->status_pending());
  EXPECT_EQ(target(), typed->install_folder());
  EXPECT_EQ(MODE_STANDALONE, typed->mode());
  EXPECT_TRUE(typed->GetFlag(SINGLE_PROFILE));

  // The default folder, spelled otherwise, follows the mode.
  std::unique_ptr<Settings> probe = MakeTargetSettings();
  // Taken from a separate Settings before the mode changes, because the list of candidates depends
  // on the mode.
  const base::FilePath default_folder =
      probe->GetInstallFolderCandidates().front();
  // Lower case with a trailing separator: the folder has to be recognized as the default by what
  // it refers to, not by its spelling. Otherwise it would be taken for a typed folder and stay
  // behind when the mode changes.
  const base::string16 spelled =
      base::ToLowerASCII(default_folder.value()) + L"\\";
  std::unique_ptr<Settings> settings =
      MakeSettings(base::FilePath(spelled), /*uninstall=*/false,
                   /*silent=*/false, /*autoupdate=*/false,
                   /*replace_old_engine=*/false, /*x64_allowed=*/false);
  // Held as spelled, but for the separator after it.
  ASSERT_EQ(base::ToLowerASCII(default_folder.value()),
            settings->install_folder().value());
  EXPECT_TRUE(settings->SetMode(MODE_STANDALONE));
  WaitForStatus(settings.get());
  EXPECT_EQ(standalone, settings->install_folder());
  EXPECT_EQ(
      std::vector<base::FilePath>(
          {standalone, base::FilePath(L"C:\\").Append(standalone.BaseName())}),
      settings->GetInstallFolderCandidates());

  // And back: the current user's default.
  EXPECT_TRUE(settings->SetMode(MODE_CURRENT_USER));
  WaitForStatus(settings.get());
  // SINGLE_PROFILE was turned on by the stand-alone mode and not by a switch, so it goes off again
  // with that mode.
  EXPECT_FALSE(settings->GetFlag(SINGLE_PROFILE));
  EXPECT_EQ(MODE_CURRENT_USER, settings->mode());
  EXPECT_EQ(settings->GetInstallFolderCandidates().front(),
            settings->install_folder());
  EXPECT_TRUE(IsSameFolder(default_folder, settings->install_folder()));
}

// The counterpart to the test above: a value that the user gave by switch is kept when the mode
// changes, while one that merely came with a mode is not.
TEST_F(SettingsTest, SingleProfileSwitchSurvivesSetMode) {
  SetSwitches({{"singleprofile", L"1"}});
  std::unique_ptr<Settings> settings = MakeTargetSettings();
  ASSERT_TRUE(settings->GetFlag(SINGLE_PROFILE));
  EXPECT_TRUE(settings->SetMode(MODE_ALL_USERS));
  EXPECT_TRUE(settings->GetFlag(SINGLE_PROFILE));
  EXPECT_EQ(MODE_ALL_USERS, settings->mode());
}

TEST_F(SettingsTest, WriteStats) {
  base::Lock lock;
  base::DictionaryValue root;
  StatsWriter writer(&root, &lock, base::TimeTicks::Now());
  // The privileged folder is expected for an all-users installation into a folder other than the
  // default. All-users into the default folder gives false, and so does a stand-alone copy into
  // target().
  struct {
    bool admin;
    bool autoupdate;
    bool use_default_folder;
    InstallationMode mode;
    const char* mode_name;
    bool privileged;
  } cases[] = {
      {false, false, true, MODE_CURRENT_USER, "current_user", false},
      {false, true, false, MODE_ALL_USERS, "all_users", true},
      {true, false, true, MODE_ALL_USERS, "all_users", false},
      {false, false, false, MODE_STANDALONE, "standalone", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode_name);
    privileges_.admin = c.admin;
    std::unique_ptr<Settings> settings = MakeSettings(
        target(), /*uninstall=*/false, /*silent=*/false, c.autoupdate);
    // The mode has to be set before the folder, because DefaultInstallFolder below depends on it,
    // and a later SetMode could move a default folder again.
    ASSERT_TRUE(settings->SetMode(c.mode));
    base::FilePath folder = target();
    if (c.use_default_folder) {
      // Spelled otherwise than the default: still the default.
      folder = base::FilePath(
          settings->DefaultInstallFolder(Settings::SOURCE_STANDARD_FOLDER)
              .value() +
          L"\\");
    }
    settings->SetInstallFolder(folder);
    WaitForStatus(settings.get());
    ASSERT_EQ(OPERATION_INSTALL, settings->operation());

    // Removes the former case's values. A key that WriteStats failed to write would otherwise be
    // found with its old content.
    root.Clear();
    settings->WriteStats("settings.", &writer);
    std::string text;
    bool value = false;
    EXPECT_TRUE(root.GetString("settings.installation_mode", &text));
    EXPECT_EQ(c.mode_name, text);
    EXPECT_TRUE(root.GetString("settings.installation_operation", &text));
    EXPECT_EQ("installing", text);
    // The one key without the prefix.
    EXPECT_TRUE(root.GetBooleanWithoutPathExpansion("autoupdate", &value));
    EXPECT_EQ(c.autoupdate, value);
    EXPECT_FALSE(root.GetBoolean("settings.autoupdate", &value));
    EXPECT_TRUE(root.GetBoolean("settings.make_default", &value));
    EXPECT_FALSE(value);
    EXPECT_TRUE(
        root.GetBoolean("settings.using_default_installation_folder", &value));
    EXPECT_EQ(c.use_default_folder, value);
    EXPECT_TRUE(root.GetBoolean("settings.using_privileged_installation_folder",
                                &value));
    EXPECT_EQ(c.privileged, value);
  }

  // Before any folder is decided.
  std::unique_ptr<Settings> undecided =
      MakeSettings(base::FilePath(L"relative"));
  root.Clear();
  // With an empty prefix the keys land at the top level. A relative folder leaves the operation
  // undecided, which is recorded as "invalid" and not left out.
  undecided->WriteStats("", &writer);
  std::string text;
  EXPECT_TRUE(root.GetString("installation_operation", &text));
  EXPECT_EQ("invalid", text);
}

// The front end's Settings, turned into switches and read back the way the
// back end reads them, carry every value the switches carry.
class SettingsHandOverTest : public SettingsTest {
 protected:
  // The feature registry is one object for the whole process. It is copied and replaced by an
  // empty one, since a feature set elsewhere would add a switch to the command line that
  // SwitchesInTheirOrder compares as a whole. TearDown puts the copy back for later tests.
  void SetUp() override {
    SettingsTest::SetUp();
    // Only the features of these tests are passed on.
    saved_features_ = *base::FeatureRegistry::GetInstance();
    *base::FeatureRegistry::GetInstance() = base::FeatureRegistry();
  }

  void TearDown() override {
    *base::FeatureRegistry::GetInstance() = saved_features_;
    SettingsTest::TearDown();
  }

  // The values both sides must agree on for |operation|.
  void ExpectSameValues(const Settings& front,
                        const Settings& back,
                        bool suppress_launch) {
    EXPECT_EQ(front.operation(), back.operation());
    EXPECT_EQ(front.install_folder(), back.install_folder());
    EXPECT_EQ(front.mode(), back.mode());
    // Runs over the whole enum, so a newly added flag is compared without a change here. If it is
    // not handed over by a switch, the test fails until it is either passed on or excluded.
    for (int i = 0; i < SETTINGS_FLAG_COUNT; ++i) {
      const SettingsFlag flag = static_cast<SettingsFlag>(i);
      // Chosen by the front end alone.
      if (flag == INSTALL_ASSISTANT)
        continue;
      bool expected = front.GetFlag(flag);
      // A suppressed launch reaches the back end as launchzorvi "0", so the back end must report
      // false whatever the front end's flag says.
      if (flag == LAUNCH_ZORVI && suppress_launch)
        expected = false;
      // For an uninstallation three flags are compared: UNINSTALL_FLAG, DELETE_PROFILE and SILENT.
      // The operation, folder and mode checked above still have to match.
      if (front.operation() == OPERATION_UNINSTALL && flag != UNINSTALL_FLAG &&
          flag != DELETE_PROFILE && flag != SILENT) {
        continue;
      }
      EXPECT_EQ(expected, back.GetFlag(flag)) << SettingsFlagToString(flag);
    }
    if (front.operation() != OPERATION_UNINSTALL) {
      EXPECT_EQ(front.install_language(), back.install_language());
      EXPECT_EQ(front.profile_folder(), back.profile_folder());
    }
  }

  base::FeatureRegistry saved_features_;
};

// Compares the complete argument list, so a missing, added or moved switch fails. The order is
// that of the writer and not of the input: import-session is given in the middle and written last.
TEST_F(SettingsHandOverTest, SwitchesInTheirOrder) {
  SetSwitches({{"initial-pid", L"1234"},
               {"temp-folder", L"C:\\Temp\\\u0416 x"},
               {"components", L"suite"},
               {"v", L"2"},
               {"server-tracking-data", L"C:\\tracking data"},
               {"import-session", L"1"},
               {"profile-folder", L"D:\\profile"},
               {"language", L"de"},
               {"setdefaultbrowser", L"1"},
               {"enable-stats", L"0"}});
  base::FeatureRegistry::GetInstance()->Register("installer-test-feature",
                                                 false, true);
  // Setting the feature through a reader is what makes it appear as --with-feature in the output.
  // The hand-over passes on what was set for a feature.
  base::CommandLine with_feature(base::FilePath(L"installer.exe"));
  with_feature.AppendSwitchNative("with-feature:installer-test-feature", L"on");
  base::FeatureRegistry::GetInstance()->ApplyReader(
      base::CommandLineFeatureReader(&with_feature));

  std::unique_ptr<Settings> settings =
      MakeSettings(target(), /*uninstall=*/false, /*silent=*/true,
                   /*autoupdate=*/true, /*replace_old_engine=*/true);
  ASSERT_EQ(OPERATION_INSTALL, settings->operation());
  base::CommandLine written(base::FilePath(L"backend.exe"));
  settings->ToCommandLine(&written, /*suppress_launch=*/true);
  // Some entries are derived from others. The lone enable-stats "0" yields both statistics
  // switches as 0, suppress_launch yields --launchzorvi=0, and replace_old_engine yields
  // --replacebrimelinstallation. The mode and shortcut switches are written out even at their
  // defaults, so the back end does not have to choose defaults of its own.
  const base::CommandLine::StringVector expected = {
      L"backend.exe",
      L"--backend",
      L"--silent",
      L"--initial-pid=1234",
      L"--temp-folder=C:\\Temp\\\u0416 x",
      L"--components=suite",
      L"--v=2",
      L"--install",
      L"--autoupdate",
      L"--import-browser-data=1",
      L"--enable-stats=0",
      L"--enable-installer-stats=0",
      L"--launchzorvi=0",
      L"--installfolder=" + target().value(),
      L"--profile-folder=D:\\profile",
      L"--language=de",
      L"--singleprofile=0",
      L"--copyonly=0",
      L"--allusers=0",
      L"--replace32bitwith64bit=0",
      L"--setdefaultbrowser=1",
      L"--startmenushortcut=1",
      L"--desktopshortcut=1",
      L"--quicklaunchshortcut=1",
      L"--pintotaskbar=1",
      L"--replacebrimelinstallation",
      L"--server-tracking-data=C:\\tracking data",
      L"--with-feature:installer-test-feature=on",
      L"--import-session=1",
  };
  EXPECT_EQ(expected, written.argv());

  // Nothing but the role while the operation is undecided.
  std::unique_ptr<Settings> undecided =
      MakeSettings(base::FilePath(L"relative"));
  // The process-level switches, such as initial-pid and temp-folder, are passed on even now. Those
  // that belong to an installation, such as server-tracking-data and import-session, are held back
  // although they were given.
  base::CommandLine nothing(base::FilePath(L"backend.exe"));
  undecided->ToCommandLine(&nothing, /*suppress_launch=*/false);
  EXPECT_EQ(base::CommandLine::StringVector(
                {L"backend.exe", L"--backend", L"--initial-pid=1234",
                 L"--temp-folder=C:\\Temp\\\u0416 x", L"--components=suite",
                 L"--v=2"}),
            nothing.argv());
}

// Each case builds a front end, changes it through its setters, writes its switches, builds a back
// end from them and compares the two. The folder names would be damaged by a narrow conversion or
// by missing quotes, so such an error shows up as a different folder.
TEST_F(SettingsHandOverTest, EveryOperation) {
  // Outside the ANSI code page, with blanks.
  const base::FilePath fresh = temp().Append(L"Zorvi \u0416\u4e2d\u2603 new");
  const base::FilePath installed =
      temp().Append(L"Zorvi \u0416\u4e2d installed");
  MakeExistingInstallation(installed);
  // A 32-bit installation for all users, which an all-users installation
  // replaces unless the user says otherwise.
  InstallLog log_32_bit;
  log_32_bit.all_users = true;
  MakeInstallation(program_files_x86().Append(
                       base::UTF8ToWide(GetVisibleProductNameWithChannel())),
                   log_32_bit, IMAGE_FILE_MACHINE_I386);
  enum Change {
    NO_CHANGE,
    OPTIONS_CHANGED,
    STANDALONE,
    ALL_USERS,
    ALL_USERS_KEEPING_32_BIT,
  };
  const struct {
    const char* name;
    base::FilePath folder;
    bool uninstall;
    Change change;
    bool suppress_launch;
    InstallationOperation operation;
  } cases[] = {
      {"install with the defaults", fresh, false, NO_CHANGE, false,
       OPERATION_INSTALL},
      {"install with changed options", fresh, false, OPTIONS_CHANGED, true,
       OPERATION_INSTALL},
      {"install a stand-alone copy", fresh, false, STANDALONE, false,
       OPERATION_INSTALL},
      {"install for all users", fresh, false, ALL_USERS, false,
       OPERATION_INSTALL},
      {"install for all users keeping the 32-bit installation", fresh, false,
       ALL_USERS_KEEPING_32_BIT, false, OPERATION_INSTALL},
      {"upgrade", installed, false, NO_CHANGE, false, OPERATION_UPGRADE},
      {"upgrade with changed options", installed, false, OPTIONS_CHANGED, true,
       OPERATION_UPGRADE},
      {"uninstall", installed, true, NO_CHANGE, false, OPERATION_UNINSTALL},
      {"uninstall keeping the profile", installed, true, OPTIONS_CHANGED, false,
       OPERATION_UNINSTALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The deleteuserprofile switch starts the uninstall case with DELETE_PROFILE on, so the later
    // SetDeleteProfile(false) is a real change that has to win over the switch. In the install and
    // upgrade cases it has no effect.
    SetSwitches(c.change == OPTIONS_CHANGED
                    ? Switches({{"profile-folder", L"D:\\\u0416 profile"},
                                {"deleteuserprofile", L"1"}})
                    : Switches());
    std::unique_ptr<Settings> front =
        MakeSettings(c.uninstall ? base::FilePath() : c.folder, c.uninstall,
                     /*silent=*/c.suppress_launch);
    if (c.uninstall) {
      // The front end of an uninstallation runs from the installation.
      front->SetInstallFolder(c.folder);
      WaitForStatus(front.get());
    }
    switch (c.change) {
      case NO_CHANGE:
        break;
      case OPTIONS_CHANGED:
        if (c.uninstall) {
          ASSERT_TRUE(front->SetDeleteProfile(false));
          break;
        }
        ASSERT_TRUE(front->SetImportBrowserData(false));
        ASSERT_TRUE(front->SetEnableZorviStats(false));
        ASSERT_TRUE(front->SetDefaultBrowser(true));
        ASSERT_TRUE(front->SetFlag(DESKTOP_SHORTCUT, false));
        ASSERT_TRUE(front->SetFlag(PINNED_SHORTCUT, false));
        ASSERT_TRUE(front->SetFlag(LAUNCH_ZORVI, false));
        front->SetInstallLanguage(L"nb");
        break;
      case STANDALONE:
        ASSERT_TRUE(front->SetMode(MODE_STANDALONE));
        break;
      case ALL_USERS:
        ASSERT_TRUE(front->SetMode(MODE_ALL_USERS));
        // Comes on with the all-users mode because the 32-bit installation above is found.
        EXPECT_TRUE(front->GetFlag(REPLACE_32_BIT_WITH_64_BIT));
        break;
      case ALL_USERS_KEEPING_32_BIT:
        ASSERT_TRUE(front->SetMode(MODE_ALL_USERS));
        // The refusal has to be written out as "0". If the switch were left out, the back end
        // would find the same 32-bit installation and turn the flag on by default.
        ASSERT_TRUE(front->SetReplace32BitWith64Bit(false));
        break;
    }
    // No wait is needed after SetMode, because the folders of these cases are not defaults and
    // stay in place. If one did move, this would stop the test before it compares unfinished
    // values.
    ASSERT_FALSE(front->status_pending());
    ASSERT_EQ(c.operation, front->operation());

    base::CommandLine written(base::FilePath(L"installer.exe"));
    front->ToCommandLine(&written, c.suppress_launch);
    EXPECT_EQ(c.operation != OPERATION_UNINSTALL, written.HasSwitch("install"));
    EXPECT_EQ(c.operation == OPERATION_UNINSTALL,
              written.HasSwitch("uninstall"));
    // An upgrade keeps the kind of the installation: none of its switches.
    for (const char* kind :
         {"singleprofile", "copyonly", "allusers", "replace32bitwith64bit"}) {
      // A stand-alone installation writes copyonly and singleprofile but neither allusers nor
      // replace32bitwith64bit, which do not apply to it. Other new installations write all four.
      // The std::string makes the comparison one of text, since kind is a plain pointer.
      EXPECT_EQ(
          c.operation == OPERATION_INSTALL &&
              (c.change != STANDALONE || kind == std::string("copyonly") ||
               kind == std::string("singleprofile")),
          written.HasSwitch(kind))
          << kind;
    }
    std::unique_ptr<Settings> back = MakeBackendSettings(written);
    if (c.uninstall) {
      // The back end of an uninstallation, too, runs from the installation.
      back->SetInstallFolder(c.folder);
      WaitForStatus(back.get());
    }
    ExpectSameValues(*front, *back, c.suppress_launch);
  }
}

}  // namespace
}  // namespace installer
