/*
 * Holds at most one folder, and an empty path_ stands for none. The functions that acquire a
 * folder refuse while one is held, so that a second call cannot drop the first folder undeleted.
 * Delete() or Take() empties the object, which can then be used again.
 */
#include "base/test/scoped_temp_dir.h"

#include "base/files/file_util.h"
#include "base/logging.h"

namespace base {

namespace {

const FilePath::CharType kScopedDirPrefix[] = L"scoped_dir";

}  // namespace

ScopedTempDir::ScopedTempDir() = default;

ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty() && !Delete())
    DLOG(WARNING) << "Could not delete temp dir in dtor.";
}

bool ScopedTempDir::CreateUniqueTempDir() {
  if (!path_.empty())
    return false;
  return CreateNewTempDirectory(kScopedDirPrefix, &path_);
}

bool ScopedTempDir::CreateUniqueTempDirUnderPath(const FilePath& base_path) {
  if (!path_.empty())
    return false;
  if (!CreateDirectory(base_path))
    return false;
  return CreateTemporaryDirInDir(base_path, kScopedDirPrefix, &path_);
}

bool ScopedTempDir::Set(const FilePath& path) {
  if (!path_.empty())
    return false;
  // A folder that already exists is accepted too, and its earlier contents go with it when this
  // object deletes it.
  if (!DirectoryExists(path) && !CreateDirectory(path))
    return false;
  path_ = path;
  return true;
}

bool ScopedTempDir::Delete() {
  if (path_.empty())
    return false;
  bool ret = DeleteFile(path_, true);
  if (ret)
    path_.clear();
  return ret;
}

FilePath ScopedTempDir::Take() {
  FilePath ret = path_;
  path_.clear();
  return ret;
}

}  // namespace base
