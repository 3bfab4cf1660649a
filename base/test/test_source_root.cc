#include "base/test/test_source_root.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace base {

namespace {

// The folder that the environment variable |name| holds, with '/' read as
// a separator; empty when it is not set.
FilePath GetFolderFromEnvironment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (!size)
    return FilePath();
  std::vector<wchar_t> buffer(size);
  const DWORD length = ::GetEnvironmentVariableW(name, buffer.data(), size);
  if (!length || length >= size)
    return FilePath();
  string16 folder(buffer.data(), length);
  std::replace(folder.begin(), folder.end(), L'/', L'\\');
  return FilePath(folder).StripTrailingSeparators();
}

}  // namespace

FilePath GetTestSourceRoot() {
  return GetFolderFromEnvironment(L"ZORVI_SOURCE_ROOT");
}

FilePath GetTestBinDir() {
  return GetFolderFromEnvironment(L"ZORVI_BIN_DIR");
}

}  // namespace base
