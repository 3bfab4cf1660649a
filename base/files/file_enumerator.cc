/*
 * Walks a folder tree with the system's find calls, one entry per Next(). Folders still to be
 * searched wait in pending_paths_, used as a stack; one search is open at a time, and find_data_
 * holds its current entry. Each call resumes that search, or starts one on the next waiting
 * folder, until an entry of a wanted type turns up. GetInfo() copies find_data_, so it describes
 * the entry Next() returned last and must be called before the next step.
 */
#include "base/files/file_enumerator.h"

#include <string.h>

#include "base/win/windows_version.h"

namespace base {

namespace {

const wchar_t kMatchAll[] = L"*";

bool IsDot(const wchar_t* name) {
  return name[0] == L'.' && name[1] == L'\0';
}

bool IsDotDot(const wchar_t* name) {
  return name[0] == L'.' && name[1] == L'.' && name[2] == L'\0';
}

}  // namespace

// FileEnumerator::FileInfo ----------------------------------------------------

FileEnumerator::FileInfo::FileInfo() {
  // Gives an info without an entry an empty name, size 0 and no attributes.
  memset(&find_data_, 0, sizeof(find_data_));
}

FileEnumerator::FileInfo::~FileInfo() = default;

bool FileEnumerator::FileInfo::IsDirectory() const {
  return (find_data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileEnumerator::FileInfo::IsReparsePoint() const {
  return (find_data_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

FilePath FileEnumerator::FileInfo::GetName() const {
  return FilePath(find_data_.cFileName);
}

int64_t FileEnumerator::FileInfo::GetSize() const {
  ULARGE_INTEGER size;
  size.HighPart = find_data_.nFileSizeHigh;
  size.LowPart = find_data_.nFileSizeLow;
  return static_cast<int64_t>(size.QuadPart);
}

Time FileEnumerator::FileInfo::GetLastModifiedTime() const {
  return Time::FromFileTime(find_data_.ftLastWriteTime);
}

// FileEnumerator --------------------------------------------------------------

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type)
    : FileEnumerator(root_path, recursive, file_type, FilePath::StringType()) {}

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type,
                               const FilePath::StringType& pattern)
    : has_find_data_(false),
      find_handle_(INVALID_HANDLE_VALUE),
      recursive_(recursive),
      file_type_(file_type),
      pattern_(pattern),
      error_(ERROR_SUCCESS) {
  memset(&find_data_, 0, sizeof(find_data_));
  // No search starts here, so a missing root shows only at the first Next().
  pending_paths_.push_back(root_path);
}

FileEnumerator::~FileEnumerator() {
  if (find_handle_ != INVALID_HANDLE_VALUE)
    ::FindClose(find_handle_);
}

FileEnumerator::FileInfo FileEnumerator::GetInfo() const {
  FileInfo info;
  if (has_find_data_)
    info.find_data_ = find_data_;
  return info;
}

bool FileEnumerator::ShouldSkip(const wchar_t* name) const {
  // INCLUDE_DOT_DOT has no effect on ".", which is dropped in any case.
  if (IsDot(name))
    return true;
  return IsDotDot(name) && !(file_type_ & INCLUDE_DOT_DOT);
}

void FileEnumerator::RecordSearchError(DWORD error) {
  // Both codes are ordinary ends: the first when a pattern matches nothing, the second when a
  // folder is used up.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
    return;
  if (error_ == ERROR_SUCCESS)
    error_ = error;
}

FilePath FileEnumerator::Next() {
  // has_find_data_ says that a search is under way. While it is set, a turn of the loop moves that
  // search on; otherwise it takes a waiting folder. The walk ends when there is neither.
  while (has_find_data_ || !pending_paths_.empty()) {
    if (!has_find_data_) {
      // Start on the most recently found folder.
      root_path_ = pending_paths_.back();
      pending_paths_.pop_back();
      // What Append() puts before a name in this folder, computed once:
      // building each entry's path from it saves work per entry.
      entry_prefix_ = root_path_.Append(L"x").value();
      // Dropping the one-letter name leaves the folder with whatever separator Append() chose.
      entry_prefix_.pop_back();

      FilePath src =
          root_path_.Append(pattern_.empty() ? kMatchAll : pattern_.c_str());
      // FindExInfoBasic and FIND_FIRST_EX_LARGE_FETCH need Windows 7; older systems get the plain
      // call.
      if (win::GetVersion() >= win::VERSION_WIN7) {
        // No short names and larger reads make big folders much faster.
        find_handle_ = ::FindFirstFileExW(src.value().c_str(), FindExInfoBasic,
                                          &find_data_, FindExSearchNameMatch,
                                          nullptr, FIND_FIRST_EX_LARGE_FETCH);
      } else {
        find_handle_ = ::FindFirstFileW(src.value().c_str(), &find_data_);
      }
      if (find_handle_ == INVALID_HANDLE_VALUE)
        RecordSearchError(::GetLastError());
      // Set even if the search could not start; the check of find_handle_ below clears it again.
      has_find_data_ = true;
    } else if (!::FindNextFileW(find_handle_, &find_data_)) {
      // Must come before FindClose, which may replace the last error.
      RecordSearchError(::GetLastError());
      ::FindClose(find_handle_);
      find_handle_ = INVALID_HANDLE_VALUE;
    }

    if (find_handle_ == INVALID_HANDLE_VALUE) {
      // Reached both when a folder is used up and when it could not be searched, so one bad folder
      // doesn't stop the walk.
      has_find_data_ = false;
      // The pattern is for the root only; subfolders are listed in full.
      pattern_.clear();
      continue;
    }

    // has_find_data_ stays set, so the next turn goes on to the following entry.
    if (ShouldSkip(find_data_.cFileName))
      continue;

    entry_path_.assign(entry_prefix_);
    entry_path_.append(find_data_.cFileName);
    FilePath current(entry_path_);
    if (find_data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Never enter a junction or a link: it may lead out of the tree or
      // back into it.
      if (recursive_ &&
          !(find_data_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          !IsDotDot(find_data_.cFileName)) {
        // Queued whether or not folders are wanted, or a walk for FILES alone would never leave
        // the root.
        pending_paths_.push_back(current);
      }
      if (file_type_ & DIRECTORIES)
        return current;
    } else if (file_type_ & FILES) {
      return current;
    }
  }

  // Nothing current once the walk is done.
  has_find_data_ = false;
  memset(&find_data_, 0, sizeof(find_data_));
  return FilePath();
}

}  // namespace base
