// The one rule for names that come from outside (an install log, a
// package's file lists, the download service) and are joined to a folder
// of the installation: they must stay inside it and name a file, not a
// device.
//
//   const char* refusal = RefuseRelativePath(folder, entry);
//   if (refusal) {
//     LOG(ERROR) << "Not using " << entry.value() << ": " << refusal;
//     return false;
//   }
//   const base::FilePath path = folder.Append(entry);  // Inside |folder|.
//
//   if (IsDeviceName(name)) ...  // "nul", "CON.txt", "com7 .log" ...
//
//   // Many names against one folder: the folder's full name is made once.
//   const FolderConfinement package(package_folder);
//   for (...) refusal = package.Refuse(entry);

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_RELATIVE_PATH_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_RELATIVE_PATH_H_

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace installer {

// Whether the system opens a device for the path component |name|, in
// whichever folder it stands: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and
// LPT followed by a digit 1 to 9 or a superscript 1, 2 or 3, in any case,
// also with an extension or a stream ("nul.txt", "NUL:x") and with spaces
// before it or at the end ("con .txt", "aux  ").
[[nodiscard]] bool IsDeviceName(base::StringPiece16 name);

// Why |relative| may not be joined to |folder|, as a short reason ("it
// names a parent folder"); null when it may. Refused: an empty path, a
// rooted one ("\x", "C:\x", "\\server\share\x"), one with a colon (a drive,
// "C:x", or a stream, "x:s"), a control character, a ".." component (also
// written "... " or with slashes), a component that names a device, and one
// that, once the system has normalised the name (trailing dots and spaces
// dropped, "." folded), resolves to |folder| itself or outside it.
const char* RefuseRelativePath(const base::FilePath& folder,
                               const base::FilePath& relative);

// RefuseRelativePath() for many names against one folder, whose full name
// the system is asked for once, at construction.
class FolderConfinement {
 public:
  explicit FolderConfinement(const base::FilePath& folder);

  // As RefuseRelativePath(folder, relative).
  const char* Refuse(const base::FilePath& relative) const;

 private:
  const base::FilePath folder_;
  // Empty when the system could not make it: every name is refused then.
  const base::string16 full_folder_;

  DISALLOW_COPY_AND_ASSIGN(FolderConfinement);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_RELATIVE_PATH_H_
