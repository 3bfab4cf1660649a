#include "desktop/windows/installer/registry_table.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/strings/string_util.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/operation.h"
#include "desktop/windows/installer/service/transactions/variable_expander.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

base::string16 Text(const wchar_t* text) {
  return text ? text : L"";
}

TEST(RegistryTableTest, Rows) {
  const RegistryTable table = GetRegistryTable();
  ASSERT_EQ(57u, table.size);
  // Row number (1-based; 0 the "SystemComponent" row, -1 the last install
  // path row) and every field of it.
  const struct {
    int number;
    const wchar_t* key;
    const wchar_t* value_name;
    DWORD type;
    const wchar_t* text;
    uint32_t number_data;
    int min_os;
    HKEY root;
    int min_channel;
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
    const RegistryEntryTemplate& row = test.number > 0
                                           ? table.rows[test.number - 1]
                                       : test.number == 0 ? kSystemComponentRow
                                                          : kLastInstallPathRow;
    EXPECT_EQ(test.key, Text(row.key));
    EXPECT_EQ(Text(test.value_name), Text(row.value_name));
    EXPECT_EQ(test.type, row.type);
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
  int largest_clean = kSystemComponentRow.clean;
  int index = 0;
  for (const RegistryEntryTemplate& row : GetRegistryTable()) {
    ++index;
    // Rows 47 to 57 write the uninstall entry, whose failure fails the job.
    EXPECT_EQ(index >= 47, IsUninstallEntryRow(row)) << index;
    largest_clean = std::max(largest_clean, row.clean);
  }
  EXPECT_TRUE(IsUninstallEntryRow(kSystemComponentRow));
  EXPECT_FALSE(IsUninstallEntryRow(kLastInstallPathRow));
  EXPECT_EQ(kMaxRegistryCleanLevel, largest_clean);
}

// Resolves every placeholder to a fixed text and records what is applied.
class TableExpander : public VariableExpander {
 public:
  base::string16 ExpandVariable(const base::string16& name) const override {
    if (name == L"Product")
      return L"Zorvi";
    if (name == L"Stream")
      return L"beta";
    if (name == L"Uninstall")
      return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Z 1";
    return L"<" + name + L">";
  }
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
    std::unique_ptr<Operation> operation;
    EXPECT_TRUE(
        RegistryEntry(row, &expander).ApplyFor(root, os, channel, &operation));
    if (operation)
      applied.insert(index);
  }
  return applied;
}

std::set<int> Rows(std::vector<std::pair<int, int>> ranges) {
  std::set<int> rows;
  for (const auto& range : ranges) {
    for (int row = range.first; row <= range.second; ++row)
      rows.insert(row);
  }
  return rows;
}

TEST(RegistryTableTest, RowsAppliedByRootWindowsAndChannel) {
  EXPECT_EQ(Rows({{1, 5}, {9, 17}, {21, 57}}),
            AppliedRows(HKEY_LOCAL_MACHINE, base::win::VERSION_VISTA, 3));
  EXPECT_EQ(Rows({{1, 5}, {9, 17}, {23, 29}, {47, 57}}),
            AppliedRows(HKEY_LOCAL_MACHINE, base::win::VERSION_XP, 3));
  EXPECT_EQ(Rows({{1, 4}, {6, 17}, {21, 57}}),
            AppliedRows(HKEY_CURRENT_USER, base::win::VERSION_WIN10, 3));
  EXPECT_EQ(Rows({{1, 4}, {6, 57}}),
            AppliedRows(HKEY_CURRENT_USER, base::win::VERSION_WIN10, 4));
}

TEST(RegistryTableTest, RecordedCleanLevels) {
  TableExpander expander;
  for (const RegistryEntryTemplate& row : GetRegistryTable()) {
    std::unique_ptr<Operation> operation;
    ASSERT_TRUE(RegistryEntry(row, &expander)
                    .ApplyFor(HKEY_CURRENT_USER, base::win::VERSION_WIN10,
                              CHANNEL_STABLE, &operation));
  }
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
  EXPECT_EQ(0, clean_of("Software\\RegisteredApplications"));
}

TEST(RegistryTableTest, CleanupPrefixes) {
  const std::vector<base::string16> removal =
      GetRegistryCleanupPrefixes(/*for_key_removal=*/true);
  const std::vector<base::string16> values =
      GetRegistryCleanupPrefixes(/*for_key_removal=*/false);
  const struct {
    const wchar_t* key;
    bool below_removal;
    bool below_values;
  } kCases[] = {
      {L"Software\\Classes\\Zorvibeta", true, true},
      {L"software\\CLASSES\\Zorvibeta\\shell\\open", true, true},
      {L"Software\\Clients\\StartMenuInternet\\Zorvibeta", true, true},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvi 1",
       true, true},
      {L"Software\\RegisteredApplications", false, true},
      {L"Software\\Zorvi", false, true},
      {L"Software\\Classes", false, true},
      {L"Software\\Clients\\StartMenuInternet", false, true},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", false, true},
      {L"Software", false, false},
      {L"", false, false},
      {L"Software\\Classes\\", false, false},
      {L"Software\\Classes\\\\x", false, false},
      {L"Softwarex\\Classes\\x", false, false},
      {L"System\\CurrentControlSet", false, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.key);
    EXPECT_EQ(test.below_removal, IsKeyBelowPrefixes(test.key, removal));
    EXPECT_EQ(test.below_values, IsKeyBelowPrefixes(test.key, values));
  }
}

}  // namespace
}  // namespace installer
