// Walks the entries of a folder, and optionally of its subfolders.

#ifndef BASE_FILES_FILE_ENUMERATOR_H_
#define BASE_FILES_FILE_ENUMERATOR_H_

#include <stdint.h>
#include <windows.h>

#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/time/time.h"

namespace base {

// Entries come in the system's order, one folder at a time: first every
// entry of a folder, then its subfolders, the last found first. Folders that
// are reparse points (junctions, symbolic links) are returned but never
// entered, so a walk cannot leave the tree or loop. A folder that cannot be
// searched is skipped, and error() tells of it.
//
//   FileEnumerator enumerator(root, true, FileEnumerator::FILES);
//   for (FilePath path = enumerator.Next(); !path.empty();
//        path = enumerator.Next()) { ... }
class FileEnumerator {
 public:
  // What the system reports about the current entry.
  class FileInfo {
   public:
    FileInfo();
    ~FileInfo();

    bool IsDirectory() const;

    // True for junctions and symbolic links.
    bool IsReparsePoint() const;

    // The entry's own name, without its folder.
    FilePath GetName() const;

    int64_t GetSize() const;
    Time GetLastModifiedTime() const;

    const WIN32_FIND_DATAW& find_data() const { return find_data_; }

   private:
    friend class FileEnumerator;

    WIN32_FIND_DATAW find_data_;
  };

  enum FileType {
    FILES = 1 << 0,
    DIRECTORIES = 1 << 1,
    INCLUDE_DOT_DOT = 1 << 2,  // Also return the ".." entry of each folder.
  };

  // |file_type| is a set of FileType bits. |pattern| is a wildcard pattern
  // ("*.tmp") for the entries of |root_path| itself; the subfolders of a
  // recursive walk are listed in full. An empty pattern matches everything.
  FileEnumerator(const FilePath& root_path, bool recursive, int file_type);
  FileEnumerator(const FilePath& root_path,
                 bool recursive,
                 int file_type,
                 const FilePath::StringType& pattern);
  ~FileEnumerator();

  // The full path of the next entry, or an empty path when the walk is done.
  FilePath Next();

  // The current entry (all zero before the first or after the last one).
  FileInfo GetInfo() const;

  // The error of the first folder search that failed so far, or
  // ERROR_SUCCESS. A pattern that matches nothing is no failure.
  DWORD error() const { return error_; }

 private:
  // Whether the entry in |find_data_| is "." or an unwanted "..".
  bool ShouldSkip(const wchar_t* name) const;

  // Keeps |error| of a search call unless it only means "no more entries"
  // or an earlier error is kept already.
  void RecordSearchError(DWORD error);

  bool has_find_data_;
  WIN32_FIND_DATAW find_data_;
  HANDLE find_handle_;
  FilePath root_path_;
  FilePath::StringType entry_prefix_;  // |root_path_| and a separator.
  FilePath::StringType entry_path_;    // Reused to build each entry's path.
  const bool recursive_;
  const int file_type_;
  FilePath::StringType pattern_;
  std::vector<FilePath> pending_paths_;
  DWORD error_;

  DISALLOW_COPY_AND_ASSIGN(FileEnumerator);
};

}  // namespace base

#endif  // BASE_FILES_FILE_ENUMERATOR_H_
