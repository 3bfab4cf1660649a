/*
 * Checks the object that describes one installation: how its folder is found, what its prefs and
 * its install log say, where its data lies, and whether a registered handler belongs to it. The
 * main fixture gives a test a fresh temporary folder, and the test puts prefs or a status file
 * there before it builds the InstallationImpl that has to read them. A second fixture adds
 * registry keys named after the running test and deletes them before and after. The remaining
 * tests need no folder: they check the elevation decision against faked privilege queries, the
 * placeholder names, and the one instance that threads share until the at-exit manager deletes it.
 */
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/install_folder.h"

#include <windows.h>

#include <memory>
#include <string>

#include "base/at_exit.h"
#include "base/files/file_util.h"
#include "base/message_loop/message_loop.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_path_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/threading/simple_thread.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/scoped_com_initializer.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/status.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The user is an administrator with an elevated token, one with a limited
// token under User Account Control (an administrator only through the
// linked token), or a standard user.
enum class User { kElevatedAdmin, kLimitedAdmin, kStandard };

// Answers the administrator question as such a user's token would.
class FakePrivilegeQueries : public PrivilegeQueries {
 public:
  explicit FakePrivilegeQueries(User user) : user_(user) {}

  // A limited administrator is one only when the linked token is looked at: kLimitedAdmin answers
  // false for false and true for true, while kStandard answers false to both.
  bool IsUserAdmin(bool check_linked_token) override {
    return user_ == User::kElevatedAdmin ||
           (user_ == User::kLimitedAdmin && check_linked_token);
  }
  // Grants whatever is asked, so rows of the elevation table can differ only through the
  // administrator answer and the arguments passed in.
  bool HasAccess(const base::string16& object_name,
                 SE_OBJECT_TYPE object_type,
                 ACCESS_MASK desired_access) override {
    return true;
  }

 private:
  // Fixed for the life of the fake; each row of the table builds a fake of its own.
  const User user_;
};

// Holds what a test of one installation needs: COM, a temporary folder that is deleted afterwards,
// and an empty install folder inside it.
class InstallationTest : public testing::Test {
 protected:
  // A failed assertion here is fatal, and gtest then skips the test body, so the tests can rely on
  // the folder being there.
  void SetUp() override {
    // The install log is XML read and written through COM.
    ASSERT_TRUE(com_.Succeeded());
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // One level below the temporary folder, so that a test can put other folders, such as the
    // roaming and local ones, beside the install folder instead of inside it.
    folder_ = temp_dir_.GetPath().Append(L"Zorvi");
    ASSERT_TRUE(base::CreateDirectory(folder_));
  }

  // Replaces the whole prefs file, which lets a loop call it once per case. WriteFile returns the
  // number of bytes written, so a short write fails too. A failed assertion leaves only this
  // helper, not the calling test.
  void WritePrefs(const std::string& json) {
    ASSERT_EQ(static_cast<int>(json.size()),
              base::WriteFile(folder_.Append(kInstallerPrefsFileName),
                              json.data(), static_cast<int>(json.size())));
  }

  // The account that runs the test is not known beforehand, so expected paths are put together
  // from its real logon name. EXPECT is used because a fatal assertion cannot stand in a function
  // that returns a value.
  base::string16 UserName() {
    base::string16 name;
    EXPECT_TRUE(GetCurrentUserLogonName(&name));
    return name;
  }

  // Declared first and therefore destroyed last: COM stays up until the other members are gone.
  base::win::ScopedCOMInitializer com_;
  // Deletes the folder with everything in it when the fixture goes.
  base::ScopedTempDir temp_dir_;
  base::FilePath folder_;
};

// The folder itself wins when it holds the launcher. Otherwise its parent is taken if that holds
// the launcher, a launcher set aside by a deletion, or the record of an unfinished job. With none
// of these the answer is the folder that was passed in.
TEST_F(InstallationTest, FolderOfTheRunningExecutable) {
  base::FilePath own = temp_dir_.GetPath().Append(L"own");
  base::FilePath version = own.Append(L"42.0.2393.65");
  base::FilePath parent_only = temp_dir_.GetPath().Append(L"parent_only");
  base::FilePath parent_only_version = parent_only.Append(L"42.0.2393.65");
  base::FilePath neither = temp_dir_.GetPath().Append(L"neither");
  base::FilePath neither_version = neither.Append(L"42.0.2393.65");
  // What killed jobs leave: an uninstall's launcher set aside, an
  // install's record from before it made the launcher; a backup that no
  // deletion made.
  base::FilePath set_aside = temp_dir_.GetPath().Append(L"set_aside");
  base::FilePath set_aside_version = set_aside.Append(L"42.0.2393.65");
  base::FilePath recorded = temp_dir_.GetPath().Append(L"recorded");
  base::FilePath recorded_version = recorded.Append(L"42.0.2393.65");
  base::FilePath backup = temp_dir_.GetPath().Append(L"backup");
  base::FilePath backup_version = backup.Append(L"42.0.2393.65");
  // CreateDirectory makes missing parents too, so the six calls also make the folders above the
  // version folders.
  for (const base::FilePath& folder :
       {version, parent_only_version, neither_version, set_aside_version,
        recorded_version, backup_version}) {
    ASSERT_TRUE(base::CreateDirectory(folder));
  }
  // The launcher is put both in "own" and in the version folder below it, so that the {version,
  // version} case proves the nearer one wins.
  for (const base::FilePath& folder : {own, version, parent_only}) {
    ASSERT_EQ(1, base::WriteFile(folder.Append(kLauncherFileName), "l", 1));
  }
  // The digits between the launcher's name and ".old" are what marks a copy set aside by a
  // deletion. The plain "launcher.exe.old" written further down has none and must not count.
  ASSERT_EQ(1, base::WriteFile(set_aside.Append(L"launcher.exe.1480000000.old"),
                               "l", 1));
  // An empty JSON object is enough: the record counts although it names no entries.
  ASSERT_EQ(2,
            base::WriteFile(recorded.Append(L"unfinished_job.json"), "{}", 2));
  ASSERT_EQ(1, base::WriteFile(backup.Append(L"launcher.exe.old"), "l", 1));

  // The members are references to the local paths above, which outlive the table.
  struct Case {
    const base::FilePath& exe_folder;
    const base::FilePath& expected;
  } const kCases[] = {
      // Beside launcher.exe, whatever the parent holds.
      {own, own},
      {version, version},
      // In <install folder>\<version> below the launcher.
      {parent_only_version, parent_only},
      {parent_only, parent_only},
      {neither_version, neither_version},
      {set_aside_version, set_aside},
      {recorded_version, recorded},
      {backup_version, backup_version},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.exe_folder.value());
    // For example, parent_only\42.0.2393.65 holds no launcher but parent_only does, so the answer
    // is parent_only. Below "neither" no parent qualifies, and the version folder comes back
    // unchanged.
    EXPECT_EQ(c.expected, internal::FindInstallationFolder(c.exe_folder));
  }
  // A drive root has no parent to look at.
  EXPECT_EQ(base::FilePath(L"C:\\"),
            internal::FindInstallationFolder(base::FilePath(L"C:\\")));
}

// An install folder with neither prefs nor a status file is valid: every question gets its default
// answer, and asking must not create anything.
TEST_F(InstallationTest, WithoutPrefs) {
  InstallationImpl installation(folder_.value());
  EXPECT_EQ(folder_.value(), installation.folder());
  EXPECT_TRUE(installation.profile_path().empty());
  EXPECT_FALSE(installation.IsSingleProfile());
  base::FilePath path;
  EXPECT_FALSE(installation.GetProfileFolder(&path));
  // Product and stream with a space between them, the same two values that the placeholder test
  // expects for "Product" and "Stream".
  EXPECT_EQ(L"Zorvi beta", installation.app_name());
  // Reading made no file.
  EXPECT_FALSE(base::PathExists(folder_.Append(kInstallerPrefsFileName)));
  // There is no status file either, so the answer comes from an empty log.
  EXPECT_FALSE(installation.IsCopyOnly());
}

// Both prefs are set together to show which one decides: the profile path is still reported, but
// single-profile mode determines where the data goes.
TEST_F(InstallationTest, ReadsPrefsOfTheFolder) {
  // Four backslashes in the source are two in the JSON text and one in the value, so the path read
  // back is D:\Profiles\Zorvi.
  WritePrefs(
      "{\"profile_path\": \"D:\\\\Profiles\\\\Zorvi\", "
      "\"single_profile\": true}");
  InstallationImpl installation(folder_.value());
  EXPECT_EQ(L"D:\\Profiles\\Zorvi", installation.profile_path());
  EXPECT_TRUE(installation.IsSingleProfile());
  base::FilePath path;
  ASSERT_TRUE(installation.GetProfileFolder(&path));
  // The folder lies below the install folder and not at the profile path on drive D.
  EXPECT_EQ(folder_.Append(L"profile"), path);
  // Single-profile mode keeps its data in the folder, whatever the
  // profile path or the branding's template say.
  ASSERT_TRUE(installation.GetDataFolder(&path, /*whole_profile=*/false));
  EXPECT_EQ(folder_.Append(L"profile").Append(L"data"), path);
  ASSERT_TRUE(installation.GetDataFolder(&path, /*whole_profile=*/true));
  EXPECT_EQ(folder_.Append(L"profile").Append(L"data"), path);
}

// Three ways to be bad: text that is not JSON, JSON whose root is a list instead of a dictionary,
// and a dictionary whose values have the wrong types. Each must give the answers of a missing
// file.
TEST_F(InstallationTest, BadPrefsReadAsAbsent) {
  const char* const kPrefs[] = {
      "not json at all",
      "[\"a list\"]",
      "{\"profile_path\": 7, \"single_profile\": \"yes\"}",
  };
  for (const char* prefs : kPrefs) {
    SCOPED_TRACE(prefs);
    WritePrefs(prefs);
    // Built anew in every pass, after the file was replaced, so nothing read in an earlier pass
    // can answer for this one.
    InstallationImpl installation(folder_.value());
    EXPECT_TRUE(installation.profile_path().empty());
    EXPECT_FALSE(installation.IsSingleProfile());
    base::FilePath path;
    EXPECT_FALSE(installation.GetProfileFolder(&path));
  }
}

// Checks that a value set through the store is visible at once, reaches the disk only with a
// commit, and that the commit needs no task to run.
TEST_F(InstallationTest, PrefStoreWritesOnTheCallingThread) {
  // The thread runs a loop, as the installer's threads do; its task runner
  // is not the store's, which takes no tasks.
  base::MessageLoop loop;
  // Starts as false, so that the true seen later can only come from SetValue.
  WritePrefs("{\"single_profile\": false}");
  InstallationImpl installation(folder_.value());
  scoped_refptr<JsonPrefStore> store = installation.GetPrefStore();
  // Both calls must give the same store. With a store for each caller, a value set through one
  // would be missing from the other.
  EXPECT_EQ(store, installation.GetPrefStore());
  store->SetValue(
      "single_profile",
      std::unique_ptr<base::Value>(new base::FundamentalValue(true)),
      PersistentPrefStore::DEFAULT_PREF_WRITE_FLAGS);
  EXPECT_TRUE(installation.IsSingleProfile());
  // The write waits for the writer's timer; a commit writes at once, here.
  EXPECT_TRUE(store->writer_for_testing()->HasPendingWrite());
  // The loop is never run in this test, so the file read next shows the new value only if the
  // commit wrote it on this very thread.
  store->CommitPendingWrite();
  std::string text;
  ASSERT_TRUE(
      base::ReadFileToString(folder_.Append(kInstallerPrefsFileName), &text));
  // The writer puts no space after the colon. The text that WritePrefs stored had one, and it said
  // false, so the old file cannot match.
  EXPECT_NE(std::string::npos, text.find("\"single_profile\":true")) << text;
}

// A log passed to the constructor takes the place of the status file; without one the file is
// loaded, and a file that cannot be parsed counts as an empty log.
TEST_F(InstallationTest, LoadsTheStatusFileUnlessGivenALog) {
  InstallLog log;
  log.copy_only = true;
  log.version = "42.0.2393.65";
  ASSERT_TRUE(
      InstallLog::Save(log, folder_.Append(kInstallationStatusFileName)));

  InstallationImpl from_disk(folder_.value());
  EXPECT_TRUE(from_disk.IsCopyOnly());
  EXPECT_EQ("42.0.2393.65", from_disk.log().version);

  // Differs from the file in both values checked below. The file still says copy-only and
  // 42.0.2393.65, so reading it would be noticed.
  InstallLog given;
  given.copy_only = false;
  InstallationImpl with_log(folder_.value(), given);
  EXPECT_FALSE(with_log.IsCopyOnly());
  EXPECT_EQ("", with_log.log().version);

  // A file that does not load leaves the log empty.
  ASSERT_EQ(5, base::WriteFile(folder_.Append(kInstallationStatusFileName),
                               "<bad>", 5));
  InstallationImpl broken(folder_.value());
  EXPECT_FALSE(broken.IsCopyOnly());
  EXPECT_EQ("", broken.log().version);
}

// Checks the expansion of path templates first, and then the result for an installation that falls
// back to the branding's template.
TEST_F(InstallationTest, DefaultUserDataFolder) {
  base::FilePath roaming = temp_dir_.GetPath().Append(L"Roaming");
  base::FilePath local = temp_dir_.GetPath().Append(L"Local");
  // Both folders are redirected below the temporary folder, so the expected paths do not depend on
  // the account. The overrides end with the test.
  base::ScopedPathOverride roaming_override(base::DIR_APP_DATA, roaming);
  base::ScopedPathOverride local_override(base::DIR_LOCAL_APP_DATA, local);

  // A template that starts with {LocalAppData} goes below the local folder and any other below the
  // roaming one. {InternalStream} becomes "Next" wherever it stands, and forward slashes become
  // backslashes: "{LocalAppData}/Zorvi" gives Local\Zorvi.
  struct Case {
    const char* path_template;
    base::FilePath expected;
  } const kCases[] = {
      {"Zorvi Software/Zorvi {InternalStream}/User Data",
       roaming.Append(L"Zorvi Software\\Zorvi Next\\User Data")},
      {"{InternalStream}\\{InternalStream}", roaming.Append(L"Next\\Next")},
      {"{LocalAppData}\\Zorvi Software\\Zorvi {InternalStream}\\User Data",
       local.Append(L"Zorvi Software\\Zorvi Next\\User Data")},
      {"{LocalAppData}/Zorvi", local.Append(L"Zorvi")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path_template);
    base::FilePath path;
    ASSERT_TRUE(internal::GetDefaultUserDataFolder(c.path_template, &path));
    EXPECT_EQ(c.expected, path);
  }

  // The branding's own template, for an installation without a profile
  // path of its own.
  InstallationImpl installation(folder_.value());
  base::FilePath path;
  ASSERT_TRUE(installation.GetUserDataFolder(&path));
  EXPECT_EQ(local.Append(L"Zorvi Software\\Zorvi Next\\User Data"), path);
  // Nothing in this path is made per user by a placeholder, so the whole profile is the same
  // folder as the user's data.
  ASSERT_TRUE(installation.GetDataFolder(&path, /*whole_profile=*/true));
  EXPECT_EQ(local.Append(L"Zorvi Software\\Zorvi Next\\User Data"), path);
}

// Shows when asking for the whole profile gives a wider folder than asking for one user's data:
// only when the user name is the last part of the profile path.
TEST_F(InstallationTest, ProfilePathOfTheUser) {
  const base::string16 user = UserName();
  struct Case {
    const char* profile_path;  // JSON text of the value
    base::string16 user_data;
    base::string16 whole_profile;
  } const kCases[] = {
      {"D:\\\\Profiles\\\\Zorvi", L"D:\\Profiles\\Zorvi",
       L"D:\\Profiles\\Zorvi"},
      // The per-user folder is the last one: its parent holds them all.
      {"D:\\\\Profiles\\\\<USERNAME>", L"D:\\Profiles\\" + user,
       L"D:\\Profiles"},
      {"D:/Profiles/<USERNAME>/", L"D:/Profiles/" + user + L"/",
       L"D:/Profiles"},
      {"D:\\\\Profiles\\\\<USERNAME>\\\\Zorvi",
       L"D:\\Profiles\\" + user + L"\\Zorvi",
       L"D:\\Profiles\\" + user + L"\\Zorvi"},
      {"D:\\\\Profiles\\\\<USERNAME>\\\\\\\\",
       L"D:\\Profiles\\" + user + L"\\\\", L"D:\\Profiles\\" + user + L"\\\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.profile_path);
    // The table's text is pasted into the JSON as it stands, which is why its backslashes are
    // escaped twice: once for C++ and once for JSON.
    WritePrefs(std::string("{\"profile_path\": \"") + c.profile_path + "\"}");
    InstallationImpl installation(folder_.value());
    base::FilePath path;
    ASSERT_TRUE(installation.GetUserDataFolder(&path));
    EXPECT_EQ(c.user_data, path.value());
    ASSERT_TRUE(installation.GetDataFolder(&path, /*whole_profile=*/false));
    EXPECT_EQ(c.user_data, path.value());
    ASSERT_TRUE(installation.GetDataFolder(&path, /*whole_profile=*/true));
    EXPECT_EQ(c.whole_profile, path.value());
  }

  // Without an install folder there is no data folder to name, and the call reports that by
  // failing.
  InstallationImpl no_folder(L"");
  base::FilePath path;
  EXPECT_FALSE(no_folder.GetDataFolder(&path, /*whole_profile=*/false));
}

// A folder below the roaming one maps to the same relative path below the local one, so Roaming\x
// becomes Local\x. Everything else comes back as it was.
TEST_F(InstallationTest, LocalDataFolder) {
  base::FilePath roaming = temp_dir_.GetPath().Append(L"Roaming");
  base::FilePath local = temp_dir_.GetPath().Append(L"Local");
  base::ScopedPathOverride roaming_override(base::DIR_APP_DATA, roaming);
  base::ScopedPathOverride local_override(base::DIR_LOCAL_APP_DATA, local);

  InstallationImpl installation(folder_.value());
  // The roaming folder itself is not below itself and stays. "Roaming2\x" begins with the same
  // letters but is another folder, so whole path parts have to be compared and not just a prefix.
  struct Case {
    base::FilePath in;
    base::FilePath out;
  } const kCases[] = {
      {roaming.Append(L"Zorvi\\User Data"), local.Append(L"Zorvi\\User Data")},
      {roaming.Append(L"x"), local.Append(L"x")},
      // Not below the roaming folder: unchanged.
      {roaming, roaming},
      {local.Append(L"Zorvi"), local.Append(L"Zorvi")},
      {base::FilePath(roaming.value() + L"2\\x"),
       base::FilePath(roaming.value() + L"2\\x")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in.value());
    base::FilePath out;
    installation.GetLocalDataFolder(c.in, &out);
    EXPECT_EQ(c.out, out);
  }

  // An installation with a profile path of its own keeps every folder.
  WritePrefs("{\"profile_path\": \"D:\\\\Profiles\"}");
  // A new object for the new prefs; the first one was built when the folder had none.
  InstallationImpl with_profile(folder_.value());
  base::FilePath out;
  with_profile.GetLocalDataFolder(roaming.Append(L"x"), &out);
  EXPECT_EQ(roaming.Append(L"x"), out);
}

// Registrations of a protocol and a file type that nothing else uses, made
// in the test's registry and removed again. Classes are registered for the
// machine, which HKEY_CLASSES_ROOT shows everywhere (Wine's merges no
// per-user classes into it); the user's choices live under the user.
class RegisteredHandlerTest : public InstallationTest {
 protected:
  // The base fixture comes first. The key names are then made from the running test's name, and
  // only after that can DeleteKeys() know what to delete.
  void SetUp() override {
    InstallationTest::SetUp();
    // Names of this test's own: the shards of a run share one registry.
    base::string16 test = base::UTF8ToWide(
        testing::UnitTest::GetInstance()->current_test_info()->name());
    // Protocols and file types go to the same lookup, which is given only the name to tell them
    // apart; hence the leading dot of the extension.
    protocol_ = L"zorvi-test-" + test;
    extension_ = L".zorvitest-" + test;
    prog_id_ = L"ZorviTestProgId-" + test;
    extension_class_ = L"ZorviTestExtensionClass-" + test;
    // A run that was killed never reached TearDown(), so its keys may still be there and would
    // answer this run's lookups.
    DeleteKeys();
  }
  void TearDown() override { DeleteKeys(); }

  // Tries every key under both roots and ignores the results, since a test makes only some of them
  // and a missing key is no failure.
  void DeleteKeys() {
    const base::string16 kKeys[] = {
        L"Software\\Classes\\" + protocol_,
        L"Software\\Classes\\" + extension_,
        L"Software\\Classes\\" + prog_id_,
        L"Software\\Classes\\" + extension_class_,
        kUrlAssociations + protocol_,
        kFileExts + extension_,
    };
    for (const base::string16& key : kKeys) {
      ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
      ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    }
  }

  // Creates the key if needed and writes one string; a null name means the key's default value.
  // The assertions leave only this helper.
  void SetString(HKEY root,
                 const base::string16& key_path,
                 const wchar_t* name,
                 const base::string16& value) {
    base::win::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(root, key_path.c_str(), KEY_SET_VALUE));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(name, value.c_str()));
  }

  // Writes the command that opening a class runs, which is the default value of its
  // shell\open\command key. A second call for the same class replaces the first.
  void SetCommand(HKEY root,
                  const base::string16& class_name,
                  const base::string16& command) {
    SetString(root,
              L"Software\\Classes\\" + class_name + L"\\shell\\open\\command",
              nullptr, command);
  }

  // This path and the next end in a backslash, so a protocol or extension is appended directly.
  // The two kinds of names have separate places for the user's choice.
  const base::string16 kUrlAssociations =
      L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\";
  const base::string16 kFileExts =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

  // The command as the installation registers it: for C:\A it is "C:\A\launcher.exe" -noautoupdate
  // -- "%1", with the program in quotes because a folder may contain spaces.
  base::string16 Launcher(const base::FilePath& folder) {
    return L"\"" + folder.Append(L"launcher.exe").value() +
           L"\" -noautoupdate -- \"%1\"";
  }

  base::string16 protocol_;
  base::string16 extension_;
  // The class that the user's choice names.
  base::string16 prog_id_;
  // The class that the extension's own key names. It differs from the chosen one so that a command
  // shows which way the lookup went.
  base::string16 extension_class_;
};

// Registers step by step: nothing, a foreign machine-wide handler, this installation's own, and
// last a user's choice, checking after each what the user and the machine see.
TEST_F(RegisteredHandlerTest, ProtocolOfTheUserAndOfTheMachine) {
  InstallationImpl installation(folder_.value());
  base::string16 command;
  EXPECT_FALSE(installation.GetRegisteredHandler(protocol_,
                                                 /*all_users=*/false,
                                                 &command));
  EXPECT_FALSE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/false));

  SetCommand(HKEY_LOCAL_MACHINE, protocol_, L"machine.exe \"%1\"");
  ASSERT_TRUE(installation.GetRegisteredHandler(protocol_,
                                                /*all_users=*/true, &command));
  EXPECT_EQ(L"machine.exe \"%1\"", command);

  // The user has chosen nothing yet, so the user's lookup falls back to the class registered for
  // the machine.
  ASSERT_TRUE(installation.GetRegisteredHandler(protocol_,
                                                /*all_users=*/false, &command));
  EXPECT_EQ(L"machine.exe \"%1\"", command);

  SetCommand(HKEY_LOCAL_MACHINE, protocol_, Launcher(folder_));
  ASSERT_TRUE(installation.GetRegisteredHandler(protocol_,
                                                /*all_users=*/false, &command));
  EXPECT_EQ(Launcher(folder_), command);
  EXPECT_TRUE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/false));
  // With legacy_name the program has to bear another name, so launcher.exe in the right folder
  // does not count.
  EXPECT_FALSE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/true));

  // The user's choice wins over the protocol's own class.
  SetCommand(HKEY_LOCAL_MACHINE, prog_id_, L"chosen.exe \"%1\"");
  // The choice is a ProgId and not a command: the lookup reads the name here and then the command
  // of the class it names.
  SetString(HKEY_CURRENT_USER, kUrlAssociations + protocol_ + L"\\UserChoice",
            L"ProgId", prog_id_);
  ASSERT_TRUE(installation.GetRegisteredHandler(protocol_,
                                                /*all_users=*/false, &command));
  EXPECT_EQ(L"chosen.exe \"%1\"", command);
  EXPECT_FALSE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/false));
  // The machine's registration knows nothing of the user's choice.
  ASSERT_TRUE(installation.GetRegisteredHandler(protocol_,
                                                /*all_users=*/true, &command));
  EXPECT_EQ(Launcher(folder_), command);
}

// A file type takes one step more than a protocol: the extension's default value names a class,
// and the command stands under that class.
TEST_F(RegisteredHandlerTest, FileTypeChosenByTheUser) {
  InstallationImpl installation(folder_.value());
  SetString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + extension_, nullptr,
            extension_class_);
  SetCommand(HKEY_LOCAL_MACHINE, extension_class_, L"class.exe \"%1\"");
  base::string16 command;
  ASSERT_TRUE(installation.GetRegisteredHandler(extension_,
                                                /*all_users=*/false, &command));
  EXPECT_EQ(L"class.exe \"%1\"", command);

  ASSERT_TRUE(installation.GetRegisteredHandler(extension_,
                                                /*all_users=*/true, &command));
  EXPECT_EQ(L"class.exe \"%1\"", command);

  // Looked up through the chosen ProgId, not the extension's class.
  SetCommand(HKEY_LOCAL_MACHINE, prog_id_, Launcher(folder_));
  SetString(HKEY_CURRENT_USER, kFileExts + extension_ + L"\\UserChoice",
            L"ProgId", prog_id_);
  ASSERT_TRUE(installation.GetRegisteredHandler(extension_,
                                                /*all_users=*/false, &command));
  EXPECT_EQ(Launcher(folder_), command);
  EXPECT_TRUE(installation.IsHandlerOurs(extension_, /*legacy_name=*/false));
  // The machine's registration still names the extension's class.
  ASSERT_TRUE(installation.GetRegisteredHandler(extension_,
                                                /*all_users=*/true, &command));
  EXPECT_EQ(L"class.exe \"%1\"", command);

  // An extension without a class has no handler.
  EXPECT_FALSE(installation.GetRegisteredHandler(extension_ + L"2",
                                                 /*all_users=*/true, &command));
}

// A choice that exists but cannot be read must not be taken for no choice at all.
TEST_F(RegisteredHandlerTest, UnreadableChoiceFailsTheLookup) {
  InstallationImpl installation(folder_.value());
  // The machine's handler is this installation's, so falling back to it would make both
  // expectations below fail.
  SetCommand(HKEY_LOCAL_MACHINE, protocol_, Launcher(folder_));
  base::win::RegKey choice;
  ASSERT_EQ(
      ERROR_SUCCESS,
      choice.Create(HKEY_CURRENT_USER,
                    (kUrlAssociations + protocol_ + L"\\UserChoice").c_str(),
                    KEY_SET_VALUE));
  // The value is written as a number where the lookup expects a string.
  ASSERT_EQ(ERROR_SUCCESS, choice.WriteValue(L"ProgId", DWORD{1}));
  base::string16 command;
  EXPECT_FALSE(installation.GetRegisteredHandler(protocol_,
                                                 /*all_users=*/false,
                                                 &command));
  EXPECT_FALSE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/false));
}

TEST_F(RegisteredHandlerTest, OursWhateverTheCase) {
  // Upper and lower case outside ASCII too: the registry may hold the
  // folder as another program spelled it.
  base::FilePath folder =
      temp_dir_.GetPath().Append(L"\x0437\x043E\x0440\x0432\x0438");
  base::FilePath upper =
      temp_dir_.GetPath().Append(L"\x0417\x041E\x0420\x0412\x0418");
  // The registry gets the folder and the program name in capitals, while the installation is built
  // with the small letters. Neither folder is made on disk, so only the text of the paths can
  // match.
  base::string16 command = Launcher(upper);
  base::ReplaceSubstringsAfterOffset(&command, 0, L"launcher.exe",
                                     L"LAUNCHER.EXE");
  SetCommand(HKEY_LOCAL_MACHINE, protocol_, command);
  InstallationImpl installation(folder.value());
  EXPECT_TRUE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/false));

  SetCommand(HKEY_LOCAL_MACHINE, protocol_,
             L"\"" + folder.Append(L"ZORVI.exe").value() + L"\" \"%1\"");
  // The same folder with another program name: ours only for a caller that asks for the legacy
  // name.
  EXPECT_FALSE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/false));
  EXPECT_TRUE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/true));

  // Another folder that merely starts like this one is not ours.
  SetCommand(HKEY_LOCAL_MACHINE, protocol_,
             Launcher(base::FilePath(folder.value() + L"2")));
  EXPECT_FALSE(installation.IsHandlerOurs(protocol_, /*legacy_name=*/false));
}

// An older version stored the folder "X" as "X\" or "X\\" and wrote its
// commands as "X\\launcher.exe" or "X\\\launcher.exe": still this
// installation's, while a folder below or beside it is not.
TEST_F(RegisteredHandlerTest, OursWithSeparatorsAfterTheFolder) {
  const base::string16 folder = folder_.value();
  // Built with a separator at the end, while the commands below are made from the folder without
  // it.
  InstallationImpl installation(folder + L"\\");
  // Any number of separators, or a forward slash, may stand between the folder and launcher.exe. A
  // further folder in between, a longer folder name, or no separator at all makes it another
  // program.
  const struct {
    base::string16 program;
    bool ours;
  } kCases[] = {
      {folder + L"\\launcher.exe", true},
      {folder + L"\\\\launcher.exe", true},
      {folder + L"\\\\\\Launcher.exe", true},
      {folder + L"/launcher.exe", true},
      {folder + L"\\Sub\\launcher.exe", false},
      {folder + L"\\\\Sub\\\\launcher.exe", false},
      {folder + L"2\\\\launcher.exe", false},
      {folder + L"launcher.exe", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.program);
    // Replaces the previous case's command, so the protocol has one handler at a time.
    SetCommand(HKEY_LOCAL_MACHINE, protocol_,
               L"\"" + c.program + L"\" -noautoupdate -- \"%1\"");
    EXPECT_EQ(c.ours,
              installation.IsHandlerOurs(protocol_, /*legacy_name=*/false));
  }
}

// An elevated administrator never needs elevation. Others need it for an all-users job, whatever
// the folder allows, and for their own job only without write access.
TEST(NeedsElevationTest, ElevatedAdministratorsNever) {
  struct Case {
    User user;
    bool all_users;
    bool has_write_access;
    bool needs_elevation;
  } const kCases[] = {
      {User::kElevatedAdmin, true, false, false},
      {User::kElevatedAdmin, false, false, false},
      // Not yet elevated: the machine's folders and keys are closed to it.
      {User::kLimitedAdmin, true, true, true},
      {User::kLimitedAdmin, false, false, true},
      {User::kLimitedAdmin, false, true, false},
      {User::kStandard, true, true, true},
      {User::kStandard, true, false, true},
      {User::kStandard, false, false, true},
      {User::kStandard, false, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.user) << c.all_users
                                    << c.has_write_access);
    FakePrivilegeQueries queries(c.user);
    // Puts the fake in place of the real queries for one pass. It is declared after the fake and
    // so destroyed before it, which keeps the fake alive as long as it can be asked.
    ScopedPrivilegeQueriesForTesting scoped_queries(&queries);
    EXPECT_EQ(c.needs_elevation,
              NeedsElevation(c.all_users, c.has_write_access));
  }
}

// The first constructor argument answers to both "Extension" and "Protocol". An unknown name comes
// back unchanged, as it does from the engine's own ExpandVariable().
TEST(PlaceholderResolverTest, ExpandsItsOwnNames) {
  PlaceholderResolver resolver(L".html", L"C:\\Zorvi");
  EXPECT_EQ(L"C:\\Zorvi", resolver.ExpandVariable(L"InstallFolder"));
  EXPECT_EQ(L"beta", resolver.ExpandVariable(L"Stream"));
  EXPECT_EQ(L"Zorvi", resolver.ExpandVariable(L"Product"));
  EXPECT_EQ(L".html", resolver.ExpandVariable(L"Extension"));
  EXPECT_EQ(L".html", resolver.ExpandVariable(L"Protocol"));
  // Whole names only, compared exactly.
  EXPECT_EQ(L"installfolder", resolver.ExpandVariable(L"installfolder"));
  EXPECT_EQ(L"{Product}", resolver.ExpandVariable(L"{Product}"));
  // The engine expands this name but this resolver does not, so here it counts as unknown.
  EXPECT_EQ(L"Company", resolver.ExpandVariable(L"Company"));
  EXPECT_EQ(L"", resolver.ExpandVariable(L""));
  // No log for either root: what is written with this resolver is not recorded for a later
  // uninstall.
  EXPECT_EQ(nullptr, resolver.GetRegistryLog(HKEY_LOCAL_MACHINE));
  EXPECT_EQ(nullptr, resolver.GetRegistryLog(HKEY_CURRENT_USER));
}

// Asks for the shared Installation once |start| is signalled.
class GetInstallationThread : public base::SimpleThread {
 public:
  explicit GetInstallationThread(base::WaitableEvent* start)
      : base::SimpleThread("GetInstallation"), start_(start) {}

  // Both threads wait for the same event, so that their first calls come as close together as
  // possible.
  void Run() override {
    start_->Wait();
    installation_ = GetInstallation();
  }

  // To be read only after Join(), because Run() stores the pointer without a lock.
  Installation* installation() const { return installation_; }

 private:
  // Not owned; the event must outlive the thread.
  base::WaitableEvent* const start_;
  Installation* installation_ = nullptr;
};

// Two threads race for the first call and must get the same instance. It lives until the at-exit
// callbacks run, and a later call builds another.
TEST(GetInstallationTest, OneSharedInstanceUntilExit) {
  // Declared first so that it goes last. Its destructor runs the callbacks registered since, which
  // takes care of the instance built by the last line.
  base::AtExitManager exit_manager;
  // With manual reset one Signal() releases both threads. An event that reset itself would let
  // only one through, and the second Join() would never return.
  base::WaitableEvent start(base::WaitableEvent::ResetPolicy::MANUAL,
                            base::WaitableEvent::InitialState::NOT_SIGNALED);
  GetInstallationThread first(&start);
  GetInstallationThread second(&start);
  first.Start();
  second.Start();
  start.Signal();
  first.Join();
  second.Join();

  Installation* installation = first.installation();
  ASSERT_TRUE(installation);
  EXPECT_EQ(installation, second.installation());
  EXPECT_EQ(installation, GetInstallation());

  base::FilePath exe_folder;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_folder));
  // The shared instance describes the installation that the running program belongs to, found by
  // the same search as in the first test.
  EXPECT_EQ(internal::FindInstallationFolder(exe_folder).value(),
            installation->folder());

  // The at-exit manager deletes it, which releases its store.
  scoped_refptr<JsonPrefStore> store = installation->GetPrefStore();
  // The installation holds a reference besides the local one.
  EXPECT_FALSE(store->HasOneRef());
  // From here on the installation pointer is dangling and must not be used; the store survives
  // only through the local reference.
  base::AtExitManager::ProcessCallbacksNow();
  EXPECT_TRUE(store->HasOneRef());
  // The next call builds a new one, with a store of its own.
  EXPECT_NE(store, GetInstallation()->GetPrefStore());
}

}  // namespace
}  // namespace installer
