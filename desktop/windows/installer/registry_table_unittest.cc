/*
 * Checks the installer's registry rows against literal expectations, then checks which recorded
 * keys and values a clean-up may remove. The table tests read the rows directly or apply them
 * through RegistryEntry with a TableExpander, which supplies fixed names and collects the log
 * records. The clean-up tests build a RegistryCleanupSet from TestInstallationNames() and ask it
 * about keys and values that it must allow or refuse. Those tests hold a ScopedUserRegistryLock,
 * since the answer for an uninstall entry depends on what HKEY_CURRENT_USER holds at that moment.
 * One test creates such entries itself, under names with the process id in them, and deletes them
 * at its end.
 */
#include "desktop/windows/installer/registry_table.h"

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/operation.h"
#include "desktop/windows/installer/service/transactions/variable_expander.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Turns a null pointer into an empty string, because constructing a string from null is undefined.
// Null and empty therefore compare equal wherever both sides pass through here, as the value names
// do.
base::string16 Text(const wchar_t* text) {
  return text ? text : L"";
}

// Samples the table at fixed positions, so inserting, removing or moving a row shifts the numbers
// here and in the range tests below. All of them have to be updated together.
TEST(RegistryTableTest, Rows) {
  const RegistryTable table = GetRegistryTable();
  // An ASSERT and not an EXPECT: the loop below indexes up to row 57, and a shorter table would be
  // read past its end.
  ASSERT_EQ(57u, table.size);
  // Row number (1-based; 0 the "SystemComponent" row, -1 the last install
  // path row) and every field of it.
  const struct {
    int number;
    const wchar_t* key;
    const wchar_t* value_name;
    DWORD type;
    // Null expects the row's own pointer to be null; any other text is compared through Text().
    // Not looked at for REG_DWORD rows.
    const wchar_t* text;
    // Compared for REG_DWORD rows only; the 0 in the other cases is a filler.
    uint32_t number_data;
    // A row with 3 is left out on Windows XP and applied from Vista on, as
    // RowsAppliedByRootWindowsAndChannel shows; a row with 1 is applied on both.
    int min_os;
    // Null for a row that applies under either root. Rows 5 and 6 share one key but have opposite
    // filters: the machine-wide installation deletes it, the current user's writes it.
    HKEY root;
    // The lowest channel number at which the row applies: rows 18 and 20 need 4 and are skipped at
    // 3.
    int min_channel;
    // Row 18, for example, has 4: its key without the last 3 components (shell, open, command) is
    // the "Applications\{Executable}" key, and that is the tree an uninstallation removes.
    int clean;
  } kCases[] = {
      {1, L"Software\\Classes\\{Product}{Stream}", L"FriendlyTypeName", REG_SZ,
       L"{Product} Web Document", 0, 1, nullptr, 0, 1},
      {2, L"Software\\Classes\\{Product}{Stream}", L"URL Protocol", REG_SZ,
       nullptr, 0, 1, nullptr, 0, 1},
      {4, L"Software\\Classes\\{Product}{Stream}\\shell\\open\\command",
       nullptr, REG_SZ,
       L"\"{InstallFolder}\\Launcher.exe\" -noautoupdate -- \"%1\"", 0, 1,
       nullptr, 0, 2},
      {5, L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec",
       nullptr, REG_DELETE_KEY, nullptr, 0, 1, HKEY_LOCAL_MACHINE, 0, 0},
      {6, L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec",
       nullptr, REG_SZ, L"", 0, 1, HKEY_CURRENT_USER, 0, 2},
      {8, L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec\\Topic",
       nullptr, REG_SZ, L"", 0, 1, HKEY_CURRENT_USER, 0, 1},
      {9, L"Software\\Classes\\.zvx", nullptr, REG_SZ,
       L"{Product}{Stream}.Extension", 0, 1, nullptr, 0, 1},
      {10, L"Software\\Classes\\.zvx\\OpenWithProgIDs", L"{Product}{Stream}",
       REG_NONE, nullptr, 0, 1, nullptr, 0, 1},
      {17, L"Software\\Classes\\.xhtml\\OpenWithProgIDs", L"{Product}{Stream}",
       REG_NONE, nullptr, 0, 1, nullptr, 0, 0},
      {18,
       L"Software\\Classes\\Applications\\{Executable}\\shell\\open\\command",
       nullptr, REG_SZ, L"\"{InstallFolder}\\Launcher.exe\" \"%1\"", 0, 1,
       nullptr, 4, 4},
      {20,
       L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
       L"{Executable}",
       L"Path", REG_SZ, L"\"{InstallFolder}\"", 0, 1, nullptr, 4, 0},
      {21,
       L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
       L"Compatibility Assistant\\Persisted",
       L"{InstallFolder}\\Launcher.exe", REG_DWORD, nullptr, 32, 3, nullptr, 0,
       0},
      {22, L"Software\\RegisteredApplications", L"{Product} {Stream}", REG_SZ,
       L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}\\Capabilities",
       0, 3, nullptr, 0, 0},
      {28,
       L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}\\"
       L"InstallInfo",
       L"IconsVisible", REG_DWORD, nullptr, 1, 1, nullptr, 0, 1},
      {29,
       L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}\\shell\\"
       L"open\\command",
       nullptr, REG_SZ, L"\"{InstallFolder}\\Launcher.exe\"", 0, 1, nullptr, 0,
       2},
      {31,
       L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}\\"
       L"Capabilities",
       L"ApplicationIcon", REG_SZ, L"\"{InstallFolder}\\Launcher.exe\",0", 0, 3,
       nullptr, 0, 1},
      {37,
       L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}\\"
       L"Capabilities\\FileAssociations",
       L".zvdownload", REG_SZ, L"{Product}{Stream}", 0, 3, nullptr, 0, 1},
      {46,
       L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}\\"
       L"Capabilities\\UrlAssociations",
       L"mailto", REG_SZ, L"{Product}{Stream}", 0, 3, nullptr, 0, 1},
      {47, L"{Uninstall}", L"DisplayName", REG_SZ,
       L"{Product} {Stream} {Version}", 0, 1, nullptr, 0, 1},
      {53, L"{Uninstall}", L"NoRepair", REG_DWORD, nullptr, 1, 1, nullptr, 0,
       1},
      {55, L"{Uninstall}", L"UninstallString", REG_SZ,
       L"\"{InstallFolder}\\Launcher.exe\" /uninstall", 0, 1, nullptr, 0, 1},
      {57, L"{Uninstall}", L"URLUpdateInfo", REG_SZ, L"{DownloadsURL}", 0, 1,
       nullptr, 0, 1},
      {0, L"{Uninstall}", L"SystemComponent", REG_DWORD, nullptr, 1, 1, nullptr,
       0, 1},
      {-1, L"{CompanyRegistryKey}",
       L"Last {Stream} Install Path{PackageArchitecture}", REG_SZ,
       L"{InstallFolder}\\", 0, 1, nullptr, 0, 0},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.number);
    // Positive numbers count from 1 and the array from 0, hence the - 1. The two rows that live
    // outside the table are picked by 0 and -1.
    const RegistryEntryTemplate& row = test.number > 0
                                           ? table.rows[test.number - 1]
                                       : test.number == 0 ? kSystemComponentRow
                                                          : kLastInstallPathRow;
    EXPECT_EQ(test.key, Text(row.key));
    EXPECT_EQ(Text(test.value_name), Text(row.value_name));
    EXPECT_EQ(test.type, row.type);
    // The type decides which member of the row's data is meaningful, so just that one is compared.
    if (test.type == REG_DWORD)
      EXPECT_EQ(test.number_data, row.data.number);
    else if (test.text)
      EXPECT_EQ(test.text, Text(row.data.text));
    else
      EXPECT_EQ(nullptr, row.data.text);
    EXPECT_EQ(test.min_os, row.min_os_version);
    EXPECT_EQ(test.root, row.root_filter);
    EXPECT_EQ(test.min_channel, row.min_channel);
    EXPECT_EQ(test.clean, row.clean);
  }
}

TEST(RegistryTableTest, UninstallEntryAndCleanLevels) {
  // Starts from the "SystemComponent" row because that row is not part of the table and the loop
  // would miss it.
  int largest_clean = kSystemComponentRow.clean;
  int index = 0;
  for (const RegistryEntryTemplate& row : GetRegistryTable()) {
    // Incremented before the checks so that |index| is the 1-based row number used throughout
    // these tests.
    ++index;
    // Rows 47 to 57 write the uninstall entry, whose failure fails the job.
    EXPECT_EQ(index >= 47, IsUninstallEntryRow(row)) << index;
    largest_clean = std::max(largest_clean, row.clean);
  }
  EXPECT_TRUE(IsUninstallEntryRow(kSystemComponentRow));
  // This row writes under "{CompanyRegistryKey}", so a failure to write it must not be taken for a
  // failure of the uninstall entry.
  EXPECT_FALSE(IsUninstallEntryRow(kLastInstallPathRow));
  // The executable's command key, whose record removes its class.
  EXPECT_EQ(4, largest_clean);
}

// Resolves every placeholder to a fixed text and records what is applied.
class TableExpander : public VariableExpander {
 public:
  // A name without a fixed text comes back in angle brackets, so "{Executable}" turns into
  // "<Executable>". Such a key is still recognizable in the log, and RecordedCleanLevels looks it
  // up in that form.
  base::string16 ExpandVariable(const base::string16& name) const override {
    if (name == L"Product")
      return L"Zorvi";
    if (name == L"Stream")
      return L"beta";
    if (name == L"Uninstall")
      return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Z 1";
    return L"<" + name + L">";
  }
  // Hands out the same list whatever the root is, so records of two roots would mix. Use one
  // expander per root when the log matters. The list belongs to the expander and must not outlive
  // it.
  InstallLog::RegistryList* GetRegistryLog(HKEY root) override { return &log; }

  InstallLog::RegistryList log;
};

// The rows of the main table (1-based) that give an operation.
std::set<int> AppliedRows(HKEY root, base::win::Version os, int channel) {
  TableExpander expander;
  std::set<int> applied;
  int index = 0;
  for (const RegistryEntryTemplate& row : GetRegistryTable()) {
    ++index;
    // Fresh for every row, so that an operation from an earlier row cannot make a skipped one look
    // applied. The operation is dropped at the end of the pass and not executed here.
    std::unique_ptr<Operation> operation;
    // A row that its filters exclude is no failure: ApplyFor() must still return true but leave
    // |operation| null. The Windows version and channel are passed in, so the result does not
    // depend on the machine running the test.
    EXPECT_TRUE(
        RegistryEntry(row, &expander).ApplyFor(root, os, channel, &operation));
    if (operation)
      applied.insert(index);
  }
  return applied;
}

// Expands ranges that include both ends: {{1, 5}, {9, 17}} gives 1 to 5 and 9 to 17. A range whose
// first number is greater than its second adds nothing.
std::set<int> Rows(std::vector<std::pair<int, int>> ranges) {
  std::set<int> rows;
  for (const auto& range : ranges) {
    for (int row = range.first; row <= range.second; ++row)
      rows.insert(row);
  }
  return rows;
}

TEST(RegistryTableTest, RowsAppliedByRootWindowsAndChannel) {
  // The machine root drops rows 6 to 8, which are for the current user, and channel 3 drops rows
  // 18 to 20.
  EXPECT_EQ(Rows({{1, 5}, {9, 17}, {21, 57}}),
            AppliedRows(HKEY_LOCAL_MACHINE, base::win::VERSION_VISTA, 3));
  // Windows XP also loses rows 21, 22 and 30 to 46, which need Vista; the uninstall entry in rows
  // 47 to 57 is written all the same.
  EXPECT_EQ(Rows({{1, 5}, {9, 17}, {23, 29}, {47, 57}}),
            AppliedRows(HKEY_LOCAL_MACHINE, base::win::VERSION_XP, 3));
  // Under the current user's root, row 5 goes and rows 6 to 8 come in.
  EXPECT_EQ(Rows({{1, 4}, {6, 17}, {21, 57}}),
            AppliedRows(HKEY_CURRENT_USER, base::win::VERSION_WIN10, 3));
  // Only the channel differs from the case before, which brings in rows 18 to 20.
  EXPECT_EQ(Rows({{1, 4}, {6, 57}}),
            AppliedRows(HKEY_CURRENT_USER, base::win::VERSION_WIN10, 4));
}

// Applies the whole table with one expander, then checks the clean levels that RegistryEntry left
// in the log, since those are what an uninstallation later reads. The current user's root is used
// throughout, as the expander keeps a single list.
TEST(RegistryTableTest, RecordedCleanLevels) {
  TableExpander expander;
  for (const RegistryEntryTemplate& row : GetRegistryTable()) {
    std::unique_ptr<Operation> operation;
    ASSERT_TRUE(RegistryEntry(row, &expander)
                    .ApplyFor(HKEY_CURRENT_USER, base::win::VERSION_WIN10,
                              CHANNEL_STABLE, &operation));
  }
  // Finds the first record whose path matches exactly, case included. A missing record gives -1,
  // because 0 is a valid level (remove values only) and could not be told from it.
  auto clean_of = [&expander](const std::string& key) {
    for (const InstallLog::RegistryKey& record : expander.log) {
      if (record.path == key)
        return record.clean;
    }
    return -1;
  };
  EXPECT_EQ(2, clean_of("Software\\Classes\\Zorvibeta\\shell\\open\\command"));
  EXPECT_EQ(4, clean_of("Software\\Classes\\Applications\\<Executable>\\shell"
                        "\\open\\command"));
  EXPECT_EQ(1, clean_of("Software\\Clients\\StartMenuInternet\\Zorvibeta"));
  EXPECT_EQ(1, clean_of("Software\\Clients\\StartMenuInternet\\Zorvibeta\\"
                        "InstallInfo"));
  // Other programs register under this key too, so the level must stay 0: a higher one would take
  // the whole key with it.
  EXPECT_EQ(0, clean_of("Software\\RegisteredApplications"));
}

// The names of an installation in "C:\Zv Folder" whose uninstall entry, of
// a name no other test process uses, is |entry|.
InstallationRegistryNames TestInstallationNames(const base::string16& entry) {
  // The product and stream give "Zorvibeta", the class name the cases below use. The folder is
  // stored without a trailing separator, and the cases vary its spelling against this one. |entry|
  // may be empty, which stands for an unknown version.
  InstallationRegistryNames names;
  names.product = L"Zorvi";
  names.streams = {L"beta"};
  names.executable = L"zorvi.exe";
  names.install_folder = base::FilePath(L"C:\\Zv Folder");
  names.uninstall_entry = entry;
  return names;
}

base::string16 TestUninstallEntry() {
  return L"ZvCleanupSet" + base::UintToString16(::GetCurrentProcessId()) +
         L" 1.2.3.4";
}

// Ends with a separator so that an entry's name can be appended directly. It is a plain array: +
// works only when the other operand is a string object, which is why a literal has to be wrapped
// in base::string16 first.
const wchar_t kUninstall[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A record removes the tree of its key cut by its depth: only at or below
// the tree that a row's own record removes, never a key above it or beside
// it that other programs share.
TEST(RegistryCleanupSetTest, KeyTreesOnlyAtOrBelowARowsTarget) {
  // Declared first and so released last, after the sets that look into the user's registry are
  // gone.
  test::ScopedUserRegistryLock registry_lock;
  const base::string16 entry = TestUninstallEntry();
  // No uninstall entry is created in this test. An entry that does not exist counts as removable,
  // so the cases under |entry| are decided by the name alone: a following "7" passes as the
  // appended number, while "07" and "x" do not.
  const RegistryCleanupSet ours(HKEY_CURRENT_USER,
                                TestInstallationNames(entry));
  const struct {
    // A string object and not a pointer, so that one case can hold a NUL. Its length of 30 counts
    // 28 characters up to "x", the NUL and the "y"; without the length the string would end at "x"
    // and name an ordinary key below the class.
    base::string16 key;
    // The record removes |key| without its last clean - 1 components. For
    // "Software\Classes\Zorvibeta\shell\open\command", 4 cuts three and leaves the class, which is
    // allowed; 5 cuts four and leaves "Software\Classes", which every program shares. A level of 9
    // would cut more components than its key has, and 0 or less removes no tree.
    int clean;
    // Empty: refused.
    base::string16 removed;
  } kCases[] = {
      {L"Software\\Classes\\Zorvibeta", 1, L"Software\\Classes\\Zorvibeta"},
      {L"software\\CLASSES\\ZORVIBETA\\shell\\open\\command", 2,
       L"software\\CLASSES\\ZORVIBETA\\shell\\open"},
      {L"Software\\Classes\\Zorvibeta\\shell\\open\\command", 4,
       L"Software\\Classes\\Zorvibeta"},
      {L"Software\\Classes\\Zorvibeta\\shell\\open\\command", 5, L""},
      {L"Software\\Classes\\Zorvibeta\\a\\b\\c", 9, L""},
      {L"Software\\Classes\\Applications\\zorvi.exe\\shell\\open\\command", 4,
       L"Software\\Classes\\Applications\\zorvi.exe"},
      {L"Software\\Classes\\Applications\\zorvi.exe\\shell\\open\\command", 5,
       L""},
      {L"Software\\Classes\\Applications\\other.exe", 1, L""},
      {L"Software\\Classes\\.zvx\\OpenWithProgIDs", 2,
       L"Software\\Classes\\.zvx"},
      // A row of clean level 0 removes values only.
      {L"Software\\Classes\\.zvdownload\\OpenWithProgIDs", 1, L""},
      {L"Software\\Classes\\.htm", 1, L""},
      {L"Software\\Classes\\OtherProgram", 1, L""},
      {L"Software\\Classes\\CLSID", 1, L""},
      {L"Software\\Classes\\exefile", 1, L""},
      {L"Software\\Classes", 1, L""},
      {L"Software", 1, L""},
      {L"Software\\Clients\\StartMenuInternet\\Zorvibeta\\InstallInfo", 2,
       L"Software\\Clients\\StartMenuInternet\\Zorvibeta"},
      {L"Software\\Clients\\StartMenuInternet\\Zorvibeta\\InstallInfo", 3, L""},
      {L"Software\\Clients\\StartMenuInternet\\OtherBrowser", 1, L""},
      {L"Software\\Clients\\StartMenuInternet\\Zorvibetax", 1, L""},
      {L"Software\\Clients\\StartMenuInternet\\ZorviNext", 1, L""},
      {kUninstall + entry, 1, kUninstall + entry},
      {kUninstall + entry + L"7\\sub", 1, kUninstall + entry + L"7\\sub"},
      {kUninstall + entry + L"07", 1, L""},
      {kUninstall + entry + L"x", 1, L""},
      {kUninstall + base::string16(L"Other"), 1, L""},
      {kUninstall + entry, 2, L""},
      {L"Software\\Zorvi", 1, L""},
      // Not one form of a key of the rows.
      {L"", 1, L""},
      {L"Software\\Classes\\Zorvibeta\\", 1, L""},
      {L"Software\\Classes\\\\Zorvibeta", 1, L""},
      {L"\\Software\\Classes\\Zorvibeta", 1, L""},
      {L"Software\\Classes\\Zorvibeta\\..", 1, L""},
      {L"Software\\Classes\\Zorvibeta\\..\\..\\CLSID", 1, L""},
      {base::string16(L"Software\\Classes\\Zorvibeta\\x\0y", 30), 1, L""},
      {L"Software\\Classes\\Zorvibeta", 0, L""},
      {L"Software\\Classes\\Zorvibeta", -1, L""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(testing::Message() << test.key << " " << test.clean);
    base::string16 removed;
    EXPECT_EQ(!test.removed.empty(),
              ours.MayRemoveKeyTree(test.key, test.clean, &removed));
    if (!test.removed.empty()) {
      // Compared with case, so this also checks that the result keeps the record's own spelling,
      // such as "software\CLASSES\ZORVIBETA\shell\open". After a refusal |removed| is not looked
      // at.
      EXPECT_EQ(test.removed, removed);
    }
  }
}

// A record of depth 0 removes the values that a row writes at exactly its
// key, under the row's root; no other program's value there or anywhere.
TEST(RegistryCleanupSetTest, ValuesOnlyThoseARowWrites) {
  test::ScopedUserRegistryLock registry_lock;
  const base::string16 entry = TestUninstallEntry();
  const RegistryCleanupSet user(HKEY_CURRENT_USER,
                                TestInstallationNames(entry));
  // Has the same names as |user| and differs only in the root, so a differing answer can come only
  // from the root. The default value of "ddeexec" shows it: only the current user's rows write it,
  // while the machine's row deletes the key.
  const RegistryCleanupSet machine(HKEY_LOCAL_MACHINE,
                                   TestInstallationNames(entry));
  const base::string16 persisted =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
      L"Compatibility Assistant\\Persisted";
  const base::string16 app_paths =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\zorvi.exe";
  const struct {
    base::string16 key;
    // Empty asks for the key's default value. For the |persisted| key the name is the install
    // folder, one or more separators of either kind, then "Launcher.exe". A name with no separator
    // between the two, with a further folder in between or with something after it is refused.
    base::string16 name;
    bool user;
    bool machine;
  } kCases[] = {
      {L"Software\\Classes\\.zvdownload\\OpenWithProgIDs", L"Zorvibeta", true,
       true},
      {L"software\\classes\\.HTM\\openwithprogids", L"zorviBETA", true, true},
      {L"Software\\Classes\\.zvdownload\\OpenWithProgIDs", L"OtherProgram",
       false, false},
      {L"Software\\Classes\\.zvdownload", L"Zorvibeta", false, false},
      {L"Software\\RegisteredApplications", L"Zorvi beta", true, true},
      {L"Software\\RegisteredApplications", L"Other Browser", false, false},
      {persisted, L"C:\\Zv Folder\\Launcher.exe", true, true},
      // Older versions stored the folder with separators after it.
      {persisted, L"C:\\Zv Folder\\\\Launcher.exe", true, true},
      {persisted, L"c:\\zv folder\\\\\\launcher.EXE", true, true},
      {persisted, L"C:/Zv Folder/\\Launcher.exe", true, true},
      {persisted, L"C:\\Zv Folder\\Sub\\Launcher.exe", false, false},
      {persisted, L"C:\\Zv Folder\\Launcher.exe\\", false, false},
      {persisted, L"C:\\Zv FolderLauncher.exe", false, false},
      {persisted, L"\\Launcher.exe", false, false},
      {persisted, L"C:\\Other\\Launcher.exe", false, false},
      {app_paths, L"", true, true},
      {app_paths, L"Path", true, true},
      {L"Software\\Classes\\Zorvibeta", L"FriendlyTypeName", true, true},
      {L"Software\\Classes\\Zorvibeta\\shell", L"FriendlyTypeName", false,
       false},
      // Rows for current-user installations only.
      {L"Software\\Classes\\Zorvibeta\\shell\\open\\ddeexec", L"", true, false},
      {kUninstall + entry, L"DisplayName", true, true},
      {kUninstall + entry + L"3", L"SystemComponent", true, true},
      {kUninstall + entry, L"Other", false, false},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Zorvibeta",
       false, false},
      // The last install path is written outside the logged registry step.
      {L"Software\\Zorvi", L"Last beta Install Path", false, false},
      {L"Software\\OtherVendor", L"Zorvibeta", false, false},
      {L"Software", L"Zorvi beta", false, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(testing::Message() << test.key << " - " << test.name);
    EXPECT_EQ(test.user, user.MayRemoveValue(test.key, test.name));
    EXPECT_EQ(test.machine, machine.MayRemoveValue(test.key, test.name));
  }
  // The one key whose value a row names after the folder.
  EXPECT_EQ(std::vector<base::string16>{persisted},
            user.KeysWithFolderNamedValues());
  EXPECT_EQ(std::vector<base::string16>{persisted},
            machine.KeysWithFolderNamedValues());
}

// Two installations of one version have uninstall entries of the same name
// but for a number: the entry is the installation's only when it names the
// installation's folder.
TEST(RegistryCleanupSetTest, UninstallEntryOnlyOfThisFolder) {
  test::ScopedUserRegistryLock registry_lock;
  const base::string16 entry = TestUninstallEntry();
  const base::string16 key = kUninstall + entry;
  const struct {
    // Stands for the number the registry step appends when the name is taken, so every case gets a
    // key of its own that still matches the entry's name. What is left to decide is the folder.
    const wchar_t* suffix;
    // Null writes no value at all, as after a registry step that broke off; that differs from an
    // empty value, though both are refused.
    const wchar_t* install_location;
    bool ours;
  } kCases[] = {
      {L"", L"C:\\Zv Folder", true},
      {L"1", L"c:\\zv folder\\", true},
      {L"2", L"C:\\Other Folder", false},
      {L"3", L"C:\\Zv Folder\\Sub", false},
      {L"4", nullptr, false},
      // Older versions stored the folder with separators after it.
      {L"5", L"C:\\Zv Folder\\\\\\", true},
      {L"6", L"C:/Zv Folder/", true},
      {L"7", L"C:\\Zv Folder\\\\Sub", false},
      // An empty install location names no folder.
      {L"8", L"", false},
  };
  for (const auto& test : kCases) {
    base::win::RegKey created;
    ASSERT_EQ(ERROR_SUCCESS,
              created.Create(HKEY_CURRENT_USER, (key + test.suffix).c_str(),
                             KEY_SET_VALUE));
    ASSERT_EQ(ERROR_SUCCESS, created.WriteValue(L"DisplayName", L"x"));
    if (test.install_location) {
      ASSERT_EQ(ERROR_SUCCESS,
                created.WriteValue(L"InstallLocation", test.install_location));
    }
  }
  const RegistryCleanupSet ours(HKEY_CURRENT_USER,
                                TestInstallationNames(entry));
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.suffix);
    base::string16 removed;
    EXPECT_EQ(test.ours, ours.MayRemoveKeyTree(key + test.suffix, 1, &removed));
    // The subkey is never created. The answer for anything below an entry comes from the
    // "InstallLocation" of the entry itself, so it must agree with the line above.
    EXPECT_EQ(test.ours,
              ours.MayRemoveKeyTree(key + test.suffix + L"\\sub", 1, &removed));
    EXPECT_EQ(test.ours,
              ours.MayRemoveValue(key + test.suffix, L"DisplayName"));
  }
  // Without a version, no entry is the installation's.
  const RegistryCleanupSet unknown(HKEY_CURRENT_USER,
                                   TestInstallationNames(L""));
  base::string16 removed;
  // The entry at |key| names this very folder and was accepted above, so only the unknown entry
  // name can cause the refusal.
  EXPECT_FALSE(unknown.MayRemoveKeyTree(key, 1, &removed));
  EXPECT_FALSE(unknown.MayRemoveValue(key, L"DisplayName"));
  // Without a folder, none is: an empty install location does not name an
  // empty folder either.
  InstallationRegistryNames no_folder = TestInstallationNames(entry);
  no_folder.install_folder = base::FilePath();
  const RegistryCleanupSet nowhere(HKEY_CURRENT_USER, no_folder);
  // Runs through all cases, including those accepted above, since without a folder no location can
  // match.
  for (const auto& test : kCases) {
    EXPECT_FALSE(nowhere.MayRemoveKeyTree(key + test.suffix, 1, &removed))
        << test.suffix;
    EXPECT_FALSE(nowhere.MayRemoveValue(key + test.suffix, L"DisplayName"))
        << test.suffix;
  }
  // Deleted only now because every check above reads these keys.
  for (const auto& test : kCases)
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (key + test.suffix).c_str());
}

// The rows are expanded with every stream the installation's keys may
// carry: the old engine's too for an installation that it made.
TEST(RegistryCleanupSetTest, EveryStreamOfTheInstallation) {
  test::ScopedUserRegistryLock registry_lock;
  // Without an uninstall entry name the set owns no uninstall entry, which leaves the stream names
  // as the only thing under test.
  InstallationRegistryNames names = TestInstallationNames(L"");
  names.streams = {L"beta", L"Next"};
  const RegistryCleanupSet ours(HKEY_CURRENT_USER, names);
  base::string16 removed;
  for (const wchar_t* key :
       {L"Software\\Classes\\Zorvibeta", L"Software\\Classes\\ZorviNext",
        L"Software\\Clients\\StartMenuInternet\\ZorviNext"}) {
    EXPECT_TRUE(ours.MayRemoveKeyTree(key, 1, &removed)) << key;
  }
  // Streams are matched as whole names: sharing the product's prefix does not make "ZorviLabs" the
  // installation's.
  EXPECT_FALSE(
      ours.MayRemoveKeyTree(L"Software\\Classes\\ZorviLabs", 1, &removed));
  // This row puts a blank between product and stream while the "OpenWithProgIDs" rows do not, so
  // the second stream is checked in both forms.
  EXPECT_TRUE(
      ours.MayRemoveValue(L"Software\\RegisteredApplications", L"Zorvi Next"));
  EXPECT_TRUE(ours.MayRemoveValue(L"Software\\Classes\\.htm\\OpenWithProgIDs",
                                  L"ZorviNext"));
}

// The name must be the product, one blank and a dotted version to its very end. Another word after
// the product is refused, so "Zorvi Helper 42.0" stays a different program's entry. The long run
// of ones has only digits and fails on the limit of 64 characters.
TEST(RegistryTableTest, ProductUninstallEntryNames) {
  const struct {
    const wchar_t* name;
    bool ours;
  } kCases[] = {
      {L"Zorvi 42.0.2393.65", true},
      // The registry step's number reads as more digits of the version.
      {L"Zorvi 42.0.2393.652", true},
      {L"zorvi 1", true},
      {L"Zorvi", false},
      {L"Zorvi ", false},
      {L"Zorvi beta 42.0", false},
      {L"Zorvi 42.0.", false},
      {L"Zorvi 42..0", false},
      {L"Zorvi .42", false},
      {L"Zorvi 42.0\\x", false},
      {L"Zorvi Helper 42.0", false},
      {L"ZorviX 42.0", false},
      {L"Other 42.0", false},
      {L"Zorvi "
       L"11111111111111111111111111111111111111111111111111111111111111111",
       false},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.ours,
              IsProductUninstallEntryName(test_case.name, L"Zorvi"))
        << test_case.name;
  }
  // With an empty product, " 42.0" would fit the pattern of name, blank and version, so an empty
  // product has to be refused outright.
  EXPECT_FALSE(IsProductUninstallEntryName(L" 42.0", L""));
}

}  // namespace
}  // namespace installer
