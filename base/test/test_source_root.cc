/*
 * Reads test folders from environment variables. The two named getters only choose the variable;
 * GetTestFolderFromEnvironment() does the work.
 */
#include "base/test/test_source_root.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace base {

FilePath GetTestSourceRoot() {
  return GetTestFolderFromEnvironment(L"ZORVI_SOURCE_ROOT");
}

FilePath GetTestBinDir() {
  return GetTestFolderFromEnvironment(L"ZORVI_BIN_DIR");
}

FilePath GetTestFolderFromEnvironment(const wchar_t* variable) {
  const DWORD size = ::GetEnvironmentVariableW(variable, nullptr, 0);
  if (!size)
    return FilePath();
  std::vector<wchar_t> buffer(size);
  const DWORD length = ::GetEnvironmentVariableW(variable, buffer.data(), size);
  // The size from the first call counts the terminating null and this length does not, so length
  // >= size means that the value grew between the calls.
  if (!length || length >= size)
    return FilePath();
  string16 root(buffer.data(), length);
  std::replace(root.begin(), root.end(), L'/', L'\\');
  return FilePath(root).StripTrailingSeparators();
}

}  // namespace base
