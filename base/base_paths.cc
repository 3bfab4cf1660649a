#include "base/base_paths.h"

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"

namespace base {

namespace internal {

bool GetFolderOfPathKey(int key, FilePath* result) {
  FilePath path;
  // Without the file there is no folder; the folder part of an empty path
  // would be ".", which is wherever the process happens to be.
  if (!PathService::Get(key, &path) || path.empty())
    return false;
  FilePath folder = path.DirName();
  if (folder.value() == FilePath::kCurrentDirectory)
    return false;
  *result = folder;
  return true;
}

}  // namespace internal

bool PathProvider(int key, FilePath* result) {
  FilePath cur;
  switch (key) {
    case DIR_EXE:
      return internal::GetFolderOfPathKey(FILE_EXE, result);
    case DIR_MODULE:
      return internal::GetFolderOfPathKey(FILE_MODULE, result);
    case DIR_TEMP:
      if (!GetTempDir(&cur))
        return false;
      break;
    case DIR_HOME:
      cur = GetHomeDir();
      break;
    case DIR_TEST_DATA:
      if (!PathService::Get(DIR_SOURCE_ROOT, &cur))
        return false;
      cur = cur.Append(L"base").Append(L"test").Append(L"data");
      if (!PathExists(cur))
        return false;
      break;
    default:
      return false;
  }
  *result = cur;
  return true;
}

}  // namespace base
