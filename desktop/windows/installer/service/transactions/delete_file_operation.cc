#include "desktop/windows/installer/service/transactions/delete_file_operation.h"

#include <windows.h>

#include <memory>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/plain_folders.h"
#include "desktop/windows/installer/service/security_util.h"

namespace installer {

namespace {

// Write access and the right to delete: what moving the file aside needs.
const ACCESS_MASK kDeleteAccess = FILE_GENERIC_WRITE | DELETE;

// The end of a set-aside name, after the seconds.
const wchar_t kSetAsideExtension[] = L".old";

base::Time (*g_clock_for_testing)() = nullptr;

base::Time Now() {
  return g_clock_for_testing ? g_clock_for_testing() : base::Time::Now();
}

// The name to hand to the system for |path|: the long-path form once the
// plain one would reach MAX_PATH, which the plain form cannot.
base::string16 SystemName(const base::FilePath& path) {
  const base::string16& value = path.value();
  if (value.size() < MAX_PATH || value.compare(0, 4, L"\\\\?\\") == 0)
    return value;
  if (value.size() >= 3 && value[1] == L':' && value[2] == L'\\')
    return L"\\\\?\\" + value;
  if (value.compare(0, 2, L"\\\\") == 0)
    return L"\\\\?\\UNC\\" + value.substr(2);
  return value;  // A relative name has no long form.
}

// Renames |from| to |to| in the same folder; the error code of the rename.
DWORD Rename(const base::FilePath& from,
             const base::FilePath& to,
             DWORD flags) {
  return base::internal::GetFileMoveCalls()->RenameWithFlags(
      base::FilePath(SystemName(from)), base::FilePath(SystemName(to)), flags);
}

// Gives the current user write and delete access to |path| when it lacks
// them, for as long as |*saved| holds the old security; nothing when it
// already holds some.
bool EnsureAccess(const base::FilePath& path,
                  std::unique_ptr<SecurityInfo>* saved) {
  const base::string16 name = SystemName(path);
  if (*saved || HasAccess(name, SE_FILE_OBJECT, kDeleteAccess))
    return true;
  if (!GrantAccessToCurrentUser(name, SE_FILE_OBJECT, kDeleteAccess,
                                /*permanent=*/false, saved)) {
    LOG(ERROR) << "Cannot obtain proper permissions on the file";
    return false;
  }
  return true;
}

base::win::ScopedHandle OpenForWriting(const base::FilePath& path) {
  return base::win::ScopedHandle(
      ::CreateFileW(SystemName(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A running program or a loaded library can be renamed but not opened for
// writing. The read-only attribute is lifted for the test, so that it does
// not pass for use; an access list that refuses writing is widened into
// |*saved|.
bool IsInUse(const base::FilePath& path, std::unique_ptr<SecurityInfo>* saved) {
  const base::string16 name = SystemName(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  const bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_READONLY);
  if (read_only)
    ::SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  base::win::ScopedHandle file = OpenForWriting(path);
  if (!file.IsValid() && ::GetLastError() == ERROR_ACCESS_DENIED &&
      EnsureAccess(path, saved)) {
    file = OpenForWriting(path);
  }
  const bool opened = file.IsValid();
  const DWORD error = ::GetLastError();
  file.Close();
  if (read_only) {
    const DWORD now = ::GetFileAttributesW(name.c_str());
    if (now != INVALID_FILE_ATTRIBUTES)
      ::SetFileAttributesW(name.c_str(), now | FILE_ATTRIBUTE_READONLY);
  }
  if (!opened) {
    ::SetLastError(error);
    PLOG(ERROR) << "Attempt to open the file for writing failed";
    return true;
  }
  return false;
}

// Removes the moved-aside file or folder. The file helpers refuse names of
// MAX_PATH characters or more, so a long name of a file or empty folder is
// removed here.
[[nodiscard]] bool RemoveMovedAside(const base::FilePath& path) {
  const base::string16 name = SystemName(path);
  if (name == path.value())
    return base::DeleteFile(path, /*recursive=*/true);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) &&
      !::SetFileAttributesW(name.c_str(),
                            attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return !!::RemoveDirectoryW(name.c_str());
  return !!::DeleteFileW(name.c_str());
}

bool IsExecutableImage(const base::FilePath& path) {
  const base::FilePath::StringType extension = path.Extension();
  return base::FilePath::CompareEqualIgnoreCase(extension, L".exe") ||
         base::FilePath::CompareEqualIgnoreCase(extension, L".dll");
}

}  // namespace

DeleteFileOperation::DeleteFileOperation(const base::FilePath& path,
                                         bool check_in_use,
                                         bool remove_empty_parents)
    : DeleteFileOperation(path,
                          check_in_use,
                          remove_empty_parents,
                          base::FilePath()) {}

DeleteFileOperation::DeleteFileOperation(const base::FilePath& path,
                                         bool check_in_use,
                                         bool remove_empty_parents,
                                         const base::FilePath& parents_top)
    : path_(path),
      done_(false),
      check_in_use_(check_in_use),
      remove_empty_parents_(remove_empty_parents),
      parents_top_(parents_top) {}

DeleteFileOperation::~DeleteFileOperation() {
  if (done_)
    Commit();
  else
    RestoreAccess(path_);
}

DeleteFileOperation::ScopedClockForTesting::ScopedClockForTesting(
    base::Time (*now)())
    : previous_(g_clock_for_testing) {
  g_clock_for_testing = now;
}

DeleteFileOperation::ScopedClockForTesting::~ScopedClockForTesting() {
  g_clock_for_testing = previous_;
}

bool DeleteFileOperation::Do(OperationList* sub_ops) {
  VLOG(1) << "Preparing file " << path_ << " for removal";
  const DWORD attributes = ::GetFileAttributesW(SystemName(path_).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    VLOG(1) << "File does not exist. Nothing to do";
    return true;
  }

  moved_path_ = path_.AddExtension(
      L"." + base::Int64ToString16(Now().ToTimeT()) + kSetAsideExtension);
  if (moved_path_.empty()) {
    LOG(ERROR) << "File removal failed";
    return false;
  }

  // The rename never replaces: a file that already has the temporary name
  // stays untouched, with no gap between a check and the rename. Access is
  // widened only when the rename is refused, and only until the file is
  // removed for good or stays.
  DWORD error = Rename(path_, moved_path_, 0);
  if (error == ERROR_ACCESS_DENIED) {
    if (!EnsureAccess(path_, &security_))
      return false;
    error = Rename(path_, moved_path_, 0);
  }
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    LOG(ERROR) << "Temporary file with name" << moved_path_ << "already exists";
    return false;
  }
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "File removal failed";
    return false;
  }
  VLOG(1) << "File moved successfully to " << moved_path_;
  // The saved security now belongs to the file under its new name.
  if (security_)
    security_->path = SystemName(moved_path_);

  if (check_in_use_ && IsExecutableImage(path_) &&
      IsInUse(moved_path_, &security_)) {
    if (MoveBack()) {
      RestoreAccess(path_);
    } else {
      // Rollback, which follows every failed Do(), tries again; until then
      // the file must not be treated as gone.
      done_ = true;
    }
    LOG(ERROR) << "File removal failed";
    return false;
  }

  done_ = true;
  return true;
}

// static
bool DeleteFileOperation::IsSetAsideName(const base::string16& name,
                                         const base::string16& original) {
  base::string16 parsed;
  base::string16 seconds;
  return ParseSetAsideName(name, &parsed, &seconds) &&
         base::FilePath::CompareEqualIgnoreCase(parsed, original);
}

// static
bool DeleteFileOperation::ParseSetAsideName(const base::string16& name,
                                            base::string16* original,
                                            base::string16* seconds) {
  const size_t suffix = arraysize(kSetAsideExtension) - 1;
  // The original name, ".", at least one digit, the extension.
  if (name.size() < suffix ||
      !base::FilePath::CompareEqualIgnoreCase(name.substr(name.size() - suffix),
                                              kSetAsideExtension)) {
    return false;
  }
  const size_t end = name.size() - suffix;
  size_t begin = end;
  while (begin > 0 && base::IsAsciiDigit(name[begin - 1]))
    --begin;
  // Digits, a dot before them and a name before that.
  if (begin == end || begin < 2 || name[begin - 1] != L'.')
    return false;
  *original = name.substr(0, begin - 1);
  *seconds = name.substr(begin, end - begin);
  return true;
}

void DeleteFileOperation::Rollback() {
  if (!done_) {
    RestoreAccess(path_);
    return;
  }
  // Even when the file cannot be moved back it is kept: the commit must not
  // remove it any more.
  done_ = false;
  if (MoveBack()) {
    RestoreAccess(path_);
  } else {
    PLOG(ERROR) << "Couldn't restore " << path_ << " from " << moved_path_;
    RestoreAccess(moved_path_);
  }
}

bool DeleteFileOperation::MoveBack() {
  const DWORD error = Rename(moved_path_, path_, MOVEFILE_REPLACE_EXISTING);
  ::SetLastError(error);
  return error == ERROR_SUCCESS;
}

void DeleteFileOperation::RestoreAccess(const base::FilePath& where) {
  if (!security_)
    return;
  security_->path = SystemName(where);
  RestoreSecurity(&security_);
}

void DeleteFileOperation::Commit() {
  VLOG(1) << "Actual removal of " << moved_path_;
  // The file goes, and its widened access list with it.
  security_.reset();
  if (!RemoveMovedAside(moved_path_)) {
    ::MoveFileExW(SystemName(moved_path_).c_str(), nullptr,
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT);
  }

  if (remove_empty_parents_)
    RemoveEmptyFoldersBelow(parents_top_, path_.DirName());
}

}  // namespace installer
