// The copies that the engine's deletions set aside in an install folder and
// that a killed job left there. A deletion renames its file to
// "<name>.<seconds>.old" beside it (DeleteFileOperation); the job's rollback
// renames it back, its commit removes it. A job that is killed does
// neither, and the copy would stay for good: no log names it, and the name
// it stands for may be missing now, which breaks the installation. Every
// job on the folder first does what the killed one's end would have:
//
//   // Under the folder's lock, once it may be written, before the job
//   // reads what the folder holds for its steps:
//   const SetAsideSweep sweep = SweepSetAsideCopies(install_folder);
//   if (sweep.put_back > 0)
//     ...   // the folder holds more than when it was examined
//
// Only copies of the names the engine itself sets aside are touched: the
// files a job deletes in the install folder itself (its status file, its
// installer prefs, the launcher, ...: GetSetAsideRootFileNames(); the older
// engine's log, which an upgrade replaces with the status file and which
// comes back only where that is missing), and the root files and the files
// of the versioned subfolder that an install log of the folder names (the
// status file, the older engine's log and the archived logs). A file of any
// other name stays: a user's "zorvi.exe.5.old" in the install folder
// itself, where the browser's executable lies only in a versioned
// subfolder, or "pref_default_overrides.6.old", which no job sets aside.
// The folder is written by its user: a link is never followed, and a copy
// there that is a link or a folder is none the engine made and stays. The
// one folder a deletion sets aside lies in the start menu
// (PutBackSetAsideFolder()).
//
// A killed job may also leave the temporary file of a write it had begun,
// named for the file it wrote; the same jobs remove it first
// (RemoveInterruptedWrites()).

#ifndef DESKTOP_WINDOWS_INSTALLER_SET_ASIDE_COPIES_H_
#define DESKTOP_WINDOWS_INSTALLER_SET_ASIDE_COPIES_H_

#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string16.h"

namespace installer {

// What one sweep did.
struct SetAsideSweep {
  // Copies removed: the name they stand for was there.
  int removed = 0;
  // Copies renamed back: the name they stand for was missing.
  int put_back = 0;
  // Copies that could be neither (in use, no access): a later job tries
  // again.
  int kept = 0;
};

// Where a file the engine deleted was missing, puts back the newest copy of
// it, as the rollback would have; removes every other copy of it, as the
// commit would have. First the installation's own files in
// |install_folder| (the status file among them, which may name more), then
// the names its install logs give. Call with COM initialized on the thread:
// install logs are read.
SetAsideSweep SweepSetAsideCopies(const base::FilePath& install_folder);

// Removes the temporary files that the engine's writes of files in
// |install_folder| leave when their process is ended before the file is
// in place (GetOwnedTempFileNames(): the file's name and a fixed suffix;
// never a user's other "*.tmp"). A folder of such a name is nobody's write
// and stays; a link goes as a link. Returns those that could not be
// removed (in use, no access): a later job, or the uninstall's clean-up
// batch file, tries again. Call under the folder's lock, before the job
// reads what the folder holds, and never while a write of this process to
// the folder is under way.
std::vector<base::FilePath> RemoveInterruptedWrites(
    const base::FilePath& install_folder);

// Whether |install_folder| holds what RemoveInterruptedWrites() removes.
bool HoldsInterruptedWrite(const base::FilePath& install_folder);

// The copies of |name| in |folder| that a deletion set aside and nobody
// put back or removed: files (never a folder, never a link) named as
// DeleteFileOperation::IsSetAsideName() says.
std::vector<base::FilePath> ListSetAsideCopies(const base::FilePath& folder,
                                               const base::string16& name);

// Where the folder |name| of |parent| is missing, renames back the newest
// folder that a deletion set aside for it (never a link); whether it did.
// An uninstall deletes the company's start menu folder whole when it holds
// nothing but the installation's shortcuts: a killed one leaves it set
// aside, and the uninstall run again must find it to take the shortcuts.
[[nodiscard]] bool PutBackSetAsideFolder(const base::FilePath& parent,
                                         const base::string16& name);

// Whether |folder| holds |name|, or a copy that a deletion set aside of it
// (ListSetAsideCopies()): the file was there when a job that was killed
// began to delete it.
bool HoldsFileOrSetAsideCopy(const base::FilePath& folder,
                             const base::string16& name);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SET_ASIDE_COPIES_H_
