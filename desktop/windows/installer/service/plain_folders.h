// Paths that a record, an install log or a listing of a folder names are
// followed only through plain folders. The folders below an install folder
// are its user's to change: one of them may have become a link (a junction,
// a symbolic link, a mount point) to a folder elsewhere, and a deletion
// through it would empty that folder instead.
//
//   PlainFolders plain(install_folder);
//   for (const base::FilePath& file : files_a_log_names) {
//     if (!plain.Reaches(file.DirName()))
//       continue;               // a folder on the way is a link: told once
//     ... delete |file| ...
//   }
//   // Once emptied, the folders go as far up as they are plain, never
//   // |install_folder| itself:
//   RemoveEmptyFoldersBelow(install_folder, file.DirName());

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_PLAIN_FOLDERS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_PLAIN_FOLDERS_H_

#include <map>

#include "base/files/file_path.h"
#include "base/macros.h"

namespace installer {

// What lies between a folder and one below it.
enum class FolderRoute {
  // Every folder on the way, the last included, is a folder and no link.
  kPlain,
  // A folder on the way is a link: what it leads to is not below the top.
  kThroughLink,
  // A folder on the way is missing, or a file: nothing is there to act on.
  kMissing,
  // The folder does not lie below the top at all.
  kOutside,
};

// The route from |top| to |folder|, which is |top| joined with a relative
// path (compared as given, component by component): each folder from
// |folder| up to |top|, |top| itself excluded, is asked of the file system.
// |top| itself is the caller's: it may be a link. Tells nothing.
FolderRoute GetFolderRoute(const base::FilePath& top,
                           const base::FilePath& folder);

// The routes from one top to many folders below it, each folder asked of
// the file system once; a link on the way is told once (WARNING).
class PlainFolders {
 public:
  explicit PlainFolders(const base::FilePath& top);
  ~PlainFolders();

  const base::FilePath& top() const { return top_; }

  // The route to |folder|, as GetFolderRoute() says.
  FolderRoute Route(const base::FilePath& folder);
  // Whether the route to |folder| is kPlain, or kMissing (nothing there to
  // act on, so nothing can be reached through a link either).
  [[nodiscard]] bool Reaches(const base::FilePath& folder);

 private:
  const base::FilePath top_;
  std::map<base::FilePath, FolderRoute> routes_;

  DISALLOW_COPY_AND_ASSIGN(PlainFolders);
};

// Removes |folder| and the folders above it as long as each is empty and
// lies below |top| (never |top| itself), when the route from |top| to
// |folder| is plain; nothing when a folder on the way is a link. With an
// empty |top|, up to the drive root, stopping at the first link.
void RemoveEmptyFoldersBelow(const base::FilePath& top,
                             const base::FilePath& folder);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_PLAIN_FOLDERS_H_
