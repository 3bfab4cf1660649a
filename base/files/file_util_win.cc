#include "base/files/file_util.h"

#include <windows.h>

#include <share.h>
#include <shlobj.h>
#include <stdlib.h>

#include <atomic>
#include <limits>
#include <string>

#include "base/files/file_enumerator.h"
#include "base/logging.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_handle.h"

namespace base {

namespace {

const wchar_t kMatchAll[] = L"*";

bool IsTooLong(const FilePath& path) {
  return path.value().length() >= kMaxPathLength;
}

// Removes a junction or symbolic link itself; what it points to is left
// alone. A link to a folder is removed like an empty folder.
bool DeleteLink(const FilePath& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return !!::RemoveDirectoryW(path.value().c_str());
  return !!::DeleteFileW(path.value().c_str());
}

// Deletes the entries of |folder| that match |pattern|. With |recursive| a
// matching folder goes with all its contents; without it folders are left.
// Stops at the first failure.
bool DeleteMatches(const FilePath& folder,
                   const FilePath::StringType& pattern,
                   bool recursive) {
  FileEnumerator traversal(folder, false,
                           FileEnumerator::FILES | FileEnumerator::DIRECTORIES,
                           pattern);
  for (FilePath current = traversal.Next(); !current.empty();
       current = traversal.Next()) {
    const DWORD attributes = traversal.GetInfo().find_data().dwFileAttributes;
    const bool is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (is_directory && !recursive)
      continue;

    // A read-only entry cannot be deleted; the delete below tells whether
    // clearing the flag worked.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(current.value().c_str(),
                           attributes & ~FILE_ATTRIBUTE_READONLY);
    }

    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // Never walk into a link: its target is not part of this tree.
      if (!DeleteLink(current, attributes))
        return false;
    } else if (is_directory) {
      if (!DeleteMatches(current, kMatchAll, true) ||
          !::RemoveDirectoryW(current.value().c_str())) {
        return false;
      }
    } else if (!::DeleteFileW(current.value().c_str())) {
      return false;
    }
  }
  return true;
}

// Removes trailing separators, keeping a root such as "C:\".
FilePath::StringType WithoutTrailingSeparators(const FilePath& path) {
  return path.NormalizePathSeparators().StripTrailingSeparators().value();
}

// Whether |path| is |ancestor| or lies below it, comparing whole components
// without case, as the file system does.
bool IsSameOrBelow(const FilePath& path, const FilePath& ancestor) {
  const FilePath::StringType path_text = WithoutTrailingSeparators(path);
  const FilePath::StringType ancestor_text =
      WithoutTrailingSeparators(ancestor);
  if (path_text.length() < ancestor_text.length())
    return false;
  if (!FilePath::CompareEqualIgnoreCase(
          StringPiece16(path_text).substr(0, ancestor_text.length()),
          ancestor_text)) {
    return false;
  }
  if (path_text.length() == ancestor_text.length())
    return true;
  // The next character must start a new component, unless the ancestor
  // already ends with one (a root such as "C:\").
  return FilePath::IsSeparator(path_text[ancestor_text.length()]) ||
         (!ancestor_text.empty() &&
          FilePath::IsSeparator(ancestor_text.back()));
}

// Creates the folder |path| unless a folder of that name exists.
bool EnsureDirectory(const FilePath& path) {
  if (::CreateDirectoryW(path.value().c_str(), nullptr))
    return true;
  return ::GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path);
}

// The text of a buffer filled by a system call that returns the length
// written, or 0 when the call failed or the text did not fit.
bool FitsBuffer(DWORD length) {
  return length != 0 && length < kMaxPathLength;
}

// Copies one file of a tree walk. |source_attributes| come from the walk:
// only a read-only source gives a read-only copy, so other copies need no
// second look at their attributes (which costs as much as a small copy).
bool CopyTreeFile(const FilePath& from_path,
                  const FilePath& to_path,
                  DWORD source_attributes) {
  if (source_attributes & FILE_ATTRIBUTE_READONLY)
    return internal::CopyFileUnsafe(from_path, to_path);
  if (from_path.ReferencesParent() || to_path.ReferencesParent())
    return false;
  if (IsTooLong(from_path) || IsTooLong(to_path))
    return false;
  return !!::CopyFileW(from_path.value().c_str(), to_path.value().c_str(),
                       false);
}

}  // namespace

FilePath MakeAbsoluteFilePath(const FilePath& input) {
  wchar_t file_path[kMaxPathLength];
  if (!_wfullpath(file_path, input.value().c_str(), kMaxPathLength))
    return FilePath();
  return FilePath(file_path);
}

bool DeleteFile(const FilePath& path, bool recursive) {
  if (path.empty())
    return true;
  if (IsTooLong(path))
    return false;

  const FilePath::StringType base_name = path.BaseName().value();
  if (base_name.find_first_of(L"*?") != FilePath::StringType::npos)
    return DeleteMatches(path.DirName(), base_name, recursive);

  DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing to do only when there is nothing there; an entry that cannot
    // be read (in use, access denied, a bad name) is not known to be gone.
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }

  if (attributes & FILE_ATTRIBUTE_READONLY) {
    attributes &= ~FILE_ATTRIBUTE_READONLY;
    if (!::SetFileAttributesW(path.value().c_str(), attributes))
      return false;
  }

  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return DeleteLink(path, attributes);

  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return !!::DeleteFileW(path.value().c_str());

  if (recursive && !DeleteMatches(path, kMatchAll, true))
    return false;
  return !!::RemoveDirectoryW(path.value().c_str());
}

bool ReplaceFile(const FilePath& from_path, const FilePath& to_path) {
  internal::FileMoveCalls* calls = internal::GetFileMoveCalls();
  // A rename works when the target does not exist.
  if (calls->Rename(from_path, to_path) == ERROR_SUCCESS)
    return true;
  // Otherwise replace it; differences in security information between the
  // two files are not worth failing over.
  DWORD error = calls->Replace(to_path, from_path);
  if (error == ERROR_SUCCESS)
    return true;
  // These two mean the replace had already removed the target (or renamed it
  // aside) when |from_path| could not take its name: nothing is at |to_path|
  // now, and a plain rename may still put |from_path| there.
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
      error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    error = calls->RenameWithFlags(
        from_path, to_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (error == ERROR_SUCCESS)
      return true;
  }
  ::SetLastError(error);
  return false;
}

bool CopyDirectory(const FilePath& from_path, const FilePath& to_path) {
  if (IsTooLong(from_path) || IsTooLong(to_path))
    return false;

  const DWORD to_attributes = ::GetFileAttributesW(to_path.value().c_str());
  const bool to_is_directory = to_attributes != INVALID_FILE_ATTRIBUTES &&
                               (to_attributes & FILE_ATTRIBUTE_DIRECTORY);

  FilePath real_to_path = MakeAbsoluteFilePath(to_path);
  if (real_to_path.empty())
    return false;
  FilePath real_from_path = MakeAbsoluteFilePath(from_path);
  if (real_from_path.empty())
    return false;

  // Where the copy of |from_path| itself will be. A tree copied onto itself
  // or below itself would destroy or endlessly grow the source.
  FilePath destination = to_is_directory
                             ? real_to_path.Append(real_from_path.BaseName())
                             : real_to_path;
  if (IsSameOrBelow(destination, real_from_path))
    return false;

  const DWORD from_attributes = ::GetFileAttributesW(from_path.value().c_str());
  if (from_attributes == INVALID_FILE_ATTRIBUTES)
    return false;

  // Targets are |to_path| joined with each entry's path below this base.
  const FilePath from_base = to_is_directory ? from_path.DirName() : from_path;
  FilePath target = to_path;
  if (to_is_directory && !from_base.AppendRelativePath(from_path, &target))
    return false;
  if (from_attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (!EnsureDirectory(target))
      return false;
  } else {
    return internal::CopyFileUnsafe(from_path, target);
  }

  FileEnumerator traversal(from_path, true,
                           FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  for (FilePath current = traversal.Next(); !current.empty();
       current = traversal.Next()) {
    target = to_path;
    if (!from_base.AppendRelativePath(current, &target))
      return false;
    const DWORD attributes = traversal.GetInfo().find_data().dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!EnsureDirectory(target))
        return false;
    } else if (!CopyTreeFile(current, target, attributes)) {
      return false;
    }
  }
  // A folder that could not be searched (a path too long for the plain
  // form, a name that form cannot reach) is missing from the copy.
  if (traversal.error() != ERROR_SUCCESS) {
    ::SetLastError(traversal.error());
    return false;
  }
  return true;
}

bool PathExists(const FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PathIsWritable(const FilePath& path) {
  win::ScopedHandle dir(::CreateFileW(
      path.value().c_str(), FILE_ADD_FILE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return dir.IsValid();
}

bool DirectoryExists(const FilePath& path) {
  DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool GetTempDir(FilePath* path) {
  wchar_t temp_path[kMaxPathLength];
  DWORD length = ::GetTempPathW(kMaxPathLength, temp_path);
  if (!FitsBuffer(length))
    return false;
  *path = FilePath(temp_path).StripTrailingSeparators();
  return true;
}

FilePath GetHomeDir() {
  wchar_t result[kMaxPathLength];
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr,
                                   SHGFP_TYPE_CURRENT, result)) &&
      result[0]) {
    return FilePath(result);
  }
  // Fall back to the temporary folder, which is usually in the profile.
  FilePath temp;
  if (GetTempDir(&temp))
    return temp;
  return FilePath(L"C:\\");
}

bool CreateTemporaryFile(FilePath* path) {
  FilePath temp_dir;
  if (!GetTempDir(&temp_dir))
    return false;
  return CreateTemporaryFileInDir(temp_dir, path);
}

bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file) {
  wchar_t temp_name[kMaxPathLength + 1];
  if (!::GetTempFileNameW(dir.value().c_str(), L"", 0, temp_name))
    return false;

  // Callers compare and display the path: prefer the long form.
  wchar_t long_temp_name[kMaxPathLength + 1];
  DWORD long_name_len =
      ::GetLongPathNameW(temp_name, long_temp_name, kMaxPathLength);
  if (long_name_len == 0 || long_name_len > kMaxPathLength)
    *temp_file = FilePath(temp_name);
  else
    *temp_file = FilePath(long_temp_name);
  return true;
}

bool CreateNewTempDirectory(const FilePath::StringType& prefix,
                            FilePath* new_temp_path) {
  FilePath system_temp_dir;
  if (!GetTempDir(&system_temp_dir))
    return false;
  return CreateTemporaryDirInDir(system_temp_dir, prefix, new_temp_path);
}

bool CreateTemporaryDirInDir(const FilePath& base_dir,
                             const FilePath::StringType& prefix,
                             FilePath* new_dir) {
  // The process id keeps parallel processes apart, the random part the
  // folders of one process.
  const int kMaxAttempts = 50;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    FilePath::StringType name = prefix;
    name.append(IntToString16(static_cast<int>(::GetCurrentProcessId())));
    name.push_back(L'_');
    name.append(IntToString16(RandInt(0, std::numeric_limits<int>::max())));
    FilePath path = base_dir.Append(name);
    if (::CreateDirectoryW(path.value().c_str(), nullptr)) {
      *new_dir = path;
      return true;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  return false;
}

bool CreateDirectoryAndGetError(const FilePath& full_path, File::Error* error) {
  DWORD attributes = ::GetFileAttributesW(full_path.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return true;
    if (error)
      *error = File::FILE_ERROR_NOT_A_DIRECTORY;
    return false;
  }

  // A root that does not exist cannot be made.
  FilePath parent_path(full_path.DirName());
  if (parent_path.value() == full_path.value()) {
    if (error)
      *error = File::FILE_ERROR_NOT_FOUND;
    return false;
  }
  if (!CreateDirectoryAndGetError(parent_path, error))
    return false;

  if (!::CreateDirectoryW(full_path.value().c_str(), nullptr)) {
    DWORD error_code = ::GetLastError();
    // Another creator may have won the race.
    if (error_code == ERROR_ALREADY_EXISTS && DirectoryExists(full_path))
      return true;
    if (error)
      *error = File::OSErrorToFileError(error_code);
    ::SetLastError(error_code);
    return false;
  }
  return true;
}

bool GetFileInfo(const FilePath& file_path, File::Info* results) {
  WIN32_FILE_ATTRIBUTE_DATA attr;
  if (!::GetFileAttributesExW(file_path.value().c_str(), GetFileExInfoStandard,
                              &attr)) {
    return false;
  }

  ULARGE_INTEGER size;
  size.HighPart = attr.nFileSizeHigh;
  size.LowPart = attr.nFileSizeLow;
  results->size = static_cast<int64_t>(size.QuadPart);
  results->is_directory =
      (attr.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  results->last_modified = Time::FromFileTime(attr.ftLastWriteTime);
  results->last_accessed = Time::FromFileTime(attr.ftLastAccessTime);
  results->creation_time = Time::FromFileTime(attr.ftCreationTime);
  return true;
}

FILE* OpenFile(const FilePath& filename, const char* mode) {
  std::wstring w_mode(mode, mode + strlen(mode));
  return _wfsopen(filename.value().c_str(), w_mode.c_str(), _SH_DENYNO);
}

int ReadFile(const FilePath& filename, char* data, int max_size) {
  if (max_size < 0)
    return -1;
  win::ScopedHandle file(::CreateFileW(filename.value().c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid())
    return -1;

  DWORD read;
  if (::ReadFile(file.Get(), data, static_cast<DWORD>(max_size), &read,
                 nullptr)) {
    return static_cast<int>(read);
  }
  return -1;
}

int WriteFile(const FilePath& filename, const char* data, int size) {
  if (size < 0)
    return -1;
  win::ScopedHandle file(::CreateFileW(filename.value().c_str(), GENERIC_WRITE,
                                       0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file.IsValid())
    return -1;

  DWORD written;
  BOOL result = ::WriteFile(file.Get(), data, static_cast<DWORD>(size),
                            &written, nullptr);
  if (result && static_cast<int>(written) == size)
    return size;
  return -1;
}

bool AppendToFile(const FilePath& filename, const char* data, int size) {
  if (size < 0)
    return false;
  win::ScopedHandle file(::CreateFileW(filename.value().c_str(),
                                       FILE_APPEND_DATA, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  if (!file.IsValid()) {
    VPLOG(1) << "CreateFile failed for path " << filename.AsUTF8Unsafe();
    return false;
  }

  DWORD written;
  BOOL result = ::WriteFile(file.Get(), data, static_cast<DWORD>(size),
                            &written, nullptr);
  if (result && static_cast<int>(written) == size)
    return true;

  if (!result) {
    VPLOG(1) << "Writing file " << filename.AsUTF8Unsafe() << " failed";
  } else {
    VPLOG(1) << "Only wrote " << written << " out of " << size << " byte(s) to "
             << filename.AsUTF8Unsafe();
  }
  return false;
}

bool GetCurrentDirectory(FilePath* dir) {
  wchar_t system_buffer[kMaxPathLength];
  DWORD len = ::GetCurrentDirectoryW(kMaxPathLength, system_buffer);
  if (len == 0 || len > kMaxPathLength)
    return false;
  *dir = FilePath(system_buffer).StripTrailingSeparators();
  return true;
}

namespace internal {

namespace {

class SystemFileMoveCalls : public FileMoveCalls {
 public:
  DWORD Rename(const FilePath& from, const FilePath& to) override {
    if (::MoveFileW(from.value().c_str(), to.value().c_str()))
      return ERROR_SUCCESS;
    return ::GetLastError();
  }
  DWORD RenameWithFlags(const FilePath& from,
                        const FilePath& to,
                        DWORD flags) override {
    if (::MoveFileExW(from.value().c_str(), to.value().c_str(), flags))
      return ERROR_SUCCESS;
    return ::GetLastError();
  }
  DWORD Replace(const FilePath& replaced,
                const FilePath& replacement) override {
    if (::ReplaceFileW(replaced.value().c_str(), replacement.value().c_str(),
                       nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr)) {
      return ERROR_SUCCESS;
    }
    return ::GetLastError();
  }
};

std::atomic<FileMoveCalls*> g_file_move_calls_for_testing{nullptr};

}  // namespace

FileMoveCalls* GetFileMoveCalls() {
  static SystemFileMoveCalls* const system_calls = new SystemFileMoveCalls;
  FileMoveCalls* calls = g_file_move_calls_for_testing.load();
  return calls ? calls : system_calls;
}

ScopedFileMoveCallsForTesting::ScopedFileMoveCallsForTesting(
    FileMoveCalls* calls)
    : previous_(g_file_move_calls_for_testing.exchange(calls)) {}

ScopedFileMoveCallsForTesting::~ScopedFileMoveCallsForTesting() {
  g_file_move_calls_for_testing.store(previous_);
}

bool MoveUnsafe(const FilePath& from_path, const FilePath& to_path) {
  if (IsTooLong(from_path) || IsTooLong(to_path))
    return false;

  const DWORD error = GetFileMoveCalls()->RenameWithFlags(
      from_path, to_path, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);
  if (error == ERROR_SUCCESS)
    return true;

  // Only a folder bound for another volume is copied, then deleted. After
  // any other failure (the target exists, a file inside is in use) a copy
  // would nest the folder in the target or leave the source half deleted.
  if (error == ERROR_NOT_SAME_DEVICE && DirectoryExists(from_path) &&
      !PathExists(to_path) && CopyDirectory(from_path, to_path) &&
      DeleteFile(from_path, true)) {
    return true;
  }
  // The caller wants to know why the move itself failed.
  ::SetLastError(error);
  return false;
}

bool CopyFileUnsafe(const FilePath& from_path, const FilePath& to_path) {
  if (from_path.ReferencesParent() || to_path.ReferencesParent())
    return false;
  if (IsTooLong(from_path) || IsTooLong(to_path))
    return false;

  // Overwrites an existing target; the copy keeps the source's attributes
  // and security.
  if (!::CopyFileW(from_path.value().c_str(), to_path.value().c_str(), false))
    return false;

  // A read-only copy would block later updates and deletes.
  DWORD attributes = ::GetFileAttributesW(to_path.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(to_path.value().c_str(),
                         attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return true;
}

DWORD CopyFileToNewNameUnsafe(const FilePath& from_path,
                              const FilePath& to_path) {
  if (from_path.ReferencesParent() || to_path.ReferencesParent() ||
      IsTooLong(from_path) || IsTooLong(to_path)) {
    return ERROR_BAD_PATHNAME;
  }
  if (!::CopyFileW(from_path.value().c_str(), to_path.value().c_str(),
                   /*bFailIfExists=*/TRUE)) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace internal

}  // namespace base
