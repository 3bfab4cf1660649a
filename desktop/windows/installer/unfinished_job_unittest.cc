/*
 * Checks the unfinished-job record against a real temporary folder and the real HKEY_CURRENT_USER
 * hive: its text form, the removal of what it names, and the operation that writes it first and
 * rolls it back. The larger tests follow one path: make things on disk and in the registry, save
 * install logs that own some of them, store a record that names them, call
 * RemoveUnfinishedJobLeftovers(), then compare what still exists and what was logged with a table.
 * The fixture supplies the folders and the scope, and its helpers note the registry keys and links
 * they make so that TearDown() can take them away. A thing that must stay is as much a result here
 * as one that must go, so most rows differ from a removable one in a single respect.
 */
#include "desktop/windows/installer/unfinished_job.h"
#include "desktop/windows/installer/install_folder.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/file_links.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/registry.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_handle.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// A product of these tests' own: no other test writes its uninstall
// entries.
const wchar_t kProduct[] = L"ZorviLeftoverTest";
// The first of the two names the scope allows. The second, "Leftover 42.lnk", is the one an
// install log owns in the large test.
const wchar_t kShortcutName[] = L"Leftover.lnk";
// The keys its rows write with the stream "Next", which is also an old
// engine's stream.
const wchar_t kProgIdKey[] = L"Software\\Classes\\ZorviLeftoverTestNext";
const wchar_t kClientKey[] =
    L"Software\\Clients\\StartMenuInternet\\ZorviLeftoverTestNext";

// Gives the key without its root, as UninstallEntry::key wants it, so the same text serves for
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
base::string16 EntryKey(const base::string16& name) {
  return base::string16(kUninstallKeyBase) + L"\\" + name;
}

// Gives each test an install folder, a desktop and an unrelated folder side by side in one
// temporary directory, with a scope that matches them. Whatever a test makes outside that
// directory has to be listed in |keys_| or be deleted by the test itself, since the temporary
// directory takes only files with it.
class UnfinishedJobTest : public testing::Test {
 protected:
  // Needs COM from |com_| for the shortcuts made later, but makes none itself. A test may widen
  // |scope_| afterwards, as the large one does with a second shortcut folder.
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    // The three folders are siblings on purpose: from the install folder, "..\Elsewhere" reaches
    // |elsewhere_|, which is how the tests record a path that climbs out.
    folder_ = temp_.GetPath().Append(L"Install");
    desktop_ = temp_.GetPath().Append(L"Desktop");
    elsewhere_ = temp_.GetPath().Append(L"Elsewhere");
    for (const base::FilePath& folder : {folder_, desktop_, elsewhere_})
      ASSERT_TRUE(base::CreateDirectory(folder));
    scope_.product = kProduct;
    // The stream completes the names of the registry rows: product "ZorviLeftoverTest" and stream
    // "Next" give the "ZorviLeftoverTestNext" that ends kProgIdKey and kClientKey. Change one and
    // those constants no longer match the clean-up's rule, so the keys expected to go would stay.
    scope_.streams = {L"Next"};
    scope_.executable = L"leftover.exe";
    scope_.shortcut_folders = {desktop_};
    scope_.shortcut_names = {kShortcutName, L"Leftover 42.lnk"};
    // A shortcut counts as this installation's only when it starts this very path, so the file
    // lies in the install folder. It also serves as the launcher that a record may name as a root
    // file but that must stay.
    scope_.shortcut_target = folder_.Append(L"launcher.exe");
    ASSERT_EQ(1, base::WriteFile(scope_.shortcut_target, "x", 1));
  }

  // Runs before the members are destroyed, so the links are gone by the time |temp_| deletes its
  // directory.
  void TearDown() override {
    // The result is ignored because a key that the code under test removed is rightly gone. The
    // whole tree below each key is deleted, so a key shared with other programs must not be put in
    // |keys_|.
    for (const base::string16& key : keys_)
      ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    // Doubles as a check: a link that the removal had taken could not be removed here, and the
    // test would fail.
    for (const base::FilePath& link : links_)
      EXPECT_TRUE(base::RemoveLink(link)) << link.value();
  }

  // Makes |link| a link to a folder of the user's at |target|, which holds
  // "f1.txt" and "sub\f2.txt"; the link is removed when the test ends.
  void MakeLinkToUsersFolder(const base::FilePath& link,
                             const base::FilePath& target) {
    // Creating "sub" creates |target| above it too. The files are written through the real path
    // before the link exists, so their content does not depend on the link working.
    ASSERT_TRUE(base::CreateDirectory(target.Append(L"sub")));
    for (const wchar_t* file : {L"f1.txt", L"sub\\f2.txt"})
      ASSERT_EQ(4, base::WriteFile(target.Append(file), "mine", 4));
    ASSERT_TRUE(base::CreateFolderLink(link, target)) << link.value();
    // Reached only once the link was made; otherwise TearDown() would report a second failure for
    // a link that never was.
    links_.push_back(link);
  }

  // That the folder of the user's at |target| holds all it held.
  static void ExpectUsersFolderWhole(const base::FilePath& target) {
    // Compares the text as well as the presence, so a file emptied or replaced through the link is
    // noticed too. "sub\f2.txt" shows that a recursive removal did not get into the subfolder
    // either.
    for (const wchar_t* file : {L"f1.txt", L"sub\\f2.txt"}) {
      std::string text;
      EXPECT_TRUE(base::ReadFileToString(target.Append(file), &text) &&
                  text == "mine")
          << target.Append(file).value();
    }
  }

  // An uninstall entry of |name|, with |location| as its install location
  // unless that is null; removed when the test ends.
  base::string16 MakeEntry(const base::string16& name,
                           const wchar_t* location) {
    // Returns the key relative to HKEY_CURRENT_USER, ready for a record's |key|.
    const base::string16 key = EntryKey(name);
    // Listed before it is created, so that an entry left half made by a failing write is still
    // deleted.
    keys_.push_back(key);
    base::win::RegKey entry;
    EXPECT_EQ(ERROR_SUCCESS,
              entry.Create(HKEY_CURRENT_USER, key.c_str(), KEY_WRITE));
    EXPECT_EQ(ERROR_SUCCESS, entry.WriteValue(L"DisplayName", name.c_str()));
    // Null leaves the value out altogether, as when a job is killed before writing it; an empty
    // string writes an empty value. The removal treats the two differently: the first entry goes,
    // the second stays.
    if (location) {
      EXPECT_EQ(ERROR_SUCCESS, entry.WriteValue(L"InstallLocation", location));
    }
    return key;
  }

  // Looks under HKEY_CURRENT_USER alone, and takes a failure to open for any reason as "not
  // there".
  static bool KeyExists(const base::string16& key) {
    base::win::RegKey opened;
    return opened.Open(HKEY_CURRENT_USER, key.c_str(), KEY_QUERY_VALUE) ==
           ERROR_SUCCESS;
  }

  // A shortcut at |path| that starts |target|.
  static void MakeShortcut(const base::FilePath& path,
                           const base::FilePath& target) {
    // Only the target is set, since that is what decides whose shortcut it is.
    // SHORTCUT_CREATE_ALWAYS replaces a shortcut already at |path|, so two cases with one path
    // would silently share the last target.
    base::win::ShortcutProperties properties;
    properties.set_target(target);
    ASSERT_TRUE(base::win::CreateOrUpdateShortcutLink(
        path, properties, base::win::SHORTCUT_CREATE_ALWAYS));
  }

  // Where the store and removal functions keep the record; tests also write here directly to plant
  // text that StoreUnfinishedJobRecord() would not produce.
  base::FilePath RecordPath() const {
    return folder_.Append(kUnfinishedJobFileName);
  }

  // Declared first, so COM is there before the other members are built and goes after they are
  // destroyed. Shortcuts and the reading of install logs both depend on it.
  base::win::ScopedCOMInitializer com_;
  // The tests write uninstall entries where other tests take pictures.
  test::ScopedUserRegistryLock registry_lock_;
  base::ScopedTempDir temp_;
  base::FilePath folder_;
  base::FilePath desktop_;
  // Holds what is not the installation's: another program, another install location, and the
  // user's folders that links lead to.
  base::FilePath elsewhere_;
  LeftoverScope scope_;
  // Paths below HKEY_CURRENT_USER whose whole trees TearDown() deletes.
  std::vector<base::string16> keys_;
  // Only links that were really created, since TearDown() expects each removal to succeed.
  std::vector<base::FilePath> links_;
};

// One |read| goes through all the parses without being reset, so the test also shows that a parse
// replaces what was there: the registry list holds one entry after the first parse and again one,
// not two, after the second.
TEST_F(UnfinishedJobTest, ReadsWhatItWritesAndLeavesOutEntriesOfOtherForms) {
  UnfinishedJobEntries entries;
  entries.subfolders = {base::FilePath(L"42.0.1.2"),
                        base::FilePath(L"42.0.1.2_0")};
  entries.uninstall_entries = {{HKEY_CURRENT_USER, EntryKey(L"Zorvi 42.0.1.2")},
                               {HKEY_LOCAL_MACHINE, EntryKey(L"Zorvi 1")}};
  // The accented letter here and the Cyrillic one in the root file below show that names outside
  // ASCII survive the way to the record's text and back.
  entries.shortcuts = {base::FilePath(L"C:\\Users\\u\\Desktop\\Z\u00e9.lnk")};
  entries.root_files = {base::FilePath(L"root_notice.txt"),
                        base::FilePath(L"extras\\\u043a.txt")};
  InstallLog::RegistryList records;
  // Two values added under the same key make a single record with two values, which is why
  // records[0] is enough below. The first has an empty name, the key's default value, and must not
  // be mistaken for a missing name.
  AddToRegistryLog(&records, kProgIdKey, L"", nullptr, REG_SZ, 0, 1);
  AddToRegistryLog(&records, kProgIdKey, L"URL Protocol", nullptr, REG_SZ, 0,
                   1);
  // Under HKEY_LOCAL_MACHINE, so that a reader that took HKEY_CURRENT_USER for every root would be
  // found out.
  entries.registry = {{HKEY_LOCAL_MACHINE, records[0]}};
  UnfinishedJobEntries read;
  ASSERT_TRUE(ParseUnfinishedJob(SerializeUnfinishedJob(entries), &read));
  EXPECT_EQ(entries.subfolders, read.subfolders);
  ASSERT_EQ(2u, read.uninstall_entries.size());
  EXPECT_EQ(HKEY_CURRENT_USER, read.uninstall_entries[0].root);
  EXPECT_EQ(entries.uninstall_entries[0].key, read.uninstall_entries[0].key);
  EXPECT_EQ(HKEY_LOCAL_MACHINE, read.uninstall_entries[1].root);
  EXPECT_EQ(entries.shortcuts, read.shortcuts);
  EXPECT_EQ(entries.root_files, read.root_files);
  ASSERT_EQ(1u, read.registry.size());
  EXPECT_EQ(HKEY_LOCAL_MACHINE, read.registry[0].root);
  EXPECT_EQ(records[0].path, read.registry[0].key.path);
  EXPECT_EQ(1, read.registry[0].key.clean);
  ASSERT_EQ(2u, read.registry[0].key.values.size());
  EXPECT_EQ("", read.registry[0].key.values[0].name);
  EXPECT_EQ("URL Protocol", read.registry[0].key.values[1].name);

  // Of four registry entries only the last is kept. The first has a root other than the two
  // allowed, the second has no clean level, and the third gives it as a string. In the fourth the
  // value 7 is left out but its neighbour "a" stays: a bad value does not cost the key its entry.
  ASSERT_TRUE(ParseUnfinishedJob(
      R"({"registry": [{"root": "HKCR", "key": "x", "clean": 1, "values": []},)"
      R"( {"root": "HKCU", "key": "x", "values": []},)"
      R"( {"root": "HKCU", "key": "x", "clean": "1", "values": []},)"
      R"( {"root": "HKCU", "key": "y", "clean": 0,)"
      R"(  "values": ["a", 7]}]})",
      &read));
  ASSERT_EQ(1u, read.registry.size());
  EXPECT_EQ("y", read.registry[0].key.path);
  ASSERT_EQ(1u, read.registry[0].key.values.size());
  EXPECT_EQ("a", read.registry[0].key.values[0].name);

  // The same for the other lists: 7 and null fall out of the subfolders and "1.0" stays; a string
  // where the shortcut list belongs counts as no shortcuts; and of the uninstall entries only the
  // one with an allowed root and a key, "y", is left.
  ASSERT_TRUE(ParseUnfinishedJob(
      R"({"subfolders": ["1.0", 7, null], "shortcuts": "C:\\x.lnk",)"
      R"( "uninstall_entries": [{"root": "HKCR", "key": "x"},)"
      R"( {"root": "HKCU"}, ["HKCU", "x"], {"root": "HKLM", "key": "y"}]})",
      &read));
  EXPECT_EQ(std::vector<base::FilePath>{base::FilePath(L"1.0")},
            read.subfolders);
  ASSERT_EQ(1u, read.uninstall_entries.size());
  EXPECT_EQ(L"y", read.uninstall_entries[0].key);
  EXPECT_TRUE(read.shortcuts.empty());

  // Texts that fail as a whole: a list instead of a dictionary, an unclosed dictionary, no text at
  // all, and a valid dictionary padded with spaces. The last is 23 + 65536 = 65559 bytes, and
  // trailing spaces are valid JSON, so its size alone can be the reason to refuse it.
  for (const std::string& text :
       {std::string("[\"1.0\"]"), std::string("{"), std::string(""),
        "{\"subfolders\": [\"1.0\"]}" +
            std::string(kMaxUnfinishedJobRecordSize, ' ')}) {
    // The message is cut to 20 characters because the padded text would fill the log.
    EXPECT_FALSE(ParseUnfinishedJob(text, &read)) << text.substr(0, 20);
    // |read| still holds entries from the parse before the loop, so the first round shows that a
    // failure empties the output; a caller that goes on with it finds nothing to remove.
    EXPECT_TRUE(read.empty());
  }
}

// Every kind of entry, ours or not: only what a job of this folder made
// and no complete install log owns goes, and the record with it. Each
// entry is told once at the default level: removed, or dropped and why.
TEST_F(UnfinishedJobTest, RemovesWhatOnlyTheRecordNames) {
  const base::string16 folder = folder_.value();
  // Two backslashes more at the end than the folder's own path: the install location must be
  // compared without regard to trailing separators.
  const base::string16 doubled = folder + L"\\\\";
  const base::string16 other_folder = elsewhere_.value();
  // One row is one recorded entry. Exactly one of the four name fields is set, and the vectors
  // filled below rely on that: each row adds one element to each of them, so index i means the
  // same row everywhere.
  struct Case {
    const char* what;
    // One of the four is set.
    const wchar_t* subfolder;
    // The name below the Uninstall key. Which install location the entry gets is chosen by this
    // name in the loop that makes the entries.
    const wchar_t* entry;
    // Relative to the temporary directory. A "|other" at the end makes the shortcut start another
    // program instead of the scope's target.
    const wchar_t* shortcut;
    bool removed;
    // Made as a file unless it names a folder ("\" at its end).
    const wchar_t* root_file = nullptr;
    // The subfolder, or the root file's first folder, is a link to a
    // folder of the user's, which holds "f1.txt" and "sub\f2.txt".
    bool through_link = false;
  };
  const Case kCases[] = {
      {"a subfolder", L"42.0.1.2", nullptr, nullptr, true},
      {"a subfolder with a count", L"42.0.1.2_3", nullptr, nullptr, true},
      {"the subfolder the status file owns", L"42.0.1.1", nullptr, nullptr,
       false},
      {"the subfolder an archived log owns", L"41.0.1.1", nullptr, nullptr,
       false},
      {"the archived logs' folder", L"old_status", nullptr, nullptr, false},
      {"a subfolder of another name", L"42.0.1.2-x", nullptr, nullptr, false},
      {"a folder outside", L"..\\Elsewhere", nullptr, nullptr, false},
      // Named as a versioned subfolder, in another folder.
      {"an absolute subfolder", L"<absolute>", nullptr, nullptr, false},
      {"a drive-relative subfolder", L"C:42.0.1.4", nullptr, nullptr, false},
      {"a subfolder gone already", L"42.0.1.5", nullptr, nullptr, false},
      {"an entry of this folder", nullptr, L"ZorviLeftoverTest 42.0.1.2",
       nullptr, true},
      {"an entry of this folder with separators more", nullptr,
       L"ZorviLeftoverTest 42.0.1.21", nullptr, true},
      {"an entry not written to the end", nullptr,
       L"ZorviLeftoverTest 42.0.1.22", nullptr, true},
      {"an entry of another folder", nullptr, L"ZorviLeftoverTest 42.0.1.23",
       nullptr, false},
      {"an entry with an empty install location", nullptr,
       L"ZorviLeftoverTest 42.0.1.24", nullptr, false},
      {"an entry the status file owns", nullptr, L"ZorviLeftoverTest 42.0.1.1",
       nullptr, false},
      {"another program's entry", nullptr, L"Other Program 42.0.1.2", nullptr,
       false},
      {"an entry of another name", nullptr, L"ZorviLeftoverTest Helper",
       nullptr, false},
      {"a shortcut", nullptr, nullptr, L"Desktop\\Leftover.lnk", true},
      {"a shortcut the status file owns", nullptr, nullptr,
       L"Desktop\\Leftover 42.lnk", false},
      {"a shortcut in another folder", nullptr, nullptr,
       L"Elsewhere\\Leftover.lnk", false},
      {"a shortcut of another name", nullptr, nullptr, L"Desktop\\Other.lnk",
       false},
      {"a shortcut of the name that starts another program", nullptr, nullptr,
       L"Start Menu\\Leftover.lnk|other", false},
      {"a root file", nullptr, nullptr, nullptr, true, L"notes.txt"},
      {"a root file in a folder of its own", nullptr, nullptr, nullptr, true,
       L"extras\\more\\notes.txt"},
      {"a root file a log owns", nullptr, nullptr, nullptr, false,
       L"root_notice.txt"},
      {"the launcher", nullptr, nullptr, nullptr, false, L"launcher.exe"},
      {"the status file", nullptr, nullptr, nullptr, false,
       L"installation_status.xml"},
      {"the installer prefs", nullptr, nullptr, nullptr, false,
       L"installer_prefs.json"},
      {"a file of a versioned subfolder", nullptr, nullptr, nullptr, false,
       L"42.0.1.1\\zorvi.dll"},
      {"an archived log", nullptr, nullptr, nullptr, false,
       L"old_status\\installation_status.xml.2"},
      {"a folder", nullptr, nullptr, nullptr, false, L"folder\\"},
      {"a file outside", nullptr, nullptr, nullptr, false,
       L"..\\Elsewhere\\notes.txt"},
      {"a link named as a subfolder", L"43.0.0.1", nullptr, nullptr, false,
       nullptr, true},
      {"a root file through a link", nullptr, nullptr, nullptr, false,
       L"linkdir\\f1.txt", true},
      {"a root file deeper through a link", nullptr, nullptr, nullptr, false,
       L"linkdir\\sub\\f2.txt", true},
  };
  // The folder's installation, and an archived one.
  InstallLog log;
  log.subfolder = base::FilePath(L"42.0.1.1");
  log.files.push_back(base::FilePath(L"zorvi.dll"));
  log.desktop_shortcut = desktop_.Append(L"Leftover 42.lnk");
  log.root_files.push_back(base::FilePath(L"root_notice.txt"));
  AddToRegistryLog(&log.hkcu_registry, EntryKey(L"ZorviLeftoverTest 42.0.1.1"),
                   L"DisplayName", nullptr, REG_SZ, 0, 1);
  ASSERT_TRUE(
      InstallLog::Save(log, folder_.Append(kInstallationStatusFileName)));
  log.subfolder = base::FilePath(L"41.0.1.1");
  ASSERT_TRUE(base::CreateDirectory(folder_.Append(kOldStatusFolderName)));
  ASSERT_TRUE(InstallLog::Save(log, folder_.Append(kOldStatusFolderName)
                                        .Append(L"installation_status.xml.1")));

  UnfinishedJobEntries entries;
  std::vector<base::FilePath> paths;
  // What the record names for each case, as its lines name it, and whether
  // the thing it names was made.
  std::vector<base::string16> recorded;
  // False for a row that names something absent, which must be dropped with a line and not be
  // taken for a failed removal.
  std::vector<bool> made;
  const base::FilePath other_program = elsewhere_.Append(L"other.exe");
  ASSERT_EQ(1, base::WriteFile(other_program, "x", 1));
  const base::FilePath start_menu = temp_.GetPath().Append(L"Start Menu");
  ASSERT_TRUE(base::CreateDirectory(start_menu));
  // A second allowed folder, because the desktop already gets a "Leftover.lnk" that must go. With
  // its folder and name both in the scope, the shortcut placed here can be kept only for what it
  // starts.
  scope_.shortcut_folders.push_back(start_menu);
  for (const Case& test_case : kCases) {
    if (test_case.subfolder) {
      // |name| is what the record says and |path| is where the thing is made. They differ in form
      // for the ordinary rows and are the same for the absolute one.
      base::FilePath name(test_case.subfolder);
      base::FilePath path = folder_.Append(name);
      if (name.value() == L"<absolute>") {
        path = elsewhere_.Append(L"42.0.1.3");
        name = path;
      }
      entries.subfolders.push_back(name);
      recorded.push_back(name.value());
      paths.push_back(path);
      // These two are recorded but not made: one names a place relative to a drive, the other is
      // the subfolder that is gone already.
      made.push_back(name.value() != L"C:42.0.1.4" &&
                     name.value() != L"42.0.1.5");
      if (!made.back())
        continue;
      if (test_case.through_link) {
        MakeLinkToUsersFolder(path, elsewhere_.Append(L"Subfolder"));
        continue;
      }
      // A file one level down, so that a removal has to be recursive to succeed.
      ASSERT_TRUE(base::CreateDirectory(path.Append(L"resources")));
      ASSERT_EQ(1, base::WriteFile(path.Append(L"resources\\a.pak"), "x", 1));
    }
    if (test_case.entry) {
      const base::string16 name = test_case.entry;
      // Unless chosen otherwise below, an entry names this folder. Entries that stay with this
      // location stay because of their name or their owner.
      const wchar_t* location = folder.c_str();
      if (name == L"ZorviLeftoverTest 42.0.1.21")
        location = doubled.c_str();
      else if (name == L"ZorviLeftoverTest 42.0.1.22")
        location = nullptr;
      else if (name == L"ZorviLeftoverTest 42.0.1.23")
        location = other_folder.c_str();
      else if (name == L"ZorviLeftoverTest 42.0.1.24")
        location = L"";
      entries.uninstall_entries.push_back(
          {HKEY_CURRENT_USER, MakeEntry(name, location)});
      recorded.push_back(EntryKey(name));
      // Holds a registry key, not a file path; it is kept in |paths| so that the index fits, and
      // is read back through KeyExists() for the rows with an entry.
      paths.push_back(base::FilePath(EntryKey(name)));
      made.push_back(true);
    }
    if (test_case.shortcut) {
      const base::string16 shortcut = test_case.shortcut;
      // "Start Menu\Leftover.lnk|other" is cut to "Start Menu\Leftover.lnk". Without a bar, find()
      // gives npos and substr() takes the whole name.
      const size_t bar = shortcut.find(L'|');
      const base::FilePath path =
          temp_.GetPath().Append(shortcut.substr(0, bar));
      if (bar == base::string16::npos) {
        MakeShortcut(path, scope_.shortcut_target);
      } else {
        // Where no other case puts a shortcut of that name.
        ASSERT_FALSE(base::PathExists(path));
        MakeShortcut(path, other_program);
      }
      entries.shortcuts.push_back(path);
      recorded.push_back(path.value());
      paths.push_back(path);
      made.push_back(true);
    }
    if (test_case.root_file) {
      // The trailing separator only tells this loop to make a folder; the record gets the plain
      // name, so the removal has to find out from the disk that "folder" is not a file.
      const base::FilePath name =
          base::FilePath(test_case.root_file).StripTrailingSeparators();
      const base::FilePath path = folder_.Append(name);
      entries.root_files.push_back(name);
      recorded.push_back(name.value());
      paths.push_back(path);
      made.push_back(true);
      if (test_case.through_link) {
        // Both rows that go through a link use the same "linkdir", so the first makes it and the
        // second finds it. The files they name come with the link's target and must not be written
        // over here.
        const base::FilePath link = folder_.Append(L"linkdir");
        if (!base::PathExists(link))
          MakeLinkToUsersFolder(link, elsewhere_.Append(L"Root files"));
        continue;
      }
      // Equal means nothing was stripped, so the row names a file.
      if (name.value() == test_case.root_file) {
        ASSERT_TRUE(base::CreateDirectory(path.DirName()));
        // The status file, the launcher and perhaps others exist by now. Writing over the status
        // file would leave a log that does not load, and such a log owns nothing: the rows that
        // depend on it would then lose their things.
        if (!base::PathExists(path)) {
          ASSERT_EQ(1, base::WriteFile(path, "x", 1));
        }
      } else {
        ASSERT_TRUE(base::CreateDirectory(path));
      }
    }
  }
  ASSERT_TRUE(StoreUnfinishedJobRecord(folder_, entries));

  // Started after the setup, so the lines counted below come from the removal.
  base::ScopedLogCapture capture(logging::LOG_INFO);
  // An empty result means that no removal failed: each entry was either removed or dropped, and a
  // dropped one is not kept for the next job.
  EXPECT_TRUE(RemoveUnfinishedJobLeftovers(folder_, scope_).empty());
  const std::vector<std::string> lines = capture.lines();
  for (size_t i = 0; i < arraysize(kCases); ++i) {
    const bool exists = kCases[i].entry ? KeyExists(paths[i].value())
                                        : base::PathExists(paths[i]);
    EXPECT_EQ(made[i] && !kCases[i].removed, exists) << kCases[i].what;
    // A subfolder's or a root file's removal names its path.
    const std::string told_as =
        kCases[i].removed
            ? base::UTF16ToUTF8(kCases[i].subfolder || kCases[i].root_file
                                    ? paths[i].value()
                                    : recorded[i]) +
                  " that an unfinished job left"
            : "Dropping \"" + base::UTF16ToUTF8(recorded[i]) + "\"";
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                               [&told_as](const std::string& line) {
                                 return line.find(told_as) != std::string::npos;
                               }))
        << kCases[i].what;
  }
  // The folders a removed root file was in go with it.
  EXPECT_FALSE(base::PathExists(folder_.Append(L"extras")));
  // Gone even though many rows were dropped: only failed removals keep a record alive.
  EXPECT_FALSE(base::PathExists(RecordPath()));
  // Nothing is removed through a link, nor the links themselves.
  ExpectUsersFolderWhole(elsewhere_.Append(L"Subfolder"));
  ExpectUsersFolderWhole(elsewhere_.Append(L"Root files"));
  for (const base::FilePath& link : links_)
    EXPECT_TRUE(base::IsReparsePoint(link)) << link.value();
}

// The registry keys and values the record names beside the uninstall
// entry: only those that the rows write for this folder and that no
// complete install log records go, each told once at the default level.
TEST_F(UnfinishedJobTest, RemovesTheRecordedRegistryRowsOnly) {
  const base::string16 file_type =
      L"Software\\Classes\\.zvdownload\\OpenWithProgIDs";
  const base::string16 own_type = L"Software\\Classes\\.zvx";
  const base::string16 app_path =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\leftover.exe";
  // A key shared with Windows and other programs, as is |registered|. The test therefore puts
  // single values in these two and takes them out by name at the end.
  const base::string16 persisted =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
      L"Compatibility Assistant\\Persisted";
  const base::string16 registered = L"Software\\RegisteredApplications";
  // Stands for a key of another program beside the product's own, reached below through "..".
  const base::string16 other_key = L"Software\\Classes\\OtherLeftoverTest";
  const base::string16 other_client =
      L"Software\\Clients\\StartMenuInternet\\OtherLeftoverTest";
  const base::string16 entry = EntryKey(L"ZorviLeftoverTest 42.0.1.2");
  const base::string16 prog_id = kProgIdKey;
  const base::string16 client = kClientKey;
  // These trees are deleted when the test ends, so the test stops if one of them is there
  // beforehand. The check comes before they are listed in |keys_|: a key that was found here is
  // not deleted by TearDown().
  for (const base::string16& key : {file_type, own_type, app_path})
    ASSERT_FALSE(KeyExists(key)) << key;
  // For the file type the parent ".zvdownload" is listed, since creating its OpenWithProgIDs
  // subkey creates the parent too.
  keys_.insert(keys_.end(),
               {prog_id, client, L"Software\\Classes\\.zvdownload", own_type,
                app_path, other_key, other_client, entry});
  // |key| is the path as the record spells it and |subject| is the real key at stake. They differ
  // where the spelling is the trap: the record says "ZorviLeftoverTestNext\..\OtherLeftoverTest",
  // and the test watches OtherLeftoverTest.
  struct Case {
    const char* what;
    // The record's entry: a key, its clean level, one value's name.
    base::string16 key;
    // In this table, 0 stands for the named value alone and 1 for the tree of the key itself; a
    // higher number reaches keys further up.
    int clean;
    base::string16 value;
    // What it would remove: a key's tree, or with |value_named| its value.
    base::string16 subject;
    bool value_named;
    // False only for the key that is gone already.
    bool made;
    bool removed;
    // How its line names it.
    base::string16 told;
  };
  // The value's name is itself a full path. This one and |other_launcher| go under the same key
  // and differ only in their folder, so the folder has to decide which of them is removed.
  const base::string16 launcher = folder_.value() + L"\\Launcher.exe";
  const base::string16 other_launcher = elsewhere_.value() + L"\\Launcher.exe";
  // Ownership is judged for a value or for a tree, depending on the level: in the App Paths key
  // the logged "Path" stays while the default value beside it goes, yet one logged key inside
  // |client| keeps that whole tree. Level 5 on
  // "...\StartMenuInternet\ZorviLeftoverTestNext\shell\open\command" counts command, open, shell,
  // the product's key and then StartMenuInternet, which would take |other_client| with it.
  const Case kCases[] = {
      {"a key tree the rows write", prog_id, 1, L"", prog_id, false, true, true,
       prog_id},
      {"a key tree with a key a log records inside", client, 1, L"", client,
       false, true, false, client},
      {"a value the rows write", file_type, 0, L"ZorviLeftoverTestNext",
       file_type, true, true, true, file_type + L" : ZorviLeftoverTestNext"},
      {"another program's value of that key", file_type, 0, L"Other.File",
       file_type, true, true, false, file_type + L" : Other.File"},
      {"a value of the rows that a log records", app_path, 0, L"Path", app_path,
       true, true, false, app_path + L" : Path"},
      {"the default value beside it", app_path, 0, L"", app_path, true, true,
       true, app_path + L" : "},
      {"a value an old engine's log records", registered, 0,
       L"ZorviLeftoverTest Next", registered, true, true, false,
       registered + L" : ZorviLeftoverTest Next"},
      {"a value named after the folder", persisted, 0, launcher, persisted,
       true, true, true, persisted + L" : " + launcher},
      {"a value named after another folder", persisted, 0, other_launcher,
       persisted, true, true, false, persisted + L" : " + other_launcher},
      {"another program's key", other_key, 1, L"", other_key, false, true,
       false, other_key},
      {"a key through \"..\"", prog_id + L"\\..\\OtherLeftoverTest", 1, L"",
       other_key, false, true, false, prog_id + L"\\..\\OtherLeftoverTest"},
      {"a key with an empty component", L"Software\\Classes\\\\.zvx", 1, L"",
       own_type, false, true, false, L"Software\\Classes\\\\.zvx"},
      {"a tree above the one its row removes",
       client + L"\\shell\\open\\command", 5, L"", other_client, false, true,
       false, client + L"\\shell\\open\\command"},
      {"the uninstall entry's values", entry, 1, L"", entry, false, true, false,
       entry},
      {"a key gone already", own_type + L"\\OpenWithProgIDs", 1, L"",
       own_type + L"\\OpenWithProgIDs", false, false, false,
       own_type + L"\\OpenWithProgIDs"},
  };
  // The folder's installation records the rows' keys too: the tree of one
  // that the record names holds one of them.
  InstallLog log;
  log.subfolder = base::FilePath(L"42.0.1.1");
  // Records a key below |client|, not |client| itself: comparing the recorded key with the logged
  // ones for equality alone would miss it.
  AddToRegistryLog(&log.hkcu_registry, client + L"\\InstallInfo",
                   L"IconsVisible", nullptr, REG_DWORD, 0, 1);
  AddToRegistryLog(&log.hkcu_registry, app_path, L"Path", nullptr, REG_SZ, 0,
                   0);
  ASSERT_TRUE(
      InstallLog::Save(log, folder_.Append(kInstallationStatusFileName)));
  ASSERT_TRUE(base::CreateDirectory(folder_.Append(L"42.0.1.1")));
  // Its names stand for the stream of the product type it was installed as.
  InstallLog old_log;
  // The old log holds a placeholder while the record names the finished value, "ZorviLeftoverTest
  // Next". That value stays only if the placeholder is filled in before the two are compared.
  AddToRegistryLog(&old_log.hkcu_registry, registered,
                   L"ZorviLeftoverTest{SPProduct}", nullptr, REG_SZ, 0, 0);
  ASSERT_TRUE(InstallLog::Save(old_log, folder_.Append(kOldEngineLogFileName)));

  UnfinishedJobEntries entries;
  for (const Case& test_case : kCases) {
    if (test_case.made) {
      base::win::RegKey key;
      // Create() opens a key that exists, so the rows that share a key add their values to it one
      // after another.
      ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER,
                                          test_case.subject.c_str(), KEY_WRITE))
          << test_case.what;
      // For a tree the key alone is enough; for a value row the key must also hold that value, or
      // the row would prove nothing.
      if (test_case.value_named) {
        ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(test_case.value.c_str(), L"x"))
            << test_case.what;
      }
    }
    UnfinishedJobEntries::RegistryRecord record;
    record.root = HKEY_CURRENT_USER;
    // The record keeps keys in the install log's form, hence UTF-8 here, while the registry calls
    // take the wide string.
    record.key.path = base::UTF16ToUTF8(test_case.key);
    record.key.clean = test_case.clean;
    // Type and data are there because the log's value needs them; the record's text keeps only the
    // name.
    record.key.values.emplace_back("REG_SZ", base::UTF16ToUTF8(test_case.value),
                                   "x");
    entries.registry.push_back(record);
  }
  // A subkey of the removed tree goes with it.
  {
    // With a key below it, |prog_id| can go only if its subkeys are deleted too.
    base::win::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              key.Create(HKEY_CURRENT_USER,
                         (prog_id + L"\\DefaultIcon").c_str(), KEY_WRITE));
  }
  ASSERT_TRUE(StoreUnfinishedJobRecord(folder_, entries));

  base::ScopedLogCapture capture(logging::LOG_INFO);
  EXPECT_TRUE(RemoveUnfinishedJobLeftovers(folder_, scope_).empty());
  const std::vector<std::string> lines = capture.lines();
  for (const Case& test_case : kCases) {
    base::win::RegKey key;
    // A value row asks for the value and not just the key, since |file_type| outlives the removal
    // of one of its values. HasValue() is reached only when the key opened.
    const bool exists =
        key.Open(HKEY_CURRENT_USER, test_case.subject.c_str(),
                 KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        (!test_case.value_named || key.HasValue(test_case.value.c_str()));
    EXPECT_EQ(test_case.made && !test_case.removed, exists) << test_case.what;
    const std::string told_as =
        test_case.removed
            ? base::UTF16ToUTF8(test_case.told) + " that an unfinished job left"
            : "Dropping \"" + base::UTF16ToUTF8(test_case.told) + "\"";
    // |told| carries the record's own spelling, so the entry with ".." has to be reported as it
    // was written, not as the key it leads to.
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                               [&told_as](const std::string& line) {
                                 return line.find(told_as) != std::string::npos;
                               }))
        << test_case.what;
  }
  EXPECT_FALSE(KeyExists(prog_id + L"\\DefaultIcon"));
  // The key still holds another program's value.
  EXPECT_TRUE(KeyExists(file_type));
  EXPECT_FALSE(base::PathExists(RecordPath()));
  // These two values were meant to stay, and their keys are not in |keys_| because deleting such a
  // tree would take other programs' values along. So they are taken out one by one.
  base::win::RegKey(HKEY_CURRENT_USER, persisted.c_str(), KEY_SET_VALUE)
      .DeleteValue(other_launcher.c_str());
  base::win::RegKey(HKEY_CURRENT_USER, registered.c_str(), KEY_SET_VALUE)
      .DeleteValue(L"ZorviLeftoverTest Next");
}

// A shortcut that its record names but that starts another program now is
// another installation's.
TEST_F(UnfinishedJobTest, LeavesAShortcutThatStartsAnotherProgram) {
  const base::FilePath shortcut = desktop_.Append(kShortcutName);
  // Has the same file name as the scope's target and differs only in its folder, so the whole path
  // must be compared. Name and folder of the shortcut both fit the scope.
  const base::FilePath other = elsewhere_.Append(L"launcher.exe");
  ASSERT_EQ(1, base::WriteFile(other, "x", 1));
  MakeShortcut(shortcut, other);
  UnfinishedJobEntries entries;
  entries.shortcuts.push_back(shortcut);
  ASSERT_TRUE(StoreUnfinishedJobRecord(folder_, entries));
  // Dropped and not kept: no later attempt would make the shortcut this installation's, so nothing
  // is returned and the record goes.
  EXPECT_TRUE(RemoveUnfinishedJobLeftovers(folder_, scope_).empty());
  EXPECT_TRUE(base::PathExists(shortcut));
  EXPECT_FALSE(base::PathExists(RecordPath()));
}

// What cannot be removed now stays recorded, alone, for the next job.
TEST_F(UnfinishedJobTest, KeepsWhatCannotBeRemovedForTheNextJob) {
  const base::FilePath subfolder = folder_.Append(L"42.0.1.2");
  // The file that will be held open. Its folder cannot be deleted while it is there.
  const base::FilePath held = subfolder.Append(L"zorvi.dll");
  ASSERT_TRUE(base::CreateDirectory(subfolder));
  ASSERT_EQ(1, base::WriteFile(held, "x", 1));
  // Can be removed without trouble, to show that one failure neither stops the other removals nor
  // keeps their entries in the record.
  const base::FilePath shortcut = desktop_.Append(kShortcutName);
  MakeShortcut(shortcut, scope_.shortcut_target);
  UnfinishedJobEntries entries;
  entries.subfolders.push_back(subfolder.BaseName());
  entries.shortcuts.push_back(shortcut);
  ASSERT_TRUE(StoreUnfinishedJobRecord(folder_, entries));
  {
    // A share mode of 0 lets nobody else open the file, not even to delete it, for as long as the
    // handle lives. The block around it ends that before the second call.
    base::win::ScopedHandle file(
        ::CreateFileW(held.value().c_str(), GENERIC_READ, /*dwShareMode=*/0,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.IsValid());
    const UnfinishedJobEntries kept =
        RemoveUnfinishedJobLeftovers(folder_, scope_);
    // The returned entries are what a job starts its own record from, so they must hold the
    // subfolder that is still there and not the shortcut that is gone.
    EXPECT_EQ(entries.subfolders, kept.subfolders);
    EXPECT_TRUE(kept.shortcuts.empty());
    EXPECT_FALSE(base::PathExists(shortcut));
    std::string text;
    // Read from the disk because the next job runs in another process and has only the file, not
    // the returned value.
    ASSERT_TRUE(base::ReadFileToString(RecordPath(), &text));
    UnfinishedJobEntries stored;
    ASSERT_TRUE(ParseUnfinishedJob(text, &stored));
    EXPECT_EQ(entries.subfolders, stored.subfolders);
    EXPECT_TRUE(stored.shortcuts.empty());
  }
  // The handle is closed now. This call gets the subfolder from the rewritten record alone, as a
  // later job would, and ends with nothing left over.
  EXPECT_TRUE(RemoveUnfinishedJobLeftovers(folder_, scope_).empty());
  EXPECT_FALSE(base::PathExists(subfolder));
  EXPECT_FALSE(base::PathExists(RecordPath()));
}

// A record that cannot be read names nothing: it goes, and nothing else.
TEST_F(UnfinishedJobTest, DeletesARecordThatCannotBeRead) {
  const base::FilePath subfolder = folder_.Append(L"42.0.1.2");
  ASSERT_TRUE(base::CreateDirectory(subfolder));
  // Read properly, this text would get the subfolder removed, as no log owns it. Its survival in
  // each round shows that nothing was taken from the refused text.
  const std::string valid = "{\"subfolders\": [\"42.0.1.2\"]}";
  // One text for each reason: too large (28 + 65536 bytes, though valid), cut off in the middle,
  // and a list instead of a dictionary.
  for (const std::string& text :
       {valid + std::string(kMaxUnfinishedJobRecordSize, ' '),
        std::string("{\"subfolders\": [\"42.0.1.2\""),
        std::string("[\"42.0.1.2\"]")}) {
    // Written past StoreUnfinishedJobRecord(), which only writes well-formed text. It is written
    // anew in each round because the call below deletes it.
    ASSERT_EQ(static_cast<int>(text.size()),
              base::WriteFile(RecordPath(), text.data(),
                              static_cast<int>(text.size())));
    EXPECT_TRUE(RemoveUnfinishedJobLeftovers(folder_, scope_).empty());
    EXPECT_FALSE(base::PathExists(RecordPath())) << text.substr(0, 30);
    EXPECT_TRUE(base::DirectoryExists(subfolder)) << text.substr(0, 30);
  }
}

// The operation's rollback, after the rollback of what the job made since,
// takes what of it is left, and the record; its commit keeps the record.
// The recorded registry keys stay: the rollback of the job's registry
// writes put back what was there before.
TEST_F(UnfinishedJobTest, OperationRollbackRemovesWhatIsLeft) {
  const base::FilePath subfolder = folder_.Append(L"42.0.1.2");
  UnfinishedJobEntries entries;
  entries.subfolders.push_back(subfolder.BaseName());
  UnfinishedJobEntries::RegistryRecord record;
  record.root = HKEY_CURRENT_USER;
  record.key.path = base::UTF16ToUTF8(kProgIdKey);
  // Level 1 on kProgIdKey is what RemovesTheRecordedRegistryRowsOnly sees removed, so if the key
  // stays here it is because the rollback forgets registry entries, not because the rule protects
  // it.
  record.key.clean = 1;
  entries.registry.push_back(record);
  keys_.push_back(kProgIdKey);
  base::win::RegKey key;
  // Made before the operation runs, in the place of a key that was there before the job.
  ASSERT_EQ(ERROR_SUCCESS,
            key.Create(HKEY_CURRENT_USER, kProgIdKey, KEY_QUERY_VALUE));
  // The rollback comes first because it leaves neither record nor subfolder, so the second round
  // starts as the first did. The other way round, the commit's leavings would already be there.
  for (bool roll_back : {true, false}) {
    OperationList done;
    ASSERT_TRUE(
        ExecuteOperation(&done, std::make_unique<RecordUnfinishedJobOperation>(
                                    folder_, scope_, entries)));
    // Checked before the subfolder is made, the order a job must keep: killed between the two
    // steps, it leaves a record of something absent, which is dropped, and not a subfolder that is
    // listed nowhere.
    EXPECT_TRUE(base::PathExists(RecordPath()));
    ASSERT_TRUE(base::CreateDirectory(subfolder));
    ASSERT_EQ(1, base::WriteFile(subfolder.Append(L"zorvi.dll"), "x", 1));
    if (roll_back)
      RollbackOperations(&done);
    else
      DeleteOperations(&done);
    // After a commit the subfolder is the installation's. The record stays as well, since taking
    // its own entries out is left to the job once its install log is saved.
    EXPECT_EQ(!roll_back, base::PathExists(subfolder)) << roll_back;
    EXPECT_EQ(!roll_back, base::PathExists(RecordPath())) << roll_back;
    EXPECT_TRUE(KeyExists(kProgIdKey)) << roll_back;
  }
}

}  // namespace
}  // namespace installer
