// The record of what a back-end job is about to create for its install
// folder, kept in a file of that folder ("unfinished_job.json") from before
// its first creation until the job ends. A killed process rolls nothing back
// and saves no install log: what it made (a versioned subfolder, an
// uninstall entry, shortcuts, root files that were not there) is listed
// nowhere else, and the next job of the folder would step around it
// ("<version>_0", a numbered entry, a shortcut with the version in its
// name) or leave it (a root file, or a registry row beside the uninstall
// entry, that no log names). The next job removes it instead.
//
//   const LeftoverScope scope = GetLeftoverScope(install_folder);
//   // At the start of every job, once the folder may be written:
//   UnfinishedJobEntries kept = RemoveUnfinishedJobLeftovers(folder, scope);
//   // Before the job creates something:
//   UnfinishedJobEntries recorded = kept;
//   recorded.subfolders.push_back(subfolder);
//   if (!StoreUnfinishedJobRecord(folder, recorded))
//     ...                       // fail rather than create it unrecorded
//   // Once the job's install log is saved and owns what it made:
//   StoreUnfinishedJobRecord(folder, kept);
//
// The file is JSON:
//   {"subfolders": ["42.0.2393.65"],
//    "uninstall_entries": [{"root": "HKCU",
//                           "key": "Software\\...\\Uninstall\\Zorvi 42..."}],
//    "shortcuts": ["C:\\Users\\u\\Desktop\\Zorvi.lnk"],
//    "root_files": ["root_notice.txt"],
//    "registry": [{"root": "HKCU", "key": "Software\\Classes\\.zvx",
//                  "clean": 1, "values": [""]}]}
// Its name is no install log's, the status check and the search for 32-bit
// installations never read it, and the archived logs' pattern does not take
// it. It lies in a folder the user may write: it is read as untrusted input.

#ifndef DESKTOP_WINDOWS_INSTALLER_UNFINISHED_JOB_H_
#define DESKTOP_WINDOWS_INSTALLER_UNFINISHED_JOB_H_

#include <windows.h>

#include <stddef.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

// What one record names.
struct UnfinishedJobEntries {
  struct UninstallEntry {
    // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
    HKEY root;
    // Relative to |root|.
    base::string16 key;
  };
  // A key the registry step writes values to, as the install log records
  // it, with the values' names only.
  struct RegistryRecord {
    // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
    HKEY root;
    InstallLog::RegistryKey key;
  };

  UnfinishedJobEntries();
  UnfinishedJobEntries(const UnfinishedJobEntries& other);
  ~UnfinishedJobEntries();

  bool empty() const;
  // Appends every entry of |other|.
  void Append(const UnfinishedJobEntries& other);

  // Versioned subfolders, each a name in the install folder.
  std::vector<base::FilePath> subfolders;
  std::vector<UninstallEntry> uninstall_entries;
  // Full paths.
  std::vector<base::FilePath> shortcuts;
  // Files of the install folder, relative to it, that were not there
  // before the job copied them.
  std::vector<base::FilePath> root_files;
  // Beside the uninstall entry, whose values go with it.
  std::vector<RegistryRecord> registry;
};

// What a record's entries must be for anything to be removed for them.
struct LeftoverScope {
  LeftoverScope();
  LeftoverScope(const LeftoverScope& other);
  ~LeftoverScope();

  // The product whose uninstall entries may be removed: those named as
  // IsProductUninstallEntryName() (registry_table.h) says.
  base::string16 product;
  // With |product|, the names the registry step expands its rows with: a
  // recorded registry key or value goes only where the registry clean-up's
  // rule (RegistryCleanupSet) allows it for them.
  std::vector<base::string16> streams;
  base::string16 executable;
  // The folders that shortcuts are placed in, and the names they get.
  std::vector<base::FilePath> shortcut_folders;
  std::vector<base::string16> shortcut_names;
  // What a shortcut of the installation in the install folder starts: one
  // that starts anything else is not removed.
  base::FilePath shortcut_target;
};

// The scope of this product for an installation in |install_folder|: the
// desktops, start menus and quick launch of the user and of all users, the
// shortcut names with and without the major version, and this build's
// stream and executable.
LeftoverScope GetLeftoverScope(const base::FilePath& install_folder);

// The largest record read, in bytes: a record holds what one job creates
// (a subfolder, an entry, a few shortcuts, a few hundred bytes; the
// registry step's keys, some 3 KB for the whole table) and what earlier
// jobs could not remove.
constexpr size_t kMaxUnfinishedJobRecordSize = 64 * 1024;

// The record's text, and back. Parsing fails on anything but a dictionary
// of at most kMaxUnfinishedJobRecordSize bytes; an entry of the wrong form
// in it is left out.
std::string SerializeUnfinishedJob(const UnfinishedJobEntries& entries);
[[nodiscard]] bool ParseUnfinishedJob(base::StringPiece text,
                                      UnfinishedJobEntries* entries);

// Writes |entries| as the record of |install_folder| at once and whole (the
// file is replaced, never left half written); deletes the record when
// |entries| is empty. False, with an ERROR line, when that fails.
[[nodiscard]] bool StoreUnfinishedJobRecord(
    const base::FilePath& install_folder,
    const UnfinishedJobEntries& entries);

// What RemoveUnfinishedJobLeftovers() does with the recorded registry keys.
enum class RecordedRegistry {
  // Removes them as the rest.
  kRemove,
  // Leaves them, and drops them from the record: a job's rollback has put
  // back what its registry writes changed, and a removal now would take
  // what was there before the job.
  kForget,
};

// Removes what the record of |install_folder| names, and no complete
// install log of the folder ("installation_status.xml", the older engine's
// and the archived ones; a log that does not load is not complete) owns:
// - a subfolder named as a versioned subfolder is named (a version of
//   dotted numbers, perhaps "_" and a count), a name inside the folder;
// - an uninstall entry of |scope|'s product under HKEY_CURRENT_USER or
//   HKEY_LOCAL_MACHINE whose install location names the folder, or that has
//   none yet; never another program's, never one of another folder;
// - a shortcut of one of |scope|'s names in one of its folders that starts
//   |scope|'s target;
// - a file (never a folder, never a link) inside the folder that no log
//   names among its root files, and none of the installation's own
//   (GetInstallationFileNames()), nor one in a versioned subfolder or in
//   the archived logs' folder; the folders it was in go with it once empty;
// - a registry key tree or value that the registry clean-up's rule allows
//   for |scope|'s names and this folder (RegistryCleanupSet, with no
//   uninstall entry: that goes whole, as above), where no log records that
//   key (or a key inside the tree), or that value of the key;
// An entry of any other form (told first, before anything is looked up
// for it), or one whose thing is gone, is owned, is another folder's or
// starts another program, is dropped, each with one INFO line that says
// why. Entries whose removal failed stay in the record, which is
// rewritten (deleted when none is left), and are returned; an unreadable,
// oversized or malformed record is deleted. Call with COM initialized on the
// thread: install logs are read. |registry| says what becomes of the
// recorded registry keys and values.
UnfinishedJobEntries RemoveUnfinishedJobLeftovers(
    const base::FilePath& install_folder,
    const LeftoverScope& scope,
    RecordedRegistry registry = RecordedRegistry::kRemove);

// Writes a job's first record, on the job's done list: its rollback comes
// after the rollback of everything the job created since, and removes what
// the record, as the job last stored it, names and is still there (see
// RemoveUnfinishedJobLeftovers(); the registry keys are forgotten), with the
// record itself when nothing stays. Its commit does nothing: the job stores the
// record without its own entries once its install log owns them.
class RecordUnfinishedJobOperation : public Operation {
 public:
  RecordUnfinishedJobOperation(const base::FilePath& install_folder,
                               const LeftoverScope& scope,
                               const UnfinishedJobEntries& entries);
  ~RecordUnfinishedJobOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;
  void Rollback() override;

 private:
  const base::FilePath install_folder_;
  const LeftoverScope scope_;
  const UnfinishedJobEntries entries_;
  bool done_ = false;

  DISALLOW_COPY_AND_ASSIGN(RecordUnfinishedJobOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UNFINISHED_JOB_H_
