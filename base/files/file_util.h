// Operations on files and folders by path. None of them retries (except
// ReplaceFile(), which finishes a replace that stopped half way): each makes
// its system calls once and reports the outcome by its result, leaving the
// thread's last error as the failing call set it.

#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

#include <string>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/macros.h"

// Some names below are also macros of windows.h (DeleteFile, CreateDirectory,
// ...). Every file that sees these declarations sees windows.h first, so the
// macros rename declarations and calls alike.

namespace base {

// Paths this long or longer (MAX_PATH) are refused by the operations that
// delete, copy and move.
const size_t kMaxPathLength = 260;

// The full path of |input| (which need not exist), or an empty path when it
// cannot be made.
FilePath MakeAbsoluteFilePath(const FilePath& input);

// Deletes a file or folder; with |recursive| a folder goes with its
// contents. When the last component holds "*" or "?", deletes the entries of
// the folder part that match it (with |recursive| matching folders go with
// their contents; without it they are skipped). Read-only entries are
// deleted too. Junctions and symbolic links are removed as links: their
// targets are never entered. Succeeds for an empty path and for a path that
// does not exist; fails for a path of kMaxPathLength or more, and when the
// path's state cannot be read for another reason. A failure half way leaves
// the rest in place.
bool DeleteFile(const FilePath& path, bool recursive);

// Moves a file or folder, replacing an existing file at |to|. A folder bound
// for another volume, where no rename can take it, is copied and then
// deleted; any other failure changes nothing (a folder is never moved into
// an existing one). Refuses paths that reference their parent.
bool Move(const FilePath& from, const FilePath& to);

// Puts |from| in the place of |to|: a rename when |to| does not exist,
// otherwise a replace that keeps |to|'s identity as far as the system can.
// When the replace removed |to| but could not move |from| into its place,
// |from| is renamed over it instead. On failure |from| is left where it is.
bool ReplaceFile(const FilePath& from, const FilePath& to);

// Copies the folder |from| with everything below it. When |to| is an
// existing folder, |from| is copied into it (to\name); otherwise |from|'s
// contents become |to|. Refuses to copy a folder into itself or below
// itself. Fails when a folder of the tree cannot be searched. Stops at the
// first failure, keeping what was copied.
bool CopyDirectory(const FilePath& from, const FilePath& to);

bool PathExists(const FilePath& path);

// Whether files can be created in the folder |path|.
bool PathIsWritable(const FilePath& path);

bool DirectoryExists(const FilePath& path);

// Reads the whole file into |contents| (which may be null to only test that
// it can be read). With a limit, a longer file fails and |contents| holds its
// first |max_size| bytes. Refuses paths that reference their parent.
bool ReadFileToString(const FilePath& path, std::string* contents);
bool ReadFileToStringWithMaxSize(const FilePath& path,
                                 std::string* contents,
                                 size_t max_size);

// The user's temporary folder, without a trailing separator.
bool GetTempDir(FilePath* path);

// The user's profile folder; failing that the temporary folder; failing that
// "C:\".
FilePath GetHomeDir();

// Creates a new empty file with a unique name in the temporary folder, or in
// |dir|, and returns its long name. The file stays for the caller.
bool CreateTemporaryFile(FilePath* path);
bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file);

// Creates a new folder with a unique name starting with |prefix| in the
// temporary folder, or in |base_dir|.
bool CreateNewTempDirectory(const FilePath::StringType& prefix,
                            FilePath* new_temp_path);
bool CreateTemporaryDirInDir(const FilePath& base_dir,
                             const FilePath::StringType& prefix,
                             FilePath* new_dir);

// Creates a folder and every missing parent, parents first. Succeeds when the
// folder exists afterwards (also when another process made it meanwhile).
// |error|, when given, receives the reason of a failure.
bool CreateDirectoryAndGetError(const FilePath& full_path, File::Error* error);
bool CreateDirectory(const FilePath& full_path);

bool GetFileSize(const FilePath& file_path, int64_t* file_size);

bool GetFileInfo(const FilePath& file_path, File::Info* info);

// Opens a stream with the C runtime, sharing the file with everybody.
FILE* OpenFile(const FilePath& filename, const char* mode);
bool CloseFile(FILE* file);

// Reads at most |max_size| bytes from the start of the file into |data|.
// Returns the count read or -1.
int ReadFile(const FilePath& filename, char* data, int max_size);

// Creates or truncates the file and writes |size| bytes. Returns |size|, or
// -1 when the file cannot be written in full.
int WriteFile(const FilePath& filename, const char* data, int size);

// Appends |size| bytes to an existing file; true when all were written.
bool AppendToFile(const FilePath& filename, const char* data, int size);

bool GetCurrentDirectory(FilePath* path);

namespace internal {

// The system calls that rename and replace files. Tests put others in place
// to reach failures a test machine cannot produce: a folder bound for another
// volume, a replace that fails after removing its target. Each returns
// ERROR_SUCCESS or the call's error.
class FileMoveCalls {
 public:
  virtual ~FileMoveCalls() {}

  // MoveFileW.
  virtual DWORD Rename(const FilePath& from, const FilePath& to) = 0;
  // MoveFileExW.
  virtual DWORD RenameWithFlags(const FilePath& from,
                                const FilePath& to,
                                DWORD flags) = 0;
  // ReplaceFileW without a backup, merge errors ignored.
  virtual DWORD Replace(const FilePath& replaced,
                        const FilePath& replacement) = 0;
};

// The system's calls, unless a test has put others in place.
FileMoveCalls* GetFileMoveCalls();

// Makes GetFileMoveCalls() return |calls| for the life of the object. For
// tests; not thread-safe against concurrent overrides.
class ScopedFileMoveCallsForTesting {
 public:
  explicit ScopedFileMoveCallsForTesting(FileMoveCalls* calls);
  ~ScopedFileMoveCallsForTesting();

 private:
  FileMoveCalls* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedFileMoveCallsForTesting);
};

// Move() without the check for parent references.
bool MoveUnsafe(const FilePath& from_path, const FilePath& to_path);

// Copies one file, overwriting |to_path|, and clears the read-only attribute
// of the copy (other attributes and the security are kept). Refuses paths
// that reference their parent or are too long.
bool CopyFileUnsafe(const FilePath& from_path, const FilePath& to_path);

// Copies one file to |to_path|, which must not exist yet: ERROR_SUCCESS, or
// the system's error (ERROR_FILE_EXISTS when something has that name,
// ERROR_PATH_NOT_FOUND when its folder is missing; ERROR_BAD_PATHNAME for a
// path that references its parent or is too long). The copy keeps the
// source's attributes, the read-only one too: unlike CopyFileUnsafe() this
// does not look at the copy again.
DWORD CopyFileToNewNameUnsafe(const FilePath& from_path,
                              const FilePath& to_path);

}  // namespace internal

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
