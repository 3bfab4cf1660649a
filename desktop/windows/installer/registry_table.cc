/*
 * Holds the table of registry values that an installation writes, and decides which logged entries
 * a clean-up may delete. RegistryCleanupSet expands the rows with one installation's names, once
 * for each stream, into two lists: values that may go singly, and keys whose trees may go.
 * CleanupRegistryRecord() takes a log record, asks the set, lets Keep() hold the entry back, and
 * then executes the delete. Uninstall entries need a further check, because installations in
 * different folders can have similar entry names: the folder stored in the entry must be the
 * installation's own.
 */
#include "desktop/windows/installer/registry_table.h"

#include <algorithm>
#include <memory>

#include "base/logging.h"
#include "base/macros.h"
#include "base/strings/string_piece.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/registry_key_path.h"
#include "desktop/windows/installer/service/transactions/variable_expander.h"

namespace installer {

namespace {

const int kAnyOs = base::win::VERSION_XP;
const int kVista = base::win::VERSION_VISTA;
// As a row's root filter, null lets the row apply under either root.
const HKEY kBoth = nullptr;
const HKEY kHklm = HKEY_LOCAL_MACHINE;
const HKEY kHkcu = HKEY_CURRENT_USER;
const int kAnyChannel = 0;
const int kStable = 4;

// The value of an uninstall entry that names the installation's folder.
const wchar_t kInstallLocationValue[] = L"InstallLocation";

// Macros rather than constants, because the rows join them with further string literals at compile
// time. They are undefined again after the table.
#define PROG_ID_KEY L"Software\\Classes\\{Product}{Stream}"
#define CLIENT_KEY L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}"
#define CAPABILITIES_KEY CLIENT_KEY L"\\Capabilities"
#define LAUNCHER L"{InstallFolder}\\Launcher.exe"

// A row gives key, value name, type, data, lowest Windows release, root, channel and clean.
// RegistryCleanupSet reads clean as a depth: 0 lets only the value go, 1 the key itself, and each
// step more takes one parent further up. The open command of the program class has 2, so its whole
// "shell\open" key goes; the "Applications" row has 4, which takes the "{Executable}" key with
// everything below it. Keys that other programs use too, such as ".htm", have 0.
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
const wchar_t kInstallFolderPlaceholder[] = L"{InstallFolder}";

// The placeholders of the rows' keys and value names, resolved with one
// installation's names and one of its streams. A row that needs any other
// name writes nothing the clean-up can tell as the installation's.
class CleanupNamesExpander : public VariableExpander {
 public:
  // Keeps a reference to |names|, which therefore has to outlive the expander.
  CleanupNamesExpander(const InstallationRegistryNames& names,
                       const base::string16& stream)
      : names_(names), stream_(stream) {}

  base::string16 ExpandVariable(const base::string16& name) const override {
    if (name == L"Product")
      return names_.product;
    if (name == L"Stream")
      return stream_;
    if (name == L"Executable")
      return names_.executable;
    if (name == L"InstallFolder")
      return names_.install_folder.value();
    // Without a known uninstall entry the placeholder stays unresolved, which drops the uninstall
    // rows. Otherwise their key would end in the parent of all programs' entries.
    if (name == L"Uninstall" && !names_.uninstall_entry.empty())
      return base::string16(kUninstallKeyBase) + L"\\" + names_.uninstall_entry;
    // The expansion goes on with the bare name, and the flag tells the caller to throw the result
    // away.
    unknown_ = true;
    return name;
  }
  InstallLog::RegistryList* GetRegistryLog(HKEY root) override {
    return nullptr;
  }

  // Whether a name without a value was asked for since the last call.
  bool TakeUnknown() {
    // Reading clears the flag, so that an unknown name in one row does not drop the rows after it.
    // The one flag covers the key and the value name together.
    const bool unknown = unknown_;
    unknown_ = false;
    return unknown;
  }

 private:
  const InstallationRegistryNames& names_;
  const base::string16 stream_;
  // Mutable because ExpandVariable() is const and still has to report a name it could not resolve.
  mutable bool unknown_ = false;
};

// |key| as components; false when it is empty or has an empty component, a
// NUL (which would cut the name the system sees), "." or "..".
bool SplitKey(const base::string16& key,
              std::vector<base::string16>* components) {
  *components = base::SplitString(key, L"\\", base::KEEP_WHITESPACE,
                                  base::SPLIT_WANT_ALL);
  // SPLIT_WANT_ALL keeps empty pieces, so a doubled or trailing backslash shows up here as an
  // empty component and fails the key.
  for (const base::string16& component : *components) {
    if (component.empty() || component == L"." || component == L".." ||
        component.find(L'\0') != base::string16::npos) {
      return false;
    }
  }
  return !components->empty();
}

// Whether |component| is |name| followed by nothing or by the decimal
// number (1 and up) that the registry step appends to an uninstall entry
// whose name is taken.
bool IsNumberedName(const base::string16& component,
                    const base::string16& name) {
  // With "App 1.1" as |name|, "App 1.12" passes, since "2" is left over, although it may just as
  // well be the entry of version 1.12 in another folder. "App 1.102" fails because of the leading
  // zero. A match is therefore no proof of ownership, and MayRemoveKeyTree() and MayRemoveValue()
  // ask IsEntryOfThisInstallation() as well.
  if (component.size() < name.size() ||
      !base::EqualsCaseInsensitiveASCII(
          base::StringPiece16(component).substr(0, name.size()), name)) {
    return false;
  }
  const base::string16 number = component.substr(name.size());
  if (number.empty())
    return true;
  // The step counts up from 1 to the first free name and writes the count
  // without leading zeros; nine digits are far beyond any count it reaches.
  if (number.size() > 9 || number[0] == L'0')
    return false;
  for (wchar_t digit : number) {
    if (!base::IsAsciiDigit(digit))
      return false;
  }
  return true;
}

// Whether |key| of |root| holds the value |name|.
bool HasRegistryValue(HKEY root,
                      const base::string16& key,
                      const base::string16& name) {
  base::win::RegKey opened;
  // A key that cannot be opened counts as one without the value.
  return opened.Open(root, key.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS &&
         opened.HasValue(name.c_str());
}

// Whether |key| of |root| is there and holds neither values nor subkeys.
bool IsEmptyRegistryKey(HKEY root, const base::string16& key) {
  base::win::RegKey opened;
  DWORD subkeys = 0;
  DWORD values = 0;
  // A key that cannot be opened or queried gives false, so it is not taken for empty and deleted.
  // A default value that is set counts among the values.
  return opened.Open(root, key.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS &&
         ::RegQueryInfoKeyW(opened.Handle(), nullptr, nullptr, nullptr,
                            &subkeys, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subkeys == 0 && values == 0;
}

// After the clean-up removed values from |key|: when that is a file type's
// key ("Software\Classes\.ext") or its "OpenWithProgIDs" subkey, each of
// the two that is left empty goes too.
void RemoveEmptiedFileTypeKeys(HKEY root,
                               const base::string16& key,
                               RegistryRecordCleanup* cleanup) {
  const std::vector<base::string16> components = base::SplitString(
      key, L"\\", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  const size_t kFileTypeDepth = 3;
  // Accepts three components, or four when the last is "OpenWithProgIDs", as in
  // "Software\Classes\.htm\OpenWithProgIDs". The third must be a dot with at least one character
  // after it, which keeps out the program classes that live under the same parent.
  if (components.size() < kFileTypeDepth ||
      components.size() > kFileTypeDepth + 1 ||
      !base::EqualsCaseInsensitiveASCII(components[0], L"Software") ||
      !base::EqualsCaseInsensitiveASCII(components[1], L"Classes") ||
      components[2].size() < 2 || components[2][0] != L'.' ||
      (components.size() > kFileTypeDepth &&
       !base::EqualsCaseInsensitiveASCII(components[3], L"OpenWithProgIDs"))) {
    return;
  }
  // Goes from the deepest key up, since the file type's key can be empty only once its subkey is
  // gone. The first key that still holds something ends the loop, because its parent then has a
  // subkey. A failed delete ends it for the same reason.
  for (size_t depth = components.size(); depth >= kFileTypeDepth; --depth) {
    const base::string16 emptied =
        base::JoinString(std::vector<base::string16>(
                             components.begin(), components.begin() + depth),
                         L"\\");
    if (!IsEmptyRegistryKey(root, emptied))
      return;
    VLOG(1) << "Removing the emptied key " << emptied;
    if (!cleanup->Execute(
            std::make_unique<DeleteRegKeyOperation>(root, emptied))) {
      return;
    }
  }
}

}  // namespace

const wchar_t kUninstallKeyBase[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Stands outside the table, so code that walks GetRegistryTable() does not meet it;
// RegistryCleanupSet adds it to its rows separately.
const RegistryEntryTemplate kSystemComponentRow = {
    L"{Uninstall}", L"SystemComponent", REG_DWORD, 1, kAnyOs,
    kBoth,          kAnyChannel,        1};

// Also outside the table, and not among the rows that RegistryCleanupSet adds, so the set gives no
// permission to remove this value.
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

// True only when the key is the placeholder itself; a key with a subkey after the placeholder
// would not count.
bool IsUninstallEntryRow(const RegistryEntryTemplate& row) {
  return row.key && base::string16(row.key) == kUninstallPlaceholder;
}

InstallationRegistryNames::InstallationRegistryNames() {}

InstallationRegistryNames::InstallationRegistryNames(
    const InstallationRegistryNames& other) = default;

InstallationRegistryNames::~InstallationRegistryNames() {}

// Expands the rows for each stream and leaves out those that cannot have written under |root|. A
// row gives one Target in |values_| and, when its clean is positive, a second one in
// |removal_targets_|. Without streams in |names| both lists stay empty, and every later request is
// refused.
RegistryCleanupSet::RegistryCleanupSet(HKEY root,
                                       const InstallationRegistryNames& names)
    : root_(root), names_(names) {
  std::vector<const RegistryEntryTemplate*> rows;
  for (const RegistryEntryTemplate& row : GetRegistryTable())
    rows.push_back(&row);
  // Written when a feature says so: an earlier run may have had it on.
  rows.push_back(&kSystemComponentRow);

  for (const base::string16& stream : names_.streams) {
    CleanupNamesExpander expander(names_, stream);
    for (const RegistryEntryTemplate* row : rows) {
      // A row for the other root, or one that deletes a key, writes nothing
      // here. The Windows release and the channel are not asked: an older
      // version of the installation may have run on another release or
      // been of another channel.
      if (row->type == REG_DELETE_KEY ||
          (row->root_filter && row->root_filter != root)) {
        continue;
      }
      const base::string16 key_template(row->key);
      const size_t uninstall = key_template.find(kUninstallPlaceholder);
      // The entry's number can be told only where the entry is the key.
      if (uninstall != base::string16::npos && uninstall != 0)
        continue;
      Target target;
      const base::string16 key = ExpandPlaceholders(row->key, expander);
      // A name that begins with the folder keeps the rest apart: the folder
      // in a stored name is compared as a folder.
      const base::StringPiece16 name_template(row->value_name ? row->value_name
                                                              : L"");
      target.folder_in_value_name =
          name_template.starts_with(kInstallFolderPlaceholder);
      // arraysize() counts the closing NUL, hence the 1 taken off. The pointer moves past the 15
      // characters of "{InstallFolder}", so the row named after the launcher keeps "\Launcher.exe"
      // as its value name.
      target.value_name = ExpandPlaceholders(
          target.folder_in_value_name
              ? row->value_name + arraysize(kInstallFolderPlaceholder) - 1
              : row->value_name,
          expander);
      // Asked after both expansions, since either can meet an unknown name. TakeUnknown() has to
      // come first: were SplitKey() to fail before it, the flag would stay set and drop the next
      // row too.
      if (expander.TakeUnknown() || !SplitKey(key, &target.key))
        continue;
      target.uninstall_entry = base::string16::npos;
      // The base key has five components, so the entry's name is at index 5. KeyStartsWith() needs
      // this index to allow an appended number in that component and in no other.
      if (uninstall == 0) {
        // The entry's component follows those of the key of every entry.
        target.uninstall_entry =
            base::SplitString(kUninstallKeyBase, L"\\", base::KEEP_WHITESPACE,
                              base::SPLIT_WANT_ALL)
                .size();
      }
      // Stored even for a row that also permits a whole tree, because a log record whose clean is
      // 0 lists its values singly and is checked against this list.
      values_.push_back(target);
      if (row->clean <= 0)
        continue;
      // The tree the row's own record removes.
      const size_t levels_up = static_cast<size_t>(row->clean) - 1;
      // A clean that reaches past the first component gives no tree. Cutting all components would
      // leave an empty key, and KeyStartsWith() would find that every key begins with it.
      if (levels_up >= target.key.size())
        continue;
      target.key.resize(target.key.size() - levels_up);
      // When the cut takes away the entry's own component, there is no single entry left whose
      // folder could be checked. An index that is npos already passes this test too and stays
      // npos.
      if (target.uninstall_entry >= target.key.size())
        target.uninstall_entry = base::string16::npos;
      // A tree is matched by its key alone, so what was filled in for the value must not remain in
      // the second target.
      target.value_name.clear();
      target.folder_in_value_name = false;
      removal_targets_.push_back(target);
    }
  }
}

RegistryCleanupSet::~RegistryCleanupSet() {}

// Cuts the recorded key by the record's own clean, as the constructor cut the rows, and accepts
// the result when it is a permitted tree or lies inside one. |removed| is filled before that
// check, so it can hold a key although the answer is false; use it only after true. It stays empty
// for a malformed key or a clean out of range.
bool RegistryCleanupSet::MayRemoveKeyTree(const base::string16& key,
                                          int clean,
                                          base::string16* removed) const {
  removed->clear();
  std::vector<base::string16> components;
  if (clean <= 0 || !SplitKey(key, &components))
    return false;
  const size_t levels_up = static_cast<size_t>(clean) - 1;
  if (levels_up >= components.size())
    return false;
  components.resize(components.size() - levels_up);
  *removed = base::JoinString(components, L"\\");
  // A record that reaches too high finds no match: "Software\Classes\App" with a clean of 2 asks
  // for "Software\Classes", whose two components are fewer than those of the targets.
  for (const Target& target : removal_targets_) {
    if (KeyStartsWith(components, target) &&
        IsEntryOfThisInstallation(components, target)) {
      return true;
    }
  }
  return false;
}

bool RegistryCleanupSet::MayRemoveValue(const base::string16& key,
                                        const base::string16& name) const {
  std::vector<base::string16> components;
  if (!SplitKey(key, &components))
    return false;
  for (const Target& target : values_) {
    // The depth must be equal, because KeyStartsWith() alone would also accept a value in a
    // subkey. The ownership check stands last since it reads the registry, which the comparisons
    // before it mostly make needless.
    if (target.key.size() == components.size() && IsValueName(name, target) &&
        KeyStartsWith(components, target) &&
        IsEntryOfThisInstallation(components, target)) {
      return true;
    }
  }
  return false;
}

std::vector<base::string16> RegistryCleanupSet::KeysWithFolderNamedValues()
    const {
  std::vector<base::string16> keys;
  for (const Target& target : values_) {
    if (!target.folder_in_value_name)
      continue;
    const base::string16 key = base::JoinString(target.key, L"\\");
    // A key without the stream in its path comes up once for each stream. The search keeps it to
    // one place in the list, in the order of the rows.
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      keys.push_back(key);
  }
  return keys;
}

bool RegistryCleanupSet::IsValueName(const base::string16& name,
                                     const Target& target) const {
  if (!target.folder_in_value_name)
    return base::EqualsCaseInsensitiveASCII(target.value_name, name);
  const base::string16& rest = target.value_name;
  // The end of the name is compared as text and the part before it as a folder:
  // "C:\App\Launcher.exe" with the rest "\Launcher.exe" leaves "C:\App". The size test comes first
  // because the subtraction below would wrap around for a shorter name.
  if (name.size() < rest.size() ||
      !base::EqualsCaseInsensitiveASCII(
          base::StringPiece16(name).substr(name.size() - rest.size()), rest)) {
    return false;
  }
  const base::FilePath folder(name.substr(0, name.size() - rest.size()));
  // A name that consists of the rest alone has no folder in it and is refused.
  return !folder.empty() && IsSameFolder(folder, names_.install_folder);
}

bool RegistryCleanupSet::KeyStartsWith(const std::vector<base::string16>& key,
                                       const Target& target) const {
  // |key| may be longer than the target, which is how a key inside a permitted tree matches; a
  // shorter one never does. ASCII case is ignored, as the registry ignores case in key names.
  if (key.size() < target.key.size())
    return false;
  for (size_t i = 0; i < target.key.size(); ++i) {
    const bool same =
        i == target.uninstall_entry
            ? IsNumberedName(key[i], target.key[i])
            : base::EqualsCaseInsensitiveASCII(key[i], target.key[i]);
    if (!same)
      return false;
  }
  return true;
}

bool RegistryCleanupSet::IsEntryOfThisInstallation(
    const std::vector<base::string16>& key,
    const Target& target) const {
  // Targets outside the uninstall entries carry the installation's own names in their keys or
  // values, or a fixed key of the table, and need no look into the registry.
  if (target.uninstall_entry == base::string16::npos)
    return true;
  // Built from |key| and not from the target, so that the entry with its number is the one read.
  // "App 1.0" and "App 1.01" can both exist and belong to different folders.
  const base::string16 entry = base::JoinString(
      std::vector<base::string16>(key.begin(),
                                  key.begin() + target.uninstall_entry + 1),
      L"\\");
  // Removal needs a clear answer. An entry that names no location, or that cannot be read, is left
  // in place.
  switch (GetUninstallEntryOwner(root_, entry, names_.install_folder)) {
    case UninstallEntryOwner::kNone:
      // Nothing there to remove, nobody's to keep.
      return true;
    case UninstallEntryOwner::kFolder:
      return true;
    case UninstallEntryOwner::kOtherFolder:
      VLOG(1) << "The uninstall entry " << entry
              << " is of the installation in another folder";
      return false;
    case UninstallEntryOwner::kNoLocation:
    case UninstallEntryOwner::kUnknown:
      break;
  }
  VLOG(1) << "No install location in the uninstall entry " << entry;
  return false;
}

// For the product "App" this accepts "App 12.0.1", but neither "App" alone nor "App Next 12.0.1",
// whose rest does not begin with a digit. The name says nothing about the folder;
// GetUninstallEntryOwner() tells that.
bool IsProductUninstallEntryName(const base::string16& name,
                                 const base::string16& product) {
  const base::string16 prefix = product + L" ";
  if (product.empty() || name.size() <= prefix.size() ||
      !base::EqualsCaseInsensitiveASCII(
          base::StringPiece16(name).substr(0, prefix.size()), prefix)) {
    return false;
  }
  return IsDottedVersion(base::StringPiece16(name).substr(prefix.size()));
}

bool IsDottedVersion(base::StringPiece16 text) {
  // Four numbers of a few digits (and, in an entry's name, a count): far
  // below this.
  const size_t kMaxVersionLength = 64;
  // Dots may stand only between digits: "12" and "1.0.3" pass, while "1.", ".1" and "1..2" fail.
  // The test for empty text has to come first, as text[0] and back() need a character.
  if (text.empty() || text.size() > kMaxVersionLength ||
      !base::IsAsciiDigit(text[0]) || text.back() == L'.' ||
      text.find(base::StringPiece16(L"..")) != base::StringPiece16::npos) {
    return false;
  }
  for (wchar_t c : text) {
    if (!base::IsAsciiDigit(c) && c != L'.')
      return false;
  }
  return true;
}

// Returns bare entry names, to be joined to kUninstallKeyBase. When that key cannot be opened the
// list is empty, so a caller cannot tell this from a registry without matching entries.
std::vector<base::string16> ListProductUninstallEntries(
    HKEY root,
    const base::string16& product) {
  std::vector<base::string16> names;
  base::win::RegKey entries;
  if (entries.Open(root, kUninstallKeyBase,
                   KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS) != ERROR_SUCCESS) {
    return names;
  }
  for (const base::string16& entry :
       ListRegistryNames(entries.Handle(), RegistryNameKind::kSubkey)) {
    if (IsProductUninstallEntryName(entry, product))
      names.push_back(entry);
  }
  return names;
}

// A record with a positive clean is handled as one tree, and its values are not looked at.
// Otherwise each value is handled by itself, and one that is refused, kept or fails to go does not
// stop the ones after it.
void CleanupRegistryRecord(HKEY root,
                           const RegistryCleanupSet& ours,
                           const InstallLog::RegistryKey& record,
                           RegistryRecordCleanup* cleanup) {
  const base::string16 key = base::UTF8ToUTF16(record.path);
  if (record.clean > 0) {
    base::string16 removed;
    if (!ours.MayRemoveKeyTree(key, record.clean, &removed)) {
      cleanup->OnRefused(key, /*value=*/nullptr);
      return;
    }
    // Keep() is asked about |removed|, the key after the cut, because that is the one to be
    // deleted and it can lie above the recorded key.
    if (cleanup->Keep(removed, /*value=*/nullptr))
      return;
    // Nothing to do when the key is gone already.
    ignore_result(cleanup->Execute(
        std::make_unique<DeleteRegKeyOperation>(root, removed)));
    return;
  }
  bool removed_any = false;
  for (const InstallLog::RegistryValue& value : record.values) {
    const base::string16 name = base::UTF8ToUTF16(value.name);
    if (!ours.MayRemoveValue(key, name)) {
      cleanup->OnRefused(key, &name);
      continue;
    }
    if (cleanup->Keep(key, &name))
      continue;
    // Read before the delete, since afterwards the answer is lost. When none of the record's
    // values was really there, the clean-up has emptied nothing and leaves the file type's key
    // alone.
    const bool existed = HasRegistryValue(root, key, name);
    // Nothing to do when the value is gone already.
    if (cleanup->Execute(std::make_unique<ChangeRegValueOperation>(
            root, key, name, nullptr, REG_DELETE_VALUE, 0)) &&
        existed) {
      removed_any = true;
    }
  }
  // Waits until all values of the record have been tried, as the key can become empty only with
  // the last of them.
  if (removed_any)
    RemoveEmptiedFileTypeKeys(root, key, cleanup);
}

// Keeps an absent entry apart from one that could not be read: ERROR_FILE_NOT_FOUND means there is
// none, while other errors give kUnknown, on which the clean-up keeps the entry. The same split
// applies to the location value. A location that is there but empty counts as another folder's.
UninstallEntryOwner GetUninstallEntryOwner(HKEY root,
                                           const base::string16& key,
                                           const base::FilePath& folder) {
  base::win::RegKey opened;
  const LONG result = opened.Open(root, key.c_str(), KEY_QUERY_VALUE);
  if (result == ERROR_FILE_NOT_FOUND)
    return UninstallEntryOwner::kNone;
  if (result != ERROR_SUCCESS)
    return UninstallEntryOwner::kUnknown;
  base::string16 location;
  const LONG read = opened.ReadValue(kInstallLocationValue, &location);
  if (read == ERROR_FILE_NOT_FOUND)
    return UninstallEntryOwner::kNoLocation;
  if (read != ERROR_SUCCESS)
    return UninstallEntryOwner::kUnknown;
  // Older versions stored the folder with separators after it.
  return !location.empty() && IsSameFolder(base::FilePath(location), folder)
             ? UninstallEntryOwner::kFolder
             : UninstallEntryOwner::kOtherFolder;
}

}  // namespace installer
