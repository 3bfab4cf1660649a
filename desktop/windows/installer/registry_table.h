// The registry values an installation writes, as rows that the registry step
// applies in order under the installation's root (HKEY_LOCAL_MACHINE for all
// users, else HKEY_CURRENT_USER) through RegistryEntry, with the Installer
// resolving the placeholders:
//
//   for (const RegistryEntryTemplate& row : GetRegistryTable()) {
//     std::unique_ptr<Operation> operation;
//     RegistryEntry(row, installer).Apply(root, &operation);
//     ...
//   }
//
// The clean level of a row tells an uninstallation what to remove: 0 only
// the values written, n > 0 the key tree n - 1 levels above the row's key.

#ifndef DESKTOP_WINDOWS_INSTALLER_REGISTRY_TABLE_H_
#define DESKTOP_WINDOWS_INSTALLER_REGISTRY_TABLE_H_

#include <windows.h>

#include <stddef.h>

#include <memory>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/operation.h"
#include "desktop/windows/installer/service/transactions/registry_entry_template.h"

namespace installer {

// The key under which every uninstall entry lies.
extern const wchar_t kUninstallKeyBase[];

// A view of a constant array of rows.
struct RegistryTable {
  const RegistryEntryTemplate* begin() const { return rows; }
  const RegistryEntryTemplate* end() const { return rows + size; }

  const RegistryEntryTemplate* rows;
  size_t size;
};

// The main table, in the order the rows are applied. The rows that write
// under "{Uninstall}" (the uninstall entry) are the ones whose failure fails
// the installation; IsUninstallEntryRow() tells them.
RegistryTable GetRegistryTable();

// Hides the installation from the list of installed programs; appended to
// the table when the feature "installer-hide-from-program-and-features" is
// on.
extern const RegistryEntryTemplate kSystemComponentRow;

// The folder of the last installation, read back by the next installer as
// its default; written by Installer::Run() on its own.
extern const RegistryEntryTemplate kLastInstallPathRow;

// Whether |row| writes the uninstall entry.
bool IsUninstallEntryRow(const RegistryEntryTemplate& row);

// Whether |name|, a key under kUninstallKeyBase, is named as the registry
// step names an uninstall entry of |product|: the product name, a blank, a
// version of dotted numbers, and perhaps the number the step appends when
// the name is taken (which reads as more digits of the version). ASCII
// case is ignored, as the registry ignores it.
[[nodiscard]] bool IsProductUninstallEntryName(const base::string16& name,
                                               const base::string16& product);

// Whether |text| is a version as the engine writes one into names: dotted
// numbers, a digit first and last, at most 64 characters.
[[nodiscard]] bool IsDottedVersion(base::StringPiece16 text);

// The names of the keys under kUninstallKeyBase of |root| that are
// uninstall entries of |product| as IsProductUninstallEntryName() tells
// them; none when the key cannot be read.
std::vector<base::string16> ListProductUninstallEntries(
    HKEY root,
    const base::string16& product);

// Whose the uninstall entry |key| of |root| is, by its "InstallLocation".
enum class UninstallEntryOwner {
  // There is no such key.
  kNone,
  // The key has no install location: the registry step writes it last but
  // one of the entry's values, so a step that never ended leaves one.
  kNoLocation,
  // The install location names the folder asked about.
  kFolder,
  // It names another folder.
  kOtherFolder,
  // The key or its value could not be read.
  kUnknown,
};
UninstallEntryOwner GetUninstallEntryOwner(HKEY root,
                                           const base::string16& key,
                                           const base::FilePath& folder);

// The names one installation's rows were expanded with, as the registry
// clean-up expands the rows again to tell the installation's keys.
struct InstallationRegistryNames {
  InstallationRegistryNames();
  InstallationRegistryNames(const InstallationRegistryNames& other);
  ~InstallationRegistryNames();

  // {Product}.
  base::string16 product;
  // {Stream}: every stream name the installation's keys may carry; the
  // rows are expanded once with each.
  std::vector<base::string16> streams;
  // {Executable}.
  base::string16 executable;
  // {InstallFolder}. An uninstall entry is the installation's only while
  // its "InstallLocation" names this folder: two installations of one
  // version have entries of the same name but for the number the registry
  // step appends.
  base::FilePath install_folder;
  // The last component of {Uninstall} without that number: the product
  // name, " " and the version of the installation. Empty when unknown: then
  // no uninstall entry is the installation's.
  base::string16 uninstall_entry;
};

// What the registry clean-up of an uninstallation or upgrade may remove
// under one root: what the table's rows (and the "SystemComponent" row)
// write there for one installation. The records of an install log are not
// trusted (damaged, edited, or written by an older version): a record is
// followed only when it names such a key or value. Keys are compared whole
// component by component, ASCII case ignored; a key with an empty
// component, a NUL, "." or ".." is never the installation's.
//
//   InstallationRegistryNames names;
//   names.product = L"Zorvi";
//   names.streams = {L"beta"};
//   names.executable = L"zorvi.exe";
//   names.install_folder = install_folder;
//   names.uninstall_entry = L"Zorvi 42.0.2393.65";   // the log's version
//   const RegistryCleanupSet ours(HKEY_CURRENT_USER, names);
//   base::string16 removed;
//   if (ours.MayRemoveKeyTree(record_key, record.clean, &removed))
//     ...                       // delete the tree at |removed|
//   if (ours.MayRemoveValue(record_key, value_name))
//     ...                       // delete the value
class RegistryCleanupSet {
 public:
  RegistryCleanupSet(HKEY root, const InstallationRegistryNames& names);
  ~RegistryCleanupSet();

  // A record of |key| with clean level |clean| > 0 removes the tree of
  // |key| without its last |clean| - 1 components, which it puts into
  // |*removed| (spelt as |key| spells it). True when that lies at or below
  // the removal target of a row with a clean level above 0 (the row's key
  // without its last clean - 1 components), so that no record reaches
  // further up than the row that wrote it; below an uninstall entry, only
  // when that entry is this installation's (or is not there at all).
  [[nodiscard]] bool MayRemoveKeyTree(const base::string16& key,
                                      int clean,
                                      base::string16* removed) const;

  // Whether a row writes the value |name| (empty: the default value) at
  // exactly |key|; in an uninstall entry, only when that entry is this
  // installation's. Value names too are compared ignoring ASCII case; in a
  // name that begins with the install folder, the folder is compared as
  // IsSameFolder() does ("X\\\Launcher.exe" of an older version that
  // stored the folder "X" as "X\\" is the installation's).
  [[nodiscard]] bool MayRemoveValue(const base::string16& key,
                                    const base::string16& name) const;

  // The keys under which a row writes a value named after the install
  // folder (the compatibility assistant's flag of the launcher). Older
  // versions wrote it again under another spelling of the folder at every
  // install, and an install log records the last one only: the clean-up
  // looks at every value of these keys and removes those MayRemoveValue()
  // allows.
  std::vector<base::string16> KeysWithFolderNamedValues() const;

 private:
  // A key the rows write, as components; the uninstall entry's component
  // also matches its name followed by a number.
  struct Target {
    std::vector<base::string16> key;
    // The index of the uninstall entry's component in |key|, or npos.
    size_t uninstall_entry;
    // For a value: its name; when |folder_in_value_name|, the part of it
    // after the install folder.
    base::string16 value_name;
    bool folder_in_value_name;
  };

  // Whether |name| is the name of |target|'s value.
  bool IsValueName(const base::string16& name, const Target& target) const;
  // Whether the first |target.key.size()| components of |key| are
  // |target|'s key.
  bool KeyStartsWith(const std::vector<base::string16>& key,
                     const Target& target) const;
  // Whether the uninstall entry that |key| lies in, when |target| has one,
  // is this installation's.
  bool IsEntryOfThisInstallation(const std::vector<base::string16>& key,
                                 const Target& target) const;

  HKEY root_;
  InstallationRegistryNames names_;
  std::vector<Target> removal_targets_;
  std::vector<Target> values_;
};

// What CleanupRegistryRecord() does with what it finds: the uninstall's and
// the upgrade's clean-up removes on the job's done list; the removal of what
// a killed job left removes at once, and keeps what an install log owns.
class RegistryRecordCleanup {
 public:
  // Does |operation|; false when it failed.
  [[nodiscard]] virtual bool Execute(std::unique_ptr<Operation> operation) = 0;
  // The rule refuses the key tree that the record of |key| removes (|value|
  // null), or the value |*value| of |key|.
  virtual void OnRefused(const base::string16& key,
                         const base::string16* value) = 0;
  // Whether the key tree at |key| (|value| null) or the value |*value| of
  // |key|, which the rule allows to remove, stays all the same.
  virtual bool Keep(const base::string16& key, const base::string16* value) = 0;

 protected:
  virtual ~RegistryRecordCleanup() {}
};

// Cleans up what |record| names under |root|, through |cleanup|, as far as
// |ours| allows: with a clean level above 0 the key tree MayRemoveKeyTree()
// gives, else each value that MayRemoveValue() allows; then each of a file
// type's key ("Software\Classes\.ext") and its "OpenWithProgIDs" subkey
// that the removed values leave empty (other programs register with the
// same file types: a key that still holds anything stays). The record is
// not trusted: a damaged or edited one must never reach another program's
// key or value. Its names are taken as they are.
void CleanupRegistryRecord(HKEY root,
                           const RegistryCleanupSet& ours,
                           const InstallLog::RegistryKey& record,
                           RegistryRecordCleanup* cleanup);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_REGISTRY_TABLE_H_
