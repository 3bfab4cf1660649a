#include "desktop/windows/installer/registry_table.h"

#include <algorithm>

#include "base/macros.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/win/windows_version.h"

namespace installer {

namespace {

const int kAnyOs = base::win::VERSION_XP;
const int kVista = base::win::VERSION_VISTA;
const HKEY kBoth = nullptr;
const HKEY kHklm = HKEY_LOCAL_MACHINE;
const HKEY kHkcu = HKEY_CURRENT_USER;
const int kAnyChannel = 0;
const int kStable = 4;

#define PROG_ID_KEY L"Software\\Classes\\{Product}{Stream}"
#define CLIENT_KEY L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}"
#define CAPABILITIES_KEY CLIENT_KEY L"\\Capabilities"
#define LAUNCHER L"{InstallFolder}\\Launcher.exe"

const RegistryEntryTemplate kRegistryRows[] = {
    // The program class of the browser's documents and links.
    {PROG_ID_KEY, L"FriendlyTypeName", REG_SZ, L"{Product} Web Document",
     kAnyOs, kBoth, kAnyChannel, 1},
    {PROG_ID_KEY, L"URL Protocol", REG_SZ, nullptr, kAnyOs, kBoth, kAnyChannel,
     1},
    {PROG_ID_KEY L"\\DefaultIcon", nullptr, REG_SZ, LAUNCHER L",0", kAnyOs,
     kBoth, kAnyChannel, 1},
    {PROG_ID_KEY L"\\shell\\open\\command", nullptr, REG_SZ,
     L"\"" LAUNCHER L"\" -noautoupdate -- \"%1\"", kAnyOs, kBoth, kAnyChannel,
     2},
    {PROG_ID_KEY L"\\shell\\open\\ddeexec", nullptr, REG_DELETE_KEY, nullptr,
     kAnyOs, kHklm, kAnyChannel, 0},
    {PROG_ID_KEY L"\\shell\\open\\ddeexec", nullptr, REG_SZ, L"", kAnyOs, kHkcu,
     kAnyChannel, 2},
    {PROG_ID_KEY L"\\shell\\open\\ddeexec\\Application", nullptr, REG_SZ, L"",
     kAnyOs, kHkcu, kAnyChannel, 1},
    {PROG_ID_KEY L"\\shell\\open\\ddeexec\\Topic", nullptr, REG_SZ, L"", kAnyOs,
     kHkcu, kAnyChannel, 1},
    // File types.
    {L"Software\\Classes\\.zvx", nullptr, REG_SZ,
     L"{Product}{Stream}.Extension", kAnyOs, kBoth, kAnyChannel, 1},
    {L"Software\\Classes\\.zvx\\OpenWithProgIDs", L"{Product}{Stream}",
     REG_NONE, nullptr, kAnyOs, kBoth, kAnyChannel, 1},
    {L"Software\\Classes\\.zvdownload\\OpenWithProgIDs", L"{Product}{Stream}",
     REG_NONE, nullptr, kAnyOs, kBoth, kAnyChannel, 0},
    {L"Software\\Classes\\.htm\\OpenWithProgIDs", L"{Product}{Stream}",
     REG_NONE, nullptr, kAnyOs, kBoth, kAnyChannel, 0},
    {L"Software\\Classes\\.html\\OpenWithProgIDs", L"{Product}{Stream}",
     REG_NONE, nullptr, kAnyOs, kBoth, kAnyChannel, 0},
    {L"Software\\Classes\\.pdf\\OpenWithProgIDs", L"{Product}{Stream}",
     REG_NONE, nullptr, kAnyOs, kBoth, kAnyChannel, 0},
    {L"Software\\Classes\\.shtml\\OpenWithProgIDs", L"{Product}{Stream}",
     REG_NONE, nullptr, kAnyOs, kBoth, kAnyChannel, 0},
    {L"Software\\Classes\\.xht\\OpenWithProgIDs", L"{Product}{Stream}",
     REG_NONE, nullptr, kAnyOs, kBoth, kAnyChannel, 0},
    {L"Software\\Classes\\.xhtml\\OpenWithProgIDs", L"{Product}{Stream}",
     REG_NONE, nullptr, kAnyOs, kBoth, kAnyChannel, 0},
    // The executable by name; a Stable build only.
    {L"Software\\Classes\\Applications\\{Executable}\\shell\\open\\command",
     nullptr, REG_SZ, L"\"" LAUNCHER L"\" \"%1\"", kAnyOs, kBoth, kStable, 4},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\{Executable}",
     nullptr, REG_SZ, L"\"" LAUNCHER L"\"", kAnyOs, kBoth, kStable, 0},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\{Executable}",
     L"Path", REG_SZ, L"\"{InstallFolder}\"", kAnyOs, kBoth, kStable, 0},
    // 32 keeps the compatibility assistant from taking the launcher for an
    // old installer.
    {L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
     L"Compatibility Assistant\\Persisted",
     LAUNCHER, REG_DWORD, 32, kVista, kBoth, kAnyChannel, 0},
    {L"Software\\RegisteredApplications", L"{Product} {Stream}", REG_SZ,
     CAPABILITIES_KEY, kVista, kBoth, kAnyChannel, 0},
    // The start menu's browser entry and its capabilities.
    {CLIENT_KEY, nullptr, REG_SZ, L"{Product} {Stream}", kAnyOs, kBoth,
     kAnyChannel, 1},
    {CLIENT_KEY L"\\DefaultIcon", nullptr, REG_SZ, LAUNCHER L",0", kAnyOs,
     kBoth, kAnyChannel, 1},
    {CLIENT_KEY L"\\InstallInfo", L"ShowIconsCommand", REG_SZ,
     L"\"" LAUNCHER L"\" --showicons", kAnyOs, kBoth, kAnyChannel, 1},
    {CLIENT_KEY L"\\InstallInfo", L"HideIconsCommand", REG_SZ,
     L"\"" LAUNCHER L"\" --hideicons", kAnyOs, kBoth, kAnyChannel, 1},
    {CLIENT_KEY L"\\InstallInfo", L"ReinstallCommand", REG_SZ,
     L"\"" LAUNCHER L"\" --makedefaultbrowser", kAnyOs, kBoth, kAnyChannel, 1},
    {CLIENT_KEY L"\\InstallInfo", L"IconsVisible", REG_DWORD, 1, kAnyOs, kBoth,
     kAnyChannel, 1},
    {CLIENT_KEY L"\\shell\\open\\command", nullptr, REG_SZ,
     L"\"" LAUNCHER L"\"", kAnyOs, kBoth, kAnyChannel, 2},
    {CAPABILITIES_KEY, L"ApplicationDescription", REG_SZ, L"Do more on the web",
     kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY, L"ApplicationIcon", REG_SZ, L"\"" LAUNCHER L"\",0",
     kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY, L"ApplicationName", REG_SZ, L"{Product} {Stream}",
     kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".crx", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".htm", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".html", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".nex", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".zvdownload", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".pdf", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".shtml", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".xht", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\FileAssociations", L".xhtml", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\Startmenu", L"StartMenuInternet", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\UrlAssociations", L"http", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\UrlAssociations", L"https", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\UrlAssociations", L"ftp", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    {CAPABILITIES_KEY L"\\UrlAssociations", L"mailto", REG_SZ,
     L"{Product}{Stream}", kVista, kBoth, kAnyChannel, 1},
    // The uninstall entry.
    {L"{Uninstall}", L"DisplayName", REG_SZ, L"{Product} {Stream} {Version}",
     kAnyOs, kBoth, kAnyChannel, 1},
    {L"{Uninstall}", L"DisplayIcon", REG_SZ, L"\"" LAUNCHER L"\",0", kAnyOs,
     kBoth, kAnyChannel, 1},
    {L"{Uninstall}", L"DisplayVersion", REG_SZ, L"{Version}", kAnyOs, kBoth,
     kAnyChannel, 1},
    {L"{Uninstall}", L"HelpLink", REG_SZ, L"{HelpURL}", kAnyOs, kBoth,
     kAnyChannel, 1},
    {L"{Uninstall}", L"InstallLocation", REG_SZ, L"{InstallFolder}", kAnyOs,
     kBoth, kAnyChannel, 1},
    {L"{Uninstall}", L"NoModify", REG_DWORD, 1, kAnyOs, kBoth, kAnyChannel, 1},
    {L"{Uninstall}", L"NoRepair", REG_DWORD, 1, kAnyOs, kBoth, kAnyChannel, 1},
    {L"{Uninstall}", L"Publisher", REG_SZ, L"{Company}", kAnyOs, kBoth,
     kAnyChannel, 1},
    {L"{Uninstall}", L"UninstallString", REG_SZ,
     L"\"" LAUNCHER L"\" /uninstall", kAnyOs, kBoth, kAnyChannel, 1},
    {L"{Uninstall}", L"URLInfoAbout", REG_SZ, L"{CompanyURL}", kAnyOs, kBoth,
     kAnyChannel, 1},
    {L"{Uninstall}", L"URLUpdateInfo", REG_SZ, L"{DownloadsURL}", kAnyOs, kBoth,
     kAnyChannel, 1},
};

#undef PROG_ID_KEY
#undef CLIENT_KEY
#undef CAPABILITIES_KEY
#undef LAUNCHER

const wchar_t kUninstallPlaceholder[] = L"{Uninstall}";
const wchar_t kCompanyKeyPlaceholder[] = L"{CompanyRegistryKey}";

// The fixed key that |key_template| lies below: its text before the first
// placeholder cut back to whole components, or for a key that begins with a
// placeholder the key that placeholder always lies below.
base::string16 FixedPrefix(const base::string16& key_template) {
  if (base::StartsWith(key_template, kUninstallPlaceholder,
                       base::CompareCase::SENSITIVE)) {
    return kUninstallKeyBase;
  }
  // "{CompanyRegistryKey}" is "Software\" and the company's name.
  if (base::StartsWith(key_template, kCompanyKeyPlaceholder,
                       base::CompareCase::SENSITIVE)) {
    return L"Software";
  }
  base::string16 fixed = key_template.substr(0, key_template.find(L'{'));
  const size_t last_separator = fixed.rfind(L'\\');
  return last_separator == base::string16::npos
             ? base::string16()
             : fixed.substr(0, last_separator);
}

}  // namespace

const wchar_t kUninstallKeyBase[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

const RegistryEntryTemplate kSystemComponentRow = {
    L"{Uninstall}", L"SystemComponent", REG_DWORD, 1, kAnyOs,
    kBoth,          kAnyChannel,        1};

const RegistryEntryTemplate kLastInstallPathRow = {
    L"{CompanyRegistryKey}",
    L"Last {Stream} Install Path{PackageArchitecture}",
    REG_SZ,
    L"{InstallFolder}\\",
    kAnyOs,
    kBoth,
    kAnyChannel,
    0};

RegistryTable GetRegistryTable() {
  return {kRegistryRows, arraysize(kRegistryRows)};
}

bool IsUninstallEntryRow(const RegistryEntryTemplate& row) {
  return row.key && base::string16(row.key) == kUninstallPlaceholder;
}

std::vector<base::string16> GetRegistryCleanupPrefixes(bool for_key_removal) {
  std::vector<const RegistryEntryTemplate*> rows;
  for (const RegistryEntryTemplate& row : GetRegistryTable())
    rows.push_back(&row);
  rows.push_back(&kSystemComponentRow);
  rows.push_back(&kLastInstallPathRow);

  std::vector<base::string16> prefixes;
  for (const RegistryEntryTemplate* row : rows) {
    if (for_key_removal && row->clean <= 0)
      continue;
    const base::string16 prefix = FixedPrefix(row->key);
    if (!prefix.empty() &&
        std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) {
      prefixes.push_back(prefix);
    }
  }
  return prefixes;
}

bool IsKeyBelowPrefixes(const base::string16& key,
                        const std::vector<base::string16>& prefixes) {
  const std::vector<base::string16> components = base::SplitString(
      key, L"\\", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  for (const base::string16& component : components) {
    if (component.empty())
      return false;
  }
  for (const base::string16& prefix : prefixes) {
    const std::vector<base::string16> prefix_components = base::SplitString(
        prefix, L"\\", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
    if (components.size() <= prefix_components.size())
      continue;
    bool below = true;
    for (size_t i = 0; below && i < prefix_components.size(); ++i) {
      below =
          base::EqualsCaseInsensitiveASCII(components[i], prefix_components[i]);
    }
    if (below)
      return true;
  }
  return false;
}

}  // namespace installer
