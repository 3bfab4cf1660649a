/*
 * Checks the choice of the default install folder, the ranking of drives for stand-alone copies
 * and the search for replaceable 32-bit installations. One test asks the machine's real drives;
 * the others use a fixture that supplies drives, registry values, folders and privileges. Tests of
 * a Settings object prepare these first and create the object afterwards, because it keeps the
 * drive list, the recorded folders and the installations found as members. The static lookups are
 * called directly. Tables of cases cover the combinations, with the case named in the failure
 * output.
 */
#include <windows.h>

#include <knownfolders.h>

#include <memory>
#include <string>
#include <vector>

#include "base/base_paths_win.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installer_entry.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/known_folders.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// With the three bits set, the result shows which source takes precedence and not merely which one
// is permitted.
const int kAllSources = Settings::SOURCE_COMMAND_LINE |
                        Settings::SOURCE_REGISTRY |
                        Settings::SOURCE_STANDARD_FOLDER;

// Built from the same branding call as the code under test, so the expectations hold for whatever
// product name and channel the build has.
base::string16 ProductFolderName() {
  return base::UTF8ToWide(GetVisibleProductNameWithChannel());
}

// Composes a candidate as ListStandalonePaths() does: OnDrive(L'E') is the product's folder
// directly below E:\.
base::FilePath OnDrive(wchar_t letter) {
  const wchar_t root[] = {letter, L':', L'\\', L'\0'};
  return base::FilePath(root).Append(ProductFolderName());
}

// Mirrors the two newer value names that ReadLastInstallPath() composes; a stream called "S" gives
// "Last S Install Path x64" for x64. The oldest name has another form and is spelled out where it
// is needed.
base::string16 LastInstallPathName(const std::string& stream, bool x64) {
  return L"Last " + base::UTF8ToWide(stream) + L" Install Path" +
         (x64 ? L" x64" : L"");
}

// The system's answers, as far as this machine has drives: the system drive
// is a fixed disk, a letter without a drive is neither ready nor typed.
TEST(SystemDrivesTest, SystemDriveAndMissingDrive) {
  // No override is active in this plain test, so this is the enumerator that asks Windows.
  DriveEnumerator* drives = GetDriveEnumerator();
  const DWORD mask = drives->GetLogicalDriveMask();
  // C is bit 2, a mask value of 4. The test assumes that the machine's system drive is C and stops
  // here if there is no such drive.
  ASSERT_TRUE(mask & (1u << (L'C' - L'A')));
  EXPECT_EQ(static_cast<UINT>(DRIVE_FIXED), drives->GetDriveType(L'C'));
  wchar_t missing = 0;
  // Searches from Z down to D, since high letters are the likeliest to be free, and stops at the
  // first letter whose bit is clear.
  for (wchar_t letter = L'Z'; letter > L'C' && !missing; --letter) {
    if (!(mask & (1u << (letter - L'A'))))
      missing = letter;
  }
  // A machine using every letter from D to Z offers nothing to test the missing drive with.
  ASSERT_NE(0, missing);
  EXPECT_FALSE(drives->IsDriveReady(missing));
  EXPECT_EQ(static_cast<UINT>(DRIVE_NO_ROOT_DIR),
            drives->GetDriveType(missing));
}

// Adds to the shared fixture a short way to make Settings in which only the permission for 64-bit
// installs varies.
class DefaultFoldersTest : public test::SettingsTest {
 protected:
  // Settings of a standard user, in a folder of the test's own so that no
  // default folder is examined.
  std::unique_ptr<Settings> MakeUserSettings(bool x64_allowed) {
    // The folder is named explicitly and the remaining switches are off, so a test's result
    // depends on what it prepared itself.
    return MakeSettings(temp().Append(L"chosen"), /*uninstall=*/false,
                        /*silent=*/false, /*autoupdate=*/false,
                        /*replace_old_engine=*/false, x64_allowed);
  }
};

// Runs fake drives through the ranking and compares the whole list, so a wrong order fails as
// surely as a missing or surplus drive.
TEST_F(DefaultFoldersTest, StandaloneDrivesRankRemovableFirst) {
  const UINT kRemovable = DRIVE_REMOVABLE, kFixed = DRIVE_FIXED,
             kRemote = DRIVE_REMOTE, kRam = DRIVE_RAMDISK, kCdRom = DRIVE_CDROM,
             kUnknown = DRIVE_UNKNOWN, kNoRoot = DRIVE_NO_ROOT_DIR;
  // In the first row the ranks are C 3, D 5 and E 0. Sorting gives E, C, D, and the cut at rank 5
  // drops D. In the row of unusable drives D has 5 and X has 6: D stays because it is first, and X
  // is cut.
  struct {
    const char* name;
    std::vector<test::FakeDrives::Drive> drives;
    std::vector<base::FilePath> expected;
  } cases[] = {
      {"stick, disk, then a CD-ROM that is dropped",
       {{L'C', kFixed, true}, {L'D', kCdRom, true}, {L'E', kRemovable, true}},
       {OnDrive(L'E'), OnDrive(L'C')}},
      {"every usable kind",
       {{L'C', kFixed, true},
        {L'E', kRemovable, true},
        {L'F', kRemote, true},
        {L'G', kRam, true}},
       {OnDrive(L'E'), OnDrive(L'F'), OnDrive(L'C'), OnDrive(L'G')}},
      {"drives of one rank keep their letter order",
       {{L'F', kRemovable, true}, {L'E', kRemovable, true}},
       {OnDrive(L'E'), OnDrive(L'F')}},
      {"a drive without its medium is skipped",
       {{L'C', kFixed, true}, {L'E', kRemovable, false}},
       {OnDrive(L'C')}},
      {"the best drive stays even when it is unusable",
       {{L'D', kCdRom, true}, {L'X', kUnknown, true}},
       {OnDrive(L'D')}},
      {"unusable drives after a usable one are dropped",
       {{L'C', kFixed, true},
        {L'D', kCdRom, true},
        {L'X', kUnknown, true},
        {L'Y', kNoRoot, true}},
       {OnDrive(L'C')}},
      {"no drive at all", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede the creation of the Settings, which lists the drives once and keeps the result.
    drives_.drives = c.drives;
    std::unique_ptr<Settings> settings =
        MakeUserSettings(/*x64_allowed=*/false);
    EXPECT_EQ(c.expected, settings->standalone_candidates());
    // The stand-alone default is the head of the same list, or an empty path when no drive was
    // found.
    EXPECT_EQ(c.expected.empty() ? base::FilePath() : c.expected.front(),
              settings->GetDefaultInstallFolder(
                  Settings::SOURCE_STANDARD_FOLDER, /*x64=*/false,
                  /*all_users=*/false, /*standalone=*/true));
  }
}

TEST_F(DefaultFoldersTest, DefaultFolderPerSourceAndMode) {
  // A single ready drive makes the stand-alone answer unambiguous: it can only be E.
  drives_.drives = {{L'E', DRIVE_REMOVABLE, true}};
  const base::FilePath registry_x86 = temp().Append(L"registry x86");
  const base::FilePath registry_x64 = temp().Append(L"registry x64");
  // Each architecture gets a different folder, so a mix-up of the two values would show. They are
  // written before the Settings exists, because GetDefaultInstallFolder() answers from members and
  // does not read the registry itself.
  ASSERT_TRUE(CompanyValue(LastInstallPathName(GetStreamName(), false))
                  ->Set(registry_x86.value()));
  ASSERT_TRUE(CompanyValue(LastInstallPathName(GetStreamName(), true))
                  ->Set(registry_x64.value()));
  const base::FilePath given = temp().Append(L"given");
  std::unique_ptr<Settings> settings = MakeSettings(given);
  const base::string16 name = ProductFolderName();

  const int kRegistryAndStandard =
      Settings::SOURCE_REGISTRY | Settings::SOURCE_STANDARD_FOLDER;
  const int kStandard = Settings::SOURCE_STANDARD_FOLDER;
  // Every row is asked of the same Settings, which has a command line folder and both registry
  // folders. The expected path therefore depends on the four arguments alone. In the row with just
  // the registry and stand-alone set, the registry is skipped and no standard folder is permitted,
  // so the result is empty.
  struct {
    int sources;
    bool x64;
    bool all_users;
    bool standalone;
    base::FilePath expected;
  } cases[] = {
      {kAllSources, true, true, false, given},
      {kAllSources, false, false, true, given},
      {Settings::SOURCE_COMMAND_LINE, false, false, false, given},
      {kRegistryAndStandard, false, true, false, registry_x86},
      {kRegistryAndStandard, true, false, false, registry_x64},
      // A stand-alone copy never comes from the registry.
      {kRegistryAndStandard, false, false, true, OnDrive(L'E')},
      {kStandard, false, true, false, program_files_x86().Append(name)},
      {kStandard, true, true, false, program_files_x64().Append(name)},
      {kStandard, false, false, false, user_program_files().Append(name)},
      {kStandard, true, false, false,
       user_program_files().Append(name + L" x64")},
      {kStandard, true, false, true, OnDrive(L'E')},
      // All users is tested before stand-alone.
      {kStandard, false, true, true, program_files_x86().Append(name)},
      {Settings::SOURCE_REGISTRY, false, false, true, base::FilePath()},
      {0, true, true, false, base::FilePath()},
  };
  // The arguments are printed on failure because these rows have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, settings->GetDefaultInstallFolder(
                              c.sources, c.x64, c.all_users, c.standalone))
        << c.sources << " x64 " << c.x64 << " all users " << c.all_users
        << " standalone " << c.standalone;
  }
  // The Settings' own choice: the folder given, the current user's on x64.
  EXPECT_EQ(given, settings->install_folder());
  // Limiting the sources to the standard folder keeps the given folder from answering, so the
  // result reveals the mode and architecture the Settings chose.
  EXPECT_EQ(user_program_files().Append(name + L" x64"),
            settings->DefaultInstallFolder(kStandard));
}

TEST_F(DefaultFoldersTest, PerUserFolderWhereTheSystemLacksUserProgramFiles) {
  base::FilePath local_app_data;
  // The real folder is needed because the expected fallback is built below it.
  ASSERT_TRUE(
      base::PathService::Get(base::DIR_LOCAL_APP_DATA, &local_app_data));
  std::unique_ptr<Settings> settings = MakeUserSettings(/*x64_allowed=*/false);
  const base::string16 name = ProductFolderName();
  // The per-user folder is looked up on every call and not stored, so one Settings can be asked
  // both before and after the lookup is overridden.
  auto per_user_default = [&settings]() {
    return settings->GetDefaultInstallFolder(Settings::SOURCE_STANDARD_FOLDER,
                                             /*x64=*/false,
                                             /*all_users=*/false,
                                             /*standalone=*/false);
  };

  // A system that knows the folder: its answer.
  EXPECT_EQ(user_program_files().Append(name), per_user_default());

  // One that does not answers the local application data folder itself;
  // the programs go below it, where Windows puts per-user programs.
  ScopedKnownFolderPathForTesting unknown(FOLDERID_UserProgramFiles,
                                          base::FilePath());
  const base::FilePath folder = per_user_default();
  // Compares the folders themselves and not their spelling, in the way the code under test
  // recognises the fallback.
  EXPECT_TRUE(
      IsSameFolder(local_app_data.Append(L"Programs").Append(name), folder))
      << folder.value();
}

TEST_F(DefaultFoldersTest, LastInstallPathValuesInOrder) {
  const std::string stream = GetStreamName();
  const std::string channel = GetChannelStreamName();
  // The last row expects the oldest name to be ignored, which does not hold in a Stable build.
  ASSERT_NE(CHANNEL_STABLE, kReleaseChannel);
  // Each row lists the values to write, then the folder expected for x86 and for x64. The second
  // row writes the channel's value first, to show that precedence comes from the names and not
  // from the order of writing. In the fourth, x86 falls back to the channel because the stream has
  // only an x64 value.
  struct {
    const char* name;
    std::vector<std::pair<base::string16, base::string16>> values;
    base::string16 x86;
    base::string16 x64;
  } cases[] = {
      {"nothing recorded", {}, L"", L""},
      {"the stream's name wins over the channel's",
       {{LastInstallPathName(channel, false), L"C:\\channel"},
        {LastInstallPathName(stream, false), L"C:\\stream"}},
       L"C:\\stream",
       L""},
      {"the channel's name alone",
       {{LastInstallPathName(channel, false), L"C:\\channel"},
        {LastInstallPathName(channel, true), L"C:\\channel x64"}},
       L"C:\\channel",
       L"C:\\channel x64"},
      {"each architecture has its own values",
       {{LastInstallPathName(stream, true), L"C:\\stream x64"},
        {LastInstallPathName(channel, false), L"C:\\channel"}},
       L"C:\\channel",
       L"C:\\stream x64"},
      // Only the Stable channel reads the oldest name.
      {"the oldest name outside the Stable channel",
       {{L"Last install path", L"C:\\old"}},
       L"",
       L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds the values in place until both reads are done. They are released at the end of each
    // pass, so one row's values cannot answer for the next.
    std::vector<std::unique_ptr<test::ScopedRegistryValueForTesting>> written;
    for (const auto& value : c.values) {
      written.push_back(std::make_unique<test::ScopedRegistryValueForTesting>(
          HKEY_CURRENT_USER, GetCompanyRegistryKey(), value.first));
      ASSERT_TRUE(written.back()->Set(value.second));
    }
    EXPECT_EQ(c.x86, Settings::ReadLastInstallPath(/*x64=*/false).value());
    EXPECT_EQ(c.x64, Settings::ReadLastInstallPath(/*x64=*/true).value());
  }
  // With the scoped values gone, nothing written by the rows may remain.
  EXPECT_TRUE(Settings::ReadLastInstallPath(/*x64=*/false).empty());
}

// However the folder was stored or given, the Settings take it in one form:
// the last install path ends in a separator and older versions stored more,
// a command line or the wizard's box may end in one or spell it with "/".
// The folder they hold, hand on to the back end and write into the
// registry rows is the folder itself.
TEST_F(DefaultFoldersTest, EveryInputOfTheFolderInOneForm) {
  const base::FilePath folder = temp().Append(L"Zorvi Folder");
  const base::FilePath other = temp().Append(L"other");
  // The plain path, one trailing backslash, three of them, and a trailing slash must all come out
  // equal to the first.
  const base::string16 spellings[] = {
      folder.value(),
      folder.value() + L"\\",
      folder.value() + L"\\\\\\",
      folder.value() + L"/",
  };
  for (const base::string16& spelling : spellings) {
    SCOPED_TRACE(spelling);
    // The registry's last install path.
    for (bool x64 : {false, true}) {
      // Both architectures are written, as the Settings below is asked for its x64 folder while
      // the static lookup is checked for each.
      ASSERT_TRUE(CompanyValue(LastInstallPathName(GetStreamName(), x64))
                      ->Set(spelling));
      EXPECT_EQ(folder, Settings::ReadLastInstallPath(x64));
    }
    // No folder is given, so the install folder has to come from the registry value just written.
    std::unique_ptr<Settings> settings = MakeSettings(base::FilePath());
    EXPECT_EQ(folder, settings->GetDefaultInstallFolder(
                          Settings::SOURCE_REGISTRY, /*x64=*/true,
                          /*all_users=*/false, /*standalone=*/false));
    EXPECT_EQ(folder, settings->install_folder());
    base::CommandLine backend(base::FilePath(L"installer.exe"));
    // Checks what is handed to the back end separately, since a correct member could still be
    // written out in another form.
    settings->ToCommandLine(&backend, /*suppress_launch=*/true);
    EXPECT_EQ(folder, backend.GetSwitchValuePath(kInstallFolderSwitch));

    // The wizard's box.
    settings->SetInstallFolder(other);
    WaitForStatus(settings.get());
    // Proves that the folder really moved away. Otherwise the check after the next change could
    // pass on the value left from the registry.
    ASSERT_EQ(other, settings->install_folder());
    settings->SetInstallFolder(spelling);
    // The status is awaited after each change, before the folder is read.
    WaitForStatus(settings.get());
    EXPECT_EQ(folder, settings->install_folder());

    // The command line, and the folder an older version's autoupdate
    // passes as the last token.
    settings = MakeSettings(base::FilePath(spelling));
    // Permits the command line alone, so the registry value, which names the same folder, cannot
    // hide a failure.
    EXPECT_EQ(folder, settings->GetDefaultInstallFolder(
                          Settings::SOURCE_COMMAND_LINE, /*x64=*/true,
                          /*all_users=*/false, /*standalone=*/false));
    EXPECT_EQ(folder, settings->install_folder());
    base::CommandLine autoupdate(base::FilePath(L"installer.exe"));
    autoupdate.AppendSwitchNative(kInstallFolderSwitch, L"");
    autoupdate.AppendSwitch(kAutoupdateSwitch);
    // The folder travels as a loose argument and not as the switch's value, so
    // RecoverInstallFolder() has to find it there and clean it as well.
    autoupdate.AppendArgNative(spelling);
    EXPECT_EQ(folder, RecoverInstallFolder(autoupdate));
  }
}

// With both arguments false the log describes an installation for the current user. The version is
// set so that a test can tell a loaded log from a fresh one.
InstallLog LogOfKind(bool all_users, bool copy_only) {
  InstallLog log;
  log.all_users = all_users;
  log.copy_only = copy_only;
  log.version = "1.0.0.0";
  return log;
}

// Starts from a complete installation that is accepted, then spoils one condition at a time so
// that each refusal has a single cause.
TEST_F(DefaultFoldersTest, WhatCountsAsA32BitInstallation) {
  const base::FilePath folder = temp().Append(L"32-bit");
  InstallLog log = LogOfKind(/*all_users=*/true, /*copy_only=*/false);
  MakeInstallation(folder, log, IMAGE_FILE_MACHINE_I386);
  InstallLog loaded;
  EXPECT_TRUE(Settings::IsExisting32BitInstallation(folder, &loaded));
  // The log must be filled on success, because the search reads its flags to choose a slot.
  EXPECT_TRUE(loaded.all_users);
  EXPECT_EQ("1.0.0.0", loaded.version);

  const base::FilePath x64 = temp().Append(L"64-bit");
  // The same log with a 64-bit launcher: the executable decides, not what the log says.
  MakeInstallation(x64, log, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_FALSE(Settings::IsExisting32BitInstallation(x64, &loaded));

  const base::FilePath no_launcher = temp().Append(L"no launcher");
  MakeInstallation(no_launcher, log, IMAGE_FILE_MACHINE_I386);
  // The folder and its log remain, so just the missing launcher can cause the refusal.
  ASSERT_TRUE(base::DeleteFile(no_launcher.Append(L"launcher.exe"), false));
  EXPECT_FALSE(Settings::IsExisting32BitInstallation(no_launcher, &loaded));

  const base::FilePath no_log = temp().Append(L"no log");
  MakeInstallation(no_log, log, IMAGE_FILE_MACHINE_I386);
  ASSERT_TRUE(
      base::DeleteFile(no_log.Append(kInstallationStatusFileName), false));
  EXPECT_FALSE(Settings::IsExisting32BitInstallation(no_log, &loaded));

  const base::FilePath bad_log = temp().Append(L"bad log");
  MakeInstallation(bad_log, log, IMAGE_FILE_MACHINE_I386);
  // The file exists, so the refusal has to come from loading it. WriteFile() returns the number of
  // bytes written, here the three characters of the text.
  ASSERT_EQ(3, base::WriteFile(bad_log.Append(kInstallationStatusFileName),
                               "<a>", 3));
  EXPECT_FALSE(Settings::IsExisting32BitInstallation(bad_log, &loaded));

  EXPECT_FALSE(Settings::IsExisting32BitInstallation(temp().Append(L"missing"),
                                                     &loaded));
  // This path exists but is a file, which tells the directory test apart from a plain test for
  // existence.
  EXPECT_FALSE(Settings::IsExisting32BitInstallation(
      folder.Append(kInstallationStatusFileName), &loaded));
  EXPECT_FALSE(
      Settings::IsExisting32BitInstallation(base::FilePath(), &loaded));
}

TEST_F(DefaultFoldersTest, Existing32BitInstallationsFillTheirSlots) {
  enum Kind { NONE, ALL_USERS, CURRENT_USER, STANDALONE };
  // The values double as indexes into folders and kinds below, so the order must match in all
  // three places. NOWHERE is 0 and selects the empty path, which is exactly what an unfilled slot
  // returns.
  enum Where { NOWHERE, REGISTRY, ALL_USERS_FOLDER, CURRENT_USER_FOLDER };
  // The first three columns say what is installed in each place, the last two where each slot must
  // point. In "one of each" the registry's folder takes the all-users slot, the second all-users
  // copy finds it filled, and the per-user folder supplies the other slot.
  struct {
    const char* name;
    Kind registry;
    Kind all_users_folder;
    Kind current_user_folder;
    Where all_users_slot;
    Where current_user_slot;
  } cases[] = {
      {"all users in Program Files", NONE, ALL_USERS, NONE, ALL_USERS_FOLDER,
       NOWHERE},
      {"the registry's folder wins", CURRENT_USER, NONE, CURRENT_USER, NOWHERE,
       REGISTRY},
      {"a stand-alone copy is no candidate", STANDALONE, NONE, CURRENT_USER,
       NOWHERE, CURRENT_USER_FOLDER},
      {"one of each", ALL_USERS, ALL_USERS, CURRENT_USER, REGISTRY,
       CURRENT_USER_FOLDER},
      {"a per-user installation in Program Files", NONE, CURRENT_USER,
       CURRENT_USER, NOWHERE, ALL_USERS_FOLDER},
      {"the per-user folder holds only per-user installations", NONE, NONE,
       ALL_USERS, NOWHERE, NOWHERE},
  };
  const base::string16 name = ProductFolderName();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's registry installation, which would otherwise still be found.
    ASSERT_TRUE(base::DeleteFile(temp().Append(L"installs"), true));
    const base::FilePath folders[] = {
        base::FilePath(),
        temp().Append(L"installs").Append(L"registry"),
        program_files_x86().Append(name),
        user_program_files().Append(name),
    };
    // These two lie outside the folder deleted above and are cleared separately.
    ASSERT_TRUE(base::DeleteFile(folders[ALL_USERS_FOLDER], true));
    ASSERT_TRUE(base::DeleteFile(folders[CURRENT_USER_FOLDER], true));
    // The leading NONE keeps the indexes in step with Where.
    const Kind kinds[] = {NONE, c.registry, c.all_users_folder,
                          c.current_user_folder};
    // Starts after NOWHERE, which has no folder to install into.
    for (int where = REGISTRY; where <= CURRENT_USER_FOLDER; ++where) {
      if (kinds[where] == NONE)
        continue;
      MakeInstallation(
          folders[where],
          LogOfKind(kinds[where] == ALL_USERS, kinds[where] == STANDALONE),
          IMAGE_FILE_MACHINE_I386);
    }
    // Written even when the row installs nothing there. The recorded folder is then missing on
    // disk, and the search has to pass over it.
    ASSERT_TRUE(CompanyValue(LastInstallPathName(GetStreamName(), false))
                    ->Set(folders[REGISTRY].value()));

    // An administrator chooses all users by default.
    privileges_.admin = true;
    // Created after the installations, because the search result is kept in the object. 64-bit
    // installs must be permitted, or there would be no search.
    std::unique_ptr<Settings> settings = MakeUserSettings(/*x64_allowed=*/true);
    ASSERT_TRUE(settings->GetFlag(ALL_USERS_FLAG));
    EXPECT_EQ(folders[c.all_users_slot],
              settings->GetExisting32BitInstallFolder());
    // The replace flag has to follow the slot of the current mode: set when there is a folder to
    // replace, clear when there is none.
    EXPECT_EQ(c.all_users_slot != NOWHERE,
              settings->GetFlag(REPLACE_32_BIT_WITH_64_BIT));
    // The same object is switched to the current user, which shows that both slots were filled by
    // one search and the mode merely selects between them.
    ASSERT_TRUE(settings->SetAllUsers(false));
    EXPECT_EQ(folders[c.current_user_slot],
              settings->GetExisting32BitInstallFolder());
    EXPECT_EQ(c.current_user_slot != NOWHERE,
              settings->GetFlag(REPLACE_32_BIT_WITH_64_BIT));
    // A stand-alone copy replaces nothing.
    ASSERT_TRUE(settings->SetCopyOnly(true));
    // Holds even in the rows where a slot is filled, since the mode is tested before the slots are
    // read.
    EXPECT_TRUE(settings->GetExisting32BitInstallFolder().empty());
    EXPECT_FALSE(settings->GetFlag(REPLACE_32_BIT_WITH_64_BIT));

    // Without 64-bit installations nothing is searched.
    std::unique_ptr<Settings> x86 = MakeUserSettings(/*x64_allowed=*/false);
    // The installations are still on disk, so the empty answer comes from the architecture and not
    // from a lack of candidates.
    EXPECT_TRUE(x86->GetExisting32BitInstallFolder().empty());
  }
}

}  // namespace
}  // namespace installer
