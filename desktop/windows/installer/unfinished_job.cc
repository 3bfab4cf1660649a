#include "desktop/windows/installer/unfinished_job.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/macros.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/product_names.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/plain_folders.h"
#include "desktop/windows/installer/service/relative_path.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/shortcut_target.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"

namespace installer {

namespace {

const char kSubfoldersKey[] = "subfolders";
const char kUninstallEntriesKey[] = "uninstall_entries";
const char kShortcutsKey[] = "shortcuts";
const char kRootFilesKey[] = "root_files";
const char kRegistryKey[] = "registry";
const char kRootKey[] = "root";
const char kKeyKey[] = "key";
const char kCleanKey[] = "clean";
const char kValuesKey[] = "values";
const char kCurrentUser[] = "HKCU";
const char kLocalMachine[] = "HKLM";

// What the complete install logs of a folder own.
struct Owned {
  std::vector<base::FilePath> subfolders;
  // Each hive's registry records.
  InstallLog::RegistryList current_user_registry;
  InstallLog::RegistryList local_machine_registry;
  std::vector<base::FilePath> shortcuts;
  std::vector<base::FilePath> root_files;
};

// The old engine's product types (StreamName()).
const int kOldProductTypes[] = {0, 1, 2};

// Whether |record| names the stream as an old engine's records do, with
// "{Product}" or "{SPProduct}" in its key or a value's name.
bool NamesOldEngineStream(const InstallLog::RegistryKey& record) {
  if (record.path.find('{') != std::string::npos)
    return true;
  for (const InstallLog::RegistryValue& value : record.values) {
    if (value.name.find('{') != std::string::npos)
      return true;
  }
  return false;
}

// Adds |records| to |owned|. An old engine's record owns its key and values
// under each stream that its "{Product}" may stand for.
void AddOwnedRecords(const InstallLog::RegistryList& records,
                     InstallLog::RegistryList* owned) {
  for (const InstallLog::RegistryKey& record : records) {
    owned->push_back(record);
    if (!NamesOldEngineStream(record))
      continue;
    for (int type : kOldProductTypes)
      owned->push_back(ExpandOldEngineRecord(record, type));
  }
}

void AddOwned(const InstallLog& log, Owned* owned) {
  owned->subfolders.push_back(log.subfolder);
  AddOwnedRecords(log.hkcu_registry, &owned->current_user_registry);
  AddOwnedRecords(log.hklm_registry, &owned->local_machine_registry);
  for (const base::FilePath* shortcut :
       {&log.desktop_shortcut, &log.start_menu_shortcut,
        &log.quick_launch_shortcut}) {
    if (!shortcut->empty())
      owned->shortcuts.push_back(*shortcut);
  }
  owned->root_files.insert(owned->root_files.end(), log.root_files.begin(),
                           log.root_files.end());
}

// What the install logs of |install_folder| that load own (LoadInstallLogs());
// no later run reads one that does not load either.
Owned GetOwned(const base::FilePath& install_folder) {
  Owned owned;
  for (const InstallLog& log : LoadInstallLogs(install_folder))
    AddOwned(log, &owned);
  return owned;
}

// Whether |paths| hold |path|, by the one rule for a stored path.
bool ContainsPath(const std::vector<base::FilePath>& paths,
                  const base::FilePath& path) {
  for (const base::FilePath& candidate : paths) {
    if (IsSameFolder(candidate, path))
      return true;
  }
  return false;
}

// Says, once and at the default level, why |entry| of the record goes
// with nothing removed for it.
void LogDropped(const base::string16& entry, const std::string& reason) {
  LOG(INFO) << "Dropping \"" << entry
            << "\" of the unfinished job's record: " << reason;
}

const InstallLog::RegistryList& OwnedRecords(const Owned& owned, HKEY root) {
  return root == HKEY_LOCAL_MACHINE ? owned.local_machine_registry
                                    : owned.current_user_registry;
}

// Whether |records| record |key|, or with |inside| a key inside its tree.
bool RecordsKey(const InstallLog::RegistryList& records,
                const base::string16& key,
                bool inside) {
  const std::string path = base::UTF16ToUTF8(key);
  for (const InstallLog::RegistryKey& record : records) {
    if (base::EqualsCaseInsensitiveASCII(record.path, path) ||
        (inside && record.path.size() > path.size() &&
         record.path[path.size()] == '\\' &&
         base::EqualsCaseInsensitiveASCII(
             base::StringPiece(record.path).substr(0, path.size()), path))) {
      return true;
    }
  }
  return false;
}

// Whether |name| is named as the engine names a versioned subfolder: the
// version, perhaps followed by "_" and a count. Nothing else of the folder
// (the archived logs' folder, a component's folder, a name that the system
// would read as another one) ever matches.
bool IsVersionedSubfolderName(const base::string16& name) {
  const size_t underscore = name.find(L'_');
  // A version and a count of a few digits: far below this.
  const size_t kMaxNameLength = 64;
  if (name.size() > kMaxNameLength ||
      !IsDottedVersion(base::StringPiece16(name).substr(0, underscore))) {
    return false;
  }
  if (underscore == base::string16::npos)
    return true;
  const base::string16 count = name.substr(underscore + 1);
  if (count.empty())
    return false;
  for (wchar_t c : count) {
    if (!base::IsAsciiDigit(c))
      return false;
  }
  return true;
}

// Whether the subfolder |name| of the record is still to be removed: false
// when it is not named as one, is owned or is gone, or once it is removed.
bool KeepSubfolder(const base::FilePath& install_folder,
                   const base::FilePath& name,
                   const Owned& owned) {
  // The form first: an absolute or drive-relative name, appended to the
  // folder as it is, names nothing there.
  if (!IsVersionedSubfolderName(name.value())) {
    LogDropped(name.value(), "not a versioned subfolder");
    return false;
  }
  const base::FilePath path = install_folder.Append(name);
  switch (GetFolderRoute(install_folder, path)) {
    case FolderRoute::kPlain:
      break;
    case FolderRoute::kThroughLink:
      // Whatever the link leads to is no subfolder a job made: neither it
      // nor the link goes.
      LogDropped(name.value(), "a link, which leads out of the folder");
      return false;
    case FolderRoute::kMissing:
    case FolderRoute::kOutside:
      LogDropped(name.value(), "gone already");
      return false;
  }
  if (ContainsPath(owned.subfolders, name)) {
    LogDropped(name.value(), "an install log's");
    return false;
  }
  LOG(INFO) << "Removing the subfolder " << path.value()
            << " that an unfinished job left";
  if (base::DeleteFile(path, /*recursive=*/true))
    return false;
  LOG(WARNING) << "Could not remove " << path.value()
               << "; a later job tries again";
  return true;
}

// The same for an uninstall entry.
bool KeepUninstallEntry(const base::FilePath& install_folder,
                        const UnfinishedJobEntries::UninstallEntry& entry,
                        const LeftoverScope& scope,
                        const Owned& owned) {
  const base::string16 prefix = base::string16(kUninstallKeyBase) + L"\\";
  const bool in_uninstall_key =
      entry.key.size() > prefix.size() &&
      base::EqualsCaseInsensitiveASCII(
          base::StringPiece16(entry.key).substr(0, prefix.size()), prefix);
  // The name allows no separator: the entry is the key itself.
  if (!in_uninstall_key ||
      !IsProductUninstallEntryName(entry.key.substr(prefix.size()),
                                   scope.product)) {
    LogDropped(entry.key,
               "not an uninstall entry of " + base::UTF16ToUTF8(scope.product));
    return false;
  }
  if (RecordsKey(OwnedRecords(owned, entry.root), entry.key,
                 /*inside=*/false)) {
    LogDropped(entry.key, "an install log's");
    return false;
  }
  switch (GetUninstallEntryOwner(entry.root, entry.key, install_folder)) {
    case UninstallEntryOwner::kNone:
      LogDropped(entry.key, "gone already");
      return false;
    case UninstallEntryOwner::kOtherFolder:
      // The name was taken by an installation in another folder since.
      LogDropped(entry.key, "the uninstall entry of another folder");
      return false;
    case UninstallEntryOwner::kUnknown:
      LOG(WARNING) << "Cannot read the uninstall entry " << entry.key
                   << "; a later job tries again";
      return true;
    case UninstallEntryOwner::kNoLocation:
    case UninstallEntryOwner::kFolder:
      break;
  }
  LOG(INFO) << "Removing the uninstall entry " << entry.key
            << " that an unfinished job left";
  OperationList deletion;
  if (ExecuteOperation(&deletion, std::make_unique<DeleteRegKeyOperation>(
                                      entry.root, entry.key))) {
    DeleteOperations(&deletion);
    return false;
  }
  LOG(WARNING) << "Could not remove the uninstall entry " << entry.key
               << "; a later job tries again";
  return true;
}

// The same for a shortcut.
bool KeepShortcut(const base::FilePath& shortcut,
                  const LeftoverScope& scope,
                  const Owned& owned) {
  const base::string16 name = shortcut.BaseName().value();
  bool known_name = false;
  for (const base::string16& candidate : scope.shortcut_names)
    known_name |= base::FilePath::CompareEqualIgnoreCase(name, candidate);
  if (!shortcut.IsAbsolute() || shortcut.ReferencesParent() || !known_name ||
      !ContainsPath(scope.shortcut_folders, shortcut.DirName())) {
    LogDropped(shortcut.value(), "not a shortcut of the installation");
    return false;
  }
  if (!base::PathExists(shortcut)) {
    LogDropped(shortcut.value(), "gone already");
    return false;
  }
  if (ContainsPath(owned.shortcuts, shortcut)) {
    LogDropped(shortcut.value(), "an install log's");
    return false;
  }
  // The name may have been given to another installation's shortcut since.
  if (!TestShortcut(shortcut, scope.shortcut_target,
                    /*target_identity=*/nullptr)) {
    LogDropped(shortcut.value(), "it starts another program");
    return false;
  }
  LOG(INFO) << "Removing the shortcut " << shortcut.value()
            << " that an unfinished job left";
  // Never a folder.
  if (::DeleteFileW(shortcut.value().c_str()))
    return false;
  PLOG(WARNING) << "Could not remove " << shortcut.value()
                << "; a later job tries again";
  return true;
}

// The same for a root file.
bool KeepRootFile(const base::FilePath& install_folder,
                  const base::FilePath& name,
                  const Owned& owned) {
  const char* refusal = RefuseRelativePath(install_folder, name);
  if (!refusal) {
    std::vector<base::FilePath::StringType> components;
    name.GetComponents(&components);
    const std::vector<base::string16> own_files = GetInstallationFileNames();
    // Whatever a log lists in them, and the installation's own files, are
    // never a root file that a job made.
    if (IsVersionedSubfolderName(components.front()) ||
        base::FilePath::CompareEqualIgnoreCase(components.front(),
                                               kOldStatusFolderName) ||
        std::any_of(own_files.begin(), own_files.end(),
                    [&name](const base::string16& own) {
                      return base::FilePath::CompareEqualIgnoreCase(
                          name.value(), own);
                    }) ||
        base::FilePath::CompareEqualIgnoreCase(name.value(),
                                               kUnfinishedJobFileName)) {
      refusal = "a file of the installation";
    }
  }
  if (refusal) {
    LogDropped(name.value(), refusal);
    return false;
  }
  const base::FilePath path = install_folder.Append(name);
  // The folders on the way first: through a link, even the file's
  // attributes are another folder's.
  if (GetFolderRoute(install_folder, path.DirName()) ==
      FolderRoute::kThroughLink) {
    LogDropped(name.value(), "a folder on its way is a link");
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    LogDropped(name.value(), "gone already");
    return false;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    LogDropped(name.value(), "not a file it copied");
    return false;
  }
  if (ContainsPath(owned.root_files, name)) {
    LogDropped(name.value(), "an install log's");
    return false;
  }
  LOG(INFO) << "Removing the root file " << path.value()
            << " that an unfinished job left";
  // A read-only one too.
  if (!base::DeleteFile(path, /*recursive=*/false)) {
    PLOG(WARNING) << "Could not remove " << path.value()
                  << "; a later job tries again";
    return true;
  }
  // The folders the copy made for it, as its deletion would remove them;
  // never the install folder.
  RemoveEmptyFoldersBelow(install_folder, path.DirName());
  return false;
}

// Removes what the records of one hive name at once: a later job's rollback
// must not bring back what a killed one left. What a log of the folder owns
// stays: an upgrade killed after its registry step wrote the rows of the
// installation that its status file still describes.
class LeftoverRegistryCleanup : public RegistryRecordCleanup {
 public:
  LeftoverRegistryCleanup(HKEY root, const InstallLog::RegistryList& owned)
      : root_(root), owned_(owned) {}

  // Whether a removal failed since the last call.
  bool TakeFailed() {
    const bool failed = failed_;
    failed_ = false;
    return failed;
  }

  // RegistryRecordCleanup:
  bool Execute(std::unique_ptr<Operation> operation) override {
    OperationList deletion;
    if (!ExecuteOperation(&deletion, std::move(operation))) {
      failed_ = true;
      return false;
    }
    DeleteOperations(&deletion);
    return true;
  }
  void OnRefused(const base::string16& key,
                 const base::string16* value) override {
    LogDropped(Describe(key, value), "not written by the installation's rows");
  }
  bool Keep(const base::string16& key, const base::string16* value) override {
    base::win::RegKey opened;
    const LONG result = opened.Open(root_, key.c_str(), KEY_QUERY_VALUE);
    if (result == ERROR_FILE_NOT_FOUND || (result == ERROR_SUCCESS && value &&
                                           !opened.HasValue(value->c_str()))) {
      LogDropped(Describe(key, value), "gone already");
      return true;
    }
    if (value ? RecordsValue(key, *value)
              : RecordsKey(owned_, key, /*inside=*/true)) {
      LogDropped(Describe(key, value), "an install log's");
      return true;
    }
    LOG(INFO) << "Removing the registry " << (value ? "value " : "key ")
              << Describe(key, value) << " that an unfinished job left";
    return false;
  }

 private:
  static base::string16 Describe(const base::string16& key,
                                 const base::string16* value) {
    return value ? key + L" : " + *value : key;
  }

  // Whether a log records the value |name| of |key|.
  bool RecordsValue(const base::string16& key,
                    const base::string16& name) const {
    const std::string path = base::UTF16ToUTF8(key);
    const std::string utf8_name = base::UTF16ToUTF8(name);
    for (const InstallLog::RegistryKey& record : owned_) {
      if (!base::EqualsCaseInsensitiveASCII(record.path, path))
        continue;
      for (const InstallLog::RegistryValue& value : record.values) {
        if (base::EqualsCaseInsensitiveASCII(value.name, utf8_name))
          return true;
      }
    }
    return false;
  }

  const HKEY root_;
  const InstallLog::RegistryList& owned_;
  bool failed_ = false;

  DISALLOW_COPY_AND_ASSIGN(LeftoverRegistryCleanup);
};

}  // namespace

UnfinishedJobEntries::UnfinishedJobEntries() {}

UnfinishedJobEntries::UnfinishedJobEntries(const UnfinishedJobEntries& other) =
    default;

UnfinishedJobEntries::~UnfinishedJobEntries() {}

bool UnfinishedJobEntries::empty() const {
  return subfolders.empty() && uninstall_entries.empty() && shortcuts.empty() &&
         root_files.empty() && registry.empty();
}

void UnfinishedJobEntries::Append(const UnfinishedJobEntries& other) {
  subfolders.insert(subfolders.end(), other.subfolders.begin(),
                    other.subfolders.end());
  uninstall_entries.insert(uninstall_entries.end(),
                           other.uninstall_entries.begin(),
                           other.uninstall_entries.end());
  shortcuts.insert(shortcuts.end(), other.shortcuts.begin(),
                   other.shortcuts.end());
  root_files.insert(root_files.end(), other.root_files.begin(),
                    other.root_files.end());
  registry.insert(registry.end(), other.registry.begin(), other.registry.end());
}

LeftoverScope::LeftoverScope() {}

LeftoverScope::LeftoverScope(const LeftoverScope& other) = default;

LeftoverScope::~LeftoverScope() {}

LeftoverScope GetLeftoverScope(const base::FilePath& install_folder) {
  LeftoverScope scope;
  scope.product = base::ASCIIToUTF16(GetProductName());
  scope.streams = {base::ASCIIToUTF16(GetStreamName())};
  scope.executable = base::ASCIIToUTF16(GetExeFileName());
  // Both modes' folders: a job of either may have used the folder.
  const int keys[] = {base::DIR_USER_DESKTOP, base::DIR_COMMON_DESKTOP,
                      base::DIR_START_MENU, base::DIR_COMMON_START_MENU,
                      base::DIR_USER_QUICK_LAUNCH};
  for (int key : keys) {
    base::FilePath folder;
    if (base::PathService::Get(key, &folder) && !folder.empty())
      scope.shortcut_folders.push_back(folder);
  }
  scope.shortcut_names = {ShortcutPath(/*with_version=*/false),
                          ShortcutPath(/*with_version=*/true)};
  scope.shortcut_target = install_folder.Append(kLauncherFileName);
  return scope;
}

std::string SerializeUnfinishedJob(const UnfinishedJobEntries& entries) {
  base::DictionaryValue record;
  std::unique_ptr<base::ListValue> subfolders(new base::ListValue);
  for (const base::FilePath& subfolder : entries.subfolders)
    subfolders->AppendString(subfolder.value());
  std::unique_ptr<base::ListValue> uninstall_entries(new base::ListValue);
  for (const UnfinishedJobEntries::UninstallEntry& entry :
       entries.uninstall_entries) {
    std::unique_ptr<base::DictionaryValue> value(new base::DictionaryValue);
    value->SetStringWithoutPathExpansion(
        kRootKey,
        entry.root == HKEY_LOCAL_MACHINE ? kLocalMachine : kCurrentUser);
    value->SetStringWithoutPathExpansion(kKeyKey, entry.key);
    uninstall_entries->Append(std::move(value));
  }
  std::unique_ptr<base::ListValue> shortcuts(new base::ListValue);
  for (const base::FilePath& shortcut : entries.shortcuts)
    shortcuts->AppendString(shortcut.value());
  std::unique_ptr<base::ListValue> root_files(new base::ListValue);
  for (const base::FilePath& file : entries.root_files)
    root_files->AppendString(file.value());
  std::unique_ptr<base::ListValue> registry(new base::ListValue);
  for (const UnfinishedJobEntries::RegistryRecord& record : entries.registry) {
    std::unique_ptr<base::DictionaryValue> value(new base::DictionaryValue);
    value->SetStringWithoutPathExpansion(
        kRootKey,
        record.root == HKEY_LOCAL_MACHINE ? kLocalMachine : kCurrentUser);
    value->SetStringWithoutPathExpansion(kKeyKey, record.key.path);
    value->SetIntegerWithoutPathExpansion(kCleanKey, record.key.clean);
    std::unique_ptr<base::ListValue> names(new base::ListValue);
    for (const InstallLog::RegistryValue& written : record.key.values)
      names->AppendString(written.name);
    value->SetWithoutPathExpansion(kValuesKey, std::move(names));
    registry->Append(std::move(value));
  }
  record.SetWithoutPathExpansion(kSubfoldersKey, std::move(subfolders));
  record.SetWithoutPathExpansion(kUninstallEntriesKey,
                                 std::move(uninstall_entries));
  record.SetWithoutPathExpansion(kShortcutsKey, std::move(shortcuts));
  record.SetWithoutPathExpansion(kRootFilesKey, std::move(root_files));
  record.SetWithoutPathExpansion(kRegistryKey, std::move(registry));
  std::string text;
  base::JSONWriter::Write(record, &text);
  return text;
}

bool ParseUnfinishedJob(base::StringPiece text, UnfinishedJobEntries* entries) {
  *entries = UnfinishedJobEntries();
  if (text.size() > kMaxUnfinishedJobRecordSize)
    return false;
  std::unique_ptr<base::Value> value = base::JSONReader::Read(text);
  const base::DictionaryValue* record = nullptr;
  if (!value || !value->GetAsDictionary(&record))
    return false;
  const base::ListValue* list = nullptr;
  base::string16 string;
  if (record->GetListWithoutPathExpansion(kSubfoldersKey, &list)) {
    for (size_t i = 0; i < list->GetSize(); ++i) {
      if (list->GetString(i, &string))
        entries->subfolders.push_back(base::FilePath(string));
    }
  }
  if (record->GetListWithoutPathExpansion(kUninstallEntriesKey, &list)) {
    for (size_t i = 0; i < list->GetSize(); ++i) {
      const base::DictionaryValue* entry = nullptr;
      std::string root;
      base::string16 key;
      if (!list->GetDictionary(i, &entry) ||
          !entry->GetStringWithoutPathExpansion(kRootKey, &root) ||
          !entry->GetStringWithoutPathExpansion(kKeyKey, &key) ||
          (root != kCurrentUser && root != kLocalMachine)) {
        continue;
      }
      entries->uninstall_entries.push_back(
          {root == kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
           key});
    }
  }
  if (record->GetListWithoutPathExpansion(kShortcutsKey, &list)) {
    for (size_t i = 0; i < list->GetSize(); ++i) {
      if (list->GetString(i, &string))
        entries->shortcuts.push_back(base::FilePath(string));
    }
  }
  if (record->GetListWithoutPathExpansion(kRootFilesKey, &list)) {
    for (size_t i = 0; i < list->GetSize(); ++i) {
      if (list->GetString(i, &string))
        entries->root_files.push_back(base::FilePath(string));
    }
  }
  if (record->GetListWithoutPathExpansion(kRegistryKey, &list)) {
    for (size_t i = 0; i < list->GetSize(); ++i) {
      const base::DictionaryValue* entry = nullptr;
      std::string root;
      base::string16 key;
      UnfinishedJobEntries::RegistryRecord read;
      const base::ListValue* names = nullptr;
      if (!list->GetDictionary(i, &entry) ||
          !entry->GetStringWithoutPathExpansion(kRootKey, &root) ||
          !entry->GetStringWithoutPathExpansion(kKeyKey, &key) ||
          !entry->GetIntegerWithoutPathExpansion(kCleanKey, &read.key.clean) ||
          !entry->GetListWithoutPathExpansion(kValuesKey, &names) ||
          (root != kCurrentUser && root != kLocalMachine)) {
        continue;
      }
      read.root =
          root == kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
      read.key.path = base::UTF16ToUTF8(key);
      for (size_t j = 0; j < names->GetSize(); ++j) {
        if (names->GetString(j, &string)) {
          read.key.values.emplace_back(std::string(), base::UTF16ToUTF8(string),
                                       std::string());
        }
      }
      entries->registry.push_back(read);
    }
  }
  return true;
}

bool StoreUnfinishedJobRecord(const base::FilePath& install_folder,
                              const UnfinishedJobEntries& entries) {
  const base::FilePath path = install_folder.Append(kUnfinishedJobFileName);
  if (entries.empty()) {
    if (base::DeleteFile(path, /*recursive=*/false))
      return true;
    PLOG(ERROR) << "Could not delete " << path.value();
    return false;
  }
  if (base::ImportantFileWriter::WriteFileAtomically(
          path, SerializeUnfinishedJob(entries),
          base::ImportantFileWriter::TempFile::kOwnedName)) {
    return true;
  }
  LOG(ERROR) << "Could not write " << path.value();
  return false;
}

UnfinishedJobEntries RemoveUnfinishedJobLeftovers(
    const base::FilePath& install_folder,
    const LeftoverScope& scope,
    RecordedRegistry registry) {
  const base::FilePath path = install_folder.Append(kUnfinishedJobFileName);
  UnfinishedJobEntries recorded;
  if (!base::PathExists(path))
    return recorded;
  std::string text;
  if (!base::ReadFileToStringWithMaxSize(path, &text,
                                         kMaxUnfinishedJobRecordSize) ||
      !ParseUnfinishedJob(text, &recorded)) {
    // Nothing in it can be told; the next job's record replaces it anyway.
    LOG(ERROR) << "Deleting the unreadable record " << path.value();
    ignore_result(
        StoreUnfinishedJobRecord(install_folder, UnfinishedJobEntries()));
    return UnfinishedJobEntries();
  }
  LOG(INFO) << "Found the record of an unfinished job: " << text;
  const Owned owned = GetOwned(install_folder);
  UnfinishedJobEntries kept;
  for (const base::FilePath& subfolder : recorded.subfolders) {
    if (KeepSubfolder(install_folder, subfolder, owned))
      kept.subfolders.push_back(subfolder);
  }
  for (const UnfinishedJobEntries::UninstallEntry& entry :
       recorded.uninstall_entries) {
    if (KeepUninstallEntry(install_folder, entry, scope, owned))
      kept.uninstall_entries.push_back(entry);
  }
  for (const base::FilePath& shortcut : recorded.shortcuts) {
    if (KeepShortcut(shortcut, scope, owned))
      kept.shortcuts.push_back(shortcut);
  }
  for (const base::FilePath& file : recorded.root_files) {
    if (KeepRootFile(install_folder, file, owned))
      kept.root_files.push_back(file);
  }
  // The rows as this build's registry step expands them for the folder. The
  // uninstall entry is no name of theirs: it goes whole, by its own rule.
  InstallationRegistryNames names;
  names.product = scope.product;
  names.streams = scope.streams;
  names.executable = scope.executable;
  names.install_folder = install_folder;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const RegistryCleanupSet ours(root, names);
    LeftoverRegistryCleanup cleanup(root, OwnedRecords(owned, root));
    for (const UnfinishedJobEntries::RegistryRecord& record :
         recorded.registry) {
      if (record.root != root)
        continue;
      if (registry == RecordedRegistry::kForget) {
        LogDropped(base::UTF8ToUTF16(record.key.path),
                   "the job's rollback put it back as it was");
        continue;
      }
      CleanupRegistryRecord(root, ours, record.key, &cleanup);
      if (cleanup.TakeFailed()) {
        LOG(WARNING) << "Could not remove all that the record of the registry "
                     << "key " << record.key.path
                     << " names; a later job tries again";
        kept.registry.push_back(record);
      }
    }
  }
  // A record that cannot be rewritten still names what it named; the next
  // job finds those gone.
  ignore_result(StoreUnfinishedJobRecord(install_folder, kept));
  return kept;
}

RecordUnfinishedJobOperation::RecordUnfinishedJobOperation(
    const base::FilePath& install_folder,
    const LeftoverScope& scope,
    const UnfinishedJobEntries& entries)
    : install_folder_(install_folder), scope_(scope), entries_(entries) {}

RecordUnfinishedJobOperation::~RecordUnfinishedJobOperation() {}

bool RecordUnfinishedJobOperation::Do(OperationList* sub_ops) {
  done_ = StoreUnfinishedJobRecord(install_folder_, entries_);
  return done_;
}

void RecordUnfinishedJobOperation::Rollback() {
  if (done_) {
    ignore_result(RemoveUnfinishedJobLeftovers(install_folder_, scope_,
                                               RecordedRegistry::kForget));
  }
}

}  // namespace installer
