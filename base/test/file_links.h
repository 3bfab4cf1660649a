// Links for the tests of code that must never follow one out of a tree:
// a folder link (a junction, or under Wine, which makes neither junctions
// nor symbolic links, a host symbolic link, which Wine shows as a reparse
// point) and a file link (Windows only).
//
//   if (!base::CreateFolderLink(link, outside))
//     GTEST_SKIP() << "no way to make a folder link here";
//   ...
//   EXPECT_TRUE(base::RemoveLink(link));

#ifndef BASE_TEST_FILE_LINKS_H_
#define BASE_TEST_FILE_LINKS_H_

#include "base/files/file_path.h"

namespace base {

// Whether the system reports |path| as a reparse point.
bool IsReparsePoint(const FilePath& path);

// Makes |link| a link to the folder |target| that the system reports as a
// reparse point; false when this system offers no way to.
bool CreateFolderLink(const FilePath& link, const FilePath& target);

// Makes |link| a symbolic link to the file |target| that the system
// reports as a reparse point; false when this system offers no way to (Wine
// shows a host link to a file as the file itself).
bool CreateFileLink(const FilePath& link, const FilePath& target);

// Removes a link that one of the two above made, never its target. Under
// Wine a Windows program cannot remove a host link: the host does.
bool RemoveLink(const FilePath& link);

// Removes a link made by the host (CreateHostSymlink()); false when not
// under Wine or when it stays.
bool RemoveHostSymlink(const FilePath& link);

}  // namespace base

#endif  // BASE_TEST_FILE_LINKS_H_
