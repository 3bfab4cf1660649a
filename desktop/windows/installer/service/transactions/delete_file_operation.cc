#include "desktop/windows/installer/service/transactions/delete_file_operation.h"

#include <windows.h>

#include <memory>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/security_util.h"

namespace installer {

namespace {

// Write access and the right to delete: what moving the file aside needs.
const ACCESS_MASK kDeleteAccess = FILE_GENERIC_WRITE | DELETE;

base::Time (*g_clock_for_testing)() = nullptr;

base::Time Now() {
  return g_clock_for_testing ? g_clock_for_testing() : base::Time::Now();
}

// Renames |from| to |to| in the same folder, never replacing; the error
// code of the rename.
DWORD MoveAside(const base::FilePath& from, const base::FilePath& to) {
  if (::MoveFileExW(from.value().c_str(), to.value().c_str(), 0))
    return ERROR_SUCCESS;
  return ::GetLastError();
}

// Gives the current user write and delete access to |path| when it lacks
// them. The grant stays: the file is about to go away anyway.
bool EnsureAccess(const base::FilePath& path) {
  if (HasAccess(path.value(), SE_FILE_OBJECT, kDeleteAccess))
    return true;
  std::unique_ptr<SecurityInfo> unused;
  if (!GrantAccessToCurrentUser(path.value(), SE_FILE_OBJECT, kDeleteAccess,
                                true, &unused)) {
    LOG(ERROR) << "Cannot obtain proper permissions on the file";
    return false;
  }
  return true;
}

base::win::ScopedHandle OpenForWriting(const base::FilePath& path) {
  return base::win::ScopedHandle(
      ::CreateFileW(path.value().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A running program or a loaded library can be renamed but not opened for
// writing. The read-only attribute is lifted for the test, so that it does
// not pass for use.
bool IsInUse(const base::FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  const bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_READONLY);
  if (read_only) {
    ::SetFileAttributesW(path.value().c_str(),
                         attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  base::win::ScopedHandle file = OpenForWriting(path);
  if (!file.IsValid() && ::GetLastError() == ERROR_ACCESS_DENIED &&
      EnsureAccess(path)) {
    file = OpenForWriting(path);
  }
  const bool opened = file.IsValid();
  const DWORD error = ::GetLastError();
  file.Close();
  if (read_only) {
    const DWORD now = ::GetFileAttributesW(path.value().c_str());
    if (now != INVALID_FILE_ATTRIBUTES)
      ::SetFileAttributesW(path.value().c_str(), now | FILE_ATTRIBUTE_READONLY);
  }
  if (!opened) {
    ::SetLastError(error);
    PLOG(ERROR) << "Attempt to open the file for writing failed";
    return true;
  }
  return false;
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
    : path_(path),
      done_(false),
      check_in_use_(check_in_use),
      remove_empty_parents_(remove_empty_parents) {}

DeleteFileOperation::~DeleteFileOperation() {
  if (done_)
    Commit();
}

// static
void DeleteFileOperation::SetClockForTesting(base::Time (*now)()) {
  g_clock_for_testing = now;
}

bool DeleteFileOperation::Do(OperationList* sub_ops) {
  VLOG(1) << "Preparing file " << path_ << " for removal";
  const DWORD attributes = ::GetFileAttributesW(path_.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    VLOG(1) << "File does not exist. Nothing to do";
    return true;
  }

  moved_path_ = path_.AddExtension(
      L"." + base::Int64ToString16(Now().ToTimeT()) + L".old");
  // A name the restart list could not hold is never made.
  if (moved_path_.empty() || moved_path_.value().size() >= MAX_PATH) {
    LOG(ERROR) << "File removal failed";
    return false;
  }

  // The rename never replaces: a file that already has the temporary name
  // stays untouched, with no gap between a check and the rename. Access is
  // widened only when the rename is refused.
  DWORD error = MoveAside(path_, moved_path_);
  if (error == ERROR_ACCESS_DENIED) {
    if (!EnsureAccess(path_))
      return false;
    error = MoveAside(path_, moved_path_);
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

  if (check_in_use_ && IsExecutableImage(path_) && IsInUse(moved_path_)) {
    if (!base::internal::MoveUnsafe(moved_path_, path_)) {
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

void DeleteFileOperation::Rollback() {
  if (!done_)
    return;
  // Even when the file cannot be moved back it is kept: the commit must not
  // remove it any more.
  done_ = false;
  if (!base::internal::MoveUnsafe(moved_path_, path_))
    PLOG(ERROR) << "Couldn't restore " << path_ << " from " << moved_path_;
}

void DeleteFileOperation::Commit() {
  VLOG(1) << "Actual removal of " << moved_path_;
  if (!base::DeleteFile(moved_path_, true) &&
      moved_path_.value().size() < MAX_PATH) {
    ::MoveFileExW(moved_path_.value().c_str(), nullptr,
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT);
  }

  if (!remove_empty_parents_)
    return;
  base::FilePath folder = path_.DirName();
  while (::RemoveDirectoryW(folder.value().c_str())) {
    base::FilePath parent = folder.DirName();
    if (parent == folder)
      break;
    folder = parent;
  }
}

}  // namespace installer
